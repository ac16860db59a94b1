/*
 * Saturating 64-bit arithmetic for lengths and positions in sample frames: a result that
 * would pass INT64_MAX (or INT64_MIN) is held there instead of overflowing.
 */
#pragma once

#include <cstdint>
#include <limits>

namespace tarnwhistle {

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();

// a + b, held to INT64_MIN..INT64_MAX.
constexpr int64_t saturatingAdd(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? kInt64Max : kInt64Min;
    return sum;
}

// a - b, held to INT64_MIN..INT64_MAX.
constexpr int64_t saturatingSub(int64_t a, int64_t b) {
    int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference)) return b < 0 ? kInt64Max : kInt64Min;
    return difference;
}

// a * b, held to INT64_MIN..INT64_MAX.
constexpr int64_t saturatingMul(int64_t a, int64_t b) {
    int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) return (a < 0) != (b < 0) ? kInt64Min : kInt64Max;
    return product;
}

// Sample positions of a sequence of frames (register frames or tracker rows) played at
// `framesPerSecond` into `rateHz` sample frames a second: frame n starts at sample
// floor(n * rateHz / framesPerSecond), exactly. Both rates are 1..2^31-1.
struct FrameClock {
    int64_t rateHz = 1;
    int64_t framesPerSecond = 1;

    // floor(n * rate / fps) for n >= 0, saturating at INT64_MAX. Split as
    // (n / fps) * rate + (n % fps) * rate / fps: the second product is below 2^62.
    constexpr int64_t startOf(int64_t n) const {
        const int64_t whole = saturatingMul(n / framesPerSecond, rateHz);
        return saturatingAdd(whole, (n % framesPerSecond) * rateHz / framesPerSecond);
    }

    // The frame playing at sample s >= 0: the largest n with startOf(n) <= s, that is
    // floor(((s + 1) * fps - 1) / rate), computed as (s / rate) * fps + the rest's share.
    // Needs fps <= rate (every frame at least one sample long) for the first product to
    // stay within s.
    constexpr int64_t frameAt(int64_t s) const {
        const int64_t whole = (s / rateHz) * framesPerSecond;
        return whole + ((s % rateHz + 1) * framesPerSecond - 1) / rateHz;
    }
};

}  // namespace tarnwhistle
