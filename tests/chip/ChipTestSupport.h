/*
 * Shared helpers for the chip tests: the clock and rate the music object uses, a fixture that
 * clears the process-wide low-pass history, and block rendering.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "chip/ChipEmulator.h"

using tarnwhistle::ChipEmulator;
using tarnwhistle::SpecialVoice;

constexpr uint32_t kClockHz = 2000000;
constexpr int32_t kRateHz = 44100;

// Renders `count` samples in blocks of `block` samples (the last block may be shorter).
inline std::vector<int16_t> renderBlocks(ChipEmulator& chip, int32_t count, int32_t block) {
    std::vector<int16_t> out(static_cast<size_t>(count));
    for (int32_t done = 0; done < count; done += block) {
        const int32_t n = count - done < block ? count - done : block;
        chip.generate(out.data() + done, n);
    }
    return out;
}

inline std::vector<int16_t> render(ChipEmulator& chip, int32_t count) {
    return renderBlocks(chip, count, count);
}

// Every test starts with a new chip, whose zero low-pass history makes its first samples known.
class ChipTest : public ::testing::Test {
  protected:
    ChipEmulator chip{kClockHz, 1, kRateHz};
};

// True when every field of the two chips holds the same value.
inline bool sameState(const ChipEmulator& a, const ChipEmulator& b) {
    bool same = a.sampleRate == b.sampleRate && a.masterClock == b.masterClock &&
                a.envelopeVolume == b.envelopeVolume && a.noiseStep == b.noiseStep &&
                a.noisePos == b.noisePos && a.noiseLfsr == b.noiseLfsr &&
                a.noiseOut == b.noiseOut && a.envStep == b.envStep && a.envPos == b.envPos &&
                a.envFirstPassDone == b.envFirstPassDone && a.envShape == b.envShape &&
                a.buzzerActive == b.buzzerActive && a.buzzerStep == b.buzzerStep &&
                a.buzzerShape == b.buzzerShape;
    for (int r = 0; r < ChipEmulator::kRegisterCount; ++r) same = same && a.regs[r] == b.regs[r];
    for (int i = 0; i < ChipEmulator::kVoiceCount; ++i) {
        const SpecialVoice& u = a.voices[i];
        const SpecialVoice& v = b.voices[i];
        same = same && a.toneStep[i] == b.toneStep[i] && a.tonePos[i] == b.tonePos[i] &&
               a.fixedVolume[i] == b.fixedVolume[i] && a.toneOff[i] == b.toneOff[i] &&
               a.noiseOff[i] == b.noiseOff[i] && a.volumeSource[i] == b.volumeSource[i] &&
               u.drumActive == v.drumActive && u.drumSize == v.drumSize &&
               u.drumData == v.drumData && u.drumPos == v.drumPos && u.drumStep == v.drumStep &&
               u.sidActive == v.sidActive && u.sidPos == v.sidPos && u.sidStep == v.sidStep &&
               u.sidVolume == v.sidVolume;
    }
    return same;  // the envelope tables are shared constants
}
