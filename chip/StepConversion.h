/*
 * Turning a frequency ratio into a 32-bit phase step: the quantity is computed in double
 * precision by the caller, truncated toward zero to a signed 64-bit integer and cut to its
 * low 32 bits (so steps above 32 bits wrap mod 2^32 like the accumulators they feed).
 */
#pragma once

#include <cmath>
#include <cstdint>

namespace tarnwhistle {

// Low 32 bits of trunc(value) as a signed 64-bit integer; 0 for a value without a finite
// result (a division by zero). Values beyond the 64-bit range are reduced mod 2^32 first,
// which keeps the same low 32 bits and avoids an undefined conversion.
inline uint32_t stepFromDouble(double value) {
    if (!std::isfinite(value)) return 0;
    const double whole = std::trunc(value);
    const double reduced = std::fmod(whole, 4294967296.0);        // exact, |reduced| < 2^32
    return static_cast<uint32_t>(static_cast<int64_t>(reduced));  // wraps mod 2^32
}

}  // namespace tarnwhistle
