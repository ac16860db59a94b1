// One loaded tune, players apart from it: two TunePlayers over one LoadedTune play
// independently and each exactly as the MusicPlayer does, the tune's bytes untouched; and
// the player's two timings apply frames at the same samples where calls end on frame
// boundaries.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "music/MusicPlayer.h"
#include "music/TunePlayer.h"
#include "tests/music/FixtureFile.h"

using namespace tarnwhistle;  // the engine's names

namespace {

constexpr int32_t kRate = 44100;

// Rendering through a bare player (no post-processing) in `calls` calls of `size`.
std::vector<int16_t> renderCalls(TunePlayer& player, int32_t calls, int32_t size) {
    std::vector<int16_t> out(static_cast<size_t>(calls) * size);
    for (int32_t c = 0; c < calls; ++c) player.render(out.data() + c * size, size);
    return out;
}

TEST(TunePlayerTest, TwoPlayersShareOneLoadedTune) {
    for (const char* file : {"ym6_effects.ym", "ym2_small.ym", "ymt2.ym"}) {
        const std::vector<uint8_t> image = readFixture(file);
        auto tune = std::make_unique<LoadedTune>();
        int32_t tunes = 0;
        ASSERT_EQ(tune->load(image.data(), static_cast<uint32_t>(image.size()), 0, &tunes, kRate),
                  1);
        const size_t rowBytes = static_cast<size_t>(
            isTrackerType(tune->songType) ? tune->voiceCount * 4 : tune->frameStride);
        const std::vector<uint8_t> frames(tune->frameData,
                                          tune->frameData + rowBytes * tune->frameCount);
        auto a = std::make_unique<TunePlayer>(*tune, kDefaultMasterClockHz, kRate);
        auto b = std::make_unique<TunePlayer>(*tune, kDefaultMasterClockHz, kRate);
        for (TunePlayer* p : {a.get(), b.get()}) {
            p->setLooping(1);
            p->start();
        }
        // Interleaved calls of different sizes: neither player disturbs the other.
        const std::vector<int16_t> first = renderCalls(*a, 40, 2205);
        renderCalls(*b, 7, 1000);
        auto c = std::make_unique<TunePlayer>(*tune, kDefaultMasterClockHz, kRate);
        c->setLooping(1);
        c->start();
        EXPECT_EQ(renderCalls(*c, 40, 2205), first) << file;

        // The MusicPlayer plays the same, post-processing off.
        auto music = std::make_unique<MusicPlayer>(kRate);
        ASSERT_EQ(music->loadFromMemory(image.data(), static_cast<uint32_t>(image.size())), 1);
        music->setLooping(1);
        music->setLowPass(0);
        std::vector<int16_t> facade(first.size());
        for (size_t at = 0; at < facade.size(); at += 2205) {
            music->renderSamples(facade.data() + at, 2205);
        }
        EXPECT_EQ(facade, first) << file;
        EXPECT_TRUE(std::equal(frames.begin(), frames.end(), tune->frameData))
            << file << ": the loaded frames stay as loaded";
    }
}

TEST(TunePlayerTest, BothTimingsAgreeOnWholeFrameCalls) {
    // At 50 frames a second into 44100 Hz every frame lasts 882 samples both ways; calls of
    // 882 from the start apply frame n at sample 882 n in the call-size timing, as the
    // frame-aligned clock does.
    const std::vector<uint8_t> image = readFixture("ym6_effects.ym");
    auto tune = std::make_unique<LoadedTune>();
    int32_t tunes = 0;
    ASSERT_EQ(tune->load(image.data(), static_cast<uint32_t>(image.size()), 0, &tunes, kRate), 1);
    auto calls = std::make_unique<TunePlayer>(*tune, kDefaultMasterClockHz, kRate);
    auto aligned = std::make_unique<TunePlayer>(*tune, kDefaultMasterClockHz, kRate);
    for (TunePlayer* p : {calls.get(), aligned.get()}) {
        p->setLooping(1);
        p->start();
    }
    aligned->useFrameAlignedTiming(FrameClock{kRate, tune->frameRate});
    EXPECT_EQ(aligned->timingModel(), Timing::kFrameAligned);
    const std::vector<int16_t> want = renderCalls(*calls, 60, 882);
    // Frame-aligned timing is the same whatever the call sizes.
    std::vector<int16_t> got(want.size());
    const int32_t sizes[] = {1, 881, 2205, 7, 1000};
    for (size_t at = 0, i = 0; at < got.size(); ++i) {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(sizes[i % 5], got.size() - at));
        aligned->render(got.data() + at, n);
        at += static_cast<size_t>(n);
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(aligned->nextFrame(), 60);
}

}  // namespace
