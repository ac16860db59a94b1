// Frequency measurements of the hi-fi chip against the exact model: lone squares from 440 Hz to 15.6 kHz
// (aliases, level, pitch), the null in the noise at the noise clock, an envelope buzzer's
// pitch, and squares at other output rates. Each test prints its figures for both models
// (the README's table comes from them); only the hi-fi figures are checked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "chip/ChipEmulator.h"
#include "chip/HifiChip.h"
#include "tests/chip/FftMeasurements.h"

using namespace tarnwhistle;  // the engine's names

namespace {

constexpr uint32_t kClock = 2000000;
constexpr int32_t kRate = 44100;
constexpr int32_t kSettle = 2048;  // samples dropped before measuring (the voice's onset)

// Voice A alone: tone period `period`, volume 15, every other gate closed... (mixer 0x3E:
// tone A on, tone B/C and all noise off; B and C sit at volume 0).
template <typename Chip>
void setUpSquare(Chip& chip, int period) {
    chip.setRegister(7, 0x3E);
    chip.setRegister(8, 15);
    chip.setRegister(0, period & 0xFF);
    chip.setRegister(1, period >> 8);
}

template <typename Chip>
std::vector<int16_t> secondOf(Chip& chip, int32_t rate) {
    std::vector<int16_t> out(static_cast<size_t>(kSettle + rate));
    chip.generate(out.data(), static_cast<int32_t>(out.size()));
    return std::vector<int16_t>(out.begin() + kSettle, out.end());
}

struct SquareFigures {
    double levelDbfs;    // fundamental, dB relative to a full-scale sine
    double aliasLowDbc;  // strongest non-harmonic line below 10 kHz
    double aliasDbc;     // strongest non-harmonic line in the whole band
    double pitchHz;      // from zero crossings
    double lineHz;       // from the power lines (the fundamental's line)
};

SquareFigures measureSquare(const std::vector<int16_t>& x, int32_t rate, double hz) {
    const fft_measure::PowerLines s = fft_measure::powerLinesOf(x, rate);
    return {20.0 * std::log10(s.amplitudeNear(hz) / 32768.0),
            fft_measure::strongestAliasDbc(s, hz, 10000.0),
            fft_measure::strongestAliasDbc(s, hz, rate / 2.0), fft_measure::crossingPitchHz(x, rate),
            s.lineHz(hz)};
}

template <typename Chip>
SquareFigures squareOf(int period, int32_t rate) {
    Chip chip(kClock, 1, rate);
    setUpSquare(chip, period);
    return measureSquare(secondOf(chip, rate), rate, kClock / (16.0 * period));
}

double relativeError(double measured, double expected) {
    return std::abs(measured - expected) / expected;
}

TEST(HifiAliasing, LoneSquaresHaveNoAliasesAFlatLevelAndTheirPitch) {
    const int periods[] = {284, 62, 25, 16, 11, 8};
    double hifiLevel440 = 0.0;
    std::printf(
        "period   pitch Hz | hi-fi: level dBFS  alias<10k  alias all  pitch err %% "
        "| exact: level dBFS  alias<10k  alias all  pitch err %%  (pitch: line; hi-fi "
        "crossings)\n");
    for (int period : periods) {
        const double hz = kClock / (16.0 * period);
        const SquareFigures hifi = squareOf<HifiChip>(period, kRate);
        const SquareFigures exact = squareOf<ChipEmulator>(period, kRate);
        if (period == 284) hifiLevel440 = hifi.levelDbfs;
        std::printf(
            "%6d %10.2f | %17.2f %10.1f %10.1f %11.5f | %17.2f %10.1f %10.1f %11.5f  "
            "(%.5f)\n",
            period, hz, hifi.levelDbfs, hifi.aliasLowDbc, hifi.aliasDbc,
            100.0 * relativeError(hifi.lineHz, hz), exact.levelDbfs, exact.aliasLowDbc,
            exact.aliasDbc, 100.0 * relativeError(exact.lineHz, hz),
            100.0 * relativeError(hifi.pitchHz, hz));
        EXPECT_LE(hifi.aliasLowDbc, -80.0) << "period " << period;
        EXPECT_LE(hifi.aliasDbc, -70.0) << "period " << period;
        EXPECT_NEAR(hifi.levelDbfs, hifiLevel440, hz <= 11400.0 ? 1.0 : 3.0) << "period " << period;
        EXPECT_LE(relativeError(hifi.pitchHz, hz), 1e-4) << "period " << period;
    }
}

TEST(HifiAliasing, SquaresAtOtherOutputRatesStayCleanAndInTune) {
    const int32_t rates[] = {8000, 22050, 48000, 96000, 192000};
    const int period = 62;  // 2016 Hz
    const double hz = kClock / (16.0 * period);
    for (int32_t rate : rates) {
        const SquareFigures hifi = squareOf<HifiChip>(period, rate);
        std::printf("rate %6d: level %.2f dBFS, alias<10k %.1f dBc, alias all %.1f dBc\n", rate,
                    hifi.levelDbfs, hifi.aliasLowDbc, hifi.aliasDbc);
        EXPECT_LE(hifi.aliasDbc, -70.0) << "rate " << rate;
        EXPECT_LE(relativeError(hifi.pitchHz, hz), 1e-4) << "rate " << rate;
    }
}

// Voice A plays noise only. Its gate changes only on noise-register clocks, clock / (16 P) a
// second, so its power has a null at that frequency; the exact model clocks on sample ticks.
template <typename Chip>
double noiseNullHz(int period) {
    Chip chip(kClock, 1, kRate);
    chip.setRegister(7, 0x37);
    chip.setRegister(8, 15);
    chip.setRegister(6, period);
    const fft_measure::PowerLines s = fft_measure::powerLinesOf(secondOf(chip, kRate), kRate);
    const double clockHz = kClock / (16.0 * period);
    return fft_measure::deepestNullHz(s, 0.8 * clockHz, 1.2 * clockHz, 25);
}

TEST(HifiAliasing, NoiseHasItsNullAtTheNoiseClock) {
    const int periods[] = {16, 24};
    for (int period : periods) {
        const double clockHz = kClock / (16.0 * period);
        HifiChip chip(kClock, 1, kRate);
        chip.setRegister(7, 0x37);
        chip.setRegister(8, 15);
        chip.setRegister(6, period);
        const fft_measure::PowerLines s = fft_measure::powerLinesOf(secondOf(chip, kRate), kRate);
        const double nullHz = fft_measure::deepestNullHz(s, 0.8 * clockHz, 1.2 * clockHz, 25);
        const double depthDb =
            fft_measure::bandDb(s, clockHz / 2, 25) - fft_measure::bandDb(s, nullHz, 25);
        std::printf(
            "noise period %d: clock %.1f Hz, hi-fi null %.1f Hz (%.1f dB deep), exact "
            "null %.1f Hz\n",
            period, clockHz, nullHz, depthDb, noiseNullHz<ChipEmulator>(period));
        EXPECT_LE(relativeError(nullHz, clockHz), 0.01) << "period " << period;
        EXPECT_GE(depthDb, 20.0) << "period " << period;
    }
}

// Shape 8 repeats a falling ramp of 16 steps of 16 P clocks: a buzzer at clock / (256 P).
TEST(HifiAliasing, EnvelopeBuzzerSoundsAtItsPitch) {
    const int periods[] = {3, 10};
    for (int period : periods) {
        const double hz = kClock / (256.0 * period);
        HifiChip hifi(kClock, 1, kRate);
        ChipEmulator exact(kClock, 1, kRate);
        auto setUp = [period](auto& chip) {
            chip.setRegister(8, 0x10);
            chip.setRegister(11, period);
            chip.setRegister(13, 8);
        };
        setUp(hifi);
        setUp(exact);
        const std::vector<int16_t> hifiOut = secondOf(hifi, kRate);
        const double hifiHz = fft_measure::crossingPitchHz(hifiOut, kRate);
        const double exactHz = fft_measure::crossingPitchHz(secondOf(exact, kRate), kRate);
        const fft_measure::PowerLines s = fft_measure::powerLinesOf(hifiOut, kRate);
        const double alias = fft_measure::strongestAliasDbc(s, hz, kRate / 2.0);
        std::printf("buzzer period %d: %.3f Hz, hi-fi %.3f Hz (alias %.1f dBc), exact %.3f Hz\n",
                    period, hz, hifiHz, alias, exactHz);
        EXPECT_LE(relativeError(hifiHz, hz), 1e-4) << "period " << period;
        EXPECT_LE(alias, -70.0) << "period " << period;
    }
}

}  // namespace
