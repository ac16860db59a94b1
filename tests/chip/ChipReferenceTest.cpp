// The optimised sample loop against the literal model of ReferenceChip: random register
// programs, effect starts and block lengths must give bit-identical samples and state.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/chip/ChipTestSupport.h"
#include "tests/chip/ReferenceChip.h"

using namespace tarnwhistle;  // the engine's names

namespace {

// Compares every register and every piece of generator state after each block. The model has no
// amplitude getter, so it picks its envelope or fixed volume by followsEnvelope, to match what
// amplitudeOf reports.
void expectSameState(const ChipEmulator& chip, const ReferenceChip& model, int frame) {
    for (int r = 0; r < 14; ++r) ASSERT_EQ(chip.getRegister(r), model.regs[r]) << frame;
    for (int v = 0; v < 3; ++v) {
        ASSERT_EQ(chip.tonePos[v], model.tonePos[v]) << frame;
        ASSERT_EQ(chip.toneStep[v], model.toneStep[v]) << frame;
        ASSERT_EQ(chip.amplitudeOf(v),
                  model.followsEnvelope[v] ? model.envelopeVolume : model.fixedVolume[v])
            << frame;
        ASSERT_EQ(chip.voices[v].drumActive, model.drumActive[v]) << frame;
        ASSERT_EQ(chip.voices[v].drumPos, model.drumPos[v]) << frame;
        ASSERT_EQ(chip.voices[v].sidPos, model.sidPos[v]) << frame;
    }
    ASSERT_EQ(chip.noisePos, model.noisePos) << frame;
    ASSERT_EQ(chip.noiseLfsr, model.noiseLfsr) << frame;
    ASSERT_EQ(chip.noiseOut, model.noiseOut) << frame;
    ASSERT_EQ(chip.envPos, model.envPos) << frame;
    ASSERT_EQ(chip.envFirstPassDone, model.envFirstPassDone) << frame;
}

// The seed fixes the whole random program, so a failing case replays exactly. maxBlock caps the
// samples per generate call.
struct ProgramCase {
    const char* name;
    uint32_t seed;
    int frames;
    int maxBlock;
    int effectPercent;  // chance per frame of each effect start
};

TEST_F(ChipTest, RandomProgramsMatchTheLiteralModel) {
    const ProgramCase cases[] = {
        {"plain chip, long blocks", 1, 300, 2000, 0},
        {"effects, frame-sized blocks", 2, 300, 882, 30},
        {"effects everywhere, short blocks", 3, 2000, 16, 60},
        {"one-sample blocks", 4, 3000, 1, 20},
    };
    // Drum samples from 1 to 4000 random bytes come from their own fixed seed and are shared by
    // all cases.
    std::vector<std::vector<uint8_t>> drums;
    std::mt19937 drumRandom(99);
    for (uint32_t size : {1u, 2u, 10u, 333u, 4000u}) {
        std::vector<uint8_t> d(size);
        for (uint8_t& b : d) b = static_cast<uint8_t>(drumRandom());
        drums.push_back(d);
    }
    const uint32_t clocks[] = {2000000, 1000000, 4000000, 1773400, 8000000};

    for (const ProgramCase& c : cases) {
        std::mt19937 random(c.seed);
        // Returns a value in [0, n) by modulo. Every choice below draws from the same generator,
        // so both chips see the same operations in the same order.
        auto pick = [&random](int n) { return static_cast<int>(random() % n); };
        ChipEmulator chip(kClockHz, 1, kRateHz);
        ReferenceChip model(kClockHz, kRateHz);
        std::vector<int16_t> got, want;
        for (int frame = 0; frame < c.frames; ++frame) {
            // There is a 2% chance per frame of a clock switch and a 1% chance of a reset, applied
            // to both sides alike.
            if (pick(100) < 2) {
                const uint32_t clock = clocks[pick(5)];
                chip.setMasterClock(clock);
                model.clock = clock;
            }
            if (pick(100) < 1) {
                chip.reset();
                model.reset();
            }
            for (int w = pick(8); w > 0; --w) {
                // The register number runs from -1 to 14, so the writes that fall outside the map
                // are exercised too.
                const int reg = pick(16) - 1;
                // Mostly small periods and volumes, sometimes any value.
                const int value = pick(4) ? pick(32) : static_cast<int32_t>(random());
                chip.setRegister(reg, value);
                model.setRegister(reg, value);
            }
            // Every SID effect is stopped each frame before a new one may start, so an effect
            // never outlasts one block.
            for (int v = 0; v < 3; ++v) {
                chip.stopSid(v);
                model.stopSid(v);
            }
            if (pick(100) < c.effectPercent) {
                const int v = pick(3);
                // Nine times in ten the frequency is 0–19999; otherwise it is -50000 to 149999,
                // which includes negative frequencies.
                const int32_t freq = pick(10) ? pick(20000) : pick(200000) - 50000;
                const int32_t volume = pick(64);
                chip.startSid(v, freq, volume);
                model.startSid(v, freq, volume);
            }
            if (pick(100) < c.effectPercent) {
                const int v = pick(3);
                const std::vector<uint8_t>& d = drums[pick(5)];
                // Nine times in ten the rate is 0–29999; otherwise it is 0–614400.
                const int32_t rate = pick(10) ? pick(30000) : pick(614401);
                const uint32_t size = static_cast<uint32_t>(d.size());
                chip.startDrum(v, d.data(), size, rate);
                model.startDrum(v, d.data(), size, rate);
            }
            // A block holds 1 to maxBlock samples. With maxBlock 1 every call generates a single
            // sample.
            const int block = 1 + pick(c.maxBlock);
            got.resize(block);
            want.resize(block);
            chip.generate(got.data(), block);
            model.generate(want.data(), block);
            // Samples and then state are checked after every block, so a divergence is reported at
            // the first frame where it appears.
            ASSERT_EQ(got, want) << c.name << " frame " << frame;
            expectSameState(chip, model, frame);
        }
    }
}

}  // namespace
