/*
 * The tests' literal chip model (see ReferenceChip.h). Envelope levels are derived here from
 * the shape letters (D = 15 down to 0, U = 0 up to 15, L = all 0, H = all 15), not from the
 * chip's tables.
 */
#include "tests/chip/ReferenceChip.h"

#include <cmath>

// Sixteen output levels, indexed by a 4-bit volume; fixed volumes, envelope steps and the reset
// output (three voices at index 0 give 3 * 20) all read this table.
const int32_t kReferenceLevels[16] = {20,  53,   88,   125,  193,  258,  385,  525,
                                      753, 1029, 1523, 2077, 3110, 4395, 7073, 10922};

namespace {
// Each letter covers 16 envelope steps: letters 0 and 1 play on the first pass, and once that pass
// carries, letters 2 and 3 repeat forever. Shape 11, "DHHH", falls once and then holds 15.
const char* const kShapePhases[16] = {"DLLL", "DLLL", "DLLL", "DLLL", "ULLL", "ULLL",
                                      "ULLL", "ULLL", "DDDD", "DLLL", "DUDU", "DHHH",
                                      "UUUU", "UHHH", "UDUD", "ULLL"};

// Truncates toward zero through int64 and wraps into 32 bits, so negative steps survive as two's
// complement; an infinite result, such as a zero envelope period dividing by zero, gives step 0.
uint32_t toStep(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<uint32_t>(static_cast<int64_t>(v));
}
}  // namespace

ReferenceChip::ReferenceChip(uint32_t clockHz, int32_t rateHz) : rate(rateHz), clock(clockHz) {
    reset();
}

// Only the mixer, the volumes, the noise state and the effects are reset; the tone and envelope
// registers keep their values.
void ReferenceChip::reset() {
    setRegister(7, 63);
    setRegister(8, 0);
    setRegister(9, 0);
    setRegister(10, 0);
    noiseOut = 0xFFFF;
    noiseLfsr = 1;
    for (int v = 0; v < 3; ++v) {
        sidActive[v] = 0;
        drumActive[v] = 0;
    }
}

void ReferenceChip::setRegister(int reg, int value) {
    static const int kMasks[14] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F,
                                   0xFF, 0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F};
    if (reg < 0 || reg > 13) return;
    regs[reg] = value & kMasks[reg];
    if (reg <= 5) {
        const int v = reg / 2;
        const int period = regs[2 * v + 1] * 256 + regs[2 * v];
        // tonePos's top bit is the gate, so one cycle takes 2^32 / toneStep samples. At 2 MHz,
        // 44100 Hz and period 284, that is about 100.2 samples, or 440 Hz. Periods up to 5 pin the
        // gate open.
        toneStep[v] = period <= 5 ? 0 : toStep(clock / (rate * period * 8.0) * 2147483648.0);
        if (toneStep[v] == 0) tonePos[v] = 0x80000000u;
    } else if (reg == 6) {
        // noisePos counts in 2^16 units per shift, which gives clock / (16 P) shifts a second;
        // periods up to 2 freeze the noise high.
        noiseStep = regs[6] <= 2 ? 0 : toStep(clock / (rate * regs[6] * 8.0) * 32768.0);
        if (noiseStep == 0) {
            noisePos = 0;
            noiseOut = 0xFFFF;
        }
    } else if (reg == 7) {
        for (int v = 0; v < 3; ++v) {
            toneOff[v] = (value & (1 << v)) ? 0xFFFF : 0;
            noiseOff[v] = (value & (8 << v)) ? 0xFFFF : 0;
        }
    } else if (reg <= 10) {
        fixedVolume[reg - 8] = kReferenceLevels[value & 15];
        followsEnvelope[reg - 8] = (value & 16) != 0;
    } else if (reg <= 12) {
        const double period = regs[12] * 256.0 + regs[11];
        // envPos's top 5 bits are the step, so each of the 32 steps of a pass lasts 16 P clocks.
        envStep = toStep(clock / (period * rate * 512.0) * 4294967296.0);
    } else {
        envPos = 0;
        envFirstPassDone = 0;
        envShape = value & 15;
    }
}

void ReferenceChip::startDrum(int voice, const uint8_t* data, uint32_t size, int32_t rateHz) {
    drumData[voice] = data;
    drumSize[voice] = size;
    drumPos[voice] = 0;
    // Byte index in 17.15 fixed point: 4410 Hz at 44100 gives step 3276, about ten samples per
    // byte.
    drumStep[voice] = static_cast<int32_t>(int64_t{rateHz} * 32768 / rate);
    drumActive[voice] = 1;
}

void ReferenceChip::startSid(int voice, int32_t freqHz, int32_t volume) {
    // Negated, so sidPos goes negative first; it flips sign twice per 2^32 of phase, so 1000 gives
    // a 500 Hz square.
    sidStep[voice] = static_cast<int32_t>(toStep(freqHz * -2147483648.0 / rate));
    sidVolume[voice] = volume & 15;
    sidActive[voice] = 1;
}

int ReferenceChip::envelopeLevel() const {
    const int column = envFirstPassDone * 32 + static_cast<int>(envPos >> 27);
    const int k = column % 16;
    switch (kShapePhases[envShape][column / 16]) {
        case 'D':
            return 15 - k;
        case 'U':
            return k;
        case 'H':
            return 15;
        default:
            return 0;
    }
}

void ReferenceChip::stepVoice(int v) {
    if (sidActive[v]) {
        // While a SID runs, the drum neither plays nor advances. The volume write also clears
        // envelope mode and stays after the SID stops.
        setRegister(8 + v, sidPos[v] < 0 ? sidVolume[v] : 0);
        return;
    }
    if (!drumActive[v]) return;
    // A byte of 255 gives 10837. The drum forces both gates open, and they stay open after it ends
    // until R7 is written.
    fixedVolume[v] = drumData[v][drumPos[v] >> 15] * 255 / 6;
    followsEnvelope[v] = false;
    toneOff[v] = 0xFFFF;
    noiseOff[v] = 0xFFFF;
    drumPos[v] += static_cast<uint32_t>(drumStep[v]);
    if ((drumPos[v] >> 15) >= drumSize[v]) drumActive[v] = 0;
}

void ReferenceChip::generate(int16_t* out, int32_t count) {
    std::vector<int32_t> raw(static_cast<size_t>(count));
    for (int32_t n = 0; n < count; ++n) {
        if (noisePos >= 65536) {
            // The 17-bit register feeds bit 0 XOR bit 2 back into bit 16; the output toggles when
            // that bit is 0.
            const uint32_t bit = (noiseLfsr & 1) ^ ((noiseLfsr >> 2) & 1);
            noiseLfsr = (noiseLfsr >> 1) | (bit << 16);
            if (bit == 0) noiseOut ^= 0xFFFF;
            noisePos &= 0xFFFF;
        }
        envelopeVolume = kReferenceLevels[envelopeLevel()];
        for (int v = 0; v < 3; ++v) stepVoice(v);
        int32_t sum = 0;
        for (int v = 0; v < 3; ++v) {
            const bool toneOpen = toneOff[v] != 0 || (tonePos[v] & 0x80000000u) != 0;
            const bool noiseOpen = noiseOff[v] != 0 || noiseOut != 0;
            if (toneOpen && noiseOpen) sum += followsEnvelope[v] ? envelopeVolume : fixedVolume[v];
        }
        for (int v = 0; v < 3; ++v) tonePos[v] += toneStep[v];
        noisePos += noiseStep;
        const uint32_t before = envPos;
        envPos += envStep;
        // A wrap of the unsigned phase marks the end of the first pass; only an R13 write clears
        // it.
        if (envFirstPassDone == 0 && envPos < before) envFirstPassDone = 1;  // carried
        for (int v = 0; v < 3; ++v) {
            sidPos[v] = static_cast<int32_t>(static_cast<uint32_t>(sidPos[v]) +
                                             static_cast<uint32_t>(sidStep[v]));
        }
        raw[n] = sum - 16384;
    }
    for (int32_t n = 0; n < count; ++n) {
        // A [1, 2, 1] / 4 smoothing whose history carries across calls, so block sizes don't
        // change the output; floor rounds negatives down.
        out[n] = static_cast<int16_t>(std::floor((raw[n] + 2 * history1 + history0) / 4.0));
        history0 = history1;
        history1 = raw[n];
    }
}
