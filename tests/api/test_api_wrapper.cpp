// The C++ wrapper (tarnwhistle.hpp), built once as C++17 and once as C++20: ownership, texts,
// and rendering whose frame count always follows the tune's own channel count (the span
// overloads of C++20 included), so a buffer of any size is never overrun.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "tarnwhistle/tarnwhistle.hpp"
#include "tests/api/api_support.h"

namespace {

using api_test::Bytes;
using api_test::fixture;

TEST(Wrapper, OwnsOneTuneAndMovesIt) {
    const Bytes image = fixture("ym6_effects.ym");
    tw::Tune t = tw::Tune::openMemory(image.data(), image.size());
    ASSERT_TRUE(t);
    EXPECT_EQ(t.error(), TW_OK);
    EXPECT_EQ(t.text("title"), std::string_view("Test tune"));
    EXPECT_EQ(t.info().frame_count, 64);
    EXPECT_EQ(t.settings().quality, 1) << "hi-fi by default";
    tw::Tune moved = std::move(t);
    EXPECT_FALSE(t);
    EXPECT_TRUE(moved);
    EXPECT_EQ(t.channels(), 0);

    const Bytes bad = fixture("bad_check.ym");
    tw::Tune refused = tw::Tune::openMemory(bad.data(), bad.size());
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.error(), TW_ERROR_REFUSED);
    EXPECT_FALSE(refused.message().empty());
}

TEST(Wrapper, RenderingFollowsTheTunesChannels) {
    const Bytes image = fixture("ym6_effects.ym");
    tw_settings s = tw::defaultSettings();
    s.channels = 2;
    tw::Tune a = tw::Tune::openMemory(image.data(), image.size(), s);
    tw::Tune b = tw::Tune::openMemory(image.data(), image.size(), s);
    ASSERT_EQ(a.channels(), 2);
    std::vector<int16_t> whole(2 * 1000);
    ASSERT_EQ(a.render(whole.data(), 1000), size_t{1000});
#if __cplusplus >= 202002L
    // 7 samples hold 3 whole stereo frames; the last sample stays as it was.
    std::vector<int16_t> odd(7, 12345);
    ASSERT_EQ(b.render(std::span<int16_t>(odd)), size_t{3});
    EXPECT_EQ(odd[6], 12345);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(odd[i], whole[i]) << i;
    std::vector<float> floats(1);  // not even one frame
    EXPECT_EQ(b.render(std::span<float>(floats)), size_t{0});
    tw::Tune empty;
    std::vector<int16_t> none(4);
    EXPECT_EQ(empty.render(std::span<int16_t>(none)), size_t{0});
#endif
}

}  // namespace
