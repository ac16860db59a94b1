// The two tunes the intro carries, played from start to end through renderSamples in 50 ms
// calls: each sounds, finishes exactly when its frame count says, and is silent afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "FixtureFile.h"
#include "music/MusicPlayer.h"

using namespace tarnwhistle;  // the engine's names

namespace {

constexpr int32_t kCall = 2205;
constexpr int32_t kSamplesPerFrame = 882;

TEST(RenderAssets, ShippedTunesPlayToTheirEndAndFinish) {
    struct Case {
        const char* file;
        int32_t songType;
    };
    const Case cases[] = {{"../../assets/106-tune.ym", kSongYm6},
                          {"../../assets/103-tune.lzh", kSongYm2}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> image = readFixture(c.file);
        ASSERT_FALSE(image.empty()) << c.file;
        auto player = std::make_unique<MusicPlayer>(44100);
        ASSERT_EQ(player->loadFromMemory(image.data(), static_cast<uint32_t>(image.size())), 1)
            << c.file << ": " << player->lastError;
        ASSERT_EQ(player->tune.songType, c.songType) << c.file;

        // The end is found by the playFrame after the last frame, in the call holding the last
        // sample of period frameCount + 1; that call still reports 1.
        const int64_t frames = player->tune.frameCount;
        const int64_t playingCalls = ((frames + 1) * kSamplesPerFrame - 1) / kCall + 1;
        std::vector<int16_t> buffer(kCall);
        int64_t calls = 0;
        int16_t low = 0, high = 0;
        while (player->renderSamples(buffer.data(), kCall) == 1 && calls <= playingCalls) {
            ++calls;
            const auto [mn, mx] = std::minmax_element(buffer.begin(), buffer.end());
            low = std::min(low, *mn);
            high = std::max(high, *mx);
        }
        EXPECT_EQ(calls, playingCalls) << c.file;
        EXPECT_EQ(player->playback.state.finished, 1) << c.file;
        EXPECT_GT(high - low, 4000) << c.file << " should be audible";
        EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), kCall) << c.file;
    }
}

}  // namespace
