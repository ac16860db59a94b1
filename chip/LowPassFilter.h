/*
 * The 1-2-1 low-pass over signed 16-bit samples shared by the chip output and the
 * post-processing stage: y[k] = (x[k] + 2 x[k-1] + x[k-2]) >> 2 (32-bit sums, arithmetic
 * shift = rounding toward minus infinity), where x[-2] = h0 and x[-1] = h1 are the last two
 * unfiltered samples before the block. Works in place, keeping the two previous unfiltered
 * samples in locals, so it needs no scratch copy.
 */
#pragma once

#include <cstdint>

namespace tarnwhistle {

inline int16_t smoothSample(int32_t newest, int32_t middle, int32_t oldest) {
    return static_cast<int16_t>((newest + 2 * middle + oldest) >> 2);  // arithmetic shift
}

// Filters n samples of block in place.
inline void lowPassInPlace(int16_t* block, int32_t n, int32_t h0, int32_t h1) {
    for (int32_t k = 0; k < n; ++k) {
        const int32_t x = block[k];
        block[k] = smoothSample(x, h1, h0);
        h0 = h1;
        h1 = x;
    }
}

}  // namespace tarnwhistle
