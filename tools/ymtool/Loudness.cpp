/*
 * LoudnessMeter over libebur128, ReplayGain tags over TagLib (see Loudness.h).
 */
#include "tools/ymtool/Loudness.h"

#include <ebur128.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

// Asks libebur128 for integrated-loudness and sample-peak measurement; if ebur128_init fails,
// state_ stays null, and each method then does nothing: add ignores samples, loudness and
// loudnessTogether give false, and peak gives 0.
LoudnessMeter::LoudnessMeter(int channels, int rateHz) : channels_(channels) {
    state_ = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rateHz),
                          EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK);
}

LoudnessMeter::~LoudnessMeter() {
    if (state_ != nullptr) ebur128_destroy(&state_);
}

// The samples are interleaved, channels_ values per frame, so the buffer must hold frames times
// channels values. A count of zero or less is skipped, which also keeps a negative count from
// wrapping when cast to size_t.
void LoudnessMeter::add(const int16_t* samples, int64_t frames) {
    if (state_ != nullptr && frames > 0) {
        ebur128_add_frames_short(state_, samples, static_cast<size_t>(frames));
    }
}

void LoudnessMeter::add(const float* samples, int64_t frames) {
    if (state_ != nullptr && frames > 0) {
        ebur128_add_frames_float(state_, samples, static_cast<size_t>(frames));
    }
}

// libebur128 reports a gated loudness of minus infinity when no block passes the gate (silence),
// so the isfinite test turns silence into false rather than a number.
bool LoudnessMeter::loudness(double& lufs) const {
    if (state_ == nullptr || ebur128_loudness_global(state_, &lufs) != EBUR128_SUCCESS) {
        return false;
    }
    return std::isfinite(lufs);
}

// Takes the largest per-channel sample peak, which is linear (0.5 is half scale). A channel whose
// query fails is passed over, and with no state the loop condition ends the loop at once, giving
// 0.0.
double LoudnessMeter::peak() const {
    double peak = 0.0;
    for (int c = 0; state_ != nullptr && c < channels_; ++c) {
        double p = 0.0;
        if (ebur128_sample_peak(state_, static_cast<unsigned>(c), &p) == EBUR128_SUCCESS) {
            peak = std::max(peak, p);
        }
    }
    return peak;
}

// Meters without a state are left out. libebur128 gates the blocks of all states together, so the
// album value is not the mean of the track values, and a quiet track weighs less. Every pointer in
// `meters` must be non-null.
bool LoudnessMeter::loudnessTogether(const std::vector<const LoudnessMeter*>& meters,
                                     double& lufs) {
    std::vector<ebur128_state*> states;
    for (const LoudnessMeter* m : meters) {
        if (m->state_ != nullptr) states.push_back(m->state_);
    }
    if (states.empty() ||
        ebur128_loudness_global_multiple(states.data(), states.size(), &lufs) != EBUR128_SUCCESS) {
        return false;
    }
    return std::isfinite(lufs);
}

// Only these four formats are tagged; addTags returns true for any other format without opening
// the file.
bool carriesReplayGain(FileFormat format) {
    return format == FileFormat::Flac || format == FileFormat::Ogg || format == FileFormat::Opus ||
           format == FileFormat::Mp3;
}

namespace {

// Merges rather than replaces: the file's existing properties are kept, and each key in `add`
// overwrites that key's values. An invalid file returns false and nothing is set.
template <typename File>
bool tag(File& file, const TagLib::PropertyMap& add) {
    if (!file.isValid()) return false;
    TagLib::PropertyMap properties = file.properties();
    for (const auto& [key, values] : add) properties.replace(key, values);
    file.setProperties(properties);
    return true;
}

}  // namespace

// Sign always shown, two decimals, e.g. -3.456 gives "-3.46 dB" and 0 gives "+0.00 dB".
std::string gainText(double gainDb) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.2f dB", gainDb);
    return text;
}

// Six decimals, e.g. 0.98765432 gives "0.987654".
std::string peakText(double peak) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", peak);
    return text;
}

// Example: -18 LUFS gives (-23 + 18) × 256 = -1280; a very quiet -200 LUFS gives 177 × 256 =
// 45312, which is clamped to 32767.
int opusGainQ78(double lufs) {
    const double q = std::round((kOpusReferenceLufs - lufs) * 256.0);
    return static_cast<int>(std::clamp(q, -32768.0, 32767.0));
}

// Each tag becomes one UTF-8 value under its name; if `tags` holds a name twice, the later pair
// wins because replace overwrites. The files are opened without reading audio properties, since
// only tags are touched.
bool addTags(const std::string& path, FileFormat format, const TagList& tags, std::string& why) {
    TagLib::PropertyMap add;
    for (const auto& [key, value] : tags) {
        add.replace(key, TagLib::StringList(TagLib::String(value, TagLib::String::UTF8)));
    }
    const char* name = path.c_str();
    bool saved = false;
    switch (format) {
        case FileFormat::Flac: {
            TagLib::FLAC::File file(name, false);
            saved = tag(file, add) && file.save();
            break;
        }
        case FileFormat::Ogg: {
            TagLib::Ogg::Vorbis::File file(name, false);
            saved = tag(file, add) && file.save();
            break;
        }
        case FileFormat::Opus: {
            TagLib::Ogg::Opus::File file(name, false);
            saved = tag(file, add) && file.save();
            break;
        }
        case FileFormat::Mp3: {
            // The ID3v1 tag libsndfile writes holds UTF-8 bytes where ID3v1 means Latin-1:
            // read back, they would be converted twice. The texts come from `tags` instead
            // (added to an ID3v2 tag written here before), and both tags are written anew
            // (ID3v2 in Unicode; ID3v1 in Latin-1).
            TagLib::MPEG::File file(name, false);
            // The properties start from the ID3v2 tag alone, so texts written by an earlier call
            // carry forward while the ID3v1 bytes are never read. ID3v1 is stripped first, so
            // ID3v1Tag(true) then makes an empty tag.
            if (file.isValid()) {
                TagLib::PropertyMap properties;
                if (file.hasID3v2Tag()) properties = file.ID3v2Tag()->properties();
                for (const auto& [key, values] : add) properties.replace(key, values);
                file.strip(TagLib::MPEG::File::ID3v1);
                file.ID3v2Tag(true)->setProperties(properties);
                TagLib::ID3v1::Tag* old = file.ID3v1Tag(true);
                old->setTitle(file.ID3v2Tag()->title());
                old->setArtist(file.ID3v2Tag()->artist());
                old->setAlbum(file.ID3v2Tag()->album());
                old->setComment(file.ID3v2Tag()->comment());
                old->setTrack(file.ID3v2Tag()->track());
                // StripOthers removes every tag type other than these two from the file.
                saved = file.save(TagLib::MPEG::File::ID3v1 | TagLib::MPEG::File::ID3v2,
                                  TagLib::File::StripOthers);
            }
            break;
        }
        // Formats that carry no tags count as done.
        default:
            return true;
    }
    if (!saved) why = "cannot add the tags";
    return saved;
}
