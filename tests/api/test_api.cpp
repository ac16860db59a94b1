// The public library against the engine it wraps: default settings give the frame player's
// samples in frame-aligned calls whatever the caller's buffer sizes; lengths with repeats
// and fade; seeks equal to uninterrupted renders; stereo layouts and separation; other
// sample rates at their true pitch; the DC filter; every bad setting and refused file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "music/MusicPlayer.h"
#include "tests/api/api_support.h"
#include "tests/music/tune_images.h"

using namespace tarnwhistle;  // the engine's names

using namespace api_test;

namespace {

// The engine's own stream: the frame player in loop mode, in calls of one frame period.
Samples framePlayerStream(const Bytes& image, int64_t total, int32_t rate = 44100) {
    // Each call builds its own player, so every expected stream starts from a freshly loaded tune
    // at position 0, apart from any tune under test.
    auto player = std::make_unique<MusicPlayer>(rate);
    EXPECT_EQ(player->loadFromMemory(image.data(), static_cast<uint32_t>(image.size())), 1);
    player->setLooping(1);
    // Samples per frame period, truncated: a 50 Hz tune at 44100 Hz gives 882, at 48000 Hz 960.
    const int32_t spf = rate / player->frameRate;
    // Rounds the buffer up to whole frame periods so that every renderSamples call gets exactly
    // spf samples. For example, total 1000 with spf 882 gives (1000 + 881) / 882 = 2 periods, so
    // 1764 samples.
    Samples out(static_cast<size_t>((total + spf - 1) / spf * spf));
    for (size_t at = 0; at < out.size(); at += static_cast<size_t>(spf)) {
        // One frame period per call, with looping on, so the player does not stop at the end of a
        // pass however long total is.
        player->renderSamples(out.data() + at, spf);
    }
    // Drops the extra samples that the rounding up added. In the example above, 1764 goes back to
    // 1000.
    out.resize(static_cast<size_t>(total));
    return out;
}

// A tune under test: the loader that reads it (fixture or asset folder) and the lengths it must
// report, in sample frames at 44100 Hz. The value -1 means the length is not checked.
struct FixtureTune {
    const char* name;
    Bytes (*load)(const std::string&);
    int64_t passFrames;  // sample frames of one pass at 44100 Hz
    int64_t loopFrames;
};

// The lengths count 882 sample frames per 50 Hz frame. ym3b_loop has 20 frames looping from frame
// 16, so its loop is 4 frames. ym6_effects has 64 frames looping from frame 8, so its loop is 56
// frames.
const FixtureTune kTunes[] = {
    {"ym2_small.lzh", fixture, 40 * 882, 40 * 882},
    {"ym3b_loop.ym", fixture, 20 * 882, 4 * 882},
    {"ym6_effects.ym", fixture, 64 * 882, 56 * 882},
    {"ym5_4bit.ym", fixture, -1, -1},
    {"103-tune.lzh", asset, -1, -1},
};

// Exact-model output must equal framePlayerStream sample for sample for every tune and every call
// size. The call sizes sit below, at and just around one frame period (881, 882), and well above
// it.
TEST(Library, ExactModelGivesTheFramePlayerStreamWhateverTheCallSizes) {
    for (const FixtureTune& tune : kTunes) {
        const Bytes image = tune.load(tune.name);
        auto t = open(image, settings());
        ASSERT_TRUE(t) << tune.name;
        const int64_t length = tw_length(t.get());
        if (tune.passFrames >= 0) {
            EXPECT_EQ(length, tune.passFrames) << tune.name;
        }
        // Caps the comparison at 200000 sample frames. Shorter tunes are compared over their whole
        // length.
        const int64_t total = std::min<int64_t>(length, 200000);
        const Samples expected = framePlayerStream(image, total);
        for (size_t call : {size_t{1}, size_t{7}, size_t{881}, size_t{882}, size_t{2205}, size_t{65536}}) {
            // A new tune for each call size, so each render starts at position 0 rather than where
            // the previous one stopped.
            auto u = open(image, settings());
            EXPECT_EQ(renderAll(u.get(), total, call), expected) << tune.name << " calls of " << call;
        }
    }
}

// A 50000-frame buffer is larger than the 40 * 882 = 35280 frames of the tune. The first render
// therefore stops at the length, and every later render, integer or float, returns 0.
TEST(Library, RenderStopsAtTheLengthAndReportsPosition) {
    const Bytes image = fixture("ym2_small.ym");
    auto t = open(image, settings());
    Samples buffer(50000);
    EXPECT_EQ(tw_render(t.get(), buffer.data(), buffer.size()), size_t{40 * 882});
    EXPECT_EQ(tw_position(t.get()), 40 * 882);
    EXPECT_EQ(tw_render(t.get(), buffer.data(), buffer.size()), size_t{0});
    std::vector<float> floats(10);
    EXPECT_EQ(tw_render_float(t.get(), floats.data(), floats.size()), size_t{0});
}

// Two separately opened tunes, so the integer and the float render both start at frame 0. The
// float must equal the integer divided by 32768.0f exactly.
TEST(Library, FloatSamplesAreTheIntegerOnesOver32768) {
    const Bytes image = fixture("ym6_effects.ym");
    auto a = open(image, settings());
    auto b = open(image, settings());
    const Samples ints = renderAll(a.get(), 5000, 5000);
    std::vector<float> floats(5000);
    ASSERT_EQ(tw_render_float(b.get(), floats.data(), floats.size()), size_t{5000});
    for (size_t i = 0; i < ints.size(); ++i) ASSERT_EQ(floats[i], ints[i] / 32768.0f) << i;
}

// Each repeat adds one loop, and the fade adds fade_seconds * rate frames. For ym3b_loop with
// repeat 2 and fade 1.5: 20 + 2 * 4 = 28 frames, plus 1.5 * 44100 = 66150. For ym6_effects at
// 48000 Hz: (64 + 56) * 960 frames plus 0.25 * 48000 = 12000. Repeat -1 reports a length of -1.
TEST(Library, RepeatsAndFadeSetTheLength) {
    struct Case {
        const char* name;
        int repeat;
        double fade;
        int32_t rate;
        int64_t length;
    };
    // ym3b_loop: 20 frames, loop from frame 16; ym6_effects: 64 frames, loop from frame 8.
    const Case cases[] = {
        {"ym3b_loop.ym", 0, 0.0, 44100, 20 * 882},
        {"ym3b_loop.ym", 1, 0.0, 44100, 24 * 882},
        {"ym3b_loop.ym", 3, 0.0, 44100, 32 * 882},
        {"ym3b_loop.ym", 2, 1.5, 44100, 28 * 882 + 66150},
        {"ym3b_loop.ym", 0, 0.00001, 44100, 20 * 882},  // 0.44 samples rounds to none
        {"ym6_effects.ym", 1, 0.25, 48000, 120 * 960 + 12000},
        {"ym6_effects.ym", -1, 2.0, 44100, -1},
        {"ymt1.ym", 1, 0.0, 22050, 24 * 441},
        {"mix1_signed.ym", 2, 1.0, 44100, 0},
    };
    for (const Case& c : cases) {
        tw_settings s = settings();
        s.repeat = c.repeat;
        s.fade_seconds = c.fade;
        s.sample_rate = c.rate;
        auto t = open(fixture(c.name), s);
        ASSERT_TRUE(t) << c.name;
        EXPECT_EQ(tw_length(t.get()), c.length) << c.name << " repeat " << c.repeat;
        // For a finite length, asks for 5000 frames beyond it and expects the render to stop
        // exactly at the length. A length of -1 is not rendered.
        if (c.length >= 0) {
            EXPECT_EQ(static_cast<int64_t>(renderAll(t.get(), c.length + 5000, 4096).size()),
                      c.length)
                << c.name << " repeat " << c.repeat;
        }
    }
}

TEST(Library, RepeatsContinueTheLoopAndTheFadeFallsToSilence) {
    const Bytes image = fixture("ym6_effects.ym");
    tw_settings s = settings();
    s.repeat = 1;
    s.fade_seconds = 0.5;
    auto t = open(image, s);
    const int64_t length = tw_length(t.get());
    // At 44100 Hz the half-second fade is 22050 samples. The fade starts where the one repeat
    // ends: (64 + 56) * 882 = 105840.
    const int64_t fade = 22050, fadeStart = length - fade;
    const Samples got = renderAll(t.get(), length, 3000);
    const Samples loop = framePlayerStream(image, length);
    ASSERT_EQ(got.size(), loop.size());
    // Before the fade the output equals the looping frame-player stream, so the repeat continues
    // through the loop rather than restarting the tune.
    for (int64_t i = 0; i < fadeStart; ++i) ASSERT_EQ(got[i], loop[i]) << i;
    for (int64_t i = 0; i < fade; ++i) {
        // A linear ramp with truncating integer division: sample i of the fade keeps (22050 - i) /
        // 22050 of the loop's value. For example, i = 11025 keeps half.
        const int64_t want = int64_t{loop[fadeStart + i]} * (fade - i) / fade;
        ASSERT_EQ(got[fadeStart + i], want) << "fade sample " << i;
    }
    // The last fade sample, i = 22049, keeps only 1/22050 of its value.
    EXPECT_EQ(got.back(), loop.back() / fade);
}

// Each case renders the whole tune once as the reference. Then every seek on a second tune must
// reproduce the matching slice, in mono and stereo and in both qualities.
TEST(Library, SeekEqualsAnUninterruptedRender) {
    struct Case {
        const char* name;
        int channels, repeat;
        double fade;
        int quality;
    };
    const Case cases[] = {
        {"ym6_effects.ym", 1, 2, 1.0, 0},
        {"ym6_effects.ym", 2, 1, 0.5, 0},
        {"ym2_small.lzh", 1, 1, 0.0, 0},
        {"ym5_4bit.ym", 2, 0, 0.0, 0},
        {"ymt2.ym", 1, 3, 0.3, 0},
        {"ym6_effects.ym", 1, 1, 0.5, 1},
        {"ym2_small.lzh", 2, 1, 0.0, 1},
        {"ym5_4bit.ym", 1, 0, 0.0, 1},
    };
    for (const Case& c : cases) {
        const Bytes image = fixture(c.name);
        tw_settings s = settings();
        s.channels = c.channels;
        s.repeat = c.repeat;
        s.fade_seconds = c.fade;
        s.quality = c.quality;
        auto whole = open(image, s);
        const int64_t length = tw_length(whole.get());
        const Samples expected = renderAll(whole.get(), length, 4096, c.channels);
        auto t = open(image, s);
        // The first 10000 frames are rendered before seeking, so most of the target positions lie
        // behind the current position.
        renderAll(t.get(), 10000, 1000, c.channels);  // seeks go backwards too
        // Positions 881, 882 and 883 straddle the first frame boundary at 44100 Hz. Seeking to the
        // length leaves n = 0, so an empty render is compared with an empty slice.
        for (int64_t at : {int64_t{0}, int64_t{1}, int64_t{3}, int64_t{4}, int64_t{5}, int64_t{881},
                           int64_t{882}, int64_t{883}, length / 3, length / 2 + 17,
                           length - 4000, length - 1, length}) {
            ASSERT_EQ(tw_seek(t.get(), at), TW_OK);
            EXPECT_EQ(tw_position(t.get()), at);
            // Never reads past the reference: near the end, n shrinks to the frames that are left.
            const int64_t n = std::min<int64_t>(3000, length - at);
            const Samples got = renderAll(t.get(), n, 777, c.channels);
            // The reference is interleaved, so frame positions are multiplied by the channel count
            // to get sample indexes.
            const Samples want(expected.begin() + at * c.channels,
                               expected.begin() + (at + n) * c.channels);
            EXPECT_EQ(got, want) << c.name << " quality " << c.quality << " seek to " << at;
        }
        // Seeks outside 0..length still return TW_OK and are clamped to the nearest end.
        EXPECT_EQ(tw_seek(t.get(), length + 99), TW_OK);
        EXPECT_EQ(tw_position(t.get()), length) << "clamped to the length";
        EXPECT_EQ(tw_seek(t.get(), -5), TW_OK);
        EXPECT_EQ(tw_position(t.get()), 0) << "clamped to 0";
    }
}

// A YM6 tune in which only `voice` sounds: a square of period 100 at volume 15.
Bytes loneVoice(int voice, int frames = 100, uint8_t periodLow = 100, uint8_t periodHigh = 0) {
    // One frame of 16 register bytes is repeated `frames` times. The period is periodLow + 256 *
    // periodHigh; for example, 0x34 and 0x02 give 0x234.
    tune_images::Frame16 f{};
    f[2 * voice] = periodLow;
    f[2 * voice + 1] = periodHigh;
    // A set mixer bit silences a voice. For voice 1, 0x3F & ~2 = 0x3D, which clears only voice 1's
    // tone bit and leaves every other tone and noise off.
    f[7] = static_cast<uint8_t>(0x3F & ~(1 << voice));  // this voice's tone only
    f[8 + voice] = 15;
    f[13] = 0xFF;
    return tune_images::ym6Image("YM6!", std::vector<tune_images::Frame16>(frames, f));
}

// With separation 0, each layout must give exactly the mono samples on both channels, whichever
// order it places the voices in.
TEST(Library, StereoWithoutSeparationIsTheMonoStreamOnBothChannels) {
    for (const char* name : {"ym6_effects.ym", "ym2_small.lzh", "ymt1.ym"}) {
        const Bytes image = fixture(name);
        auto mono = open(image, settings());
        const int64_t length = tw_length(mono.get());
        const Samples m = renderAll(mono.get(), length, 1000);
        for (tw_layout layout : {TW_LAYOUT_ABC, TW_LAYOUT_CBA}) {
            tw_settings s = settings();
            s.channels = 2;
            s.separation = 0;
            s.layout = layout;
            auto stereo = open(image, s);
            const Samples st = renderAll(stereo.get(), length, 1000, 2);
            ASSERT_EQ(st.size(), m.size() * 2) << name;
            for (size_t i = 0; i < m.size(); ++i) {
                ASSERT_EQ(st[2 * i], m[i]) << name << " left " << i;
                ASSERT_EQ(st[2 * i + 1], m[i]) << name << " right " << i;
            }
        }
    }
}

// Peak-to-peak swing of one channel over the second half of a render (filters settled).
int32_t swing(const Samples& s, int channel) {
    // Starts lo and hi at the opposite extremes, so the first sample visited sets both. A result
    // of 0 means the channel is flat.
    int32_t lo = 32767, hi = -32768;
    // The index counts interleaved samples and steps by 2, so it stays on one channel. For a
    // 20000-frame stereo render (40000 samples), channel 1 starts at 20001.
    for (size_t i = s.size() / 2 + channel; i < s.size(); i += 2) {
        lo = std::min<int32_t>(lo, s[i]);
        hi = std::max<int32_t>(hi, s[i]);
    }
    return hi - lo;
}

// The places table reads each layout's name as left, centre, right. ACB puts A left, C centre and
// B right, so its row is {0, 2, 1}. The row index is cast straight to tw_layout.
TEST(Library, EachLayoutPlacesALoneVoiceWhereItBelongs) {
    // Place of voices A, B, C per layout: 0 left, 1 centre, 2 right.
    const int places[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {2, 0, 1}, {1, 2, 0}, {2, 1, 0}};
    for (int layout = 0; layout < 6; ++layout) {
        for (int voice = 0; voice < 3; ++voice) {
            tw_settings s = settings();
            s.channels = 2;
            s.layout = static_cast<tw_layout>(layout);
            auto t = open(loneVoice(voice), s);
            const Samples st = renderAll(t.get(), 20000, 4096, 2);
            const int32_t left = swing(st, 0), right = swing(st, 1);
            const int place = places[layout][voice];
            const char* where = place == 0 ? "left" : place == 1 ? "centre" : "right";
            // A side voice must swing more than 15000 on its own channel and not at all on the
            // other. A centred voice must swing equally on both.
            if (place == 0) {
                EXPECT_GT(left, 15000) << "layout " << layout << " voice " << voice << " " << where;
                EXPECT_EQ(right, 0) << "layout " << layout << " voice " << voice << " " << where;
            } else if (place == 2) {
                EXPECT_EQ(left, 0) << "layout " << layout << " voice " << voice << " " << where;
                EXPECT_GT(right, 15000) << "layout " << layout << " voice " << voice << " " << where;
            } else {
                EXPECT_EQ(left, right) << "layout " << layout << " voice " << voice << " " << where;
            }
        }
    }
}

TEST(Library, SeparationScalesTheSides) {
    tw_settings s = settings();
    s.channels = 2;
    s.separation = 50;
    auto t = open(loneVoice(0), s);  // A on the left
    // Only separation differs from settings(), so the ratio of the two swings isolates the side
    // scaling: 1.5 / 0.5 = 3.
    const Samples st = renderAll(t.get(), 20000, 4096, 2);
    // Left carries 150 % of the voice, right 50 %.
    EXPECT_NEAR(static_cast<double>(swing(st, 0)) / swing(st, 1), 3.0, 0.01);
}

// Frequency of the fundamental from rising zero crossings around the mean over `s`.
double measuredPitch(const Samples& s, int32_t rate) {
    // Uses the signal's mean as the threshold, so a tone with a DC offset still crosses it once
    // per cycle.
    const double mean = std::accumulate(s.begin(), s.end(), 0.0) / s.size();
    int64_t first = -1, last = -1, crossings = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i - 1] < mean && s[i] >= mean) {
            if (first < 0) {
                first = static_cast<int64_t>(i);
            }
            last = static_cast<int64_t>(i);
            ++crossings;
        }
    }
    // Counts cycles between the first and last rising crossings and divides by their span. For
    // example, 1000 crossings spanning 44055 samples at 44100 Hz give 999 * 44100 / 44055, which
    // is about 1000 Hz.
    return (crossings - 1) * static_cast<double>(rate) / static_cast<double>(last - first);
}

TEST(Library, OtherSampleRatesPlayAtTheTruePitch) {
    // Period 125 at 2 MHz: 2000000 / (16 * 125) = 1000 Hz.
    for (int32_t rate : {22050, 44100, 48000, 96000}) {
        tw_settings s = settings();
        s.sample_rate = rate;
        auto t = open(loneVoice(0, 100, 125), s);
        // Renders one second at each rate.
        const Samples out = renderAll(t.get(), rate, 4096);
        EXPECT_NEAR(measuredPitch(out, rate), 1000.0, 1.0) << rate << " Hz";
        // The length scales with the rate at 50 frames a second: at 96000 Hz it is 100 * 1920 =
        // 192000 sample frames.
        EXPECT_EQ(tw_length(t.get()), int64_t{100} * (rate / 50)) << rate << " Hz";
    }
}

TEST(Library, DcFilterCentresTheSignalWithoutAClick) {
    for (int channels : {1, 2}) {
        tw_settings s = settings();
        s.dc_filter = 1;
        s.channels = channels;
        auto t = open(asset("103-tune.lzh"), s);
        const Samples out = renderAll(t.get(), 44100 * 5, 4096, channels);
        // The filter's first output on every channel is 0, so the offset removed from the raw
        // signal does not start with a jump.
        for (int c = 0; c < channels; ++c) EXPECT_EQ(out[c], 0) << "starts at 0";
        const double mean = std::accumulate(out.begin(), out.end(), 0.0) / out.size();
        EXPECT_LT(std::fabs(mean), 100.0) << channels;
        // The raw signal sits near -16384.
        auto raw = open(asset("103-tune.lzh"), settings());
        const Samples r = renderAll(raw.get(), 44100, 4096);
        EXPECT_LT(std::accumulate(r.begin(), r.end(), 0.0) / r.size(), -8000.0);
        // No step between samples larger than the signal's own.
        int32_t biggest = 0;
        // Starts at index `channels` and compares each sample with the one a frame earlier on the
        // same channel, over the first second.
        for (size_t i = static_cast<size_t>(channels); i < static_cast<size_t>(44100 * channels); ++i) {
            biggest = std::max(biggest, std::abs(out[i] - out[i - channels]));
        }
        EXPECT_LT(biggest, 12000);
    }
}

// Hi-fi must keep the length and the pitch, differ from exact, and not depend on call size. It
// must also keep stereo with separation 0 identical to mono and leave tracker tunes as exact mode
// renders them.
TEST(Library, HifiQualityPlaysTheSameTuneBandLimited) {
    const Bytes image = fixture("ym6_effects.ym");
    tw_settings hi = settings();
    hi.quality = 1;
    auto exact = open(image, settings());
    auto hifi = open(image, hi);
    ASSERT_TRUE(hifi);
    EXPECT_EQ(tw_length(hifi.get()), tw_length(exact.get()));
    const Samples e = renderAll(exact.get(), 20000, 4096);
    const Samples h = renderAll(hifi.get(), 20000, 4096);
    EXPECT_NE(e, h);
    // The same calls in other sizes give the same samples.
    auto again = open(image, hi);
    // 333 does not divide a frame period, so the render must not depend on where calls begin and
    // end.
    EXPECT_EQ(renderAll(again.get(), 20000, 333), h);
    // Same pitch: the lone 1 kHz square at 48000 Hz.
    hi.sample_rate = 48000;
    auto tone = open(loneVoice(0, 100, 125), hi);
    EXPECT_NEAR(measuredPitch(renderAll(tone.get(), 48000, 4096), 48000), 1000.0, 1.0);
    // Stereo without separation is the mono stream on both channels.
    hi.sample_rate = 44100;
    hi.channels = 2;
    hi.separation = 0;
    auto stereo = open(image, hi);
    const Samples st = renderAll(stereo.get(), 20000, 4096, 2);
    for (size_t i = 0; i < h.size(); ++i) {
        ASSERT_EQ(st[2 * i], h[i]) << i;
        ASSERT_EQ(st[2 * i + 1], h[i]) << i;
    }
    // Tracker tunes sound as in exact mode; voices come from the hi-fi chip.
    tw_settings trackerHi = settings();
    trackerHi.quality = 1;
    auto a = open(fixture("ymt2.ym"), trackerHi);
    auto b = open(fixture("ymt2.ym"), settings());
    EXPECT_EQ(renderAll(a.get(), 20000, 4096), renderAll(b.get(), 20000, 4096));
    tw_voice v[3];
    // The hi-fi tune still reports all three voices.
    EXPECT_EQ(tw_get_voices(hifi.get(), v), 3);
}

TEST(Library, SeeksInTunesOfVeryShortFramesAreExactInBothQualities) {
    // 20000 frames a second: two or three samples per frame at 44100 Hz.
    std::vector<tune_images::Frame16> frames(3000);
    for (size_t i = 0; i < frames.size(); ++i) {
        auto& f = frames[i];
        // The period runs from 20 to 109 and the volume cycles from 0 to 15, so neighbouring
        // frames differ. A mixer value of 0x3E enables only voice A's tone.
        f[0] = static_cast<uint8_t>(20 + i % 90);
        f[7] = 0x3E;
        f[8] = static_cast<uint8_t>(i % 16);
        f[13] = 0xFF;
    }
    // Built at 20000 frames a second. At 44100 Hz a frame lasts 2.205 samples, so the frames start
    // at uneven offsets.
    const Bytes image = tune_images::ym6Image("YM6!", frames, {}, 0, 20000);
    for (int quality : {0, 1}) {
        tw_settings s = settings();
        s.quality = quality;
        s.repeat = 2;
        auto whole = open(image, s);
        const int64_t length = tw_length(whole.get());
        // Repeat 2 makes three passes of 3000 frames: 9000 * 44100 / 20000 = 19845 sample frames.
        ASSERT_EQ(length, 3 * 3000 * 44100 / 20000);  // frame n at floor(n * 44100 / 20000)
        const Samples expected = renderAll(whole.get(), length, 4096);
        auto t = open(image, s);
        for (int64_t at : {int64_t{1}, int64_t{777}, int64_t{9001}, length - 3}) {
            ASSERT_EQ(tw_seek(t.get(), at), TW_OK);
            // At length - 3 the render stops after 3 frames, so n comes from what was actually
            // returned and not from the 500 that were asked for.
            const Samples got = renderAll(t.get(), 500, 129);
            const int64_t n = static_cast<int64_t>(got.size());
            EXPECT_EQ(got, Samples(expected.begin() + at, expected.begin() + at + n))
                << "quality " << quality << " seek to " << at;
        }
    }
}

TEST(Library, BadSettingsAreRefusedWithTheirMessage) {
    struct Case {
        void (*change)(tw_settings&);
        const char* message;
    };
    // Each case moves one field from a valid value to just outside its range. NaN fails the fade
    // check because every comparison with NaN is false.
    const Case cases[] = {
        {[](tw_settings& s) { s.sample_rate = 7999; }, "sample_rate must be 8000..192000"},
        {[](tw_settings& s) { s.sample_rate = 192001; }, "sample_rate must be 8000..192000"},
        {[](tw_settings& s) { s.channels = 3; }, "channels must be 1 or 2"},
        {[](tw_settings& s) { s.channels = 0; }, "channels must be 1 or 2"},
        {[](tw_settings& s) { s.layout = static_cast<tw_layout>(6); },
         "layout must be one of the six TW_LAYOUT values"},
        {[](tw_settings& s) { s.separation = 101; }, "separation must be 0..100"},
        {[](tw_settings& s) { s.separation = -1; }, "separation must be 0..100"},
        {[](tw_settings& s) { s.dc_filter = 2; }, "dc_filter must be 0 or 1"},
        {[](tw_settings& s) { s.repeat = -2; }, "repeat must be -1 or more"},
        {[](tw_settings& s) { s.fade_seconds = -0.5; }, "fade_seconds must be 0..3600"},
        {[](tw_settings& s) { s.fade_seconds = NAN; }, "fade_seconds must be 0..3600"},
        {[](tw_settings& s) { s.fade_seconds = 3600.5; }, "fade_seconds must be 0..3600"},
        {[](tw_settings& s) { s.quality = 2; }, "quality must be 0 or 1"},
    };
    const Bytes image = fixture("ym2_small.ym");
    for (const Case& c : cases) {
        tw_settings s = settings();
        c.change(s);
        // Starts with values the library never returns, so the test sees that the failed open
        // wrote both outputs.
        int error = -1;
        const char* message = nullptr;
        EXPECT_EQ(tw_open_memory(image.data(), image.size(), &s, &error, &message), nullptr);
        EXPECT_EQ(error, TW_ERROR_ARGUMENT) << c.message;
        EXPECT_STREQ(message, c.message);
    }
}

TEST(Library, RefusedDataAndFilesCarryTheirCodeAndMessage) {
    struct Case {
        const char* file;
        int error;
        const char* message;
    };
    const Case cases[] = {
        {"unknown.ym", TW_ERROR_REFUSED, "Unknow YM format !"},
        {"ym4.ym", TW_ERROR_REFUSED, "No more YM4! support. Use YM5! format."},
        {"bad_check.ym", TW_ERROR_REFUSED, "Not a valid YM format !"},
        {"bad_crc.lzh", TW_ERROR_REFUSED, "LH5 Depacking Error !"},
        {"truncated_ym6.ym", TW_ERROR_REFUSED, "File truncated !"},
        {"zero_rate.ym", TW_ERROR_REFUSED, "Invalid frame rate !"},
        {"does-not-exist.ym", TW_ERROR_IO, "cannot open the file"},
    };
    // Each refusal must give its code and the loader's message exactly as the library returns it.
    // A missing file is an I/O error rather than a refusal.
    for (const Case& c : cases) {
        int error = -1;
        const char* message = nullptr;
        const std::string path = std::string(TARNWHISTLE_FIXTURES) + "/" + c.file;
        EXPECT_EQ(tw_open_file(path.c_str(), nullptr, &error, &message), nullptr) << c.file;
        EXPECT_EQ(error, c.error) << c.file;
        EXPECT_STREQ(message, c.message) << c.file;
    }
    int error = -1;
    const char* message = nullptr;
    // A folder path opens as a path but is still refused with an I/O error.
    EXPECT_EQ(tw_open_file(TARNWHISTLE_FIXTURES, nullptr, &error, &message), nullptr)
        << "a folder";
    EXPECT_EQ(error, TW_ERROR_IO);
    EXPECT_EQ(tw_open_memory(nullptr, 10, nullptr, &error, &message), nullptr);
    EXPECT_EQ(error, TW_ERROR_ARGUMENT);
    // With no error or message pointers, a failing open must only return null.
    EXPECT_EQ(tw_open_memory(nullptr, 0, nullptr, nullptr, nullptr), nullptr) << "no outputs asked";
}

// tw_open_file reads regular files and pipes (a tune written into a FIFO opens as from
// memory); a device is refused at once with a message saying why, not read up to the
// loader's 2 GiB limit.
TEST(Library, OpenFileTakesPipesAndRefusesDevices) {
    // /dev/zero never ends and /dev/null is empty. Both must be refused at once as I/O errors
    // whose message says why.
    for (const char* device : {"/dev/zero", "/dev/null"}) {
        int error = -1;
        const char* message = nullptr;
        EXPECT_EQ(tw_open_file(device, nullptr, &error, &message), nullptr) << device;
        EXPECT_EQ(error, TW_ERROR_IO) << device;
        ASSERT_NE(message, nullptr);
        EXPECT_NE(std::string(message).find("not a regular file or a pipe"), std::string::npos)
            << message;
    }
    // mkdtemp replaces the six X characters with a new folder name. The FIFO inside it is readable
    // and writable by the owner only.
    char folder[] = "/tmp/tw_fifo_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string fifo = std::string(folder) + "/tune";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const Bytes image = fixture("ym6_effects.ym");
    // Opening a FIFO blocks until both ends are open, so the writer must run on its own thread
    // while tw_open_file reads on this one. Its fclose gives the reader end of file.
    std::thread writer([&] {
        std::FILE* out = std::fopen(fifo.c_str(), "wb");
        if (out == nullptr) return;
        std::fwrite(image.data(), 1, image.size(), out);
        std::fclose(out);
    });
    int error = -1;
    TunePtr piped(tw_open_file(fifo.c_str(), nullptr, &error, nullptr));
    writer.join();
    // Removes the FIFO and the folder before any ASSERT, because a failed ASSERT returns from the
    // test and would skip the cleanup.
    std::remove(fifo.c_str());
    rmdir(folder);
    ASSERT_TRUE(piped) << "error " << error;
    // The piped tune was opened with null settings, so it is compared with one opened with the
    // library defaults.
    TunePtr direct = open(image, defaults());
    ASSERT_TRUE(direct);
    EXPECT_EQ(tw_length(piped.get()), tw_length(direct.get()));
    EXPECT_EQ(renderAll(piped.get(), 50000, 4096), renderAll(direct.get(), 50000, 4096));
}

// Every call must accept a null tune or null output and return its empty result: 0 frames, length
// 0, TW_ERROR_ARGUMENT, an empty text, 0 voices, null frames.
TEST(Library, NullArgumentsAreHarmless) {
    tw_close(nullptr);
    tw_free(nullptr);
    int16_t buffer[4];
    EXPECT_EQ(tw_render(nullptr, buffer, 4), size_t{0});
    EXPECT_EQ(tw_length(nullptr), 0);
    EXPECT_EQ(tw_seek(nullptr, 5), TW_ERROR_ARGUMENT);
    EXPECT_STREQ(tw_get_text(nullptr, "title"), "");
    tw_info info;
    EXPECT_EQ(tw_get_info(nullptr, &info), TW_ERROR_ARGUMENT);
    tw_voice voices[3];
    EXPECT_EQ(tw_get_voices(nullptr, voices), 0);
    EXPECT_EQ(tw_get_frames(nullptr, nullptr, nullptr), nullptr);
    tw_default_settings(nullptr);
    EXPECT_STREQ(tw_version(), "2.0.0");
}

TEST(Library, TextsInfoVoicesAndFrames) {
    const Bytes image = fixture("ym6_effects.lzh");
    auto t = open(image, settings());
    EXPECT_STREQ(tw_get_text(t.get(), "unknown key"), "");
    EXPECT_STRNE(tw_get_text(t.get(), "format"), "");
    tw_info info{};
    // struct_size is set before the call. The later tracker call reuses this info, so it still
    // carries that size.
    info.struct_size = sizeof info;
    ASSERT_EQ(tw_get_info(t.get(), &info), TW_OK);
    EXPECT_EQ(info.song_type, 4);
    EXPECT_EQ(info.frame_count, 64);
    EXPECT_EQ(info.frame_rate, 50);
    EXPECT_EQ(info.loop_frame, 8);
    EXPECT_EQ(info.packed, 1);
    EXPECT_EQ(info.archive_level, 0);
    EXPECT_STREQ(tw_get_text(t.get(), "member"), "tune.ym");
    EXPECT_STREQ(tw_get_text(t.get(), "method"), "-lh5-");
    // Pass and loop lengths are given in sample frames: 64 * 882 and 56 * 882.
    EXPECT_EQ(info.pass_frames, 64 * 882);
    EXPECT_EQ(info.loop_frames, 56 * 882);
    int stride = 0, count = 0;
    const uint8_t* frames = tw_get_frames(t.get(), &stride, &count);
    ASSERT_NE(frames, nullptr);
    // A YM6 frame has 16 register bytes.
    EXPECT_EQ(stride, 16);
    EXPECT_EQ(count, 64);

    // Voices follow the frame last applied.
    auto lone = open(loneVoice(1, 10, 0x34, 0x02), settings());
    int16_t buffer[900];
    // 900 samples pass the first frame boundary at 882, so the voices reflect frames that have
    // been applied.
    tw_render(lone.get(), buffer, 900);
    tw_voice v[3];
    ASSERT_EQ(tw_get_voices(lone.get(), v), 3);
    // Built from the low byte 0x34 and high byte 0x02 passed to loneVoice.
    EXPECT_EQ(v[1].tone_period, 0x234);
    EXPECT_EQ(v[1].volume, 15);
    EXPECT_EQ(v[1].tone_on, 1);
    EXPECT_EQ(v[1].noise_on, 0);
    // Voice 0's tone is off because the mixer enables only voice 1.
    EXPECT_EQ(v[0].tone_on, 0);

    auto tracker = open(fixture("ymt1.ym"), settings());
    // A tracker tune reports no voices. Being unpacked, it has no member or method text and an
    // archive_level of -1.
    EXPECT_EQ(tw_get_voices(tracker.get(), v), 0);
    EXPECT_STREQ(tw_get_text(tracker.get(), "member"), "") << "not packed";
    EXPECT_STREQ(tw_get_text(tracker.get(), "method"), "");
    ASSERT_EQ(tw_get_info(tracker.get(), &info), TW_OK);
    EXPECT_EQ(info.archive_level, -1);
    frames = tw_get_frames(tracker.get(), &stride, &count);
    EXPECT_EQ(stride, 8);  // 2 voices x 4 bytes
    EXPECT_EQ(count, 12);
}

TEST(Library, UnpackGivesTheImageOfAnArchiveMember) {
    const Bytes packed = fixture("ym2_small.lzh");
    const Bytes plain = fixture("ym2_small.ym");
    void* image = nullptr;
    size_t size = 0;
    const char* message = "unset";
    // The message starts as "unset", so any change to it shows on the later refusals.
    ASSERT_EQ(tw_unpack(packed.data(), packed.size(), &image, &size, &message), TW_OK);
    ASSERT_EQ(size, plain.size());
    // The unpacked member must be byte for byte the plain .ym fixture. The buffer is released with
    // tw_free.
    EXPECT_EQ(std::memcmp(image, plain.data(), size), 0);
    tw_free(image);
    // A plain tune is not an archive: the call is refused and image is reset to null.
    EXPECT_EQ(tw_unpack(plain.data(), plain.size(), &image, &size, &message), TW_ERROR_REFUSED);
    EXPECT_EQ(image, nullptr);
    EXPECT_STREQ(message, "Not an LZH archive !");
    EXPECT_EQ(tw_unpack(nullptr, 0, &image, &size, &message), TW_ERROR_REFUSED) << "no bytes";
    // Every level and method jlha writes.
    for (const char* name : {"archives/l1_lh7.lzh", "archives/l2_lh0.lzh", "archives/l3_lh6.lzh"}) {
        // Each archive of another level or method must also unpack to the same plain image.
        const Bytes archive = fixture(name);
        ASSERT_EQ(tw_unpack(archive.data(), archive.size(), &image, &size, &message), TW_OK) << name;
        ASSERT_EQ(size, plain.size()) << name;
        EXPECT_EQ(std::memcmp(image, plain.data(), size), 0) << name;
        tw_free(image);
    }
    const Bytes bad = fixture("bad_crc.lzh");
    // A bad checksum is refused with the same message that tw_open_file gives for that file.
    EXPECT_EQ(tw_unpack(bad.data(), bad.size(), &image, &size, &message), TW_ERROR_REFUSED);
    EXPECT_STREQ(message, "LH5 Depacking Error !");
}

}  // namespace
