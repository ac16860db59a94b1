// The library's private calls (api/tarnwhistle_private.h), linked statically: the intro's
// call-size timing that ymtool render --chunk uses.
#include <gtest/gtest.h>

#include <memory>

#include "api/tarnwhistle_private.h"
#include "music/MusicPlayer.h"
#include "tests/api/api_support.h"

namespace {

using namespace api_test;

TEST(LibraryPrivate, ChunkRefusesNullStereoAndHifi) {
    int16_t buffer[4];
    EXPECT_EQ(tw_render_chunk(nullptr, buffer, 4), -1);
    const Bytes image = fixture("ym2_small.ym");
    tw_settings s = defaults();  // hi-fi
    auto hifi = open(image, s);
    EXPECT_EQ(tw_render_chunk(hifi.get(), buffer, 4), -1);
    s.quality = 0;
    s.channels = 2;
    auto stereo = open(image, s);
    EXPECT_EQ(tw_render_chunk(stereo.get(), buffer, 4), -1);
}

TEST(LibraryPrivate, ChunkedRenderIsTheFramePlayerInThoseCalls) {
    // The intro's timing: calls of 2205 move frame starts with the calls.
    const Bytes image = asset("103-tune.lzh");
    tw_settings s = settings();
    s.quality = 0;
    s.repeat = -1;
    auto t = open(image, s);
    auto player = std::make_unique<MusicPlayer>(44100);
    ASSERT_EQ(player->loadFromMemory(image.data(), static_cast<uint32_t>(image.size())), 1);
    player->setLooping(1);
    Samples a(2205), b(2205);
    for (int call = 0; call < 200; ++call) {
        ASSERT_EQ(tw_render_chunk(t.get(), a.data(), a.size()), 1);
        player->renderSamples(b.data(), 2205);
        ASSERT_EQ(a, b) << "call " << call;
    }
    EXPECT_EQ(tw_render(t.get(), a.data(), 10), size_t{0}) << "no mixing of the two timings";

    // Without repeat -1 the last call reports the end.
    tw_settings exact = settings();
    exact.quality = 0;
    auto once = open(fixture("ym2_small.ym"), exact);
    int calls = 0;
    while (tw_render_chunk(once.get(), a.data(), a.size()) == 1) ++calls;
    // 40 frames of 882 samples fill 16 calls; the 17th finds the end (and still reports
    // samples, the reset chip's), the 18th reports it.
    EXPECT_EQ(calls, 17);
}

}  // namespace
