/*
 * Constant tables of the YM2149 model.
 * Volume levels: the chip's logarithmic 16-step output curve (about 3.6 dB per step) scaled
 * to full scale 32767; these are the reference levels this player's sound is defined by.
 * Envelope phases: the chip's shape diagrams for the continue/attack/alternate/hold bits
 * (shapes 0-3 and 9 decay once, 4-7 and 15 attack once, the rest as commented).
 */
#include "chip/ChipTables.h"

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
}  // namespace

const EnvelopePhase envelopeShapeTable[16][4] = {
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
