/*
 * Constant tables of the YM2149 model: the 16-step logarithmic volume table and the envelope
 * shape table (four phases of 16 levels per shape).
 */
#pragma once

#include <cstdint>

namespace tarnwhistle {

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

// The shapes expanded once for both chip models: per shape and column, columns 0..31 the
// first pass after a shape write and 32..63 the pass that repeats, the level 0..15 and its
// amplitude volumeTable[level]; and whether the repeating pass holds one level.
struct EnvelopeTables {
    uint8_t levels[16][64];
    uint16_t amplitudes[16][64];
    bool repeatConstant[16];
};
extern const EnvelopeTables envelopeTables;

// Bits each register R0..R13 keeps: tone periods 12 bits (fine 8, coarse 4), noise period
// 5, mixer 8, volumes 5 (bit 4: follow the envelope), envelope period 16, shape 4.
inline constexpr uint8_t kRegisterMasks[14] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F,
                                               0xFF, 0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F};

// True for the tone voices 0, 1, 2 (channels A, B, C).
inline bool isChipVoice(int voice) {
    return voice >= 0 && voice < 3;
}

// Drum byte 0..255 to amplitude 0..10837 (linear, steps of 42.5; truncating division).
inline int32_t drumLevel(uint32_t byte) {
    return static_cast<int32_t>(byte * 255 / 6);
}

// One clock of the 17-bit noise shift register: returns the feedback bit (bit 0 XOR bit 2),
// which is shifted in at bit 16. The noise gate toggles when it is 0.
inline uint32_t shiftNoise(uint32_t& lfsr) {
    const uint32_t feedback = (lfsr ^ (lfsr >> 2)) & 1;
    lfsr = (lfsr >> 1) | (feedback << 16);
    return feedback;
}

// Clocks the 17-bit noise shift register `clocks` times at once (as `clocks` calls of
// shiftNoise would) and returns the number of those clocks whose feedback bit was 0, mod 2:
// 1 when the noise gate ends toggled. Cost grows with the bits of `clocks`, not its value.
uint32_t jumpNoise(uint32_t& lfsr, uint64_t clocks);

}  // namespace tarnwhistle
