/*
 * Loudness of a render (EBU R128 through libebur128): the integrated loudness in LUFS and
 * the sample peak; and ReplayGain track tags (REPLAYGAIN_TRACK_GAIN, _PEAK) added through
 * TagLib to a finished FLAC, Ogg Vorbis, Opus or MP3 file.
 */
#pragma once

#include <cstdint>
#include <string>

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

  private:
    ebur128_state* state_ = nullptr;
    int channels_;
};

// True when the format carries ReplayGain tags.
bool carriesReplayGain(FileFormat format);

// Adds the track gain (dB) and peak (linear) to the finished file at `path`; false with
// `why` when TagLib cannot.
bool writeReplayGain(const std::string& path, FileFormat format, double gainDb, double peak,
                     std::string& why);
