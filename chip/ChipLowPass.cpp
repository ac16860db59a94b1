/*
 * The chip output's 1-2-1 low-pass: y[k] = (x[k] + 2 x[k-1] + x[k-2]) >> 2 (arithmetic shift,
 * rounding toward minus infinity) over signed 16-bit samples, continued across blocks by a
 * process-wide history of the last two unfiltered samples. The unfiltered block is copied to
 * a process-wide scratch buffer that only grows.
 */
#include <cstring>
#include <new>

#include "chip/ChipEmulator.h"

namespace {
int16_t* chipFilterScratch = nullptr;   // unfiltered copy of the block; never released
int32_t chipFilterCapacity = 0;         // size of chipFilterScratch in samples
int16_t chipFilterHistory[2] = {0, 0};  // last two unfiltered samples: older, newer

inline int16_t smooth(int32_t newest, int32_t middle, int32_t oldest) {
    return static_cast<int16_t>((newest + 2 * middle + oldest) >> 2);  // arithmetic shift
}

// Filters x into y (distinct buffers) against the history h0 (older), h1 (newer).
void filterInto(const int16_t* x, int16_t* y, int32_t n, int32_t h0, int32_t h1) {
    y[0] = smooth(x[0], h1, h0);
    if (n >= 2) y[1] = smooth(x[1], x[0], h1);
    for (int32_t k = 2; k < n; ++k) y[k] = smooth(x[k], x[k - 1], x[k - 2]);
}

// The same filter in place, keeping the two previous unfiltered samples in locals.
void filterInPlace(int16_t* block, int32_t n, int32_t h0, int32_t h1) {
    for (int32_t k = 0; k < n; ++k) {
        const int32_t x = block[k];
        block[k] = smooth(x, h1, h0);
        h0 = h1;
        h1 = x;
    }
}
}  // namespace

void ChipEmulator::chipLowPass(int16_t* block, int32_t count) {
    if (count <= 0) return;
    const int32_t h0 = chipFilterHistory[0];
    const int32_t h1 = chipFilterHistory[1];
    chipFilterHistory[0] = count >= 2 ? block[count - 2] : chipFilterHistory[1];
    chipFilterHistory[1] = block[count - 1];

    if (count > chipFilterCapacity) {
        delete[] chipFilterScratch;
        chipFilterScratch = new (std::nothrow) int16_t[count];
        chipFilterCapacity = chipFilterScratch != nullptr ? count : 0;
    }
    if (chipFilterScratch == nullptr) {
        // No scratch memory: the in-place form gives the same samples without a copy.
        filterInPlace(block, count, h0, h1);
        return;
    }
    std::memcpy(chipFilterScratch, block, sizeof(int16_t) * static_cast<size_t>(count));
    filterInto(chipFilterScratch, block, count, h0, h1);
}

void ChipEmulator::resetFilterHistory() {
    chipFilterHistory[0] = 0;
    chipFilterHistory[1] = 0;
}

int32_t ChipEmulator::filterCapacity() {
    return chipFilterCapacity;
}
