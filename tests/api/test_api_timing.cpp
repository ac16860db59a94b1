// The library's timing, lengths and seeks: frame n starts at floor(n * rate / fps) at every
// rate (against the engine driven frame by frame with those starts), tracker rows likewise at
// 50 a second, lengths that saturate instead of overflowing, seeks equal to uninterrupted
// renders across formats, qualities and rates, endless tunes folded into their loop; the
// saturating helpers and the frame clock on their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "api/Saturating.h"
#include "music/MusicPlayer.h"
#include "tests/api/api_support.h"
#include "tests/music/tune_images.h"

using namespace tarnwhistle;  // the engine's names

using namespace api_test;
using tarnwhistle::api::FrameClock;

namespace {

constexpr int32_t kRates[] = {8000, 11025, 22050, 48000, 96000, 192000};
constexpr int32_t kFrameRates[] = {50, 60, 7, 100, 44100};
constexpr int64_t kFrames = 40, kLoopFrame = 8, kLoop = kFrames - kLoopFrame;  // the fixtures

Bytes timingFixture(int32_t fps) {
    return fixture("timing/rate_" + std::to_string(fps) + ".ym");
}

// floor(n * rate / fps), written out as the contract gives it.
int64_t frameStart(int64_t n, int64_t rate, int64_t fps) {
    return n * rate / fps;
}

// The engine driven frame by frame: frame n applied at frameStart(n), the chip rendering up
// to the next start, the post-processing stage over every frame (exact model, mono).
Samples engineStream(const Bytes& image, int32_t rate, int64_t frames) {
    auto player = std::make_unique<MusicPlayer>(rate);
    EXPECT_EQ(player->loadFromMemory(image.data(), static_cast<uint32_t>(image.size())), 1);
    player->setLooping(1);
    const int64_t fps = player->frameRate;
    Samples out(static_cast<size_t>(frameStart(frames, rate, fps)));
    for (int64_t n = 0; n < frames; ++n) {
        const int64_t at = frameStart(n, rate, fps);
        const auto len = static_cast<int32_t>(frameStart(n + 1, rate, fps) - at);
        player->playFrame();
        player->chip.generate(out.data() + at, len);
        player->postProcess(out.data() + at, len);
    }
    return out;
}

// The same for a tracker tune: a row read at each start, the voices mixed up to the next.
Samples trackerStream(const Bytes& image, int32_t rate, int64_t rows) {
    auto player = std::make_unique<MusicPlayer>(rate);
    EXPECT_EQ(player->loadFromMemory(image.data(), static_cast<uint32_t>(image.size())), 1);
    player->setLooping(1);
    Samples out(static_cast<size_t>(frameStart(rows, rate, 50)));
    for (int64_t n = 0; n < rows; ++n) {
        const int64_t at = frameStart(n, rate, 50);
        const auto len = static_cast<int32_t>(frameStart(n + 1, rate, 50) - at);
        player->updateTrackerVoices();
        for (int32_t v = 0; v < player->voiceCount; ++v) {
            player->mixTrackerVoice(player->voices[v], out.data() + at, len);
        }
        player->postProcess(out.data() + at, len);
    }
    return out;
}

tw_settings exactAt(int32_t rate, int repeat = 0) {
    tw_settings s = settings();
    s.quality = 0;
    s.sample_rate = rate;
    s.repeat = repeat;
    return s;
}

}  // namespace

TEST(Saturating, AddSubMulHoldAtTheLimits) {
    using namespace tarnwhistle::api;
    struct Case {
        int64_t (*op)(int64_t, int64_t);
        int64_t a, b, expected;
    };
    const Case cases[] = {
        {saturatingAdd, 2, 3, 5},
        {saturatingAdd, kInt64Max, 1, kInt64Max},
        {saturatingAdd, kInt64Max - 5, 5, kInt64Max},
        {saturatingAdd, kInt64Min, -1, kInt64Min},
        {saturatingAdd, kInt64Min, kInt64Max, -1},
        {saturatingSub, 2, 3, -1},
        {saturatingSub, kInt64Min, 1, kInt64Min},
        {saturatingSub, kInt64Max, -1, kInt64Max},
        {saturatingSub, 0, kInt64Min, kInt64Max},
        {saturatingMul, 3, -4, -12},
        {saturatingMul, int64_t{INT_MAX}, int64_t{INT_MAX}, int64_t{INT_MAX} * INT_MAX},
        {saturatingMul, kInt64Max, 2, kInt64Max},
        {saturatingMul, kInt64Min, -1, kInt64Max},
        {saturatingMul, kInt64Max, -2, kInt64Min},
        {saturatingMul, int64_t{1} << 32, int64_t{1} << 31, kInt64Max},
    };
    for (const Case& c : cases) EXPECT_EQ(c.op(c.a, c.b), c.expected) << c.a << ", " << c.b;
}

TEST(FrameClockTest, StartsAndFramesAreExactInverses) {
    for (int64_t rate : kRates) {
        for (int64_t fps : kFrameRates) {
            if (fps > rate) continue;
            const FrameClock clock{rate, fps};
            for (int64_t n = 0; n < 3000; n += 7) {
                ASSERT_EQ(clock.startOf(n), frameStart(n, rate, fps)) << rate << " " << fps;
                const int64_t s = clock.startOf(n);
                EXPECT_EQ(clock.frameAt(s), n);
                if (clock.startOf(n + 1) > s + 1) {
                    EXPECT_EQ(clock.frameAt(s + 1), n);
                }
                if (s > 0) {
                    EXPECT_EQ(clock.frameAt(s - 1), n - 1);
                }
            }
        }
    }
    // Far frames: the split product stays exact where n * rate itself would not fit.
    const FrameClock clock{192000, 7};
    const int64_t n = (int64_t{1} << 62) / 192000 * 7 + 5;
    EXPECT_EQ(clock.frameAt(clock.startOf(n)), n);
    EXPECT_EQ(FrameClock({192000, 1}).startOf(tarnwhistle::api::kInt64Max),
              tarnwhistle::api::kInt64Max);
}

// The length of N frames is floor(N * rate / fps), and every frame starts exactly there: the
// library's stream equals the engine driven at those starts (one pass and one repeat).
// Frame rates above the output rate are refused by the loader.
TEST(Timing, TempoIsExactAtEveryRateAndFrameRate) {
    for (int32_t fps : kFrameRates) {
        const Bytes image = timingFixture(fps);
        for (int32_t rate : kRates) {
            int error = -1;
            const char* message = nullptr;
            const tw_settings s = exactAt(rate, 1);
            TunePtr t(tw_open_memory(image.data(), image.size(), &s, &error, &message));
            if (fps > rate) {
                EXPECT_EQ(t, nullptr) << fps << " frames/s at " << rate;
                EXPECT_EQ(error, TW_ERROR_REFUSED);
                continue;
            }
            ASSERT_NE(t, nullptr) << message;
            const std::string where = std::to_string(fps) + " frames/s at " + std::to_string(rate);
            const int64_t pass = frameStart(kFrames, rate, fps);
            EXPECT_EQ(tw_length(t.get()), frameStart(kFrames + kLoop, rate, fps)) << where;
            tw_info info{};
            info.struct_size = sizeof info;
            ASSERT_EQ(tw_get_info(t.get(), &info), TW_OK);
            EXPECT_EQ(info.pass_frames, pass) << where;
            EXPECT_EQ(info.loop_frames, frameStart(kFrames + kLoop, rate, fps) - pass) << where;
            const Samples got = renderAll(t.get(), tw_length(t.get()) + 1, 4093);
            EXPECT_EQ(got, engineStream(image, rate, kFrames + kLoop)) << where;
        }
    }
}

// Tracker rows: 50 a second at every rate (220 or 221 samples a row at 11025 Hz).
TEST(Timing, TrackerRowsAreExactAtEveryRate) {
    const Bytes image = fixture("ymt2.ym");
    for (int32_t rate : kRates) {
        auto t = open(image, exactAt(rate, 2));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(tw_length(t.get()), frameStart(30, rate, 50)) << rate;
        EXPECT_EQ(renderAll(t.get(), tw_length(t.get()), 1000), trackerStream(image, rate, 30))
            << rate;
    }
    // At 44100 Hz the rows are the player's own 882 samples: its renderSamples stream.
    auto player = std::make_unique<MusicPlayer>(44100);
    ASSERT_EQ(player->loadFromMemory(image.data(), static_cast<uint32_t>(image.size())), 1);
    player->setLooping(1);
    Samples own(30 * 882);
    player->renderSamples(own.data(), static_cast<int32_t>(own.size()));
    auto t = open(image, exactAt(44100, 2));
    EXPECT_EQ(renderAll(t.get(), tw_length(t.get()), 1000), own);
}

// Hostile values: lengths saturate at INT64_MAX, seeks clamp, nothing overflows (the
// sanitizer build runs this too).
TEST(Timing, HugeRepeatsFadesAndSeeksSaturateOrClamp) {
    // 100000 frames at 1 frame a second: 27.8 hours; at 192000 Hz with INT_MAX repeats the
    // length would be about 4e19 sample frames.
    std::vector<tune_images::Frame16> frames(100000);
    for (size_t i = 0; i < frames.size(); ++i) {
        frames[i][0] = static_cast<uint8_t>(i);
        frames[i][7] = 0x3E;
        frames[i][8] = 12;
        frames[i][13] = 0xFF;
    }
    const Bytes image = tune_images::ym6Image("YM6!", frames, {}, 0, 1);
    for (int quality : {0, 1}) {
        tw_settings s = exactAt(192000, INT_MAX);
        s.quality = quality;
        s.fade_seconds = 3600;
        s.channels = 2;
        auto t = open(image, s);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(tw_length(t.get()), INT64_MAX);
        EXPECT_EQ(tw_seek(t.get(), INT64_MAX), TW_OK);
        EXPECT_EQ(tw_position(t.get()), INT64_MAX);
        int16_t out[64];
        EXPECT_EQ(tw_render(t.get(), out, 32), 0u) << "nothing after the end";
        EXPECT_EQ(tw_seek(t.get(), INT64_MIN), TW_OK);
        EXPECT_EQ(tw_position(t.get()), 0);
        EXPECT_EQ(tw_seek(t.get(), -1), TW_OK);
        EXPECT_EQ(tw_position(t.get()), 0);
        EXPECT_EQ(tw_render(t.get(), out, 32), 32u);
        // Far into the first pass: exact and quick (registers replayed, no synthesis).
        const int64_t far = int64_t{99990} * 192000 + 5;
        EXPECT_EQ(tw_seek(t.get(), far), TW_OK);
        EXPECT_EQ(tw_position(t.get()), far);
    }
    // Deeper than 2^20 frames past the first pass a seek returns at once: the same point of
    // the first loop passes plays on (the same frames at the same times).
    for (int quality : {0, 1}) {
        tw_settings s = exactAt(8000, INT_MAX);
        s.quality = quality;
        const Bytes image = timingFixture(60);
        auto t = open(image, s);
        const int64_t pass = frameStart(kFrames, 8000, 60);
        const int64_t span = kLoop * 3 * 8000 / 60;  // 3 passes: 32 * 3 * 8000 / 60 is whole
        const int64_t target = int64_t{1} << 40;
        ASSERT_EQ(tw_seek(t.get(), target), TW_OK);
        EXPECT_EQ(tw_position(t.get()), target);
        const Samples deep = renderAll(t.get(), 3000, 1000);
        ASSERT_EQ(tw_seek(t.get(), pass + (target - pass) % span), TW_OK);
        EXPECT_EQ(renderAll(t.get(), 3000, 1000), deep) << "quality " << quality;
    }
    // A one-hour tune at 192 kHz with an hour's fade: plain sums, no saturation needed.
    std::vector<tune_images::Frame16> hour(3600 * 50, frames[0]);
    tw_settings s = exactAt(192000, 3);
    s.fade_seconds = 3600;
    auto t = open(tune_images::ym6Image("YM6!", hour), s);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(tw_length(t.get()), int64_t{3600} * 192000 * 4 + int64_t{3600} * 192000);
}

// Seeks equal an uninterrupted render across formats, qualities, rates and channels, forwards
// and backwards, before and after checkpoints exist.
TEST(Timing, SeeksEqualAnUninterruptedRenderAtEveryRate) {
    struct Case {
        const char* fixtureName;
        int32_t rate, channels, quality, repeat;
        double fade;
    };
    const Case cases[] = {
        {"timing/rate_60.ym", 11025, 1, 0, 6, 0.0},
        {"timing/rate_60.ym", 22050, 2, 1, 6, 0.2},
        {"timing/rate_7.ym", 8000, 1, 1, 1, 0.0},
        {"timing/rate_100.ym", 192000, 2, 1, 9, 0.0},
        {"timing/rate_100.ym", 96000, 2, 0, 9, 0.1},
        {"timing/rate_44100.ym", 48000, 1, 0, 40, 0.0},
        {"timing/rate_44100.ym", 48000, 2, 1, 40, 0.0},
        {"timing/rate_50.ym", 44100, 1, 1, 8, 0.0},
        {"ymt2.ym", 11025, 2, 0, 12, 0.3},
        {"ymt2.ym", 192000, 1, 1, 12, 0.0},
        {"ym2_small.lzh", 48000, 2, 1, 6, 0.0},
        {"ym5_4bit.ym", 22050, 1, 0, 6, 0.0},
    };
    for (const Case& c : cases) {
        const Bytes image = fixture(c.fixtureName);
        tw_settings s = settings();
        s.sample_rate = c.rate;
        s.channels = c.channels;
        s.quality = c.quality;
        s.repeat = c.repeat;
        s.fade_seconds = c.fade;
        auto whole = open(image, s);
        ASSERT_NE(whole, nullptr) << c.fixtureName;
        const int64_t length = tw_length(whole.get());
        const Samples expected = renderAll(whole.get(), length, 4096, c.channels);
        ASSERT_EQ(static_cast<int64_t>(expected.size()), length * c.channels);
        auto t = open(image, s);
        const int64_t targets[] = {length - 1, length / 2 + 3, 0, 5, length / 7, length - 300,
                                   length / 3 + 1, 2, length / 5 * 4, length / 9};
        for (int64_t at : targets) {
            at = std::clamp<int64_t>(at, 0, length);
            ASSERT_EQ(tw_seek(t.get(), at), TW_OK);
            ASSERT_EQ(tw_position(t.get()), at);
            const int64_t n = std::min<int64_t>(2500, length - at);
            const Samples got = renderAll(t.get(), n, 611, c.channels);
            const Samples want(expected.begin() + at * c.channels,
                               expected.begin() + (at + n) * c.channels);
            ASSERT_EQ(got, want) << c.fixtureName << " at " << c.rate << " Hz, quality "
                                 << c.quality << ", " << c.channels << " channels, seek to "
                                 << at;
        }
    }
}

// An endless tune folds a seek into its loop: the loop's timing comes back after m passes,
// m the least with m * loop * rate a multiple of fps; the position is the target, and the
// output is the render at pass + (target - pass) mod (that span). At INT64_MAX the position
// stays there while the tune plays on.
TEST(Timing, EndlessSeeksFoldIntoTheLoop) {
    struct Case {
        int32_t fps, rate, quality;
    };
    const Case cases[] = {{50, 44100, 0}, {60, 22050, 1}, {44100, 48000, 0}, {7, 11025, 1}};
    for (const Case& c : cases) {
        const Bytes image = timingFixture(c.fps);
        tw_settings s = exactAt(c.rate, -1);
        s.quality = c.quality;
        int64_t passes = 1;
        while ((passes * kLoop * c.rate) % c.fps != 0) ++passes;
        const int64_t pass = frameStart(kFrames, c.rate, c.fps);
        const int64_t span = passes * kLoop * c.rate / c.fps;
        auto whole = open(image, s);
        EXPECT_EQ(tw_length(whole.get()), -1);
        const Samples expected = renderAll(whole.get(), pass + span + 2000, 4096);
        auto t = open(image, s);
        for (int64_t target : {INT64_MAX - 1500, pass + 7 * span + 123, pass + span - 1,
                               int64_t{1} << 40}) {
            ASSERT_EQ(tw_seek(t.get(), target), TW_OK);
            const int64_t folded = pass + (target - pass) % span;
            ASSERT_EQ(tw_position(t.get()), target) << c.fps << " at " << c.rate;
            const Samples got = renderAll(t.get(), 1500, 500);
            EXPECT_EQ(got, Samples(expected.begin() + folded, expected.begin() + folded + 1500))
                << c.fps << " at " << c.rate << " quality " << c.quality;
        }
        ASSERT_EQ(tw_seek(t.get(), INT64_MAX), TW_OK);
        EXPECT_EQ(tw_position(t.get()), INT64_MAX);
        const int64_t folded = pass + (INT64_MAX - pass) % span;
        EXPECT_EQ(renderAll(t.get(), 1500, 500),
                  Samples(expected.begin() + folded, expected.begin() + folded + 1500));
        EXPECT_EQ(tw_position(t.get()), INT64_MAX) << "saturated";
    }
}

// A tune repeated INT_MAX times keeps checkpoints over the frames a seek replays (the first
// pass and 2^20 frames of loops; deeper targets fold): seeks there, in any order, give what
// the same seek gives a fresh tune, and a deep one what it gives the endless tune. (Their
// time is measured by bench_api's BM_TwSeekRepeatIntMax.)
TEST(Timing, SeeksIntoARepeatedTuneAreExactWhateverCameBefore) {
    const Bytes image = fixture("ym6_effects.ym");
    for (int quality : {0, 1}) {
        tw_settings s = settings();
        s.quality = quality;
        s.repeat = INT_MAX;
        auto t = open(image, s);
        ASSERT_TRUE(t);
        for (int64_t target : {int64_t{300000} * 882, int64_t{40000} * 882 + 17,
                               int64_t{170000} * 882 + 5, int64_t{1} << 40}) {
            ASSERT_EQ(tw_seek(t.get(), target), TW_OK);
            ASSERT_EQ(tw_position(t.get()), target);
            const Samples got = renderAll(t.get(), 3000, 1000);
            tw_settings fresh = s;
            if (target == int64_t{1} << 40) fresh.repeat = -1;  // folds the same way
            auto f = open(image, fresh);
            ASSERT_EQ(tw_seek(f.get(), target), TW_OK);
            EXPECT_EQ(got, renderAll(f.get(), 3000, 1000))
                << "quality " << quality << " target " << target;
        }
    }
}

// Moving a tracker voice on without mixing leaves it where mixing leaves it: random samples,
// tails, loop flags, frequencies and shifts (steps from a fraction of a byte to far past the
// sample, wrapping past 2^32), at several rates.
TEST(Timing, TrackerVoicesMoveOnAsMixingMovesThem) {
    std::vector<uint8_t> data(0xFFFF);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;  // wraps mod 2^32
        return seed >> 8;
    };
    for (int32_t rate : kRates) {
        auto player = std::make_unique<MusicPlayer>(rate);
        for (int trial = 0; trial < 400; ++trial) {
            TrackerVoice v;
            v.data = data.data();
            v.size = 1 + static_cast<int32_t>(next() % (trial % 3 == 0 ? 40 : 0xFFFF));
            v.repeatLength = static_cast<int32_t>(next() % (static_cast<uint32_t>(v.size) + 2));
            v.position = static_cast<uint32_t>(next() % (static_cast<uint32_t>(v.size) << 16));
            v.volume = 63;
            v.frequency = static_cast<int32_t>(next() % 65536);
            v.loop = trial % 4 == 0 ? 0 : 0x40;
            v.active = 1;
            player->trackerFreqShift = static_cast<int32_t>(next() % 16);
            const int32_t n = 1 + static_cast<int32_t>(next() % 4000);
            TrackerVoice mixed = v, moved = v;
            Samples scratch(static_cast<size_t>(n));
            player->mixTrackerVoice(mixed, scratch.data(), n);
            player->advanceTrackerVoice(moved, n);
            ASSERT_EQ(moved.active, mixed.active) << rate << " trial " << trial;
            if (mixed.active) {
                ASSERT_EQ(moved.position, mixed.position) << rate << " trial " << trial;
            }
        }
    }
}
