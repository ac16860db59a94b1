// The sample loop: mix levels and gates, noise clocking, envelope shapes and the low-pass.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "chip/LowPassFilter.h"
#include "tests/chip/ChipTestSupport.h"
#include "tests/chip/ReferenceChip.h"

using namespace tarnwhistle;  // the engine's names

namespace {

// With a new chip every voice sits at volume 0, each 20 above the floor of -16384, so the raw
// level is -16324. The low-pass (x + 2*h1 + h0) >> 2, starting from a zero history, gives -16324
// >> 2 = -4081, then 3 * -16324 >> 2 = -12243, and from the third sample on the full level.
TEST_F(ChipTest, FirstSamplesAfterConstructionRiseThroughTheLowPass) {
    const std::vector<int16_t> out = render(chip, 5);
    EXPECT_EQ(out, (std::vector<int16_t>{-4081, -12243, -16324, -16324, -16324}));
}

// One steady-output case: the register writes go into a fresh chip in order, and `level` is what
// every sample from the third on must equal.
struct LevelCase {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> writes;
    int16_t level;  // the steady output once the low-pass has settled
};

// The steady level is the sum of the levels whose gates are open, minus 16384. Volume 15 is worth
// 10922 and volume 0 is worth 20. Three open voices at 15 give 32766 - 16384 = 16382, and one at
// 15 with two at 0 gives 10922 + 40 - 16384 = -5422.
TEST_F(ChipTest, SteadyLevelsFollowVolumesAndGates) {
    const LevelCase cases[] = {
        {"reset state: three voices at volume 0", {}, -16324},
        {"three voices at volume 15, all gates open", {{8, 15}, {9, 15}, {10, 15}}, 16382},
        {"tone enabled with a phase that never rose: gates shut",
         {{7, 0x38}, {8, 15}, {9, 15}, {10, 15}},
         -16384},
        {"tone enabled, period 5 parks it high", {{7, 0x3E}, {8, 15}, {0, 5}}, -5422},
        {"noise enabled, period 2 parks its gate open", {{7, 0x37}, {8, 15}, {6, 2}}, -5422},
        {"envelope mode, standing envelope on level 0", {{13, 13}, {8, 0x10}}, -16324},
        {"envelope mode, standing envelope on level 15", {{13, 11}, {8, 0x10}}, -5422},
    };
    for (const LevelCase& c : cases) {
        ChipEmulator fresh(kClockHz, 1, kRateHz);
        for (const auto& [reg, value] : c.writes) fresh.setRegister(reg, value);
        const std::vector<int16_t> out = render(fresh, 8);
        // Samples 0 and 1 still mix in the zero filter history, so only samples 2 to 7 are held to
        // the steady level.
        for (int n = 2; n < 8; ++n) EXPECT_EQ(out[n], c.level) << c.name << " sample " << n;
    }
}

TEST_F(ChipTest, ToneGateOpensOnlyWhileTheSquareWaveIsHigh) {
    // Voice 0 alone with its tone on: each raw sample is 10922 + 40 - 16384 while bit 31 of
    // the phase is set and 40 - 16384 while it is clear.
    chip.setRegister(7, 0x3E);
    chip.setRegister(8, 15);
    chip.setRegister(0, 6);  // step 2028990597: close to half a turn per sample
    std::vector<int32_t> raw;
    for (int n = 0; n < 40; ++n) {
        // The phase is read before generate advances it, so raw[n] is the unfiltered input of
        // sample n.
        raw.push_back((chip.tonePos[0] & 0x80000000u) ? -5422 : -16344);
        int16_t sample;
        chip.generate(&sample, 1);
    }
    // h0 and h1 mirror the filter's two-sample history and start at zero, like a new chip's.
    int32_t h0 = 0, h1 = 0;
    ChipEmulator again(kClockHz, 1, kRateHz);
    for (auto [reg, value] : {std::pair{7, 0x3E}, {8, 15}, {0, 6}}) again.setRegister(reg, value);
    const std::vector<int16_t> out = render(again, 40);
    for (int n = 0; n < 40; ++n) {
        // A first raw value of -16344 with zero history would give -16344 >> 2 = -4086.
        EXPECT_EQ(out[n], (raw[n] + 2 * h1 + h0) >> 2) << n;
        h0 = h1;
        h1 = raw[n];
    }
    // Compare the rendered stream with the literal model.
    ChipEmulator fresh(kClockHz, 1, kRateHz);
    ReferenceChip model(kClockHz, kRateHz);
    for (auto [reg, value] : {std::pair{7, 0x3E}, {8, 15}, {0, 6}}) {
        fresh.setRegister(reg, value);
        model.setRegister(reg, value);
    }
    std::vector<int16_t> expected(200);
    model.generate(expected.data(), 200);
    // The reference model, fed the same three writes, must produce the same 200 samples as the
    // emulator rendering them in one block.
    EXPECT_EQ(render(fresh, 200), expected);
}

TEST_F(ChipTest, NoiseGateSequenceAfterReset) {
    // The gate flips when a clock's result is 0xFFFF and holds when it is 0, so this sequence
    // alternates and then repeats 0xFFFF at the last clock.
    const int32_t expected[16] = {0xFFFF, 0, 0xFFFF, 0, 0xFFFF, 0, 0xFFFF, 0,
                                  0xFFFF, 0, 0xFFFF, 0, 0xFFFF, 0, 0xFFFF, 0xFFFF};
    chip.reset();
    for (int clock = 0; clock < 16; ++clock) {
        // Clocking by hand bypasses the sample loop, so this checks the register sequence alone.
        chip.noiseOut ^= static_cast<int32_t>(chip.clockNoise());
        EXPECT_EQ(chip.noiseOut, expected[clock]) << "clock " << clock;
    }

    // The same sequence from the sample loop: at 4 MHz, period 3 clocks the register on every
    // sample (from the second on) although the step exceeds one clock.
    ChipEmulator fast(4000000, 1, kRateHz);
    fast.setRegister(6, 3);
    // 123839 is more than the 0x10000 of one clock, so every sample crosses at least one clock
    // boundary.
    ASSERT_EQ(fast.noiseStep, 123839u);
    int16_t sample;
    fast.generate(&sample, 1);
    // After the first sample the register still holds 1. From then on, each sample clocks it once,
    // so noiseOut follows the sequence above at one entry per sample.
    EXPECT_EQ(fast.noiseLfsr, 1u);
    for (int clock = 0; clock < 16; ++clock) {
        fast.generate(&sample, 1);
        EXPECT_EQ(fast.noiseOut, expected[clock]) << "sample clock " << clock;
        EXPECT_LT(fast.noisePos, 0x10000u + 123839u);  // whole clocks beyond one dropped
    }
}

// Envelope shapes as phase letters: D 15..0, U 0..15, L all 0, H all 15.
int expectedEnvelopeLevel(int shape, int column) {
    // Four letters cover the 64 columns: the first two make the first pass and the last two the
    // pass that repeats. For example, shape 14 "UDUD" at column 20 is in its second quarter, a
    // fall, so it gives 15 - 4 = 11.
    static const char* const kPhases[16] = {"DLLL", "DLLL", "DLLL", "DLLL", "ULLL", "ULLL",
                                            "ULLL", "ULLL", "DDDD", "DLLL", "DUDU", "DHHH",
                                            "UUUU", "UHHH", "UDUD", "ULLL"};
    const int k = column % 16;
    // column / 16 picks the quarter, and k = column % 16 picks the step within it.
    switch (kPhases[shape][column / 16]) {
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

TEST_F(ChipTest, EveryEnvelopeShapeRunsItsFirstPassThenRepeatsTheSecond) {
    // 705600 Hz with period 1 makes the step exactly 2^27: one level per sample.
    for (int shape = 0; shape < 16; ++shape) {
        ChipEmulator fresh(705600, 1, kRateHz);
        fresh.setRegister(11, 1);
        // A 2^27 step means one 2^32 turn covers 32 levels, and envPos >> 27 is the column within
        // a pass.
        ASSERT_EQ(fresh.envStep, 1u << 27);
        fresh.setRegister(13, shape);
        for (int n = 0; n < 32 * 5; ++n) {
            // The first 32 samples are the first pass, columns 0 to 31. After that, columns 32 to
            // 63 repeat, so sample 40 checks column 40 and sample 70 checks 32 + 6 = 38.
            const int column = n < 32 ? n : 32 + n % 32;
            int16_t sample;
            fresh.generate(&sample, 1);
            EXPECT_EQ(fresh.envelopeVolume, kReferenceLevels[expectedEnvelopeLevel(shape, column)])
                << "shape " << shape << " sample " << n;
            // The flag turns 1 with the 32nd sample, the one that completes the first pass.
            EXPECT_EQ(fresh.envFirstPassDone, n >= 31 ? 1 : 0) << "shape " << shape << " " << n;
        }
    }
}

TEST_F(ChipTest, EnvelopeWithStepZeroStandsOnItsLevel) {
    chip.setRegister(11, 1);
    chip.setRegister(13, 14);
    render(chip, 10);  // somewhere in the first attack
    chip.setRegister(11, 0);
    ASSERT_EQ(chip.envStep, 0u);
    // With step 0 the position must stay put for 5000 samples and the first pass never completes.
    // The volume stays at the level of column envPos >> 27 in shape 14's first pass.
    const uint32_t position = chip.envPos;
    render(chip, 5000);
    EXPECT_EQ(chip.envPos, position);
    EXPECT_EQ(chip.envFirstPassDone, 0);
    EXPECT_EQ(chip.envelopeVolume,
              kReferenceLevels[expectedEnvelopeLevel(14, static_cast<int>(position >> 27))]);
}

struct FilterCase {
    const char* name;
    std::vector<std::vector<int16_t>> blocks;  // fed in order from a zero history
    std::vector<std::vector<int16_t>> filtered;
};

TEST_F(ChipTest, LowPassCarriesTheLastTwoUnfilteredSamples) {
    // Each case filters its blocks in order on one chip. For example, 100, 200, 0, 0 gives 25,
    // (200 + 400) >> 2 would be wrong; the filter gives (200 + 2*100) >> 2 = 100, then (0 + 400 +
    // 100) >> 2 = 125, then (0 + 0 + 200) >> 2 = 50, however the blocks are split. At full scale,
    // -32768 - 65536 + 32767 = -65537, which shifts down to -16385.
    const FilterCase cases[] = {
        {"one block", {{100, 200, 0, 0}}, {{25, 100, 125, 50}}},
        {"one-sample blocks shift the history",
         {{100}, {200}, {0}, {0}},
         {{25}, {100}, {125}, {50}}},
        {"two-sample blocks", {{100, 200}, {0, 0}}, {{25, 100}, {125, 50}}},
        {"rounds toward minus infinity", {{-1, 0, 0}, {-3}}, {{-1, -1, -1}, {-1}}},
        {"full scale", {{32767, 32767, -32768, -32768}}, {{8191, 24575, 16383, -16385}}},
    };
    for (const FilterCase& c : cases) {
        ChipEmulator filter(kClockHz, 1, kRateHz);
        for (size_t b = 0; b < c.blocks.size(); ++b) {
            std::vector<int16_t> block = c.blocks[b];
            filter.chipLowPass(block.data(), static_cast<int32_t>(block.size()));
            EXPECT_EQ(block, c.filtered[b]) << c.name << " block " << b;
        }
    }
}

// A chip with every generator and effect running, for whole-stream comparisons.
void makeBusy(ChipEmulator& chip, const std::vector<uint8_t>& drum) {
    // Register 7 at 0 enables every tone and noise. Voice 1 takes the envelope (0x10) with period
    // 40 and shape 14, and voices 0 and 2 get a SID and a drum on top.
    const int32_t writes[][2] = {{0, 28},  {1, 1},   {2, 200}, {3, 0},  {4, 17},
                                 {5, 3},   {6, 9},   {7, 0},   {8, 15}, {9, 0x10},
                                 {10, 11}, {11, 40}, {12, 0},  {13, 14}};
    for (const auto& w : writes) chip.setRegister(w[0], w[1]);
    chip.startSid(0, 3000, 13);
    chip.startDrum(2, drum.data(), static_cast<uint32_t>(drum.size()), 11025);
}

TEST_F(ChipTest, OutputDoesNotDependOnBlockLengths) {
    std::vector<uint8_t> drum(3000);
    for (size_t i = 0; i < drum.size(); ++i) drum[i] = static_cast<uint8_t>(i * 37 + 11);
    ChipEmulator whole(kClockHz, 1, kRateHz);
    makeBusy(whole, drum);
    const std::vector<int16_t> expected = render(whole, 20000);
    // Every block length must give the same 20000 samples and the same final state. 19999 leaves a
    // last block of one sample, and 64 and 882 leave a shorter last block.
    for (int32_t block : {1, 2, 3, 7, 64, 882, 4410, 19999}) {
        ChipEmulator split(kClockHz, 1, kRateHz);
        makeBusy(split, drum);
        EXPECT_EQ(renderBlocks(split, 20000, block), expected) << "blocks of " << block;
        EXPECT_TRUE(sameState(split, whole)) << "blocks of " << block;
    }
}

TEST_F(ChipTest, ChipsRenderingInTurnsSoundAsIfAlone) {
    // Each chip filters against its own history: alternating blocks of two chips give each
    // the stream it gives alone.
    std::vector<uint8_t> drum(3000, 200);
    ChipEmulator alone(kClockHz, 1, kRateHz), first(kClockHz, 1, kRateHz);
    ChipEmulator second(kClockHz, 1, 22050);
    makeBusy(alone, drum);
    makeBusy(first, drum);
    second.setRegister(7, 0x3E);
    second.setRegister(8, 15);
    second.setRegister(0, 60);
    const std::vector<int16_t> expected = render(alone, 4000);
    std::vector<int16_t> got;
    // Between each of the first chip's 40 blocks of 100 samples, the second chip, at another rate,
    // renders 37 samples.
    for (int block = 0; block < 40; ++block) {
        const std::vector<int16_t> a = render(first, 100);
        got.insert(got.end(), a.begin(), a.end());
        render(second, 37);
    }
    EXPECT_EQ(got, expected);
}

TEST_F(ChipTest, EmptyOrNegativeCountsChangeNothing) {
    chip.setRegister(0, 50);
    chip.setRegister(7, 0x3E);
    render(chip, 3);
    int16_t history[2] = {400, 800};
    chip.resetFilterHistory();
    chip.chipLowPass(history, 2);  // history is now (400, 800)
    // The copy captures every field sameState compares. The probe afterwards checks the filter
    // history, which sameState leaves out.
    const ChipEmulator before = chip;
    int16_t untouched = 1234;
    chip.generate(&untouched, 0);
    chip.generate(&untouched, -7);
    EXPECT_EQ(untouched, 1234);
    EXPECT_TRUE(sameState(before, chip));
    int16_t probe = 0;
    chip.chipLowPass(&probe, 1);
    // The history still holds the unfiltered 400 and 800, so the probe gives (0 + 1600 + 400) >> 2
    // = 500.
    EXPECT_EQ(probe, (0 + 2 * 800 + 400) >> 2);
}

}  // namespace

namespace {

// advance(n) leaves the state generate(n) leaves (all but the low-pass history), for busy
// chips, drums that end inside the stretch, standing drums, SIDs, envelopes that wrap.
TEST_F(ChipTest, AdvanceLeavesTheStateGenerateLeaves) {
    // A 500-byte drum can end inside a stretch of up to 3000 samples.
    std::vector<uint8_t> drum(500);
    for (size_t i = 0; i < drum.size(); ++i) drum[i] = static_cast<uint8_t>(i * 13 + 5);
    std::mt19937 random(11);
    // There are 200 seeded trials, each with random values in all 14 registers. Every third trial
    // adds a SID. Trials 1, 5, 9 and so on add a drum, and those with trial % 8 == 1 give it rate
    // 0 so it stands.
    for (int trial = 0; trial < 200; ++trial) {
        ChipEmulator a(kClockHz, 1, kRateHz);
        for (int r = 0; r < 14; ++r) a.setRegister(r, static_cast<int32_t>(random() & 0xFF));
        if (trial % 3 == 0) a.startSid(static_cast<int>(random() % 3), 100 + random() % 20000, 9);
        if (trial % 4 == 1) {
            const int32_t rate = trial % 8 == 1 ? 0 : static_cast<int32_t>(2000 + random() % 40000);
            a.startDrum(static_cast<int>(random() % 3), drum.data(), static_cast<uint32_t>(drum.size()), rate);
        }
        // b copies a's full state before either one renders.
        ChipEmulator b = a;
        const int32_t n = 1 + static_cast<int32_t>(random() % 3000);
        render(a, n);
        b.advance(n);
        ASSERT_TRUE(sameState(a, b)) << "trial " << trial << ", " << n << " samples";
    }
}

}  // namespace
