/*
 * ChipEmulator sample loop. Per output sample, in this order: at most one noise clock, the
 * envelope level, the drum/SID step of each voice, the mix of the three voices through their
 * tone and noise gates, then the advance of every phase (all mod 2^32). The raw sample is the
 * voice sum - 16384 (range -16384..16382); the block is low-passed afterwards.
 *
 * Speed: the phases live in locals for the whole block, the gates are 0/0xFFFF/0xFFFFFFFF
 * masks combined with AND/OR, and a block in which no voice runs a drum or a SID takes a
 * loop without the effect step (SID phases then advance by count * step at the end, which
 * is the same sum mod 2^32).
 */
#include <cstring>

#include "chip/ChipEmulator.h"
#include "chip/ChipTables.h"

namespace {
constexpr int32_t kGateOpen = 0xFFFF;
constexpr int32_t kOutputOffset = 16384;  // subtracted from the voice sum

// Drum byte 0..255 to amplitude 0..10837 (linear, steps of 42.5; truncating division).
inline int32_t drumLevel(uint32_t byte) {
    return static_cast<int32_t>(byte * 255 / 6);
}

// 0xFFFFFFFF while bit 31 of the tone phase is set, else 0 (arithmetic shift of the phase).
inline int32_t squareWave(uint32_t phase) {
    return static_cast<int32_t>(phase) >> 31;
}

// One voice's share of the mix: the amplitude when both gates are open, else 0.
inline int32_t gatedAmplitude(uint32_t phase, int32_t toneOff, int32_t noiseGate,
                              int32_t amplitude) {
    return (squareWave(phase) | toneOff) & noiseGate & amplitude;
}

// Feedback bit of the 17-bit shift register and its next value.
inline uint32_t shiftNoise(uint32_t& lfsr) {
    const uint32_t feedback = (lfsr ^ (lfsr >> 2)) & 1;
    lfsr = (lfsr >> 1) | (feedback << 16);
    return feedback;
}

// The noise clock of one sample: at most one shift-register clock, whole clocks beyond it
// dropped with the integer part of the 16.16 phase. The gate toggles when the feedback is 0.
inline void clockNoiseIfDue(uint32_t& pos, uint32_t& lfsr, int32_t& gate) {
    if (pos >= 0x10000) {
        gate ^= static_cast<int32_t>((shiftNoise(lfsr) - 1) & 0xFFFF);
        pos &= 0xFFFF;
    }
}
}  // namespace

uint32_t ChipEmulator::clockNoise() {
    return shiftNoise(noiseLfsr) ? 0u : static_cast<uint32_t>(kGateOpen);
}

void ChipEmulator::stepSpecialVoice(int voice, int32_t& cell) {
    SpecialVoice& v = voices[voice];
    if (v.sidActive) {
        // A volume-register write of sidVolume or 0 (bit 4 clear: fixed volume); a drum on
        // this voice stands still meanwhile.
        const int32_t volume = v.sidPos < 0 ? v.sidVolume : 0;
        regs[8 + voice] = volume;
        fixedVolume[voice] = volumeTable[volume];
        volumeSource[voice] = VolumeSource::kFixedVolume;
        return;
    }
    if (!v.drumActive) return;
    cell = drumLevel(v.drumData[v.drumPos >> 15]);
    volumeSource[voice] = VolumeSource::kFixedVolume;
    toneOff[voice] = kGateOpen;
    noiseOff[voice] = kGateOpen;
    const uint32_t previous = v.drumPos;
    v.drumPos += static_cast<uint32_t>(v.drumStep);  // wraps mod 2^32
    // Past the end, or a position that wrapped (a drum of 131072 bytes or more, or a negative
    // step): the drum ends instead of replaying its start.
    const bool wrapped = v.drumStep >= 0 ? v.drumPos < previous : v.drumPos > previous;
    if ((v.drumPos >> 15) >= v.drumSize || wrapped) v.drumActive = 0;
}

template <bool kWithSpecialVoices>
void ChipEmulator::renderRaw(int16_t* out, int32_t count) {
    uint32_t pos0 = tonePos[0], pos1 = tonePos[1], pos2 = tonePos[2];
    const uint32_t step0 = toneStep[0], step1 = toneStep[1], step2 = toneStep[2];
    uint32_t nPos = noisePos, lfsr = noiseLfsr;
    int32_t nGate = noiseOut;
    const uint32_t nStep = noiseStep;
    uint32_t ePos = envPos;
    const uint32_t eStep = envStep;
    uint32_t firstPassDone = static_cast<uint32_t>(envFirstPassDone);
    const uint8_t* envRow = envTable[envShape];
    int32_t envVolume = envelopeVolume;
    uint16_t levels[16];  // local copy: stores to `out` cannot make it stale
    std::memcpy(levels, volumeTable, sizeof levels);

    for (int32_t n = 0; n < count; ++n) {
        clockNoiseIfDue(nPos, lfsr, nGate);
        envVolume = levels[envRow[(firstPassDone << 5) + (ePos >> 27)]];
        if constexpr (kWithSpecialVoices) {
            stepSpecialVoice(0, fixedVolume[0]);
            stepSpecialVoice(1, fixedVolume[1]);
            stepSpecialVoice(2, fixedVolume[2]);
        }
        auto amplitude = [&](int i) {
            return volumeSource[i] == VolumeSource::kEnvelopeVolume ? envVolume : fixedVolume[i];
        };
        const int32_t sum = gatedAmplitude(pos0, toneOff[0], noiseOff[0] | nGate, amplitude(0)) +
                            gatedAmplitude(pos1, toneOff[1], noiseOff[1] | nGate, amplitude(1)) +
                            gatedAmplitude(pos2, toneOff[2], noiseOff[2] | nGate, amplitude(2));
        pos0 += step0;  // all phases wrap mod 2^32
        pos1 += step1;
        pos2 += step2;
        nPos += nStep;
        ePos += eStep;
        firstPassDone |= ePos < eStep;  // the addition carried past 2^32
        if constexpr (kWithSpecialVoices) {
            for (SpecialVoice& v : voices) {
                v.sidPos = static_cast<int32_t>(static_cast<uint32_t>(v.sidPos) +
                                                static_cast<uint32_t>(v.sidStep));
            }
        }
        out[n] = static_cast<int16_t>(sum - kOutputOffset);
    }

    tonePos[0] = pos0;
    tonePos[1] = pos1;
    tonePos[2] = pos2;
    noisePos = nPos;
    noiseLfsr = lfsr;
    noiseOut = nGate;
    envPos = ePos;
    envFirstPassDone = static_cast<int32_t>(firstPassDone);
    envelopeVolume = envVolume;
    if constexpr (!kWithSpecialVoices) {
        for (SpecialVoice& v : voices) {
            v.sidPos = static_cast<int32_t>(static_cast<uint32_t>(v.sidPos) +
                                            static_cast<uint32_t>(count) *
                                                static_cast<uint32_t>(v.sidStep));
        }
    }
}

void ChipEmulator::generate(int16_t* out, int32_t count) {
    if (count <= 0) return;
    bool special = false;
    for (const SpecialVoice& v : voices) special = special || v.sidActive || v.drumActive;
    if (special) {
        renderRaw<true>(out, count);
    } else {
        renderRaw<false>(out, count);
    }
    chipLowPass(out, count);
}
