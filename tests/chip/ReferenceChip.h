/*
 * A slow, literal model of the chip written for the tests: every sample runs the noise clock,
 * the envelope lookup, the effect voices, the mix and the advance one statement at a time,
 * with its own low-pass history. The optimised ChipEmulator must match it bit for bit.
 * Levels and phases use the same units as ChipEmulator (see chip/ChipEmulator.h).
 */
#pragma once

#include <cstdint>
#include <vector>

struct ReferenceChip {
    ReferenceChip(uint32_t clockHz, int32_t rateHz);

    void reset();
    void setRegister(int reg, int value);
    void startDrum(int voice, const uint8_t* data, uint32_t size, int32_t rateHz);
    void startSid(int voice, int32_t freqHz, int32_t volume);
    void stopSid(int voice) { sidActive[voice] = 0; }
    // Renders `count` samples and filters them with this model's own history.
    void generate(int16_t* out, int32_t count);

    int32_t rate;
    uint32_t clock;
    int32_t regs[14] = {};
    uint32_t toneStep[3] = {}, tonePos[3] = {};
    int32_t fixedVolume[3] = {}, envelopeVolume = 0;
    int32_t toneOff[3] = {}, noiseOff[3] = {};
    bool followsEnvelope[3] = {};
    uint32_t noiseStep = 0, noisePos = 0, noiseLfsr = 0;
    int32_t noiseOut = 0;
    uint32_t envStep = 0, envPos = 0;
    int32_t envFirstPassDone = 0, envShape = 0;
    // Effect voices.
    int32_t drumActive[3] = {};
    const uint8_t* drumData[3] = {};
    uint32_t drumSize[3] = {}, drumPos[3] = {};
    int32_t drumStep[3] = {};
    int32_t sidActive[3] = {}, sidPos[3] = {}, sidStep[3] = {}, sidVolume[3] = {};
    // Low-pass history: older, newer unfiltered sample.
    int32_t history0 = 0, history1 = 0;

  private:
    int envelopeLevel() const;
    void stepVoice(int voice);
};

// The sixteen volume levels after the chip's division by 3.
extern const int32_t kReferenceLevels[16];
