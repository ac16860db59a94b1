/*
 * PostProcessor: echo, feedback delay and (1, 2, 1) / 4 low-pass over signed 16-bit mono
 * samples. Sums are 32-bit; right shifts of signed values are arithmetic (they round toward
 * minus infinity); echo and delay outputs are clamped to -32768..32767.
 */
#include "music/PostProcessor.h"

#include "chip/LowPassFilter.h"

#include <algorithm>
#include <cstring>

namespace tarnwhistle {

namespace {

constexpr uint32_t kRingMask = PostProcessor::kRingSize - 1;

// Milliseconds or percent scaled by `mul / div`, truncated toward zero. Formed in 64 bits so
// that absurd arguments cannot overflow; the result keeps the low 32 bits.
int32_t scaleSetting(int32_t value, int32_t mul, int32_t div) {
    return static_cast<int32_t>(static_cast<int64_t>(value) * mul / div);
}

// (past * gain) >> 8 with the product taken modulo 2^32 (as a 32-bit machine product) and an
// arithmetic shift.
int32_t applyGain(int32_t past, int32_t gain) {
    const uint32_t product = static_cast<uint32_t>(past) * static_cast<uint32_t>(gain);  // wraps
    return static_cast<int32_t>(product) >> 8;
}

int32_t clamp16(int32_t v) {
    return std::clamp<int32_t>(v, -32768, 32767);
}

}  // namespace

PostProcessor::PostProcessor() {
    ringPos = 0;
    setEcho(0, 50, 50);
    setDelay(0, 10, 50);
    setLowPass(1);
}

void PostProcessor::setEcho(int32_t on, int32_t delayMs, int32_t gainPercent) {
    echoOn = on;
    if (on != 0) delayOn = 0;
    echoDelay = scaleSetting(delayMs, kDelayRateHz, 1000);
    echoGain = scaleSetting(gainPercent, 256, 100);
    clearHistory();
}

void PostProcessor::setDelay(int32_t on, int32_t delayMs, int32_t gainPercent) {
    delayOn = on;
    if (on != 0) echoOn = 0;
    delayDelay = scaleSetting(delayMs, kDelayRateHz, 1000);
    delayGain = scaleSetting(gainPercent, 256, 100);
    clearHistory();
}

void PostProcessor::setLowPass(int32_t on) {
    lowPassOn = on;
}

void PostProcessor::clearHistory() {
    std::memset(ring, 0, sizeof ring);
    ringPos = 0;
    lowPassHistory[0] = 0;
    lowPassHistory[1] = 0;
}

// Longest block for which every echo or delay read still finds the true past in the ring:
// a block of b samples overwrites the ring entries a delay d reads for its first
// b + d - 4096 samples, so b is kept at most 4096 - d. Delays outside 1..4095 cannot have a
// true past in the ring at all; they keep the full block and read what the ring holds.
int32_t PostProcessor::blockLimit() const {
    int32_t limit = kRingSize;
    if (delayOn != 0 && delayDelay > 0 && delayDelay < kRingSize) {
        limit = std::min(limit, kRingSize - delayDelay);
    }
    if (echoOn != 0 && echoDelay > 0 && echoDelay < kRingSize) {
        limit = std::min(limit, kRingSize - echoDelay);
    }
    return limit;
}

void PostProcessor::writeRing(const int16_t* block, int32_t b) {
    const int32_t first = std::min(b, kRingSize - ringPos);
    for (int32_t i = 0; i < first; ++i) ring[ringPos + i] = block[i];
    for (int32_t i = first; i < b; ++i) ring[i - first] = block[i];
}

// Echo (feedback false): output = input + gain * input delayed.
// Feedback delay (feedback true): output = input + gain * output delayed, because the clamped
// output is written back over the input in the ring.
void PostProcessor::echoPass(int16_t* block, int32_t b, int32_t delay, int32_t gain,
                             bool feedback) {
    const uint32_t base = static_cast<uint32_t>(ringPos);
    const uint32_t back = static_cast<uint32_t>(delay);
    for (int32_t i = 0; i < b; ++i) {
        const uint32_t at = (base + static_cast<uint32_t>(i)) & kRingMask;
        const uint32_t from = (base + static_cast<uint32_t>(i) - back) & kRingMask;  // wraps
        const int32_t y = clamp16(ring[at] + applyGain(ring[from], gain));
        block[i] = static_cast<int16_t>(y);
        if (feedback) ring[at] = y;
    }
}

// (x[i-2] + 2 x[i-1] + x[i]) >> 2 over the block's input, continuing from lowPassHistory,
// in place (the chip's own low-pass routine).
void PostProcessor::lowPass(int16_t* block, int32_t b) {
    const int32_t h0 = lowPassHistory[0];
    const int32_t h1 = lowPassHistory[1];
    if (b >= 2) {
        lowPassHistory[0] = block[b - 2];
        lowPassHistory[1] = block[b - 1];
    } else {
        lowPassHistory[0] = h1;
        lowPassHistory[1] = block[0];
    }
    lowPassInPlace(block, b, h0, h1);
}

void PostProcessor::postProcess(int16_t* buffer, int32_t count) {
    if (echoOn == 0 && delayOn == 0 && lowPassOn == 0) return;
    const int32_t limit = blockLimit();
    while (count > 0) {
        const int32_t b = std::min(count, limit);
        writeRing(buffer, b);
        if (delayOn != 0) echoPass(buffer, b, delayDelay, delayGain, true);
        if (echoOn != 0) echoPass(buffer, b, echoDelay, echoGain, false);
        ringPos = (ringPos + b) & static_cast<int32_t>(kRingMask);
        if (lowPassOn != 0) lowPass(buffer, b);
        buffer += b;
        count -= b;
    }
}

}  // namespace tarnwhistle
