/*
 * The chip output's 1-2-1 low-pass: y[k] = (x[k] + 2 x[k-1] + x[k-2]) >> 2 (arithmetic shift,
 * rounding toward minus infinity) over signed 16-bit samples, continued across blocks by a
 * process-wide history of the last two unfiltered samples. The unfiltered block is copied to
 * a process-wide scratch buffer that only grows.
 */
#include <cstring>
#include <new>

#include "chip/ChipEmulator.h"
#include "chip/LowPassFilter.h"

namespace {
int16_t* chipFilterScratch = nullptr;   // unfiltered copy of the block; never released
int32_t chipFilterCapacity = 0;         // size of chipFilterScratch in samples
int16_t chipFilterHistory[2] = {0, 0};  // last two unfiltered samples: older, newer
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
        lowPassInPlace(block, count, h0, h1);
        return;
    }
    std::memcpy(chipFilterScratch, block, sizeof(int16_t) * static_cast<size_t>(count));
    lowPassCopy(chipFilterScratch, block, count, h0, h1);
}

void ChipEmulator::resetFilterHistory() {
    chipFilterHistory[0] = 0;
    chipFilterHistory[1] = 0;
}

int32_t ChipEmulator::filterCapacity() {
    return chipFilterCapacity;
}
