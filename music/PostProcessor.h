/*
 * PostProcessor: the last stage of sound production. Runs an echo, a feedback delay and a
 * three-tap (1, 2, 1) / 4 low-pass over blocks of signed 16-bit mono samples, in place.
 * Delays are in samples at 44100 Hz, gains in 1/256 units (256 = 100 %).
 *
 * The echo and the delay read a 4096-entry ring of past samples (32-bit, indices AND 4095).
 * A call is cut into blocks of at most 4096 samples; while an echo or delay of d samples
 * (0 < d < 4096) is on, blocks are at most 4096 - d samples long, so the ring always still
 * holds the true sample d samples back.
 */
#pragma once

#include <cstdint>

namespace tarnwhistle {

class PostProcessor {
  public:
    static constexpr int32_t kRingSize = 4096;      // samples; indices taken AND 4095
    static constexpr int32_t kDelayRateHz = 44100;  // rate used to turn milliseconds into samples

    // Echo off (50 ms, 50 %), delay off (10 ms, 50 %), low-pass on; history cleared.
    PostProcessor();
    PostProcessor(const PostProcessor&) = delete;
    PostProcessor& operator=(const PostProcessor&) = delete;

    // on: 0/1 (turning the echo on turns the delay off); delayMs: milliseconds at 44100 Hz;
    // gainPercent: 100 = unity. Clears the history.
    void setEcho(int32_t on, int32_t delayMs, int32_t gainPercent);
    // The same for the feedback delay (turning it on turns the echo off).
    void setDelay(int32_t on, int32_t delayMs, int32_t gainPercent);
    // Switches the low-pass; clears nothing.
    void setLowPass(int32_t on);
    // Clears the ring, ringPos and the low-pass history.
    void clearHistory();
    // Runs the enabled effects over count samples in place. Allocates nothing.
    void postProcess(int16_t* buffer, int32_t count);

    int32_t echoOn = 0;              // flag
    int32_t delayOn = 0;             // flag
    int32_t lowPassOn = 0;           // flag
    int32_t ring[kRingSize] = {};    // past samples, widened to 32 bits
    int32_t ringPos = 0;             // 0..4095, ring index of the next block's first sample
    int32_t echoDelay = 0;           // samples
    int32_t echoGain = 0;            // 1/256 units
    int32_t delayDelay = 0;          // samples
    int32_t delayGain = 0;           // 1/256 units
    int32_t lowPassHistory[2] = {};  // [0] older, [1] newer input sample before the block

  private:
    int32_t blockLimit() const;
    void writeRing(const int16_t* block, int32_t b);
    void echoPass(int16_t* block, int32_t b, int32_t delay, int32_t gain, bool feedback);
    void lowPass(int16_t* block, int32_t b);
};

}  // namespace tarnwhistle
