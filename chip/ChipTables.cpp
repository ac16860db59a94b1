/*
 * Constant tables of the YM2149 model.
 * Volume levels: the chip's logarithmic 16-step output curve (about 3.6 dB per step) scaled
 * to full scale 32767; these are the reference levels this player's sound is defined by.
 * Envelope phases: the chip's shape diagrams for the continue/attack/alternate/hold bits
 * (shapes 0-3 and 9 decay once, 4-7 and 15 attack once, the rest as commented).
 */
#include "chip/ChipTables.h"

namespace tarnwhistle {

namespace {
// The reference levels, full scale 32767.
constexpr uint16_t kFullScaleLevels[16] = {62,   161,  265,  377,  580,  774,   1155,  1575,
                                           2260, 3088, 4570, 6233, 9330, 13187, 21220, 32767};

// Each level divided by 3 (truncating) so that three voices together fit 16 bits.
constexpr VolumeLevels thirdOfEach() {
    VolumeLevels t{};
    for (int v = 0; v < 16; ++v) t.levels[v] = static_cast<uint16_t>(kFullScaleLevels[v] / 3);
    return t;
}
constexpr VolumeLevels kVoiceLevels = thirdOfEach();
}  // namespace

const uint16_t (&volumeTable)[16] = kVoiceLevels.levels;

namespace {
constexpr EnvelopePhase kDown = {1, 0};
constexpr EnvelopePhase kUp = {0, 1};
constexpr EnvelopePhase kLow = {0, 0};
constexpr EnvelopePhase kHigh = {1, 1};

// Four phases per shape 0..15: phases 0-1 are the first pass after a shape write, phases 2-3
// the pass that repeats.
constexpr EnvelopePhase kShapes[16][4] = {
    {kDown, kLow, kLow, kLow},     // 0
    {kDown, kLow, kLow, kLow},     // 1
    {kDown, kLow, kLow, kLow},     // 2
    {kDown, kLow, kLow, kLow},     // 3
    {kUp, kLow, kLow, kLow},       // 4
    {kUp, kLow, kLow, kLow},       // 5
    {kUp, kLow, kLow, kLow},       // 6
    {kUp, kLow, kLow, kLow},       // 7
    {kDown, kDown, kDown, kDown},  // 8: repeated decay
    {kDown, kLow, kLow, kLow},     // 9
    {kDown, kUp, kDown, kUp},      // 10: decay, attack, repeated
    {kDown, kHigh, kHigh, kHigh},  // 11: one decay, then 15
    {kUp, kUp, kUp, kUp},          // 12: repeated attack
    {kUp, kHigh, kHigh, kHigh},    // 13: one attack, then 15
    {kUp, kDown, kUp, kDown},      // 14: attack, decay, repeated
    {kUp, kLow, kLow, kLow},       // 15
};

constexpr EnvelopeTables expandShapes() {
    EnvelopeTables t{};
    for (int shape = 0; shape < 16; ++shape) {
        for (int phase = 0; phase < 4; ++phase) {
            const int start = kShapes[shape][phase].start;
            const int end = kShapes[shape][phase].end;
            for (int k = 0; k < 16; ++k) {
                const int level = 15 * start + k * (end - start);
                t.levels[shape][16 * phase + k] = static_cast<uint8_t>(level);
                t.amplitudes[shape][16 * phase + k] = kVoiceLevels.levels[level];
            }
        }
        bool constant = true;
        for (int column = 33; column < 64; ++column) {
            constant = constant && t.levels[shape][column] == t.levels[shape][32];
        }
        t.repeatConstant[shape] = constant;
    }
    return t;
}
}  // namespace

constexpr EnvelopeTables envelopeTables = expandShapes();

namespace {
// The noise shift register as a linear map over GF(2) on 18 bits: bits 0..16 the register,
// bit 17 the running parity of the feedback bits. A map is stored as the images of the 18
// basis vectors. One clock: feedback = bit 0 XOR bit 2, the register shifts right with the
// feedback entering at bit 16, and the parity takes the feedback in.
constexpr int kNoiseBits = 18;
struct NoiseMap {
    uint32_t column[kNoiseBits];
};

constexpr uint32_t applyMap(const NoiseMap& m, uint32_t v) {
    uint32_t out = 0;
    for (int i = 0; i < kNoiseBits; ++i) {
        if ((v >> i) & 1) out ^= m.column[i];
    }
    return out;
}

constexpr uint32_t clockOnce(uint32_t v) {
    const uint32_t lfsr = v & 0x1FFFF;
    const uint32_t feedback = (lfsr ^ (lfsr >> 2)) & 1;
    const uint32_t parity = ((v >> 17) & 1) ^ feedback;
    return (lfsr >> 1) | (feedback << 16) | (parity << 17);
}

// kNoisePowers[j] clocks the register 2^j times.
struct NoisePowers {
    NoiseMap power[64];
};
constexpr NoisePowers makeNoisePowers() {
    NoisePowers p{};
    for (int i = 0; i < kNoiseBits; ++i) p.power[0].column[i] = clockOnce(uint32_t{1} << i);
    for (int j = 1; j < 64; ++j) {
        for (int i = 0; i < kNoiseBits; ++i) {
            p.power[j].column[i] = applyMap(p.power[j - 1], p.power[j - 1].column[i]);
        }
    }
    return p;
}
constexpr NoisePowers kNoisePowers = makeNoisePowers();

// The maps of the powers up to 2^(kTabledPowers - 1) as lookups by byte (bits 0-7, 8-15 and
// 16-17 of the state): three lookups instead of 18 conditional XORs per power.
constexpr int kTabledPowers = 24;
struct NoiseLookups {
    uint32_t low[kTabledPowers][256];
    uint32_t middle[kTabledPowers][256];
    uint32_t high[kTabledPowers][4];
};
constexpr NoiseLookups makeNoiseLookups() {
    NoiseLookups t{};
    for (int j = 0; j < kTabledPowers; ++j) {
        for (uint32_t b = 0; b < 256; ++b) {
            t.low[j][b] = applyMap(kNoisePowers.power[j], b);
            t.middle[j][b] = applyMap(kNoisePowers.power[j], b << 8);
        }
        for (uint32_t b = 0; b < 4; ++b) t.high[j][b] = applyMap(kNoisePowers.power[j], b << 16);
    }
    return t;
}
constexpr NoiseLookups kNoiseLookups = makeNoiseLookups();
}  // namespace

uint32_t jumpNoise(uint32_t& lfsr, uint64_t clocks) {
    uint32_t v = lfsr & 0x1FFFF;  // parity bit 0
    for (int j = 0; clocks >> j != 0 && j < 64; ++j) {
        if (((clocks >> j) & 1) == 0) continue;
        if (j < kTabledPowers) {
            v = kNoiseLookups.low[j][v & 0xFF] ^ kNoiseLookups.middle[j][(v >> 8) & 0xFF] ^
                kNoiseLookups.high[j][v >> 16];
        } else {
            v = applyMap(kNoisePowers.power[j], v);
        }
    }
    lfsr = v & 0x1FFFF;
    // Clocks with a 0 feedback = clocks - clocks with a 1 feedback; mod 2 a difference is a sum.
    return static_cast<uint32_t>((clocks & 1) ^ (v >> 17)) & 1;
}

}  // namespace tarnwhistle
