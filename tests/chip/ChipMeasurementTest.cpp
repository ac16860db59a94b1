// Measurements on rendered output, as with a frequency counter: tone pitch, the noise
// sequence length and the envelope pass length.
#include <gtest/gtest.h>

#include <vector>

#include "tests/chip/ChipTestSupport.h"

using namespace tarnwhistle;  // the engine's names

namespace {

// Sample indices where the signal rises through `threshold`.
std::vector<int> risingCrossings(const std::vector<int16_t>& s, int threshold) {
    std::vector<int> at;
    for (size_t n = 1; n < s.size(); ++n) {
        if (s[n - 1] < threshold && s[n] >= threshold) at.push_back(static_cast<int>(n));
    }
    return at;
}

// Frequency in Hz from the first and last rising crossing and the cycles between them.
double measuredHz(const std::vector<int16_t>& s, int threshold) {
    const std::vector<int> at = risingCrossings(s, threshold);
    if (at.size() < 2) return 0.0;
    return (at.size() - 1) * double(kRateHz) / (at.back() - at.front());
}

struct PitchCase {
    uint32_t clockHz;
    int period;
    double hz;  // clock / (16 * period)
};

TEST_F(ChipTest, TonePitchMatchesClockOverSixteenPeriods) {
    const PitchCase cases[] = {
        {2000000, 284, 440.14},
        {2000000, 1000, 125.0},
        {1000000, 284, 220.07},
        {2000000, 20, 6250.0},
    };
    for (const PitchCase& c : cases) {
        ChipEmulator fresh(c.clockHz, 1, kRateHz);
        fresh.setRegister(7, 0x3E);  // voice 0 tone only
        fresh.setRegister(8, 15);
        fresh.setRegister(0, c.period & 0xFF);
        fresh.setRegister(1, c.period >> 8);
        const std::vector<int16_t> second = render(fresh, kRateHz);
        const double hz = measuredHz(second, (-16344 + -5422) / 2);
        EXPECT_NEAR(hz, c.hz, c.hz * 0.0005) << "period " << c.period;
    }
}

TEST_F(ChipTest, NoiseSequenceRepeatsAfter114681Clocks) {
    constexpr int kSequence = 114681;
    // 4 MHz with period 3 clocks the register once per sample from the second sample on.
    ChipEmulator fresh(4000000, 1, kRateHz);
    fresh.setRegister(6, 3);
    fresh.setRegister(7, 0x37);  // voice 0 noise only
    fresh.setRegister(8, 15);
    int16_t first;
    fresh.generate(&first, 1);
    int returnedAfter = 0;
    for (int clock = 1; clock <= kSequence && returnedAfter == 0; ++clock) {
        int16_t sample;
        fresh.generate(&sample, 1);
        if (fresh.noiseLfsr == 1u) returnedAfter = clock;
    }
    EXPECT_EQ(returnedAfter, kSequence);

    // The gate toggles an odd number of times (57341) per register sequence, so it comes
    // back inverted after one sequence and the rendered noise repeats after two.
    EXPECT_EQ(fresh.noiseOut, 0);
    const std::vector<int16_t> out = render(fresh, 2 * kSequence + 5000);
    for (int n = 2; n < 5000; ++n) ASSERT_EQ(out[n], out[n + 2 * kSequence]) << n;
    int differences = 0;
    for (int n = 2; n < 5000; ++n) differences += out[n] != out[n + kSequence];
    EXPECT_GT(differences, 1000);
}

TEST_F(ChipTest, EnvelopePassLastsFiveHundredTwelvePeriodsOfClocks) {
    const int periods[] = {16, 100, 256};
    for (int period : periods) {
        ChipEmulator fresh(kClockHz, 1, kRateHz);
        fresh.setRegister(8, 0x10);  // voice 0 follows the envelope; all gates open
        fresh.setRegister(11, period & 0xFF);
        fresh.setRegister(12, period >> 8);
        fresh.setRegister(13, 12);  // repeated attack: a pass is two ramps 0..15
        const std::vector<int16_t> out = render(fresh, 4 * kRateHz);
        std::vector<int> drops;  // falling through the middle of the range: once per ramp
        for (size_t n = 1; n < out.size(); ++n) {
            if (out[n - 1] >= -10873 && out[n] < -10873) drops.push_back(static_cast<int>(n));
        }
        ASSERT_GE(drops.size(), 3u) << period;
        const double samplesPerPass =
            2.0 * double(drops.back() - drops.front()) / (drops.size() - 1);
        const double expected = 512.0 * period * kRateHz / kClockHz;
        EXPECT_NEAR(samplesPerPass, expected, expected * 0.001) << "period " << period;
    }
}

}  // namespace
