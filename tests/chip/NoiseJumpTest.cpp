// The noise shift register's jump (jumpNoise) against clocking it one step at a time, and the
// exact chip's advance() against generate() for noise steps below, at and above one clock per
// sample (low output rates, fast master clocks).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "chip/ChipEmulator.h"
#include "chip/ChipTables.h"

using namespace tarnwhistle;  // the engine's names

namespace {

TEST(NoiseJump, EqualsClockingStepByStep) {
    const uint32_t starts[] = {1, 0x1FFFF, 0x10000, 0x0ACE1, 0x15555};
    const uint64_t counts[] = {0, 1, 2, 3, 17, 64, 1000, 131071, 131072, 300001};
    for (uint32_t start : starts) {
        for (uint64_t count : counts) {
            uint32_t slow = start, toggles = 0;
            for (uint64_t k = 0; k < count; ++k) toggles += shiftNoise(slow) == 0 ? 1 : 0;
            uint32_t fast = start;
            EXPECT_EQ(jumpNoise(fast, count), toggles & 1) << start << " " << count;
            EXPECT_EQ(fast, slow) << start << " " << count;
        }
    }
    // Counts far beyond any loop: a jump of 2^40 + 3 equals one of 2^40 and one of 3.
    uint32_t once = 0x0ACE1, twice = 0x0ACE1;
    const uint32_t parity = jumpNoise(once, (uint64_t{1} << 40) + 3);
    const uint32_t first = jumpNoise(twice, uint64_t{1} << 40);
    EXPECT_EQ(parity, first ^ jumpNoise(twice, 3));
    EXPECT_EQ(once, twice);
}

TEST(NoiseJump, AdvanceMovesTheNoiseAsGenerateDoes) {
    struct Case {
        uint32_t clockHz;
        int32_t rateHz;
    };
    // Noise steps from a fraction of a clock per sample to over 60 clocks per sample.
    const Case cases[] = {{2000000, 44100}, {2000000, 8000}, {8000000, 8000}, {1000000, 192000},
                          {30000000, 8000}};
    for (const Case& c : cases) {
        for (int32_t period = 1; period < 32; period += 3) {
            ChipEmulator a(c.clockHz, 1, c.rateHz);
            a.setRegister(6, period);
            a.setRegister(7, 0x07);  // noise on every voice
            a.setRegister(8, 15);
            ChipEmulator b = a;
            for (int32_t n : {1, 2, 7, 500, 4099}) {
                std::vector<int16_t> out(static_cast<size_t>(n));
                a.generate(out.data(), n);
                b.advance(n);
                ASSERT_EQ(a.noiseLfsr, b.noiseLfsr) << c.clockHz << " " << c.rateHz << " " << period;
                ASSERT_EQ(a.noiseOut, b.noiseOut);
                ASSERT_EQ(a.noisePos, b.noisePos);
            }
        }
    }
}

}  // namespace
