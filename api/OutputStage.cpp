/*
 * Gain, DC filter and fade (see OutputStage.h).
 */
#include "api/OutputStage.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace tarnwhistle::api {

namespace {

constexpr double kDcCornerHz = 10.0;
constexpr int32_t kUnityQ16 = 1 << 16;

template <class Sample>
inline Sample store(int32_t v) {
    if constexpr (std::is_same_v<Sample, int16_t>) {
        return static_cast<int16_t>(std::clamp(v, -32768, 32767));
    } else {
        return v;
    }
}

}  // namespace

void DcFilter::configure(int32_t sampleRate) {
    // A one-pole low-pass on the block means: share 1 - exp(-2 pi fc T) per block of T
    // seconds, in Q16.
    const double blockSeconds = double(kBlock) / sampleRate;
    const double share = 1.0 - std::exp(-2.0 * 3.14159265358979323846 * kDcCornerHz * blockSeconds);
    coefficient = static_cast<int32_t>(std::lround(share * kUnityQ16));
    settled = false;
}

void DcFilter::endBlock(Channel& c) {
    // Block mean in Q8; |sum| < 2^5 x 2^21, so the shifts stay far inside 64 bits.
    const int64_t mean = (int64_t{c.sum} * (int64_t{1} << kLevelBits)) >> kBlockBits;  // floor
    const int64_t end = int64_t{c.level} + int64_t{c.slope} * kBlock;
    const int64_t next = end + (((mean - end) * coefficient) >> 16);  // floor
    c.level = static_cast<int32_t>(end);
    c.slope = static_cast<int32_t>((next - end) >> kBlockBits);  // floor: the line ends at or
                                                                 // just below `next`
    c.sum = 0;
}

// Filters n samples of one channel (every Channels-th sample from p) against the level
// line start + slope x j (Q8), returning their sum. Inlined with n = kBlock for whole blocks,
// so the compiler sees a fixed trip count and vectorises the loop.
template <int32_t Channels, class Sample>
[[gnu::always_inline]] inline int32_t filterSpan(Sample* p, int32_t n, int32_t start,
                                                 int32_t slope) {
    constexpr int32_t kBits = DcFilter::kLevelBits;
    constexpr int32_t kHalf = 1 << (kBits - 1);
    int32_t sum = 0;  // at most kBlock samples below 2^21 each
    for (int32_t j = 0; j < n; ++j) {
        const int32_t x = p[j * Channels];
        sum += x;
        // x - level, rounded to the nearest sample unit (arithmetic shift).
        const int32_t y = ((x << kBits) - (start + slope * j) + kHalf) >> kBits;
        p[j * Channels] = store<Sample>(y);
    }
    return sum;
}

template <int32_t Channels, class Sample>
void DcFilter::runSpan(Sample* samples, int32_t n) {
    for (int32_t ch = 0; ch < Channels; ++ch) {
        Channel& c = channels[ch];
        const int32_t start = c.level + c.slope * inBlock;  // Q8, |value| < 2^28
        c.sum += n == kBlock ? filterSpan<Channels>(samples + ch, kBlock, start, c.slope)
                             : filterSpan<Channels>(samples + ch, n, start, c.slope);
    }
    inBlock += n;
    if (inBlock == kBlock) {
        for (int32_t ch = 0; ch < Channels; ++ch) endBlock(channels[ch]);
        inBlock = 0;
    }
}

template <class Sample>
void DcFilter::run(Sample* samples, int32_t n, int32_t count) {
    if (n <= 0) return;
    if (!settled) {
        for (int32_t ch = 0; ch < count; ++ch) {
            channels[ch] = Channel{};
            channels[ch].level = static_cast<int32_t>(samples[ch]) * (1 << kLevelBits);
        }
        inBlock = 0;
        settled = true;
    }
    while (n > 0) {
        const int32_t span = std::min(n, kBlock - inBlock);
        if (count == 1) {
            runSpan<1>(samples, span);
        } else {
            runSpan<2>(samples, span);
        }
        samples += span * count;
        n -= span;
    }
}

template void DcFilter::run<int16_t>(int16_t*, int32_t, int32_t);
template void DcFilter::run<int32_t>(int32_t*, int32_t, int32_t);

void OutputStage::configure(int32_t sampleRate, double gainDb, bool dcFilter) {
    // <= 2^20 at +24 dB; exactly 65536 at 0 dB.
    gainQ16 = static_cast<int32_t>(std::llround(std::pow(10.0, gainDb / 20.0) * kUnityQ16));
    dcOn = dcFilter;
    dc.configure(sampleRate);
}

void OutputStage::setFade(int64_t end, int64_t frames) {
    fadeFrames = frames > 0 ? frames : 0;
    fadeStart = fadeFrames > 0 ? end - fadeFrames : INT64_MAX;
}

bool OutputStage::fading(int64_t at, int32_t n) const {
    return fadeFrames > 0 && at + n > fadeStart;  // at + n <= length + 1024: no overflow
}

bool OutputStage::passes(int64_t at, int32_t n) const {
    return gainQ16 == kUnityQ16 && !dcOn && !fading(at, n);
}

bool OutputStage::onlyDc(int64_t at, int32_t n) const {
    return gainQ16 == kUnityQ16 && dcOn && !fading(at, n);
}

template <class Sample>
void OutputStage::run(Sample* samples, int32_t n, int32_t channels, int64_t at) {
    const int32_t total = n * channels;
    if (gainQ16 != kUnityQ16) {
        // Round to nearest (arithmetic shift); |sample x gain| < 2^21 x 2^20.
        for (int32_t i = 0; i < total; ++i) {
            samples[i] = static_cast<Sample>((int64_t{samples[i]} * gainQ16 + (kUnityQ16 / 2)) >> 16);
        }
    }
    if (dcOn) dc.run(samples, n, channels);
    if (fading(at, n)) {
        // Gain (fadeFrames - i) / fadeFrames for the i-th sample frame of the fade, truncated
        // toward zero.
        for (int32_t i = 0; i < n; ++i) {
            const int64_t into = at + i - fadeStart;
            if (into < 0) continue;
            const int64_t gain = fadeFrames - into;
            for (int32_t c = 0; c < channels; ++c) {
                Sample& s = samples[i * channels + c];
                s = static_cast<Sample>(int64_t{s} * gain / fadeFrames);
            }
        }
    }
}

template void OutputStage::run<int32_t>(int32_t*, int32_t, int32_t, int64_t);

}  // namespace tarnwhistle::api
