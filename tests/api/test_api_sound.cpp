// The sound of the default path (hi-fi, DC filter on, 44100 Hz mono: the settings ymtool,
// GStreamer and the web player use) measured through the public API: lone squares carry no
// line but their harmonics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "tarnwhistle/tarnwhistle.h"
#include "tests/api/api_support.h"
#include "tests/chip/FftMeasurements.h"
#include "tests/music/tune_images.h"

namespace {

using namespace api_test;

constexpr double kClockHz = 2000000.0;
constexpr int kRate = 44100;

// Voice A alone on tone period `period` at volume 15 (tone A on, everything else off) for
// `frames` frames at 50 Hz.
Bytes loneSquare(int period, int frames) {
    tune_images::Frame16 f{};
    f[0] = static_cast<uint8_t>(period & 0xFF);
    f[1] = static_cast<uint8_t>(period >> 8);
    f[7] = 0x3E;
    f[8] = 15;
    f[13] = 0xFF;
    return tune_images::ym6Image("YM6!", std::vector<tune_images::Frame16>(frames, f));
}

// ymtool's defaults: hi-fi, DC filter on, 44100 Hz mono.
tw_settings defaultPath(int dcFilter = 1) {
    tw_settings s = defaults();
    s.quality = 1;
    s.dc_filter = dcFilter;
    s.sample_rate = kRate;
    return s;
}

// The strongest line below 20 kHz that is not a harmonic of the square, dB below the
// fundamental, in one second of 16-bit output after half a second (the filter's own start
// has died away by then).
double spurDbc(int period, int dcFilter) {
    const double pitchHz = kClockHz / (16.0 * period);
    const Bytes image = loneSquare(period, 100);
    TunePtr t = open(image, defaultPath(dcFilter));
    if (!t) return 0.0;
    const Samples all = renderAll(t.get(), kRate * 3 / 2, 4096);
    const std::vector<int16_t> second(all.begin() + kRate / 2, all.begin() + kRate / 2 + kRate);
    const fft_measure::PowerLines lines = fft_measure::powerLinesOf(second, kRate);
    return fft_measure::strongestAliasDbc(lines, pitchHz, 20000.0);
}

// A filter that is not time-invariant mixes the tone with its own rate (a block filter put
// lines at -49 dBc beside a 440 Hz square). The filter here adds only its rounding to 16
// bits: a periodic square rounded to 16 bits already carries lines up to about -96 dBc of
// its own (the rounding error repeats with the square), without any filter; the filter's
// second rounding keeps every line below -88 dBc.
TEST(DefaultSound, LoneSquaresCarryNoLineButTheirHarmonicsAndTheRounding) {
    // Tone periods for about 100, 440, 1000, 2016, 5000, 7800, 12500 and 15600 Hz.
    for (double hz : {100.0, 440.0, 1000.0, 2016.0, 5000.0, 7800.0, 12500.0, 15600.0}) {
        const int period = static_cast<int>(std::lround(kClockHz / (16.0 * hz)));
        const double filtered = spurDbc(period, 1);
        std::printf("square %8.1f Hz (period %4d): strongest other line %6.1f dBc (%6.1f dBc "
                    "without the DC filter)\n",
                    kClockHz / (16.0 * period), period, filtered, spurDbc(period, 0));
        EXPECT_LT(filtered, -88.0) << "tone period " << period;
    }
}

}  // namespace
