// The playback state as a value: taken mid-tune and put back, the player plays the same
// samples again, for register dumps and tracker tunes; the loaded tune is not touched.
#include <gtest/gtest.h>

#include <memory>
#include <type_traits>
#include <vector>

#include "music/MusicPlayer.h"
#include "tests/music/FixtureFile.h"

using namespace tarnwhistle;  // the engine's names

namespace {

static_assert(std::is_trivially_copyable_v<PlaybackState>, "a plain value");

TEST(PlaybackStateTest, RestoringPlaysTheSameSamplesAgain) {
    for (const char* file : {"ym6_effects.ym", "ym5_4bit.ym", "ym2_small.ym", "ymt2.ym"}) {
        auto player = std::make_unique<MusicPlayer>(44100);
        std::vector<uint8_t> image = readFixture(file);
        ASSERT_EQ(player->loadFromMemory(image.data(), static_cast<uint32_t>(image.size())), 1);
        player->setLooping(1);
        std::vector<int16_t> first(882 * 7), again(882 * 7);
        player->renderSamples(first.data(), 882 * 5 + 301);  // inside the sixth frame
        const PlaybackState state = player->playbackState();
        const uint8_t* frames = player->tune.frameData;
        player->setLowPass(0);  // no filter history to carry over
        player->renderSamples(first.data(), static_cast<int32_t>(first.size()));
        player->restorePlayback(state);
        player->renderSamples(again.data(), static_cast<int32_t>(again.size()));
        EXPECT_EQ(first, again) << file;
        EXPECT_EQ(player->tune.frameData, frames) << "the loaded tune stays as it was";
    }
}

}  // namespace
