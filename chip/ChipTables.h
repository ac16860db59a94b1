/*
 * Constant tables of the YM2149 model: the 16-step logarithmic volume table and the envelope
 * shape table (four phases of 16 levels per shape).
 */
#pragma once

#include <cstdint>

struct VolumeLevels {
    uint16_t levels[16];
};

// Output level of each 4-bit volume: the chip's logarithmic curve at full scale 62..32767,
// divided by 3 (truncating) so that three voices fit 16 bits: 20, 53, 88, ..., 10922.
extern const uint16_t (&volumeTable)[16];

// One envelope phase: levels run 15 * start + k * (end - start) for k = 0..15.
struct EnvelopePhase {
    uint8_t start;  // 0 or 1
    uint8_t end;    // 0 or 1
};

// Four phases per shape 0..15: phases 0-1 are the first pass after a shape write, phases 2-3
// the pass that repeats.
extern const EnvelopePhase envelopeShapeTable[16][4];
