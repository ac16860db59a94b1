/*
 * The output stages of one tune, after the synthesis and at the output rate: gain, the DC
 * filter, then the fade. (The hi-fi headroom below is applied by the band-limited chip
 * itself, as it writes its samples.)
 *
 * Samples are 16-bit units throughout: the synthesis gives int16_t, the stages work on
 * int32_t so that a gain above 0 dB can pass full scale; the caller clamps to 16 bits for
 * tw_render and divides by 32768 for tw_render_float (never clamped).
 *
 * Nothing here depends on how the caller cuts the stream into calls: the DC filter's groups
 * are counted from the sample where it settled, the fade from the stream position.
 */
#pragma once

#include <cstdint>
#include <limits>

namespace tarnwhistle::api {

// Hi-fi output scale, Q16: 32766 x P x scale stays below full scale, where 32766 is the
// widest swing of the chip's level (three voices at 10922 each) and P = 1.3953 the integral
// of the positive part of the band-limited step's impulse (the most any output sample can
// gain over the swing it follows, reached by a signal that is high exactly where the impulse
// is positive). Register programs come close: at one frame per sample, volumes that follow
// the impulse's sign reach 1.305 x 32766. 46530 / 65536 = 0.7100 (-2.97 dB) keeps the bound
// at 32461, some 300 below full scale for the rounding of the stages; the tests recompute P
// from the step table and play those programs.
constexpr int32_t kHifiHeadroomQ16 = 46530;

// DC filter: a one-pole high-pass, y[n] = a (y[n-1] + x[n] - x[n-1]), pole a = exp(-2 pi fc
// / rate) for a corner fc of 10 Hz: linear and time-invariant, so it adds no frequency of
// its own. It starts settled, as if the first sample's level had always been there
// (x[-1] = x[0], y[-1] = 0): the output starts at 0 with no step.
//
// The recursion runs on groups of kGroup samples counted from the sample where it settled,
// each group in closed form from the output before it:
//   y[g + j] = a^(j+1) y[g - 1] + sum over i <= j of a^(j-i+1) (x[g + i] - x[g + i - 1]),
// the sum found by a prefix scan across vector lanes, so only one multiply-add per group
// waits for the group before. Output j of a group reads only the group's first j + 1
// inputs, so a group that a call cuts short gives the same samples as a whole one: the
// output does not depend on how the stream is cut into calls. Single-precision float (the
// input differences, below 2^22, are exact in it); the output is rounded to the nearest
// sample unit.
class DcFilter {
  public:
    static constexpr int32_t kGroup = 16;  // samples per closed-form step: four 4-lane vectors

    void configure(int32_t sampleRate);
    // The next sample settles the filter again (start of a stream, after a seek).
    void restart() { settled = false; }
    // Filters n interleaved frames of `channels` channels in place; int16_t samples are
    // clamped to 16 bits, int32_t ones are not.
    template <class Sample>
    void run(Sample* samples, int32_t n, int32_t channels);

  private:
    struct Channel {
        float y = 0.0f;            // output before the current group, sample units
        int32_t last = 0;          // the input sample before the next one
        float delta[kGroup] = {};  // the current group's input differences so far, then 0
    };
    // The outputs of m <= kRun samples of one channel (every stride-th sample from p) into
    // y, starting inGroup samples into a group.
    static constexpr int32_t kRun = 512;  // samples of a channel filtered at once
    template <int32_t stride, class Sample>
    void runChannel(Channel& c, const Sample* p, int32_t m, float* y) const;
    // The group's outputs from the output before it and its input differences; returns the
    // last.
    float group(float before, const float* delta, float* out) const;

    float a = 0.0f;             // the pole
    float a2 = 0.0f;            // a^2
    float powers[kGroup] = {};  // a^1 .. a^16: share of the output before a group in
                                // lanes 0..15 (and of lane 3 of a vector in the next)
    int32_t inGroup = 0;        // samples of the current group already filtered, 0..kGroup-1
    bool settled = false;       // false: the next sample sets the level
    Channel channels[2];
};

// Gain, DC filter and fade of one stream.
class OutputStage {
  public:
    // gainDb: -24..+24; dcFilter: run the DC filter.
    void configure(int32_t sampleRate, double gainDb, bool dcFilter);
    // The fade: sample frames fadeFrames ending at stream position `end` (its gain falls
    // from 1 to 0 over them); no fade when fadeFrames is 0.
    void setFade(int64_t end, int64_t fadeFrames);
    void restartDc() { dc.restart(); }

    // True when the stages change nothing in the n frames from stream position `at`.
    bool passes(int64_t at, int32_t n) const;
    // Runs the stages over n interleaved frames from stream position `at`, in place.
    template <class Sample>
    void run(Sample* samples, int32_t n, int32_t channels, int64_t at);
    // True when only the DC filter acts (unity gain, no fade here): runDc can then filter
    // 16-bit samples in place, clamped.
    bool onlyDc(int64_t at, int32_t n) const;
    void runDc(int16_t* samples, int32_t n, int32_t channels) { dc.run(samples, n, channels); }

  private:
    bool fading(int64_t at, int32_t n) const;

    int32_t gainQ16 = 1 << 16;  // Q16 gain; 65536 = unity
    bool dcOn = false;
    DcFilter dc;
    int64_t fadeStart =
        std::numeric_limits<int64_t>::max();  // stream position of the fade's first sample frame
    int64_t fadeFrames = 0;
};

// The end of a stream cut by end_frame: its last `frames` sample frames fall to silence,
// frame k of them (0-based) at gain (frames - k - 1) / frames, computed in single-precision
// float and applied to the finished output: 16-bit samples are multiplied as float and
// rounded to nearest (halves away from zero), float samples multiplied. The fade before
// end_frame and the 5 ms ramp of a bare cut are both this shape.
class EndShape {
  public:
    static constexpr double kRampSeconds = 0.005;  // a cut without a fade

    // The shape over `frames` sample frames ending at stream position `end`; none for 0.
    void set(int64_t end, int64_t frames);
    // True when the n frames from stream position `at` reach into the shape.
    bool touches(int64_t at, int64_t n) const { return frames > 0 && at + n > end - frames; }
    void run(int16_t* samples, int32_t n, int32_t channels, int64_t at) const;
    void run(float* samples, int32_t n, int32_t channels, int64_t at) const;

  private:
    float gainAt(int64_t position) const;  // 1 before the shape

    int64_t end = 0;     // stream position just past the last frame
    int64_t frames = 0;  // sample frames of the shape
};

}  // namespace tarnwhistle::api
