/*
 * The output stages of one tune, after the synthesis and at the output rate: gain, the DC
 * filter, then the fade. (The hi-fi headroom below is applied by the band-limited chip
 * itself, as it writes its samples.)
 *
 * Samples are 16-bit units throughout: the synthesis gives int16_t, the stages work on
 * int32_t so that a gain above 0 dB can pass full scale; the caller clamps to 16 bits for
 * tw_render and divides by 32768 for tw_render_float (never clamped).
 *
 * Nothing here depends on how the caller cuts the stream into calls: the DC filter's blocks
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

// DC filter: a one-pole high-pass with a corner of about 10 Hz, run on blocks of kDcBlock
// samples. The level follows the block means (a one-pole low-pass on them); within a block
// it moves in a straight line from the last block's end towards the new level, so the
// output never steps. Its first sample sets the level (the output starts at 0).
class DcFilter {
  public:
    static constexpr int32_t kBlockBits = 5;
    static constexpr int32_t kBlock = 1 << kBlockBits;  // samples per level update
    static constexpr int32_t kLevelBits = 8;            // level fraction: Q8 sample units

    void configure(int32_t sampleRate);
    // The next sample settles the filter again (start of a stream, after a seek).
    void restart() { settled = false; }
    // Filters n interleaved frames of `channels` channels in place; int16_t samples are
    // clamped to 16 bits, int32_t ones are not.
    template <class Sample>
    void run(Sample* samples, int32_t n, int32_t channels);

  private:
    struct Channel {
        int32_t level = 0;  // Q8: level at the start of the block
        int32_t slope = 0;  // Q8 per sample: the level's move within the block
        int32_t sum = 0;    // sum of the block's samples so far (< 2^5 x 2^21)
    };
    template <int32_t Channels, class Sample>
    void runSpan(Sample* samples, int32_t n);
    void endBlock(Channel& c);

    int32_t coefficient = 0;  // Q16: share of (block mean - level) taken per block
    int32_t inBlock = 0;      // samples of the current block already filtered, 0..kBlock-1
    bool settled = false;     // false: the next sample sets the level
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
    int64_t fadeStart = std::numeric_limits<int64_t>::max();  // stream position of the fade's first sample frame
    int64_t fadeFrames = 0;
};

}  // namespace tarnwhistle::api
