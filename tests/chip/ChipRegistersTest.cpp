// Registers, tables, step conversions, construction and reset of the chip model.
#include <gtest/gtest.h>

#include <climits>

#include "chip/ChipTables.h"
#include "tests/chip/ChipTestSupport.h"
#include "tests/chip/ReferenceChip.h"

using namespace tarnwhistle;  // the engine's names

namespace {

// Two more chips with other clocks, predivisors and rates are built first. The shared volumeTable
// must still equal kReferenceLevels, so a construction must not scale it a second time.
TEST_F(ChipTest, VolumeTableIsDividedOnceWhateverTheNumberOfChips) {
    ChipEmulator second(kClockHz, 1, kRateHz);
    ChipEmulator third(1000000, 2, 22050);
    for (int v = 0; v < 16; ++v) EXPECT_EQ(volumeTable[v], kReferenceLevels[v]) << "volume " << v;
}

// Each shape has 64 columns. Column / 32 gives the first-pass flag and column % 32 gives the step
// within a pass.
TEST_F(ChipTest, EnvelopeTableExpandsEveryPhase) {
    // Spot checks of the expansion; every column is compared with the model below.
    EXPECT_EQ(chip.envTable[0][0], 15);
    EXPECT_EQ(chip.envTable[0][15], 0);
    EXPECT_EQ(chip.envTable[4][15], 15);
    EXPECT_EQ(chip.envTable[11][16], 15);
    EXPECT_EQ(chip.envTable[14][47], 15);
    EXPECT_EQ(chip.envTable[14][48], 15);
    EXPECT_EQ(chip.envTable[14][63], 0);
    ReferenceChip model(kClockHz, kRateHz);
    for (int shape = 0; shape < 16; ++shape) {
        model.setRegister(13, shape);
        for (int column = 0; column < 64; ++column) {
            // The step goes into the top five bits of envPos. The envelope period is still 0, so
            // envStep is 0 and the single generated sample reads exactly this column.
            model.envFirstPassDone = column / 32;
            model.envPos = static_cast<uint32_t>(column % 32) << 27;
            int16_t ignored;
            model.generate(&ignored, 1);
            const int level = chip.envTable[shape][column];
            // envTable holds levels 0–15, while the model reports an amplitude, so the level is
            // mapped through volumeTable before comparing.
            EXPECT_EQ(volumeTable[level], model.envelopeVolume)
                << "shape " << shape << " column " << column;
        }
    }
}

TEST_F(ChipTest, ConstructionDividesTheClockAndEndsInTheResetState) {
    // The master clock is the clock divided by the predivisor: 4000000 / 2 gives 2000000.
    ChipEmulator divided(4000000, 2, 22050);
    EXPECT_EQ(divided.masterClock, 2000000u);
    EXPECT_EQ(divided.sampleRate, 22050);
    ChipEmulator noPredivisor(3000000, 0, kRateHz);  // 0 counts as 1
    EXPECT_EQ(noPredivisor.masterClock, 3000000u);

    // In the reset state the mixer reads 63, with tone and noise gated off (masks 0xFFFF) on all
    // three voices, and the volume registers read 0.
    EXPECT_EQ(chip.getRegister(7), 63);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(chip.toneOff[i], 0xFFFF);
        EXPECT_EQ(chip.noiseOff[i], 0xFFFF);
        EXPECT_EQ(chip.fixedVolume[i], 20);
        EXPECT_EQ(chip.volumeSource[i], VolumeSource::kFixedVolume);
        EXPECT_EQ(chip.getRegister(8 + i), 0);
    }
    EXPECT_EQ(chip.noiseOut, 0xFFFF);
    EXPECT_EQ(chip.noiseLfsr, 1u);
}

struct MaskCase {
    int32_t reg;
    int32_t value;
    int32_t stored;
};

// Each write must read back as the value masked to the register's width. For example, register 1
// turns 0xFF into 0x0F, register 10 turns 0x35 into 0x15, and -1 written to register 2 reads 0xFF.
TEST_F(ChipTest, WritesKeepOnlyTheRegisterMask) {
    const MaskCase cases[] = {
        {0, 0x1FF, 0xFF}, {1, 0xFF, 0x0F},   {2, -1, 0xFF},     {3, 0x123, 0x03}, {4, 0x80, 0x80},
        {5, 0x1F, 0x0F},  {6, 0xFF, 0x1F},   {7, 0x1C0, 0xC0},  {8, 0xFF, 0x1F},  {9, 0x2F, 0x0F},
        {10, 0x35, 0x15}, {11, 0x3AB, 0xAB}, {12, 0x1CD, 0xCD}, {13, 0x1E, 0x0E},
    };
    for (const MaskCase& c : cases) {
        chip.setRegister(c.reg, c.value);
        EXPECT_EQ(chip.getRegister(c.reg), c.stored) << "register " << c.reg;
    }
}

// Negative and extreme register numbers must be ignored on write and read as -1, and the whole
// state must compare equal to a copy taken before.
TEST_F(ChipTest, RegistersOutsideTheMapAreIgnoredAndReadAsMinusOne) {
    const ChipEmulator before = chip;
    for (int32_t reg : {14, 15, 255, -1, -14, INT32_MIN, INT32_MAX}) {
        chip.setRegister(reg, 5);
        EXPECT_EQ(chip.getRegister(reg), -1) << "register " << reg;
    }
    EXPECT_TRUE(sameState(before, chip));
}

struct StepCase {
    const char* name;
    uint32_t clockHz;
    int32_t rateHz;
    int32_t regA, valueA, regB, valueB;  // two writes forming the period
    // No pointer to member can name an element of the toneStep array, so a null pointer stands for
    // toneStep[0].
    uint32_t ChipEmulator::*scalar;      // the step field (nullptr: toneStep[0])
    uint32_t expected;
};

TEST_F(ChipTest, PeriodWritesGiveTheDocumentedSteps) {
    constexpr uint32_t ChipEmulator::*kTone = nullptr;
    constexpr auto kNoise = &ChipEmulator::noiseStep;
    constexpr auto kEnvelope = &ChipEmulator::envStep;
    // The two writes form the period from high and low parts: 1 then 28 gives 284, and 15 then 255
    // gives 4095. The coarse tone part keeps 4 bits, so 0xF1 acts as 1. Tone periods below 6,
    // noise below 3 and an envelope period of 0 give step 0.
    const StepCase cases[] = {
        {"tone 6", kClockHz, kRateHz, 1, 0, 0, 6, kTone, 2028990597u},
        {"tone 284", kClockHz, kRateHz, 1, 1, 0, 28, kTone, 42865998u},
        {"tone 5 parks", kClockHz, kRateHz, 1, 0, 0, 5, kTone, 0u},
        {"tone coarse cut to 4 bits", kClockHz, kRateHz, 1, 0xF1, 0, 28, kTone, 42865998u},
        {"tone 4095", kClockHz, kRateHz, 1, 15, 0, 255, kTone, 2972879u},
        {"noise 3", kClockHz, kRateHz, 6, 3, 6, 3, kNoise, 61919u},
        {"noise 31", kClockHz, kRateHz, 6, 31, 6, 31, kNoise, 5992u},
        {"noise 2 parks", kClockHz, kRateHz, 6, 2, 6, 2, kNoise, 0u},
        {"noise at 4 MHz", 4000000, kRateHz, 6, 3, 6, 3, kNoise, 123839u},
        {"envelope 1", kClockHz, kRateHz, 12, 0, 11, 1, kEnvelope, 380435736u},
        {"envelope 256", kClockHz, kRateHz, 11, 0, 12, 1, kEnvelope, 1486077u},
        {"envelope 0 stands", kClockHz, kRateHz, 11, 0, 12, 0, kEnvelope, 0u},
        {"envelope 65535", kClockHz, kRateHz, 11, 255, 12, 255, kEnvelope, 5805u},
        // Steps above 32 bits keep their low 32 bits.
        {"tone 6, 4 GHz at 1 kHz", 4000000000u, 1000, 1, 0, 0, 6, kTone, 2863311530u},
        {"noise 3, 4 GHz at 1 kHz", 4000000000u, 1000, 6, 3, 6, 3, kNoise, 1166366037u},
        {"envelope 1, 4 GHz at 1 kHz", 4000000000u, 1000, 12, 0, 11, 1, kEnvelope, 2147483648u},
        // A rate of 0 leaves no finite quotient: the step is 0.
        {"tone at rate 0", kClockHz, 0, 1, 1, 0, 28, kTone, 0u},
        {"envelope at rate 0", kClockHz, 0, 12, 0, 11, 1, kEnvelope, 0u},
    };
    for (const StepCase& c : cases) {
        ChipEmulator fresh(c.clockHz, 1, c.rateHz);
        fresh.setRegister(c.regA, c.valueA);
        fresh.setRegister(c.regB, c.valueB);
        const uint32_t step = c.scalar ? fresh.*c.scalar : fresh.toneStep[0];
        EXPECT_EQ(step, c.expected) << c.name;
    }
}

// Writing a parking period puts the tone phase back at 0x80000000. For noise it clears the
// position and leaves the gate open at 0xFFFF, whatever the 37 samples before had moved.
TEST_F(ChipTest, ZeroStepsParkTheGeneratorsWithTheirGateOpen) {
    chip.setRegister(0, 100);
    chip.setRegister(6, 10);
    render(chip, 37);  // move the phases and the noise gate away from their start
    chip.setRegister(0, 5);
    EXPECT_EQ(chip.toneStep[0], 0u);
    EXPECT_EQ(chip.tonePos[0], 0x80000000u);
    chip.setRegister(6, 2);
    EXPECT_EQ(chip.noiseStep, 0u);
    EXPECT_EQ(chip.noisePos, 0u);
    EXPECT_EQ(chip.noiseOut, 0xFFFF);
}

// A new non-parking period changes only the step; both positions carry on where they were.
TEST_F(ChipTest, PeriodChangesKeepTheRunningPhase) {
    chip.setRegister(0, 100);
    chip.setRegister(6, 10);
    render(chip, 37);
    const uint32_t tonePos = chip.tonePos[0];
    const uint32_t noisePos = chip.noisePos;
    chip.setRegister(0, 200);
    chip.setRegister(6, 20);
    EXPECT_EQ(chip.tonePos[0], tonePos);
    EXPECT_EQ(chip.noisePos, noisePos);
}

// setMasterClock changes masterClock only. Each step is recomputed on the next write of its own
// period: the tone step halves from 42865998 to 21432999 when register 1 is rewritten, and the
// noise step goes from 61919 to 30959 only when register 6 is rewritten.
TEST_F(ChipTest, ClockChangesApplyAtTheNextPeriodWrite) {
    chip.setRegister(0, 28);
    chip.setRegister(1, 1);
    chip.setRegister(6, 3);
    chip.setMasterClock(1000000);
    EXPECT_EQ(chip.masterClock, 1000000u);
    EXPECT_EQ(chip.toneStep[0], 42865998u);
    EXPECT_EQ(chip.noiseStep, 61919u);
    chip.setRegister(1, 1);
    EXPECT_EQ(chip.toneStep[0], 21432999u);
    EXPECT_EQ(chip.noiseStep, 61919u);  // not written yet
    chip.setRegister(6, 3);
    EXPECT_EQ(chip.noiseStep, 30959u);
}

// Bit 4 selects the envelope, yet the low four bits still set fixedVolume. 0x1F stores level 15's
// amplitude with the envelope as source, and 0x0F keeps that amplitude but switches back to fixed.
TEST_F(ChipTest, VolumeWritesChooseFixedOrEnvelopeAmplitude) {
    chip.setRegister(8, 0x1F);
    EXPECT_EQ(chip.fixedVolume[0], 10922);
    EXPECT_EQ(chip.volumeSource[0], VolumeSource::kEnvelopeVolume);
    chip.setRegister(8, 0x0F);
    EXPECT_EQ(chip.fixedVolume[0], 10922);
    EXPECT_EQ(chip.volumeSource[0], VolumeSource::kFixedVolume);
    chip.setRegister(10, 0x13);
    EXPECT_EQ(chip.fixedVolume[2], 125);
    EXPECT_EQ(chip.volumeSource[2], VolumeSource::kEnvelopeVolume);
}

TEST_F(ChipTest, MixerWriteSetsGateMasksPerVoice) {
    // A set bit turns a gate off for its voice: 0xC5 has bits 0 and 2 set among the tone bits and
    // none of noise bits 3–5.
    chip.setRegister(7, 0xC5);  // bits: tone off 0, 2; noise off none; bits 6, 7 stored only
    EXPECT_EQ(chip.getRegister(7), 0xC5);
    const int32_t toneOff[3] = {0xFFFF, 0, 0xFFFF};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(chip.toneOff[i], toneOff[i]) << i;
        EXPECT_EQ(chip.noiseOff[i], 0) << i;
    }
    chip.setRegister(7, 0x28);  // noise off on voices 0 and 2
    EXPECT_EQ(chip.noiseOff[0], 0xFFFF);
    EXPECT_EQ(chip.noiseOff[1], 0);
    EXPECT_EQ(chip.noiseOff[2], 0xFFFF);
}

// Rewriting the same shape must still restart the pass, clearing both the position and the
// first-pass flag.
TEST_F(ChipTest, ShapeWriteRestartsTheEnvelopeEvenWithTheSameValue) {
    chip.setRegister(11, 1);
    chip.setRegister(13, 10);
    render(chip, 300);  // past the first wrap
    ASSERT_EQ(chip.envFirstPassDone, 1);
    ASSERT_NE(chip.envPos, 0u);
    chip.setRegister(13, 10);
    EXPECT_EQ(chip.envPos, 0u);
    EXPECT_EQ(chip.envFirstPassDone, 0);
    EXPECT_EQ(chip.envShape, 10);
}

// Reset keeps the periods, their steps and phases and the envelope state. It sets the mixer to 63,
// zeroes the volumes and makes them fixed, stops the SID effects while keeping their position and
// step, and starts the noise register again at 1 with its gate open.
TEST_F(ChipTest, ResetKeepsPeriodsAndEnvelopeAndClearsMixerAndVolumes) {
    const int32_t writes[][2] = {{0, 28}, {1, 1},  {2, 77}, {3, 2},   {4, 9},   {5, 3},  {6, 17},
                                 {7, 0},  {8, 31}, {9, 7},  {10, 12}, {11, 40}, {12, 2}, {13, 14}};
    for (const auto& w : writes) chip.setRegister(w[0], w[1]);
    chip.startSid(1, 500, 9);
    render(chip, 1234);
    const ChipEmulator before = chip;
    chip.reset();
    for (int reg : {0, 1, 2, 3, 4, 5, 6, 11, 12, 13}) {
        EXPECT_EQ(chip.getRegister(reg), before.getRegister(reg)) << reg;
    }
    EXPECT_EQ(chip.getRegister(7), 63);
    for (int reg : {8, 9, 10}) EXPECT_EQ(chip.getRegister(reg), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(chip.toneStep[i], before.toneStep[i]);
        EXPECT_EQ(chip.tonePos[i], before.tonePos[i]);
        EXPECT_EQ(chip.volumeSource[i], VolumeSource::kFixedVolume);
        EXPECT_EQ(chip.voices[i].sidActive, 0);
        EXPECT_EQ(chip.voices[i].sidPos, before.voices[i].sidPos);
        EXPECT_EQ(chip.voices[i].sidStep, before.voices[i].sidStep);
    }
    EXPECT_EQ(chip.noiseStep, before.noiseStep);
    EXPECT_EQ(chip.noisePos, before.noisePos);
    EXPECT_EQ(chip.noiseLfsr, 1u);
    EXPECT_EQ(chip.noiseOut, 0xFFFF);
    EXPECT_EQ(chip.envStep, before.envStep);
    EXPECT_EQ(chip.envPos, before.envPos);
    EXPECT_EQ(chip.envShape, 14);
    EXPECT_EQ(chip.envFirstPassDone, before.envFirstPassDone);
}

}  // namespace
