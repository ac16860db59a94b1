/*
 * The public C API over the engine: settings checks, opening, rendering, texts, info,
 * voices, frames and unpacking. See include/tarnwhistle/tarnwhistle.h for the contracts.
 * Nothing here prints or throws; every failure is a code and a static text.
 */
#include "tarnwhistle/tarnwhistle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <new>

#include <sys/stat.h>

#include "api/Tune.h"
#include "lh5/LzhArchive.h"
#include "music/LoaderMessages.h"

using namespace tarnwhistle;  // the engine's names

namespace {

constexpr int32_t kMinRate = 8000;
constexpr int32_t kMaxRate = 192000;
constexpr double kMaxFadeSeconds = 3600.0;
constexpr double kMaxGainDb = 24.0;
// Largest file tw_open_file reads; the loader refuses images above 2 GiB anyway.
constexpr long kMaxFileBytes = 0x7FFFFFFFL;

const char kMsgNullData[] = "no data given";
const char kMsgRate[] = "sample_rate must be 8000..192000";
const char kMsgChannels[] = "channels must be 1 or 2";
const char kMsgLayout[] = "layout must be one of the six TW_LAYOUT values";
const char kMsgSeparation[] = "separation must be 0..100";
const char kMsgDcFilter[] = "dc_filter must be 0 or 1";
const char kMsgRepeat[] = "repeat must be -1 or more";
const char kMsgFade[] = "fade_seconds must be 0..3600";
const char kMsgQuality[] = "quality must be 0 or 1";
const char kMsgGain[] = "gain_db must be -24..+24";
const char kMsgMember[] = "member must be 0 or more";
const char kMsgMute[] = "mute must be 0..7 (bit 0 voice A, bit 1 B, bit 2 C)";
const char kMsgStartFrame[] = "start_frame must be 0 or more";
const char kMsgEndFrame[] = "end_frame must be 0 or more";
const char kMsgStructSize[] = "struct_size must be set (tw_default_settings sets it)";
const char kMsgStructTail[] =
    "struct_size is larger than this library's struct and the fields past it are not zero";
const char kMsgMemory[] = "out of memory";
const char kMsgOpen[] = "cannot open the file";
const char kMsgRead[] = "cannot read the file";
const char kMsgFileTooLarge[] = "file too large";
const char kMsgNotAFile[] = "not a regular file or a pipe (a device, socket or folder)";

void report(int* error, const char** message, int code, const char* text) {
    if (error != nullptr) *error = code;
    if (message != nullptr) *message = text;
}

// The settings' first fault, or null when every field is in range.
const char* checkSettings(const tw_settings& s) {
    if (s.sample_rate < kMinRate || s.sample_rate > kMaxRate) return kMsgRate;
    if (s.channels != 1 && s.channels != 2) return kMsgChannels;
    // The caller's enum may hold any int: read its bytes, never the out-of-range enum value.
    int layout = 0;
    static_assert(sizeof layout == sizeof s.layout);
    std::memcpy(&layout, &s.layout, sizeof layout);
    if (layout < TW_LAYOUT_ABC || layout > TW_LAYOUT_CBA) {
        return kMsgLayout;
    }
    if (s.separation < 0 || s.separation > 100) return kMsgSeparation;
    if (s.dc_filter != 0 && s.dc_filter != 1) return kMsgDcFilter;
    if (s.repeat < -1) return kMsgRepeat;
    if (!(s.fade_seconds >= 0.0 && s.fade_seconds <= kMaxFadeSeconds)) return kMsgFade;
    if (s.quality != 0 && s.quality != 1) return kMsgQuality;
    if (!(s.gain_db >= -kMaxGainDb && s.gain_db <= kMaxGainDb)) return kMsgGain;
    if (s.member < 0) return kMsgMember;
    if (s.mute < 0 || s.mute > 7) return kMsgMute;
    if (s.start_frame < 0) return kMsgStartFrame;
    if (s.end_frame < 0) return kMsgEndFrame;
    return nullptr;
}

// Growing structs: the byte offset just past each field, in order. A caller's struct_size
// covers the fields whose end it reaches.
#define TW_FIELD_END(type, field) (offsetof(type, field) + sizeof(type::field))
constexpr size_t kSettingsFieldEnds[] = {
    TW_FIELD_END(tw_settings, struct_size), TW_FIELD_END(tw_settings, sample_rate),
    TW_FIELD_END(tw_settings, channels),    TW_FIELD_END(tw_settings, layout),
    TW_FIELD_END(tw_settings, separation),  TW_FIELD_END(tw_settings, dc_filter),
    TW_FIELD_END(tw_settings, repeat),      TW_FIELD_END(tw_settings, fade_seconds),
    TW_FIELD_END(tw_settings, quality),     TW_FIELD_END(tw_settings, gain_db),
    TW_FIELD_END(tw_settings, member),      TW_FIELD_END(tw_settings, mute),
    TW_FIELD_END(tw_settings, start_frame), TW_FIELD_END(tw_settings, end_frame),
};
constexpr size_t kInfoFieldEnds[] = {
    TW_FIELD_END(tw_info, struct_size),     TW_FIELD_END(tw_info, song_type),
    TW_FIELD_END(tw_info, frame_count),     TW_FIELD_END(tw_info, frame_rate),
    TW_FIELD_END(tw_info, loop_frame),      TW_FIELD_END(tw_info, master_clock),
    TW_FIELD_END(tw_info, attributes),      TW_FIELD_END(tw_info, drum_count),
    TW_FIELD_END(tw_info, voice_count),     TW_FIELD_END(tw_info, tracker_freq_shift),
    TW_FIELD_END(tw_info, packed),          TW_FIELD_END(tw_info, file_size),
    TW_FIELD_END(tw_info, pass_frames),     TW_FIELD_END(tw_info, loop_frames),
    TW_FIELD_END(tw_info, archive_level),   TW_FIELD_END(tw_info, member_count),
    TW_FIELD_END(tw_info, texts_from_file), TW_FIELD_END(tw_info, reserved0),
};
#undef TW_FIELD_END

// Neither struct has tail padding: the last field ends where sizeof does, so a caller's
// appended field always changes sizeof and the tail check below starts at the right byte.
static_assert(kSettingsFieldEnds[std::size(kSettingsFieldEnds) - 1] == sizeof(tw_settings));
static_assert(kInfoFieldEnds[std::size(kInfoFieldEnds) - 1] == sizeof(tw_info));

// Bytes of a struct the caller's struct_size covers: the end of the last field wholly
// within it; 0 when not even struct_size fits.
template <size_t N>
size_t coveredBytes(size_t structSize, const size_t (&fieldEnds)[N]) {
    size_t covered = 0;
    for (size_t end : fieldEnds) {
        if (end <= structSize) covered = end;
    }
    return covered;
}

// True when the bytes of a caller's struct past the `known` bytes this library knows are
// all zero (later fields at their defaults).
bool tailIsZero(const void* caller, size_t known, size_t structSize) {
    const auto* bytes = static_cast<const unsigned char*>(caller);
    for (size_t i = known; i < structSize; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

// The end of the library's last field of a growing struct.
template <size_t N>
constexpr size_t knownBytes(const size_t (&fieldEnds)[N]) {
    return fieldEnds[N - 1];
}

// The caller's settings over the defaults: null, or the reason they cannot be read.
const char* readSettings(const tw_settings* from, tw_settings& into) {
    tw_default_settings(&into);
    if (from == nullptr) return nullptr;
    const size_t size = from->struct_size;
    const size_t covered = coveredBytes(size, kSettingsFieldEnds);
    if (covered == 0) return kMsgStructSize;
    const size_t known = knownBytes(kSettingsFieldEnds);
    if (size > known && !tailIsZero(from, known, size)) return kMsgStructTail;
    std::memcpy(static_cast<void*>(&into), from, covered);
    into.struct_size = sizeof(tw_settings);
    return nullptr;
}

// Writes the fields of `full` that the caller's struct_size covers into `to`, and the bytes
// filled into to->struct_size: a caller built with later fields sees which ones this library
// answered (the bytes past them are left as they were).
template <class T, size_t N>
int writeGrowing(const T& full, T* to, const size_t (&fieldEnds)[N]) {
    const size_t covered = coveredBytes(to->struct_size, fieldEnds);
    if (covered == 0) return TW_ERROR_ARGUMENT;
    const size_t start = sizeof(size_t);  // struct_size is written last, as the bytes filled
    std::memcpy(reinterpret_cast<unsigned char*>(to) + start,
                reinterpret_cast<const unsigned char*>(&full) + start, covered - start);
    to->struct_size = covered;
    return TW_OK;
}

// Loader messages that mean memory could not be had, rather than a refusal of the data.
bool isMemoryMessage(const char* message) {
    return message == kMsgMallocCopy || message == kLzhMsgMalloc ||
           message == kMsgMallocDeInterleave || message == kMsgMallocSamples ||
           message == kMsgMallocTexts || message == kMsgMallocTrackerDeInterleave;
}

// Converts the loaded tune's texts to UTF-8 once, for tw_get_text; false when memory
// cannot be had.
bool convertTexts(tw_tune& t) {
    using Texts = tarnwhistle::api::TuneTexts;
    const MusicPlayer& p = t.player;
    return t.texts.set(Texts::kTitle, p.title) && t.texts.set(Texts::kAuthor, p.author) &&
           t.texts.set(Texts::kComment, p.comment) && t.texts.set(Texts::kFormat, p.formatName) &&
           t.texts.set(Texts::kDriver, p.driverName) &&
           t.texts.set(Texts::kMember, p.packed ? p.archiveMember : "") &&
           t.texts.set(Texts::kMethod, p.packed ? p.archiveMethod : "");
}

}  // namespace

extern "C" {

const char* tw_version(void) {
    return "2.0.0";
}

void tw_default_settings(tw_settings* settings) {
    if (settings == nullptr) return;
    std::memset(static_cast<void*>(settings), 0, sizeof *settings);
    settings->struct_size = sizeof *settings;
    settings->sample_rate = 44100;
    settings->channels = 1;
    settings->layout = TW_LAYOUT_ABC;
    settings->separation = 100;
    settings->dc_filter = 0;
    settings->repeat = 0;
    settings->fade_seconds = 0.0;
    settings->quality = 1;
    settings->gain_db = 0.0;
    settings->member = 0;
    settings->mute = 0;
    settings->start_frame = 0;
    settings->end_frame = 0;
}

tw_tune* tw_open_memory(const void* data, size_t size, const tw_settings* settings, int* error,
                        const char** message) {
    tw_settings chosen;
    if (const char* fault = readSettings(settings, chosen)) {
        report(error, message, TW_ERROR_ARGUMENT, fault);
        return nullptr;
    }
    if (const char* fault = checkSettings(chosen)) {
        report(error, message, TW_ERROR_ARGUMENT, fault);
        return nullptr;
    }
    if (data == nullptr && size > 0) {
        report(error, message, TW_ERROR_ARGUMENT, kMsgNullData);
        return nullptr;
    }
    tw_tune* t = new (std::nothrow) tw_tune(chosen);
    if (t == nullptr) {
        report(error, message, TW_ERROR_MEMORY, kMsgMemory);
        return nullptr;
    }
    const uint32_t bytes = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
    int32_t tunes = 0;
    if (t->player.loadTuneFromMemory(data, bytes, chosen.member, &tunes) == 0) {
        const char* why = t->player.lastError;
        const int code = isMemoryMessage(why)          ? TW_ERROR_MEMORY
                         : why == kMsgMemberPastLast ? TW_ERROR_ARGUMENT
                                                     : TW_ERROR_REFUSED;
        report(error, message, code, why);
        delete t;
        return nullptr;
    }
    t->memberCount = tunes;
    if (!convertTexts(*t)) {
        report(error, message, TW_ERROR_MEMORY, kMsgMemory);
        delete t;
        return nullptr;
    }
    t->player.setLooping(1);  // lengths are cut by the library, never by the player
    if (!t->prepareHifi()) {
        report(error, message, TW_ERROR_MEMORY, kMsgMemory);
        delete t;
        return nullptr;
    }
    t->start = t->player.playbackState();
    t->computeTiming();
    t->stages.setFade(t->length, t->fadeFrames);
    if (chosen.start_frame > 0 && t->length != 0) t->seek(chosen.start_frame);
    report(error, message, TW_OK, nullptr);
    return t;
}

tw_tune* tw_open_file(const char* path, const tw_settings* settings, int* error,
                      const char** message) {
    if (path == nullptr) {
        report(error, message, TW_ERROR_ARGUMENT, kMsgNullData);
        return nullptr;
    }
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        report(error, message, TW_ERROR_IO, kMsgOpen);
        return nullptr;
    }
    // Regular files and pipes only: a device such as /dev/zero would be read up to the
    // largest image the loader takes (2 GiB) before it is refused.
    struct stat kind {};
    if (::fstat(fileno(f), &kind) != 0 || !(S_ISREG(kind.st_mode) || S_ISFIFO(kind.st_mode))) {
        std::fclose(f);
        report(error, message, TW_ERROR_IO, kMsgNotAFile);
        return nullptr;
    }
    // Read in pieces to the end: a pipe or device has no size to ask for in advance.
    unsigned char* bytes = nullptr;
    size_t size = 0, capacity = 0;
    bool failed = false;
    const char* why = kMsgRead;
    int code = TW_ERROR_IO;
    for (;;) {
        if (size == capacity) {
            if (capacity >= static_cast<size_t>(kMaxFileBytes)) {
                failed = true;
                why = kMsgFileTooLarge;
                code = TW_ERROR_REFUSED;
                break;
            }
            const size_t grown = capacity == 0 ? 65536 : capacity * 2;
            auto* more = static_cast<unsigned char*>(std::realloc(bytes, grown));
            if (more == nullptr) {
                failed = true;
                why = kMsgMemory;
                code = TW_ERROR_MEMORY;
                break;
            }
            bytes = more;
            capacity = grown;
        }
        const size_t got = std::fread(bytes + size, 1, capacity - size, f);
        size += got;
        if (got == 0) {
            failed = std::ferror(f) != 0;
            break;
        }
    }
    std::fclose(f);
    if (failed) {
        std::free(bytes);
        report(error, message, code, why);
        return nullptr;
    }
    tw_tune* t = tw_open_memory(bytes, size, settings, error, message);
    std::free(bytes);
    return t;
}

void tw_close(tw_tune* tune) {
    delete tune;
}

size_t tw_render(tw_tune* tune, int16_t* out, size_t frames) {
    if (tune == nullptr || out == nullptr || tune->mode == 2) return 0;
    tune->mode = 1;
    return tune->render(out, frames);
}

size_t tw_render_float(tw_tune* tune, float* out, size_t frames) {
    if (tune == nullptr || out == nullptr || tune->mode == 2) return 0;
    tune->mode = 1;
    return tune->render(out, frames);
}

int tw_render_chunk(tw_tune* tune, int16_t* out, size_t count) {
    if (tune == nullptr || out == nullptr || tune->mode == 1 || tune->settings.channels != 1 ||
        tune->settings.quality != 0) {
        return -1;
    }
    tune->mode = 2;
    if (tune->chunkLoopSet == 0) {
        tune->player.setLooping(tune->settings.repeat == -1 ? 1 : 0);
        tune->chunkLoopSet = 1;
    }
    // The intro's sound stream hands the player zeroed buffers (MIX1 tunes keep them).
    size_t done = 0;
    int result = 1;
    do {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(count - done, INT32_MAX));
        std::memset(out + done, 0, sizeof(int16_t) * static_cast<size_t>(n));
        result = tune->player.renderSamples(out + done, n);
        done += static_cast<size_t>(n);
    } while (done < count && result == 1);
    return result;
}

int64_t tw_length(const tw_tune* tune) {
    return tune != nullptr ? tune->length : 0;
}

int64_t tw_position(const tw_tune* tune) {
    return tune != nullptr ? tune->position : 0;
}

int tw_seek(tw_tune* tune, int64_t frame) {
    if (tune == nullptr || tune->mode == 2) return TW_ERROR_ARGUMENT;
    if (tune->length == 0) return TW_OK;
    tune->seek(frame);
    return TW_OK;
}

int tw_get_settings(const tw_tune* tune, tw_settings* settings) {
    if (tune == nullptr || settings == nullptr) return TW_ERROR_ARGUMENT;
    return writeGrowing(tune->settings, settings, kSettingsFieldEnds);
}

int tw_get_info(const tw_tune* tune, tw_info* to) {
    if (tune == nullptr || to == nullptr) return TW_ERROR_ARGUMENT;
    const MusicPlayer& p = tune->player;
    tw_info full{};
    tw_info* info = &full;
    info->struct_size = sizeof full;
    info->song_type = p.songType;
    info->frame_count = p.frameCount;
    info->frame_rate = p.frameRate;
    info->loop_frame = p.loopFrame;
    info->master_clock = p.masterClock;
    info->attributes = p.attributes;
    info->drum_count = p.drumCount;
    info->voice_count = tune->isTracker() ? p.voiceCount : 0;
    info->tracker_freq_shift = tune->isTracker() ? p.trackerFreqShift : 0;
    info->packed = p.packed;
    info->file_size = p.fileSize;
    info->pass_frames = tune->passFrames;
    info->loop_frames = tune->loopFrames;
    info->archive_level = p.packed ? p.archiveLevel : -1;
    info->member_count = tune->memberCount;
    info->texts_from_file = tune->textsFromFile() ? 1 : 0;
    return writeGrowing(full, to, kInfoFieldEnds);
}

const char* tw_get_text(const tw_tune* tune, const char* key) {
    if (tune == nullptr || key == nullptr) return "";
    return tune->texts.get(key);
}

int tw_get_voices(const tw_tune* tune, tw_voice voices[3]) {
    if (tune == nullptr || voices == nullptr || !tune->isRegisterDump()) return 0;
    auto reg = [tune](int32_t r) {
        return tune->hifi ? tune->hifi->getRegister(r) : tune->player.chip.getRegister(r);
    };
    const int32_t mixer = reg(7);
    for (int v = 0; v < 3; ++v) {
        tw_voice& out = voices[v];
        out.tone_period = (reg(2 * v + 1) & 15) * 256 + reg(2 * v);
        out.noise_period = reg(6) & 31;
        out.volume = reg(8 + v) & 15;
        out.envelope = (reg(8 + v) >> 4) & 1;
        out.tone_on = ((mixer >> v) & 1) == 0 ? 1 : 0;
        out.noise_on = ((mixer >> (3 + v)) & 1) == 0 ? 1 : 0;
    }
    return 3;
}

const uint8_t* tw_get_frames(const tw_tune* tune, int* stride, int* count) {
    int width = 0;
    const uint8_t* frames = nullptr;
    int records = 0;
    if (tune != nullptr) {
        const MusicPlayer& p = tune->player;
        if (tune->isTracker()) {
            width = p.voiceCount * 4;
        } else if (tune->isRegisterDump()) {
            width = p.frameStride;
        }
        if (width > 0 && p.frameData != nullptr) {
            frames = p.frameData;
            records = p.frameCount;
        } else {
            width = 0;
        }
    }
    if (stride != nullptr) *stride = width;
    if (count != nullptr) *count = records;
    return frames;
}

int tw_unpack(const void* data, size_t size, void** image, size_t* imageSize,
              const char** message) {
    if (image != nullptr) *image = nullptr;
    if (imageSize != nullptr) *imageSize = 0;
    if ((data == nullptr && size > 0) || image == nullptr || imageSize == nullptr) {
        if (message != nullptr) *message = kMsgNullData;
        return TW_ERROR_ARGUMENT;
    }
    // No bytes at all are no archive (the reader wants a pointer even for none).
    static const uint8_t kNothing = 0;
    const uint8_t* bytes = data != nullptr ? static_cast<const uint8_t*>(data) : &kNothing;
    uint8_t* unpacked = nullptr;
    size_t unpackedSize = 0;
    const char* why = nullptr;
    if (lzhExtractFirstMember(bytes, size, &unpacked, &unpackedSize, nullptr, &why) == 0) {
        if (message != nullptr) *message = why;
        return why == kLzhMsgMalloc ? TW_ERROR_MEMORY : TW_ERROR_REFUSED;
    }
    *image = unpacked;
    *imageSize = unpackedSize;
    if (message != nullptr) *message = nullptr;
    return TW_OK;
}

void tw_free(void* memory) {
    std::free(memory);
}

}  // extern "C"
