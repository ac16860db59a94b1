/*
 * Gain, DC filter and fade (see OutputStage.h).
 */
#include "api/OutputStage.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwhistle::api {

namespace {

constexpr double kDcCornerHz = 10.0;
constexpr int32_t kUnityQ16 = 1 << 16;

}  // namespace

void DcFilter::configure(int32_t sampleRate) {
    const double pole = std::exp(-2.0 * 3.14159265358979323846 * kDcCornerHz / sampleRate);
    double power = pole;
    for (int32_t j = 0; j < kGroup; ++j, power *= pole) powers[j] = static_cast<float>(power);
    a = static_cast<float>(pole);
    a2 = static_cast<float>(pole * pole);
    settled = false;
}

namespace {

typedef float Lanes __attribute__((vector_size(16)));       // 4 floats
typedef int32_t IntLanes __attribute__((vector_size(16)));  // 4 int32

inline Lanes loadLanes(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline Lanes splat(float v) {
    return Lanes{v, v, v, v};
}

// Prefix scan of s[j] = a (s[j-1] + d[j]) from s[-1] = 0 over the four lanes: lane j gets
// sum over i <= j of a^(j-i+1) d[i], reading only lanes 0..j.
inline Lanes scan(Lanes d, float a, float a2) {
    const Lanes zero = {0.0f, 0.0f, 0.0f, 0.0f};
    Lanes v = d * splat(a);
    v += __builtin_shufflevector(zero, v, 0, 4, 5, 6) * splat(a);
    v += __builtin_shufflevector(zero, v, 0, 1, 4, 5) * splat(a2);
    return v;
}

// Rounds each lane to the nearest integer (ties to even) for |v| < 2^22: adding 1.5 x 2^23
// leaves the integer in the low mantissa bits. The filter's output stays below 2^22 in
// magnitude: its impulse response sums to at most 2 in absolute value, its input is below
// 2^21.
inline IntLanes roundLanes(Lanes v) {
    const Lanes shifted = v + splat(12582912.0f);  // 1.5 x 2^23
    IntLanes bits;
    std::memcpy(&bits, &shifted, sizeof bits);
    return bits - IntLanes{0x4B400000, 0x4B400000, 0x4B400000, 0x4B400000};
}

}  // namespace

[[gnu::always_inline]] inline float DcFilter::group(float before, const float* delta,
                                                    float* out) const {
    constexpr int32_t kVectors = kGroup / 4;
    Lanes v[kVectors];
    for (int32_t k = 0; k < kVectors; ++k) v[k] = scan(loadLanes(delta + 4 * k), a, a2);
    // Each vector carries the last lane of the one before on, at a^1 .. a^4.
    const Lanes next = loadLanes(powers);
    for (int32_t k = 1; k < kVectors; ++k) v[k] += splat(v[k - 1][3]) * next;
    const Lanes b = splat(before);
    for (int32_t k = 0; k < kVectors; ++k) {
        v[k] += b * loadLanes(powers + 4 * k);
        std::memcpy(out + 4 * k, &v[k], sizeof v[k]);
    }
    return v[kVectors - 1][3];
}

namespace {

// Stores m outputs rounded to the nearest integer (ties to even) at every stride-th sample
// of p; 16-bit samples saturate at the 16-bit bounds (rounding and clamping commute: the
// bounds are whole). `y` has room for 4 floats past m.
template <int32_t stride, class Sample>
void storeRounded(float* y, int32_t m, Sample* p) {
    int32_t i = 0;
#if defined(__SSE2__)
    if constexpr (stride == 1 && std::is_same_v<Sample, int16_t>) {
        // The same rounding (the default mode: to nearest, ties to even) and saturation by
        // the vector unit, eight at a time.
        for (; i + 8 <= m; i += 8) {
            const __m128i low = _mm_cvtps_epi32(_mm_loadu_ps(y + i));
            const __m128i high = _mm_cvtps_epi32(_mm_loadu_ps(y + i + 4));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_packs_epi32(low, high));
        }
    }
#endif
    std::fill(y + m, y + m + 4, 0.0f);  // the last vector's lanes past m
    const Lanes low = splat(-32768.0f);
    const Lanes high = splat(32767.0f);
    for (; i < m; i += 4) {
        Lanes v = loadLanes(y + i);
        if constexpr (std::is_same_v<Sample, int16_t>) {
            v = v < low ? low : v;
            v = v > high ? high : v;
        }
        const IntLanes r = roundLanes(v);
        const int32_t lanes = std::min(4, m - i);
        for (int32_t l = 0; l < lanes; ++l) {
            p[static_cast<ptrdiff_t>(i + l) * stride] = static_cast<Sample>(r[l]);
        }
    }
}

// Stores m frames of two channels, interleaved, as storeRounded does.
template <class Sample>
void storeStereo(float* left, float* right, int32_t m, Sample* p) {
    int32_t i = 0;
#if defined(__SSE2__)
    if constexpr (std::is_same_v<Sample, int16_t>) {
        for (; i + 4 <= m; i += 4) {
            const __m128i l = _mm_cvtps_epi32(_mm_loadu_ps(left + i));
            const __m128i r = _mm_cvtps_epi32(_mm_loadu_ps(right + i));
            const __m128i frames =
                _mm_packs_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 2 * i), frames);
        }
    }
#endif
    storeRounded<2>(left + i, m - i, p + 2 * i);
    storeRounded<2>(right + i, m - i, p + 2 * i + 1);
}

}  // namespace

template <int32_t stride, class Sample>
void DcFilter::runChannel(Channel& c, const Sample* p, int32_t m, float* y) const {
    // Input differences (exact in float).
    alignas(16) float delta[kRun];
    delta[0] = static_cast<float>(int32_t{p[0]} - c.last);
    for (int32_t k = 1; k < m; ++k) {
        delta[k] = static_cast<float>(int32_t{p[static_cast<ptrdiff_t>(k) * stride]} -
                                      int32_t{p[static_cast<ptrdiff_t>(k - 1) * stride]});
    }
    c.last = p[static_cast<ptrdiff_t>(m - 1) * stride];
    int32_t j = inGroup;
    int32_t k = 0;
    if (j != 0) {  // the rest of a group an earlier call began
        const int32_t take = std::min(kGroup - j, m);
        std::memcpy(c.delta + j, delta, sizeof(float) * static_cast<size_t>(take));
        float out[kGroup];
        const float last = group(c.y, c.delta, out);
        std::memcpy(y, out + j, sizeof(float) * static_cast<size_t>(take));
        k = take;
        j += take;
        if (j == kGroup) {
            c.y = last;
            std::fill(c.delta, c.delta + kGroup, 0.0f);
            j = 0;
        }
    }
    if (j == 0) {
        float before = c.y;  // kept in a register along the chain of groups
        for (; m - k >= kGroup; k += kGroup) before = group(before, delta + k, y + k);
        c.y = before;
        if (k < m) {  // a group this call begins: its later differences count as 0
            std::memcpy(c.delta, delta + k, sizeof(float) * static_cast<size_t>(m - k));
            group(c.y, c.delta, y + k);
        }
    }
}

template <class Sample>
void DcFilter::run(Sample* samples, int32_t n, int32_t count) {
    if (n <= 0) return;
    if (!settled) {
        for (int32_t ch = 0; ch < count; ++ch) {
            channels[ch] = Channel{};
            channels[ch].last = static_cast<int32_t>(samples[ch]);
        }
        inGroup = 0;
        settled = true;
    }
    // Outputs of each channel (room for a group and a vector past the run), then stored.
    alignas(16) float y[2][kRun + kGroup + 4];
    for (int32_t base = 0; base < n; base += kRun) {
        const int32_t m = std::min(kRun, n - base);
        Sample* p = samples + static_cast<ptrdiff_t>(base) * count;
        if (count == 1) {
            runChannel<1>(channels[0], p, m, y[0]);
            storeRounded<1>(y[0], m, p);
        } else {
            runChannel<2>(channels[0], p, m, y[0]);
            runChannel<2>(channels[1], p + 1, m, y[1]);
            storeStereo(y[0], y[1], m, p);
        }
        inGroup = (inGroup + m) % kGroup;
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
            samples[i] =
                static_cast<Sample>((int64_t{samples[i]} * gainQ16 + (kUnityQ16 / 2)) >> 16);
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

void EndShape::set(int64_t endAt, int64_t over) {
    end = endAt;
    frames = over > 0 ? over : 0;
}

float EndShape::gainAt(int64_t position) const {
    const int64_t left = end - position;  // frames from this one to the end, itself included
    if (left > frames) return 1.0f;
    return static_cast<float>(left - 1) / static_cast<float>(frames);
}

void EndShape::run(int16_t* samples, int32_t n, int32_t channels, int64_t at) const {
    for (int32_t f = 0; f < n; ++f) {
        const float g = gainAt(at + f);
        if (g >= 1.0f) continue;
        for (int32_t c = 0; c < channels; ++c) {
            int16_t& s = samples[f * channels + c];
            s = static_cast<int16_t>(std::lround(static_cast<float>(s) * g));
        }
    }
}

void EndShape::run(float* samples, int32_t n, int32_t channels, int64_t at) const {
    for (int32_t f = 0; f < n; ++f) {
        const float g = gainAt(at + f);
        if (g >= 1.0f) continue;
        for (int32_t c = 0; c < channels; ++c) samples[f * channels + c] *= g;
    }
}

}  // namespace tarnwhistle::api
