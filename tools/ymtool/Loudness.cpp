/*
 * LoudnessMeter over libebur128, ReplayGain tags over TagLib (see Loudness.h).
 */
#include "tools/ymtool/Loudness.h"

#include <ebur128.h>
#include <taglib/flacfile.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

LoudnessMeter::LoudnessMeter(int channels, int rateHz) : channels_(channels) {
    state_ = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rateHz),
                          EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK);
}

LoudnessMeter::~LoudnessMeter() {
    if (state_ != nullptr) ebur128_destroy(&state_);
}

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

bool LoudnessMeter::loudness(double& lufs) const {
    if (state_ == nullptr || ebur128_loudness_global(state_, &lufs) != EBUR128_SUCCESS) {
        return false;
    }
    return std::isfinite(lufs);
}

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

bool carriesReplayGain(FileFormat format) {
    return format == FileFormat::Flac || format == FileFormat::Ogg || format == FileFormat::Opus ||
           format == FileFormat::Mp3;
}

namespace {

template <typename File>
bool tag(File& file, const TagLib::PropertyMap& add) {
    if (!file.isValid()) return false;
    TagLib::PropertyMap properties = file.properties();
    for (const auto& [key, values] : add) properties.replace(key, values);
    file.setProperties(properties);
    return true;
}

}  // namespace

bool writeReplayGain(const std::string& path, FileFormat format, double gainDb, double peak,
                     std::string& why) {
    char gain[32];
    char level[32];
    std::snprintf(gain, sizeof gain, "%+.2f dB", gainDb);
    std::snprintf(level, sizeof level, "%.6f", peak);
    TagLib::PropertyMap add;
    add.replace("REPLAYGAIN_TRACK_GAIN", TagLib::StringList(TagLib::String(gain)));
    add.replace("REPLAYGAIN_TRACK_PEAK", TagLib::StringList(TagLib::String(level)));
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
            TagLib::MPEG::File file(name, false);
            saved = tag(file, add) && file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone);
            break;
        }
        default:
            return true;
    }
    if (!saved) why = "cannot add the ReplayGain tags";
    return saved;
}
