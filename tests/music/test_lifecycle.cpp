// The music object's life: construction, setters, unload, reloads, failed loads, and drum
// voices that must never read samples released by an unload or a new load.
#include <gtest/gtest.h>

#include <vector>

#include "music/MusicPlayer.h"
#include "tests/music/FixtureFile.h"

using namespace tarnwhistle;  // the engine's names

namespace {

int load(MusicPlayer& player, const char* file) {
    std::vector<uint8_t> image = readFixture(file);
    return player.loadFromMemory(image.data(), static_cast<uint32_t>(image.size()));
}

TEST(Lifecycle, ConstructionGivesAnEmptyObject) {
    MusicPlayer player(22050);
    EXPECT_EQ(player.sampleRate, 22050);
    EXPECT_EQ(player.playback.state.chip.sampleRate, 22050) << "the chip runs at the player's rate";
    EXPECT_EQ(player.tune.loaded, 0);
    EXPECT_EQ(player.playback.loopEnabled, 0);
    EXPECT_EQ(player.tune.fileData, nullptr);
    EXPECT_EQ(player.lastError, nullptr);
    std::vector<int16_t> out(100, 7);
    EXPECT_EQ(player.renderSamples(out.data(), 100), 1);
    EXPECT_EQ(out, std::vector<int16_t>(100, 0));
}

// An object made with a sample rate of 0 refuses what it cannot play instead of dividing
// by the rate later.
TEST(Lifecycle, SampleRateZeroRefusesTunes) {
    const struct {
        const char* file;
        const char* message;
    } cases[] = {{"ym2_small.ym", "Invalid frame rate !"}, {"ymt1.ym", "Invalid sample rate !"}};
    for (const auto& c : cases) {
        MusicPlayer player(0);
        EXPECT_EQ(load(player, c.file), 0) << c.file;
        EXPECT_STREQ(player.lastError, c.message);
    }
}

TEST(Lifecycle, SetLoopingOnlyOnOne) {
    const struct { int32_t mode, expected; } cases[] = {{1, 1}, {0, 0}, {2, 0}, {-1, 0}};
    MusicPlayer player(44100);
    for (const auto& c : cases) {
        player.setLooping(c.mode);
        EXPECT_EQ(player.playback.loopEnabled, c.expected) << c.mode;
    }
}

TEST(Lifecycle, UnloadTwiceAndRestart) {
    MusicPlayer player(44100);
    player.unload();  // empty: harmless
    ASSERT_EQ(load(player, "ym6_effects.ym"), 1);
    player.playback.state.currentFrame = 5;
    player.playback.state.currentMixBlock = 3;
    player.restart();
    EXPECT_EQ(player.playback.state.currentFrame, 0);
    EXPECT_EQ(player.playback.state.currentMixBlock, -1);
    player.unload();
    player.unload();
    EXPECT_EQ(player.tune.loaded, 0);
    EXPECT_EQ(player.tune.drums, nullptr);
    EXPECT_EQ(player.tune.drumCount, 0);
    EXPECT_EQ(player.tune.title, nullptr);
    EXPECT_EQ(player.tune.formatName, nullptr);
    EXPECT_EQ(player.tune.frameCount, 64);  // header values stay
}

TEST(Lifecycle, FailedLoadEmptiesAndKeepsTheMessage) {
    MusicPlayer player(44100);
    ASSERT_EQ(load(player, "ym5_4bit.ym"), 1);
    ASSERT_EQ(load(player, "truncated_ym6.ym"), 0);
    EXPECT_EQ(player.tune.loaded, 0);
    EXPECT_EQ(player.tune.drums, nullptr);
    std::vector<int16_t> out(50, 3);
    EXPECT_EQ(player.renderSamples(out.data(), 50), 1);
    EXPECT_EQ(out, std::vector<int16_t>(50, 0));
    // A later successful load leaves the message of the failure in place.
    ASSERT_EQ(load(player, "ym2_small.ym"), 1);
    EXPECT_STREQ(player.lastError, "File truncated !");
}

TEST(Lifecycle, FinishedSongStaysFinishedUntilANewLoad) {
    MusicPlayer player(44100);
    ASSERT_EQ(load(player, "ym3b_loop.ym"), 1);  // 20 frames
    std::vector<int16_t> out(882 * 25);
    player.renderSamples(out.data(), static_cast<int32_t>(out.size()));
    EXPECT_EQ(player.playback.state.finished, 1);
    player.setLooping(1);
    EXPECT_EQ(player.renderSamples(out.data(), 100), 0);
    ASSERT_EQ(load(player, "ym3b_loop.ym"), 1);
    EXPECT_EQ(player.playback.state.finished, 0);
    EXPECT_EQ(player.renderSamples(out.data(), 100), 1);
}

// Renders until a digidrum voice is sounding, then ends the tune by `end`; the next renders
// must not touch the released sample (AddressSanitizer reports it otherwise).
TEST(Lifecycle, DrumSoundingAcrossUnloadOrReload) {
    const struct {
        const char* name;
        void (*end)(MusicPlayer&);
    } cases[] = {
        {"unload", [](MusicPlayer& p) { p.unload(); }},
        {"load a YM2 tune", [](MusicPlayer& p) { ASSERT_EQ(load(p, "ym2_small.ym"), 1); }},
        {"failed load", [](MusicPlayer& p) { ASSERT_EQ(load(p, "unknown.ym"), 0); }},
        {"load the same tune", [](MusicPlayer& p) { ASSERT_EQ(load(p, "ym6_effects.ym"), 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MusicPlayer player(44100);
        ASSERT_EQ(load(player, "ym6_effects.ym"), 1);
        // Frame 2, applied at sample 1764 of one 3000-sample call, starts drum 1 (200 bytes
        // at 6144 Hz, about 1435 samples) on voice C.
        std::vector<int16_t> out(3000);
        player.renderSamples(out.data(), 3000);
        ASSERT_EQ(player.playback.state.chip.voices[2].drumActive, 1);
        const uint8_t* sample = player.playback.state.chip.voices[2].drumData;
        ASSERT_EQ(sample, player.tune.drums[1].data);
        c.end(player);
        EXPECT_NE(player.playback.state.chip.voices[2].drumData, sample);
        EXPECT_EQ(player.playback.state.chip.voices[2].drumActive, 0);
        // Run the chip itself too: an empty player renders silence without it, and the
        // sanitizer must see that no voice still reads the released sample.
        player.playback.state.chip.generate(out.data(), 2000);
        player.renderSamples(out.data(), 2000);
        player.setLooping(1);
        player.renderSamples(out.data(), 2000);
    }
}

}  // namespace
