// The intro's call-size rendering (tools/introrender): the frame player in calls of N
// samples into zeroed buffers, exactly as a MusicPlayer driven by hand, and where the
// rendering stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "music/MusicPlayer.h"
#include "tests/music/FixtureFile.h"
#include "tools/introrender/IntroRender.h"

namespace {

using tarnwhistle::MusicPlayer;
namespace ir = tarnwhistle::introrender;

std::vector<uint8_t> readAsset(const std::string& name) {
    std::ifstream in(std::string(TARNWHISTLE_ASSETS) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::unique_ptr<MusicPlayer> load(const std::vector<uint8_t>& image, int32_t looping) {
    auto player = std::make_unique<MusicPlayer>(ir::kRateHz);
    EXPECT_EQ(player->loadFromMemory(image.data(), static_cast<uint32_t>(image.size())), 1);
    player->setLooping(looping);
    return player;
}

std::vector<int16_t> renderAll(MusicPlayer& player, const ir::Options& o) {
    std::vector<int16_t> out;
    ir::renderCalls(player, o, [&](const int16_t* s, int64_t n) {
        out.insert(out.end(), s, s + n);
        return true;
    });
    return out;
}

TEST(IntroRender, CallsAreTheFramePlayersOwn) {
    // The first tune as the intro plays it: calls of 2205 move frame starts with the calls.
    const auto image = readAsset("103-tune.lzh");
    ir::Options o;
    o.chunk = 2205;
    o.loop = true;
    o.secondsGiven = true;
    o.seconds = 10.0;
    auto player = load(image, 1);
    const std::vector<int16_t> got = renderAll(*player, o);
    ASSERT_EQ(got.size(), size_t{441000});
    auto byHand = load(image, 1);
    std::vector<int16_t> call(2205);
    for (size_t at = 0; at < got.size(); at += call.size()) {
        byHand->renderSamples(call.data(), static_cast<int32_t>(call.size()));
        ASSERT_TRUE(std::equal(call.begin(), call.end(), got.begin() + static_cast<ptrdiff_t>(at)))
            << "call " << at / call.size();
    }
}

TEST(IntroRender, Lengths) {
    // ym2_small: 40 frames of 882 samples, 50 frames a second (35280 samples a pass).
    // Without --loop the 17th call of 2205 finds the end (and still writes the reset chip's
    // samples); the 18th reports it and is not written.
    struct Case {
        const char* name;
        const char* file;
        int32_t chunk;
        bool loop;
        double seconds;  // < 0: not given
        size_t samples;
    };
    const Case cases[] = {
        {"until the end", "ym2_small.ym", 2205, false, -1, 17 * 2205},
        {"one pass when looping", "ym2_small.ym", 2205, true, -1, 35280},
        {"seconds cut the last call", "ym2_small.ym", 1000, true, 0.5, 22050},
        {"seconds past the end", "ym2_small.ym", 2205, false, 5, 17 * 2205},
        {"tracker pass at 50 rows", "ymt1.ym", 2205, true, -1, 0},
        {"MIX1 without seconds", "mix1_unsigned.ym", 2205, false, -1, 0},
        {"MIX1 with seconds", "mix1_unsigned.ym", 2205, false, 0.1, 4410},
    };
    for (const Case& c : cases) {
        const auto image = readFixture(c.file);
        auto player = load(image, c.loop ? 1 : 0);
        ir::Options o;
        o.chunk = c.chunk;
        o.loop = c.loop;
        o.secondsGiven = c.seconds >= 0;
        o.seconds = c.seconds;
        size_t want = c.samples;
        if (want == 0 && tarnwhistle::isTrackerType(player->tune.songType)) {
            want = static_cast<size_t>(player->tune.frameCount) * 882;
        }
        EXPECT_EQ(renderAll(*player, o).size(), want) << c.name;
    }
}

}  // namespace
