// The sound of the default path (hi-fi, DC filter on, 44100 Hz mono: the settings ymtool,
// GStreamer and the web player use) measured through the public API: lone squares carry no
// line but their harmonics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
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
        std::printf(
            "square %8.1f Hz (period %4d): strongest other line %6.1f dBc (%6.1f dBc "
            "without the DC filter)\n",
            kClockHz / (16.0 * period), period, filtered, spurDbc(period, 0));
        EXPECT_LT(filtered, -88.0) << "tone period " << period;
    }
}

}  // namespace

namespace {

// A tune that keeps every voice busy and puts effects on each in turn: tones on A, B, C,
// noise on A, the envelope on A now and then, a SID (effect 1) and a digidrum (effect 2)
// moving from voice to voice.
std::vector<tune_images::Frame16> busyFrames() {
    std::vector<tune_images::Frame16> frames(150);
    for (int i = 0; i < 150; ++i) {
        tune_images::Frame16& f = frames[static_cast<size_t>(i)];
        const int sidVoice = i % 3;
        const int drumVoice = (i / 8 + 1) % 3;
        f[0] = static_cast<uint8_t>(40 + i % 200);
        f[1] = static_cast<uint8_t>((sidVoice + 1) << 4);  // SID on sidVoice; A's period high 0
        f[2] = static_cast<uint8_t>(90 + i % 120);
        f[3] = static_cast<uint8_t>(i % 8 == 0 ? 0x40 | (drumVoice + 1) << 4 : 0);  // digidrum
        f[4] = static_cast<uint8_t>(200 - i % 150);
        f[6] = 0x20 | 7;                         // SID timer predivisor 4; noise period 7
        f[7] = 0x30;                             // tones A, B, C; noise on A
        f[8] = 0x40 | (i % 32 < 8 ? 0x10 : 12);  // drum timer predivisor 10; A's volume
        f[9] = 13;
        f[10] = 11;
        if (i % 8 == 0) f[8 + drumVoice] = (f[8 + drumVoice] & 0xE0) | 1;  // drum sample 1
        f[11] = static_cast<uint8_t>(30 + i % 50);
        f[13] = i % 16 == 0 ? 0x0E : 0xFF;
        f[14] = 50;  // SID timer 2457600 / 200
        f[15] = 30;  // drum timer 2457600 / 300
    }
    return frames;
}

std::vector<Bytes> busyDrums() {
    std::vector<Bytes> drums(2, Bytes(2000));
    for (size_t d = 0; d < 2; ++d) {
        for (size_t i = 0; i < 2000; ++i)
            drums[d][i] = static_cast<uint8_t>((i * (d + 3) * 37) & 0xFF);
    }
    return drums;
}

// The same tune without the voices of `mask`: their volume 0, their tone and noise shut in
// the mixer (so each holds the chip's lowest level, a constant), no SID or drum on them.
Bytes withoutVoices(int mask) {
    std::vector<tune_images::Frame16> frames = busyFrames();
    for (tune_images::Frame16& f : frames) {
        for (int v = 0; v < 3; ++v) {
            if ((mask >> v & 1) == 0) continue;
            f[8 + v] &= 0xE0;  // volume 0 (bits 5..7 of byte 8 are a timer predivisor)
            f[7] |= static_cast<uint8_t>(0x09 << v);
            for (int code : {1, 3}) {
                if ((f[code] >> 4 & 3) == v + 1) f[code] &= 0x0F;
            }
        }
    }
    return tune_images::ym6Image("YM6!", frames, busyDrums());
}

constexpr int32_t kLowestLevel = 20;  // the chip's level at volume 0 (62 / 3)

struct MuteCase {
    int quality;
    int channels;
};

// Muting voices equals playing the tune without them. The exact model: bit for bit, once
// the constant lowest level the emptied voices still hold is added (the DC filter off);
// hi-fi: within one step of the rounding its headroom scale does on that constant (the DC
// filter on, as ymtool plays it).
TEST(Mute, EqualsTheTuneWithoutTheVoice) {
    const Bytes busy = tune_images::ym6Image("YM6!", busyFrames(), busyDrums());
    for (MuteCase c : {MuteCase{0, 1}, MuteCase{0, 2}, MuteCase{1, 1}, MuteCase{1, 2}}) {
        for (int mask : {1, 2, 4, 5, 7}) {
            tw_settings s = defaults();
            s.quality = c.quality;
            s.channels = c.channels;
            s.layout = TW_LAYOUT_ACB;
            s.separation = 70;
            s.dc_filter = c.quality;
            tw_settings muted = s;
            muted.mute = mask;
            TunePtr a = open(busy, muted);
            TunePtr b = open(withoutVoices(mask), s);
            ASSERT_TRUE(a && b);
            const Samples heard = renderAll(a.get(), tw_length(a.get()), 1000, c.channels);
            const Samples expected = renderAll(b.get(), tw_length(b.get()), 1000, c.channels);
            ASSERT_EQ(heard.size(), expected.size());
            // Stereo ACB at separation 70: voice A left 170 %, C centre 100 %, B right 30 %.
            const int32_t weight[2][3] = {{170, 30, 100}, {30, 170, 100}};
            int32_t offset[2] = {0, 0};
            for (int ch = 0; ch < c.channels; ++ch) {
                for (int v = 0; v < 3; ++v) {
                    if ((mask >> v & 1) != 0) {
                        offset[ch] += kLowestLevel * (c.channels == 1 ? 100 : weight[ch][v]) / 100;
                    }
                }
            }
            int32_t worst = 0;
            // The exact model's smoothing filters start from silence: their first samples see
            // the constant rise.
            const size_t settled = c.quality == 0 ? 4 * static_cast<size_t>(c.channels) : 0;
            for (size_t i = settled; i < heard.size(); ++i) {
                const int ch = static_cast<int>(i % static_cast<size_t>(c.channels));
                const int32_t d = expected[i] - heard[i] - (c.quality == 0 ? offset[ch] : 0);
                worst = std::max(worst, std::abs(d));
            }
            EXPECT_LE(worst, c.quality == 0 ? 0 : 1)
                << "quality " << c.quality << " channels " << c.channels << " mute " << mask;
            // A seek keeps the voices muted (the checkpoints hold the muted chip): with the
            // DC filter off it gives the very samples of the muted render.
            muted.dc_filter = 0;
            TunePtr whole = open(busy, muted);
            TunePtr sought = open(busy, muted);
            ASSERT_TRUE(whole && sought);
            const Samples all = renderAll(whole.get(), tw_length(whole.get()), 1000, c.channels);
            const int64_t middle = tw_length(sought.get()) / 2 + 7;
            ASSERT_EQ(tw_seek(sought.get(), middle), TW_OK);
            const Samples after = renderAll(sought.get(), 3000, 1000, c.channels);
            const auto from = all.begin() + middle * c.channels;
            EXPECT_EQ(after, Samples(from, from + static_cast<long>(after.size())))
                << "seek: quality " << c.quality << " channels " << c.channels << " mute " << mask;
        }
    }
}

// The meters still show a muted voice: its registers as the frames wrote them.
TEST(Mute, MetersStillShowMutedVoices) {
    const Bytes busy = tune_images::ym6Image("YM6!", busyFrames(), busyDrums());
    for (int quality : {0, 1}) {
        tw_settings s = defaults();
        s.quality = quality;
        s.mute = 7;
        TunePtr t = open(busy, s);
        ASSERT_TRUE(t);
        std::vector<int16_t> buffer(882 * 9 + 1);
        tw_render(t.get(), buffer.data(), buffer.size());  // frame 9 applied (SID on A)
        tw_voice voices[3];
        ASSERT_EQ(tw_get_voices(t.get(), voices), 3);
        EXPECT_EQ(voices[0].tone_period, 49);
        EXPECT_EQ(voices[1].volume, 13);
        EXPECT_EQ(voices[2].tone_on, 1);
    }
}

TEST(Mute, OutOfRangeMasksAreRefused) {
    const Bytes busy = tune_images::ym6Image("YM6!", busyFrames(), busyDrums());
    for (int mask : {-1, 8, INT32_MAX, INT32_MIN}) {
        tw_settings s = defaults();
        s.mute = mask;
        int error = 0;
        const char* message = nullptr;
        EXPECT_EQ(tw_open_memory(busy.data(), busy.size(), &s, &error, &message), nullptr);
        EXPECT_EQ(error, TW_ERROR_ARGUMENT);
        ASSERT_NE(message, nullptr);
        EXPECT_NE(std::string(message).find("mute"), std::string::npos);
    }
}

}  // namespace
