/*
 * SoundFile: audio files through libsndfile (see SoundFile.h). A seekable descriptor is
 * handed to libsndfile as it is; a stream goes through libsndfile's virtual I/O below.
 */
#include "tools/ymtool/SoundFile.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "tools/ymtool/CommandLine.h"

namespace {

// store drops header-pass bytes past this limit. If a header with its tags were longer, release
// would find finalHeader too short and fail the stream.
constexpr int64_t kHeaderLimit = 1 << 16;  // bytes kept of a header pass (headers are small)
constexpr int64_t kSilenceFrames = 4096;   // frames per write of the header pass

// Loops until every byte is out, retrying on EINTR. A write that returns 0 counts as failure so
// the loop cannot spin, and errno then holds whatever that call left.
bool writeAll(int fd, const uint8_t* p, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Opus shares the Ogg container with Vorbis, and subFormat picks the codec. The trailing 0 is
// reached only for a value outside the enum.
int majorFormat(FileFormat f) {
    switch (f) {
        case FileFormat::Wav:
            return SF_FORMAT_WAV;
        case FileFormat::Flac:
            return SF_FORMAT_FLAC;
        case FileFormat::Ogg:
            return SF_FORMAT_OGG;
        case FileFormat::Opus:
            return SF_FORMAT_OGG;
        case FileFormat::Mp3:
            return SF_FORMAT_MPEG;
        case FileFormat::Raw:
            return SF_FORMAT_RAW;
    }
    return 0;
}

// Lossy formats take their codec and ignore bits; the others take their PCM width from bits.
int subFormat(const Encoding& e) {
    switch (e.format) {
        case FileFormat::Ogg:
            return SF_FORMAT_VORBIS;
        case FileFormat::Opus:
            return SF_FORMAT_OPUS;
        case FileFormat::Mp3:
            return SF_FORMAT_MPEG_LAYER_III;
        default:
            break;
    }
    switch (e.bits) {
        case SampleBits::Pcm16:
            return SF_FORMAT_PCM_16;
        case SampleBits::Pcm24:
            return SF_FORMAT_PCM_24;
        case SampleBits::Float32:
            return SF_FORMAT_FLOAT;
    }
    return 0;
}

bool lossy(FileFormat f) {
    return f == FileFormat::Ogg || f == FileFormat::Opus || f == FileFormat::Mp3;
}

}  // namespace

// Example: "\tHi\n" becomes " Hi " and then "Hi". A text made only of controls and spaces gives
// "", which open skips as no tag.
std::string tagText(const std::string& text) {
    std::string out = validUtf8(text);
    for (char& ch : out) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) ch = ' ';
    }
    const size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

// libsndfile's view of a stream. Header pass (`discard`): nothing goes out; the bytes
// written below kHeaderLimit are kept, so after close `head` holds the finished header.
// Output pass: everything is held until the first samples were written; then the held
// header is replaced by the header pass's finished one and sent with those samples; later
// writes must follow on (the header rewrite at close, behind what was sent, is dropped).
struct SoundFile::Stream {
    int fd = -1;
    bool discard = false;
    // The output pass starts holding: every byte collects in head until release sends it.
    bool holding = true;
    bool failed = false;
    int64_t position = 0;  // libsndfile's idea of the file position
    int64_t length = 0;    // and of the file length
    int64_t sent = 0;      // bytes sent to fd
    std::vector<uint8_t> head;
    std::vector<uint8_t> finalHeader;  // output pass: the header pass's head
    int error = 0;                     // errno of the first failed write

    void fail() {
        // Only the first failure's errno is kept; EIO is used when errno is 0.
        if (!failed) error = errno != 0 ? errno : EIO;
        failed = true;
    }

    // Keeps the bytes written below `limit`.
    void store(const uint8_t* p, int64_t count, int64_t limit) {
        // Example: position 65000, count 1000 and limit 65536 give end 65536, so 536 bytes are
        // kept. A seek back followed by a write overwrites head in place, which is how the header
        // pass captures the rewritten header.
        const int64_t end = std::min(position + count, limit);
        if (end > position) {
            if (static_cast<int64_t>(head.size()) < end) head.resize(static_cast<size_t>(end));
            std::memcpy(head.data() + position, p, static_cast<size_t>(end - position));
        }
    }

    // After any failure this returns 0, so libsndfile sees a short write and records an error.
    int64_t write(const uint8_t* p, int64_t count) {
        if (discard) {
            store(p, count, kHeaderLimit);
        } else if (holding) {
            store(p, count, INT64_MAX);  // the header and the first samples
        } else if (position >= sent) {
            // Once the header is out, writes must continue exactly at sent. A seek forward would
            // leave a gap that a stream cannot fill, so it fails.
            if (position != sent || !writeAll(fd, p, static_cast<size_t>(count))) fail();
            sent = position + count;
        }  // else: a rewrite of bytes already sent (the header at close)
        position += count;
        length = std::max(length, position);
        return failed ? 0 : count;
    }

    // After the first `blockBytes` bytes of samples were written: the header goes out.
    void release(int64_t blockBytes) {
        // Acts once. Later calls, and any call in a header pass, do nothing.
        if (!holding || discard) return;
        holding = false;
        // head holds the provisional header followed by the first block of samples, so subtracting
        // the block leaves the header's length. Example: a 44-byte header plus 4096 frames of
        // 16-bit stereo makes head 16428 bytes, so headerBytes is 44.
        const int64_t headerBytes = static_cast<int64_t>(head.size()) - blockBytes;
        // The header pass must have kept at least that many header bytes, or the header cannot be
        // swapped. The stream is then marked failed without an errno of its own.
        if (headerBytes < 0 || headerBytes > static_cast<int64_t>(finalHeader.size())) {
            failed = true;
            return;
        }
        // Only the header part is overwritten; the samples after it stay as libsndfile wrote them.
        std::copy(finalHeader.begin(), finalHeader.begin() + headerBytes, head.begin());
        if (!writeAll(fd, head.data(), head.size())) fail();
        // sent covers all of head, so the next write must start right after the first block.
        sent = static_cast<int64_t>(head.size());
    }

    static sf_count_t vioLength(void* self) { return static_cast<Stream*>(self)->length; }
    static sf_count_t vioSeek(sf_count_t offset, int whence, void* self) {
        Stream* s = static_cast<Stream*>(self);
        // SEEK_END counts from the furthest byte written. A seek before 0 is clamped to 0.
        const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->position : s->length;
        s->position = std::max<int64_t>(0, base + offset);
        return s->position;
    }
    // Nothing can be read back: any read in write mode gets 0 bytes.
    static sf_count_t vioRead(void*, sf_count_t, void*) { return 0; }
    static sf_count_t vioWrite(const void* p, sf_count_t count, void* self) {
        return static_cast<Stream*>(self)->write(static_cast<const uint8_t*>(p), count);
    }
    static sf_count_t vioTell(void* self) { return static_cast<Stream*>(self)->position; }
};

bool formatFromName(std::string name, FileFormat& format) {
    // One leading dot is stripped and the name lowercased, so ".FLAC" and "flac" both match. An
    // unknown name leaves format unchanged.
    if (!name.empty() && name[0] == '.') name.erase(0, 1);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const struct {
        const char* name;
        FileFormat format;
    } table[] = {{"wav", FileFormat::Wav},   {"flac", FileFormat::Flac}, {"ogg", FileFormat::Ogg},
                 {"opus", FileFormat::Opus}, {"mp3", FileFormat::Mp3},   {"raw", FileFormat::Raw}};
    for (const auto& t : table) {
        if (name == t.name) {
            format = t.format;
            return true;
        }
    }
    return false;
}

const char* formatExtension(FileFormat format) {
    const char* const names[] = {".wav", ".flac", ".ogg", ".opus", ".mp3", ".raw"};
    // Indexed by the enum's value, so this array must keep FileFormat's declaration order.
    return names[static_cast<int>(format)];
}

// Only Opus and MP3 restrict the rate here; every other format gets "".
std::string rateProblem(FileFormat format, int rate) {
    if (format == FileFormat::Opus &&
        !(rate == 8000 || rate == 12000 || rate == 16000 || rate == 24000 || rate == 48000)) {
        return "Opus takes 8000, 12000, 16000, 24000 or 48000 Hz";
    }
    if (format == FileFormat::Mp3 &&
        !(rate == 8000 || rate == 11025 || rate == 12000 || rate == 16000 || rate == 22050 ||
          rate == 24000 || rate == 32000 || rate == 44100 || rate == 48000)) {
        return "MP3 takes 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100 or 48000 Hz";
    }
    return "";
}

std::string bitsProblem(FileFormat format, SampleBits bits) {
    // Any lossy format rejects bits other than Pcm16, the Encoding default.
    if (lossy(format) && bits != SampleBits::Pcm16) return "--bits applies to wav, flac and raw";
    if (format == FileFormat::Flac && bits == SampleBits::Float32) {
        return "FLAC takes 16 or 24 bits";
    }
    return "";
}

SoundFile::~SoundFile() {
    // sf_close runs before the delete because libsndfile may still write through the stream while
    // closing.
    if (file_ != nullptr) sf_close(file_);
    delete stream_;
}

bool SoundFile::open(int fd, bool seekable, const Encoding& encoding, int rate, int channels,
                     int64_t frames, const Tags* tags, std::string& why) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = majorFormat(encoding.format) | subFormat(encoding);
    const int sampleBytes = encoding.bits == SampleBits::Pcm16   ? 2
                            : encoding.bits == SampleBits::Pcm24 ? 3
                                                                 : 4;
    // Example: 16-bit stereo has 4-byte frames, and kRiffDataLimit / 4 is 1073725439, so
    // 1073725440 frames or more switch to RF64.
    if (encoding.format == FileFormat::Wav && frames > kRiffDataLimit / (channels * sampleBytes)) {
        info.format = SF_FORMAT_RF64 | subFormat(encoding);
        rf64_ = true;
    }
    // The combination (such as FLAC with float samples) is checked before the descriptor is used.
    if (!sf_format_check(&info)) {
        why = "libsndfile cannot write this format";
        return false;
    }
    const bool streamable =
        encoding.format == FileFormat::Wav || encoding.format == FileFormat::Raw;
    if (!seekable && !streamable) {
        why = "a pipe or standard output takes WAV or raw PCM only";
        return false;
    }
    // Sets what this file carries besides samples; true when libsndfile took it all.
    const auto prepare = [&](SNDFILE* f) {
        // The PEAK chunk holds sample peaks, which would differ between the silent pass and the
        // real samples.
        sf_command(f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
        if (lossy(encoding.format)) {
            // Example: quality 6 gives 0.4, 10 gives 0 and 0 gives 1.
            double level = 1.0 - encoding.quality / 10.0;  // 0 best .. 1 smallest
            sf_command(f, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
        }
        // Raw carries no tags, and a null tags pointer leaves only the settings above.
        if (tags == nullptr || encoding.format == FileFormat::Raw) return;
        const std::pair<int, std::string> strings[] = {
            {SF_STR_TITLE, tags->title},
            {SF_STR_ARTIST, tags->artist},
            {SF_STR_COMMENT, tags->comment},
            {SF_STR_SOFTWARE, tags->software},
            {SF_STR_ALBUM, tags->album},
            {SF_STR_TRACKNUMBER, tags->track > 0 ? std::to_string(tags->track) : ""}};
        for (const auto& [kind, text] : strings) {
            const std::string t = tagText(text);
            // Texts that end up empty after tagText are not set, so a track of 0 gives no track
            // tag.
            if (!t.empty()) sf_set_string(f, kind, t.c_str());
        }
    };
    if (seekable) {
        // SF_FALSE leaves fd open at sf_close. On this path libsndfile seeks back itself to finish
        // the header.
        file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
        if (file_ == nullptr) {
            why = sf_strerror(nullptr);
            return false;
        }
        prepare(file_);
        return true;
    }
    frameBytes_ = channels * sampleBytes;
    // The header pass: the same file over `frames` frames of silence, nothing sent.
    SF_VIRTUAL_IO io{Stream::vioLength, Stream::vioSeek, Stream::vioRead, Stream::vioWrite,
                     Stream::vioTell};
    // pass lives only in this call; the sf_close below ends libsndfile's use of it before anything
    // returns.
    Stream pass;
    pass.discard = true;
    // A copy, because sf_open_virtual may change the SF_INFO it receives; info stays as set for
    // the second open.
    SF_INFO passInfo = info;
    SNDFILE* f = sf_open_virtual(&io, SFM_WRITE, &passInfo, &pass);
    if (f == nullptr) {
        why = sf_strerror(nullptr);
        return false;
    }
    prepare(f);
    std::vector<float> silence(static_cast<size_t>(kSilenceFrames * channels), 0.0f);
    // Writes exactly `frames` frames of silence, so the final header's sizes describe that length.
    // The real samples must total the same number of frames for the header to fit them.
    for (int64_t left = frames; left > 0; left -= kSilenceFrames) {
        sf_writef_float(f, silence.data(), std::min(left, kSilenceFrames));
    }
    // Closing makes libsndfile seek back and rewrite the header with its final sizes, and store
    // keeps that rewrite in pass.head.
    sf_close(f);
    stream_ = new Stream;
    stream_->fd = fd;
    stream_->finalHeader = std::move(pass.head);
    // stream_ starts out holding, so nothing reaches fd until the first write calls release.
    file_ = sf_open_virtual(&io, SFM_WRITE, &info, stream_);
    if (file_ == nullptr) {
        why = sf_strerror(nullptr);
        return false;
    }
    prepare(file_);
    return true;
}

bool SoundFile::write(const int16_t* samples, int64_t frames) {
    // errno is cleared so that writeFailed records this write's error, not an older one.
    errno = 0;
    if (frames > 0 && sf_writef_short(file_, samples, frames) != frames) writeFailed();
    return afterWrite(frames);
}

bool SoundFile::write(const float* samples, int64_t frames) {
    errno = 0;
    if (frames > 0 && sf_writef_float(file_, samples, frames) != frames) writeFailed();
    return afterWrite(frames);
}

void SoundFile::writeFailed() {
    if (!failed_) writeErrno_ = errno;
    failed_ = true;
}

// For a stream, the first call's frames * frameBytes_ are the samples held behind the header,
// which release then swaps and sends.
bool SoundFile::afterWrite(int64_t frames) {
    if (stream_ != nullptr) {
        stream_->release(frames * frameBytes_);
        if (stream_->failed) failed_ = true;
    }
    return !failed_;
}

bool SoundFile::close(std::string& why) {
    // If no samples were written, the header is still held. Releasing a 0-byte block sends all of
    // head as the header.
    if (stream_ != nullptr) afterWrite(0);
    // Read before sf_close, since file_ cannot be queried afterwards.
    const int error = sf_error(file_);
    errno = 0;
    const int closed = sf_close(file_);
    // errno was cleared just before, so a nonzero value comes from the close.
    if (closed != 0 && writeErrno_ == 0) writeErrno_ = errno;
    file_ = nullptr;
    if (stream_ != nullptr && stream_->failed) failed_ = true;
    if (failed_ || error != 0 || closed != 0) {
        // The system's reason ("No space left on device") says more than libsndfile's.
        const int systemError =
            stream_ != nullptr && stream_->error != 0 ? stream_->error : writeErrno_;
        // Order of reasons: the stream's errno, then the first write's errno, then libsndfile's
        // error, then the close's code.
        why = systemError != 0 ? std::strerror(systemError)
              : error != 0     ? sf_error_number(error)
                               : sf_error_number(closed);
        return false;
    }
    return true;
}
