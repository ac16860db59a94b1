// Render loop of register-dump tunes: where frames are applied over calls, looping and
// finishing, and the MIX1 pass-through. Tunes are built in memory (tune_images.h).
//
// Level frames: the mixer turns tone and noise off (every gate open), voice A plays a fixed
// volume v and B, C volume 0, so the chip's raw output is level(v) + 2 * 20 - 16384 for as
// long as the frame lasts. The expected output is that staircase run through the chip's
// (1, 2, 1) / 4 low-pass; the player's own low-pass is switched off.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "music/MusicPlayer.h"
#include "tune_images.h"

using namespace tarnwhistle;  // the engine's names

namespace {

using namespace tune_images;

constexpr int32_t kLevels[16] = {20,  53,   88,   125,  193,  258,  385,  525,
                                 753, 1029, 1523, 2077, 3110, 4395, 7073, 10922};

Frame16 level16(int v) {
    Frame16 f{};
    f[7] = 0x3F;
    f[8] = static_cast<uint8_t>(v);
    f[13] = 0xFF;
    return f;
}

Frame14 level14(int v) {
    Frame14 f{};
    f[7] = 0x3F;
    f[8] = static_cast<uint8_t>(v);
    f[13] = 0xFF;
    return f;
}

// Frames playing volumes first, first + 1, ... on voice A.
std::vector<Frame16> levelFrames(int count, int first = 1) {
    std::vector<Frame16> frames;
    for (int i = 0; i < count; ++i) frames.push_back(level16(first + i));
    return frames;
}

std::unique_ptr<MusicPlayer> load(const Bytes& image, int loop = 0) {
    auto player = std::make_unique<MusicPlayer>(44100);
    EXPECT_EQ(player->loadFromMemory(image.data(), static_cast<uint32_t>(image.size())), 1)
        << (player->lastError ? player->lastError : "");
    player->setLowPass(0);
    player->setLooping(loop);
    return player;
}

// Renders `total` samples in calls of `callSize`; collects the results of the calls.
std::vector<int16_t> render(MusicPlayer& player, int32_t total, int32_t callSize,
                            std::vector<int>* results = nullptr) {
    std::vector<int16_t> out(static_cast<size_t>(total));
    for (int32_t at = 0; at < total; at += callSize) {
        const int r = player.renderSamples(out.data() + at, std::min(callSize, total - at));
        if (results != nullptr) results->push_back(r);
    }
    return out;
}

// The chip's output for voice A volumes that change at the given samples (volume 0, the reset
// state, before the first change), low-passed from a cleared history.
std::vector<int16_t> staircase(const std::vector<std::pair<int, int>>& changes, int32_t total) {
    std::vector<int32_t> raw(static_cast<size_t>(total));
    size_t next = 0;
    int v = 0;
    for (int32_t i = 0; i < total; ++i) {
        while (next < changes.size() && changes[next].first == i) v = changes[next++].second;
        raw[static_cast<size_t>(i)] = kLevels[v] + 2 * kLevels[0] - 16384;
    }
    std::vector<int16_t> out(raw.size());
    int32_t h0 = 0, h1 = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
        out[i] = static_cast<int16_t>((h0 + 2 * h1 + raw[i]) >> 2);
        h0 = h1;
        h1 = raw[i];
    }
    return out;
}

// First index where two sample streams differ, or -1.
int firstDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i]) {
            ADD_FAILURE() << "sample " << i << ": " << a[i] << " != " << b[i];
            return static_cast<int>(i);
        }
    }
    return a.size() == b.size() ? -1 : static_cast<int>(std::min(a.size(), b.size()));
}

TEST(RenderSamples, EmptyObjectRendersSilenceAndReportsPlaying) {
    auto player = std::make_unique<MusicPlayer>(44100);
    std::vector<int16_t> out(2205, 777);
    EXPECT_EQ(player->renderSamples(out.data(), 2205), 1);
    EXPECT_EQ(out, std::vector<int16_t>(2205, 0));
    EXPECT_EQ(player->renderSamples(nullptr, 0), 1);
}

TEST(RenderSamples, FramesAreAppliedAtTheStartOfThePieceThatCompletesTheirPeriod) {
    struct Case {
        int32_t callSize;
        std::vector<int> points;  // sample at which frame k is applied
    };
    const Case cases[] = {
        {2205, {0, 882, 2205, 2646, 3528, 4410, 5292, 6615, 7056, 7938}},
        {882, {0, 882, 1764, 2646, 3528, 4410, 5292, 6174, 7056, 7938}},
        {441, {441, 1323, 2205, 3087, 3969, 4851, 5733, 6615, 7497, 8379}},
        {1000, {0, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 7056, 8000}},
    };
    for (const Case& c : cases) {
        auto player = load(ym6Image("YM6!", levelFrames(12)));
        std::vector<std::pair<int, int>> changes;
        for (size_t k = 0; k < c.points.size(); ++k) {
            changes.push_back({c.points[k], static_cast<int>(k) + 1});
        }
        // Whole calls only: a shorter last call would end the stream before the last point.
        const int32_t total = (c.points.back() / c.callSize + 1) * c.callSize;
        EXPECT_EQ(firstDifference(render(*player, total, c.callSize), staircase(changes, total)),
                  -1)
            << "calls of " << c.callSize;
    }
}

TEST(RenderSamples, ZeroCountPlaysNoFrame) {
    auto player = load(ym6Image("YM6!", levelFrames(3)));
    EXPECT_EQ(player->renderSamples(nullptr, 0), 1);
    EXPECT_EQ(player->playback.state.currentFrame, 0);
    EXPECT_EQ(player->playback.state.sampleInFrame, 0);
}

TEST(RenderSamples, NonLoopingSongFinishesAndThenStaysSilent) {
    auto player = load(ym6Image("YM6!", levelFrames(3)));
    std::vector<int> results;
    // Frames at 0, 882 and 2205; the end is found at 2646 and again at 3528, where the reset
    // chip (volume 0 everywhere) plays on to the end of the call.
    const std::vector<int16_t> out = render(*player, 4410, 2205, &results);
    EXPECT_EQ(results, (std::vector<int>{1, 1}));
    EXPECT_EQ(player->playback.state.finished, 1);
    EXPECT_EQ(player->playback.state.currentFrame, 3) << "does not advance past the end";
    EXPECT_EQ(firstDifference(out, staircase({{0, 1}, {882, 2}, {2205, 3}, {2646, 0}}, 4410)), -1);

    player->setLooping(1);  // does not leave the finished state
    std::vector<int16_t> after(2205, 555);
    EXPECT_EQ(player->renderSamples(after.data(), 2205), 0);
    EXPECT_EQ(after, std::vector<int16_t>(2205, 0));
}

TEST(RenderSamples, LoopingSongResumesAtTheLoopFrame) {
    struct Case {
        const char* name;
        uint32_t headerLoopFrame;
        int32_t forcedLoopFrame;  // -1: keep what the loader set
        std::vector<int> volumes;
    };
    const Case cases[] = {
        {"loop frame 1", 1, -1, {1, 2, 3, 2, 3, 2, 3}},
        {"loop frame 0", 0, -1, {1, 2, 3, 1, 2, 3, 1}},
        {"loop frame past the end restarts at 0", 0, 7, {1, 2, 3, 1, 2, 3, 1}},
        {"negative loop frame restarts at 0", 0, -5, {1, 2, 3, 1, 2, 3, 1}},
    };
    for (const Case& c : cases) {
        auto player = load(ym6Image("YM6!", levelFrames(3), {}, c.headerLoopFrame), 1);
        if (c.forcedLoopFrame != -1) player->tune.loopFrame = c.forcedLoopFrame;
        std::vector<std::pair<int, int>> changes;
        for (size_t k = 0; k < c.volumes.size(); ++k) {
            changes.push_back({static_cast<int>(k) * 882, c.volumes[k]});
        }
        const int32_t total = static_cast<int32_t>(c.volumes.size()) * 882;
        std::vector<int> results;
        EXPECT_EQ(firstDifference(render(*player, total, 882, &results), staircase(changes, total)),
                  -1)
            << c.name;
        EXPECT_EQ(player->playback.state.finished, 0) << c.name;
        for (int r : results) EXPECT_EQ(r, 1) << c.name;
    }
}

TEST(RenderSamples, NewTuneStartsAfterTheRestOfTheOldFramePeriod) {
    auto player = load(ym6Image("YM6!", levelFrames(4, 5)));
    render(*player, 1323, 1323);  // frame 0 at 0, then 441 samples into the next period
    ASSERT_EQ(player->playback.state.sampleInFrame, 441);

    const Bytes second = ym2Image("YM2!", {level14(9), level14(10)});
    ASSERT_EQ(player->loadFromMemory(second.data(), static_cast<uint32_t>(second.size())), 1);
    player->playback.state.chip.resetFilterHistory();
    // In calls of 300, the first call plays the state the load's reset left; the second
    // completes the old period and applies frame 0 at its start.
    EXPECT_EQ(firstDifference(render(*player, 1500, 300), staircase({{300, 9}, {1200, 10}}, 1500)),
              -1);
}

// A 25 Hz tune leaves 1500 samples of its 1764-sample period; the next tune's period is 882,
// so its period is already over: the loop must apply frames at once and still write exactly
// the samples asked for.
TEST(RenderSamples, OverrunFramePeriodNeverWritesPastTheBuffer) {
    auto player = load(ym6Image("YM6!", levelFrames(2), {}, 0, 25));
    render(*player, 1500, 1500);
    ASSERT_EQ(player->playback.state.sampleInFrame, 1500);

    const Bytes second = ym6Image("YM6!", levelFrames(4, 7));
    ASSERT_EQ(player->loadFromMemory(second.data(), static_cast<uint32_t>(second.size())), 1);
    player->playback.state.chip.resetFilterHistory();
    std::vector<int16_t> out(2205 + 64, 0x5A5A);
    EXPECT_EQ(player->renderSamples(out.data(), 2205), 1);
    for (size_t i = 2205; i < out.size(); ++i) ASSERT_EQ(out[i], 0x5A5A) << "sample " << i;
    out.resize(2205);
    // The overdue frame 0 gets no samples; frame 1 starts at once, frame 2 a period later.
    EXPECT_EQ(firstDifference(out, staircase({{0, 8}, {882, 9}}, 2205)), -1);
    EXPECT_EQ(player->playback.state.currentFrame, 3);
}

// A frame rate past what the loader accepts is taken as the nearest limit (1 or sampleRate).
TEST(RenderSamples, FrameRateOutsideTheSampleRateIsClamped) {
    struct Case {
        int32_t frameRate;
        int32_t sampleInFrame;  // after 100 samples
        int32_t currentFrame;
    };
    const Case cases[] = {{0, 100, 0}, {-3, 100, 0}, {44100, 0, 2}, {1000000, 0, 2}};
    for (const Case& c : cases) {
        auto player = load(ym6Image("YM6!", levelFrames(2)), 1);
        player->tune.frameRate = c.frameRate;
        render(*player, 100, 100);
        EXPECT_EQ(player->playback.state.sampleInFrame, c.sampleInFrame)
            << "frame rate " << c.frameRate;
        EXPECT_EQ(player->playback.state.currentFrame, c.currentFrame)
            << "frame rate " << c.frameRate;
    }
}

TEST(RenderSamples, Ym2AndYm3TunesPlayFramesTheSameWay) {
    for (const char* magic : {"YM2!", "YM3!", "YM3b"}) {
        auto player = load(ym2Image(magic, {level14(4), level14(6), level14(8)}));
        EXPECT_EQ(firstDifference(render(*player, 2646, 2205),
                                  staircase({{0, 4}, {882, 6}, {2205, 8}}, 2646)),
                  -1)
            << magic;
    }
}

TEST(RenderSamples, MixTunesOnlyPostProcessTheCallersSamples) {
    struct Case {
        int lowPass;
        std::vector<int16_t> expected;
    };
    const Case cases[] = {{0, {1000, 1000, 1000, 1000}}, {1, {250, 750, 1000, 1000}}};
    for (const Case& c : cases) {
        auto player = load(mixImage({1, 2, 3, 128}, false));
        ASSERT_EQ(player->tune.songType, kSongMix);
        player->setLowPass(c.lowPass);
        std::vector<int16_t> buffer(4, 1000);
        EXPECT_EQ(player->renderSamples(buffer.data(), 4), 1);
        EXPECT_EQ(buffer, c.expected) << "low-pass " << c.lowPass;
    }
}

TEST(RenderSamples, PostProcessingRunsOverEveryRenderedBuffer) {
    auto player = load(ym6Image("YM6!", levelFrames(1, 15)));
    player->setLowPass(1);
    std::vector<int16_t> out(882);
    player->renderSamples(out.data(), 882);
    const std::vector<int16_t> chipOnly = staircase({{0, 15}}, 882);
    // The player's low-pass runs over the chip's output from a cleared history.
    EXPECT_EQ(out[0], chipOnly[0] >> 2);
    EXPECT_EQ(out[500], chipOnly[500]);
}

}  // namespace
