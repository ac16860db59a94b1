/*
 * Loudness of a render (EBU R128 through libebur128): the integrated loudness in LUFS and
 * the sample peak; and tags added through TagLib to a finished FLAC, Ogg Vorbis, Opus or
 * MP3 file (ReplayGain track and album gains, Opus's R128 gains, the track total).
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/ymtool/SoundFile.h"

#include <ebur128.h>

// ReplayGain 2.0's reference loudness, and --normalize's default target.
constexpr double kReplayGainReferenceLufs = -18.0;

class LoudnessMeter {
  public:
    LoudnessMeter(int channels, int rateHz);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    void add(const int16_t* samples, int64_t frames);
    void add(const float* samples, int64_t frames);
    // Integrated loudness in LUFS; false when there is none (silence, or no meter).
    bool loudness(double& lufs) const;
    // The largest sample magnitude, 1.0 at full scale.
    double peak() const;
    // The integrated loudness of several meters' audio taken together (an album's tunes),
    // in LUFS; false when there is none.
    static bool loudnessTogether(const std::vector<const LoudnessMeter*>& meters, double& lufs);

  private:
    ebur128_state* state_ = nullptr;
    int channels_;
};

// True when the format carries ReplayGain tags.
bool carriesReplayGain(FileFormat format);

// Opus's reference loudness for R128_TRACK_GAIN and R128_ALBUM_GAIN (RFC 7845, 5.2.1).
constexpr double kOpusReferenceLufs = -23.0;

// "+1.23 dB" and "0.123456": ReplayGain's gain and peak texts.
std::string gainText(double gainDb);
std::string peakText(double peak);
// An Opus R128 gain: (-23 LUFS - lufs) in Q7.8 fixed point (1/256 dB steps), rounded to
// nearest and held to a signed 16-bit value, as the decimal integer the tag carries.
int opusGainQ78(double lufs);

// Tags as (Vorbis comment name, UTF-8 value) pairs, as TagLib's property names read.
using TagList = std::vector<std::pair<std::string, std::string>>;
// Adds `tags` to the finished file at `path` (an existing one of the same name is
// replaced); false with `why` when TagLib cannot. An MP3 takes its text tags (TITLE,
// ARTIST, ALBUM, COMMENT, TRACKNUMBER) from the first call's `tags`: the ID3v1 tag it had
// is written anew from them.
bool addTags(const std::string& path, FileFormat format, const TagList& tags, std::string& why);
