/*
 * The chip output's 1-2-1 low-pass: y[k] = (x[k] + 2 x[k-1] + x[k-2]) >> 2 (arithmetic shift,
 * rounding toward minus infinity) over signed 16-bit samples, continued across blocks by the
 * chip's own history of the last two unfiltered samples of each channel. Filters in place,
 * so it needs no scratch memory.
 */
#include "chip/ChipEmulator.h"
#include "chip/LowPassFilter.h"

namespace tarnwhistle {

void ChipEmulator::chipLowPass(int16_t* block, int32_t count, int channel) {
    if (count <= 0) return;
    int16_t* history = filterHistory[channel & 1];
    const int32_t h0 = history[0];
    const int32_t h1 = history[1];
    history[0] = count >= 2 ? block[count - 2] : history[1];
    history[1] = block[count - 1];
    lowPassInPlace(block, count, h0, h1);
}

void ChipEmulator::resetFilterHistory() {
    for (int16_t* history : filterHistory) history[0] = history[1] = 0;
}

}  // namespace tarnwhistle
