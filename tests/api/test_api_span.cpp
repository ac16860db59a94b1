// The output span: start_frame, end_frame with the fade before it or the 5 ms ramp, and
// seeks within it.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tarnwhistle/tarnwhistle.h"
#include "tests/api/api_support.h"
#include "tests/api/sha256.h"

namespace {

using namespace api_test;

// SHA-256 of the 16-bit little-endian samples of the whole stream.
std::string renderDigest(const Bytes& image, const tw_settings& s) {
    TunePtr t = open(image, s);
    if (!t) return "cannot open";
    const int64_t length = tw_length(t.get());
    const Samples all = renderAll(t.get(), length, 4096, s.channels);
    std::vector<uint8_t> bytes;
    for (int16_t v : all) {
        const auto u = static_cast<uint16_t>(v);
        bytes.push_back(static_cast<uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
    return sha256Hex(bytes.data(), bytes.size());
}

// Before end_frame came into the library, ymtool 1.1 cut and faded the stream itself. Each
// digest is `sha256sum` of ymtool 1.1's `render FILE OPTIONS --no-dc-filter -o out.raw
// --format raw -q` (16-bit mono or stereo little-endian) with the options shown; the
// settings are what those options mean as a span. (The DC filter is off: 1.1's block filter
// is gone, so renders with it on differ from 1.1's anyway.)
struct Written {
    const char* file;     // in assets/ or tests/fixtures/
    const char* options;  // ymtool 1.1's
    tw_settings settings;
    const char* sha256;
};

tw_settings span(int quality, int repeat, double fadeSeconds, int64_t start, int64_t end,
                 int rate = 44100, int channels = 1, tw_layout layout = TW_LAYOUT_ABC) {
    tw_settings s = defaults();
    s.quality = quality;
    s.repeat = repeat;
    s.fade_seconds = fadeSeconds;
    s.start_frame = start;
    s.end_frame = end;
    s.sample_rate = rate;
    s.channels = channels;
    s.layout = layout;
    return s;
}

TEST(Span, EndFrameEqualsWhatYmtoolCutAndFaded) {
    const Written cases[] = {
        {"106-tune.ym", "--loop --seconds 10", span(1, -1, 0, 0, 441000),
         "09de97a367fec48fe5877f3100d21104c26ce8d8127cc4e67bb659ab6a9de57e"},
        {"106-tune.ym", "--seconds 10 --fade 3", span(1, -1, 3, 0, 441000),
         "fcd9725e28200cf883934fb33184d23c989e536d9b074d1a39784a860531bddc"},
        {"106-tune.ym", "--start 1.5 --seconds 6 --fade 2", span(1, -1, 2, 66150, 330750),
         "266ef707543dbe380f7cba6029e1229abbc6a233df8ec52609c28f52825eac61"},
        {"106-tune.ym", "--seconds 7.25 --fade 2.5 --exact", span(0, -1, 2.5, 0, 319725),
         "15a3ff5e8f243d9e2316c0917a19a5f0805fba27bce4fb894e476e2c3b4f7f5d"},
        {"ym6_effects.ym", "--seconds 5 --fade 2 --stereo acb --rate 48000",
         span(1, -1, 2, 0, 240000, 48000, 2, TW_LAYOUT_ACB),
         "5fe2bc6c7ceb9e1ca3db455cfa048d96886381d263ff22b46dd795e657a1e459"},
        // The passes end before the cut: ymtool ends the stream where they end (two passes
        // of 184338 frames), the fade before it.
        {"106-tune.ym", "--loops 2 --seconds 600 --fade 1", span(1, 1, 1, 0, 368676),
         "77a64be2fe9ceafdd2b38d15eb952f1cd869e9d713e0b052e1bff4c4a887ad98"},
        {"106-tune.ym", "--seconds 2", span(1, 0, 0, 0, 88200),
         "687633eaefd519d67b3bc94863aa0c3d27d96506901003a9800459150cbc79d4"},
    };
    for (const Written& c : cases) {
        const std::string name = c.file;
        const Bytes image = name == "106-tune.ym" ? asset(name) : fixture(name);
        ASSERT_FALSE(image.empty()) << name;
        EXPECT_EQ(renderDigest(image, c.settings), c.sha256) << name << " " << c.options;
    }
}

// With the DC filter on, a cut without a fade ramps down over ceil(5 ms) frames: the same
// samples as the endless render, the last ones at gain (left - 1) / ramp in float.
TEST(Span, ACutWithoutAFadeRampsDownOver5ms) {
    const Bytes image = asset("106-tune.ym");
    for (int quality : {0, 1}) {
        for (int rate : {44100, 48000}) {
            tw_settings endless = span(quality, -1, 0, 0, 0, rate);
            endless.dc_filter = 1;
            tw_settings cut = endless;
            cut.end_frame = 3 * rate + 17;
            const int64_t ramp = static_cast<int64_t>(std::ceil(0.005 * rate));
            TunePtr a = open(image, endless);
            TunePtr b = open(image, cut);
            ASSERT_TRUE(a && b);
            EXPECT_EQ(tw_length(b.get()), cut.end_frame);
            const Samples full = renderAll(a.get(), cut.end_frame, 1000);
            const Samples shaped = renderAll(b.get(), cut.end_frame + 100, 777);
            ASSERT_EQ(shaped.size(), full.size());
            for (int64_t i = 0; i < cut.end_frame; ++i) {
                const int64_t left = cut.end_frame - i;
                int16_t want = full[static_cast<size_t>(i)];
                if (left <= ramp) {
                    const float g = static_cast<float>(left - 1) / static_cast<float>(ramp);
                    want = static_cast<int16_t>(std::lround(static_cast<float>(want) * g));
                }
                ASSERT_EQ(shaped[static_cast<size_t>(i)], want) << "frame " << i;
            }
            EXPECT_EQ(shaped.back(), 0);
        }
    }
}

// start_frame puts the stream where tw_seek would: the same samples, the same position.
TEST(Span, StartFrameEqualsASeek) {
    const Bytes image = fixture("ym6_effects.ym");
    for (int quality : {0, 1}) {
        for (int dc : {0, 1}) {
            for (int64_t start : {int64_t{1}, int64_t{12345}, int64_t{44100 * 3 + 7}}) {
                tw_settings s = span(quality, 2, 1.5, 0, 0);
                s.dc_filter = dc;
                TunePtr seeked = open(image, s);
                ASSERT_TRUE(seeked);
                ASSERT_EQ(tw_seek(seeked.get(), start), TW_OK);
                s.start_frame = start;
                TunePtr started = open(image, s);
                ASSERT_TRUE(started);
                EXPECT_EQ(tw_position(started.get()), start);
                const Samples fromStart = renderAll(started.get(), 20000, 999);
                EXPECT_EQ(fromStart.size(), 20000u);
                EXPECT_EQ(fromStart, renderAll(seeked.get(), 20000, 999))
                    << "quality " << quality << " dc " << dc << " start " << start;
            }
        }
    }
}

// Seeks stay inside the span: one past end_frame clamps to it, one into the fade gives the
// samples of an uninterrupted render; start_frame past the end leaves nothing to render.
TEST(Span, SeeksStayInsideTheSpan) {
    const Bytes image = asset("106-tune.ym");
    const tw_settings s = span(1, -1, 1, 0, 5 * 44100);
    TunePtr whole = open(image, s);
    ASSERT_TRUE(whole);
    const Samples all = renderAll(whole.get(), tw_length(whole.get()), 4096);
    ASSERT_EQ(static_cast<int64_t>(all.size()), 5 * 44100);
    TunePtr t = open(image, s);
    ASSERT_TRUE(t);
    for (int64_t far : {int64_t{5 * 44100 + 1}, INT64_MAX}) {
        EXPECT_EQ(tw_seek(t.get(), far), TW_OK);
        EXPECT_EQ(tw_position(t.get()), 5 * 44100);
        int16_t sample = 0;
        EXPECT_EQ(tw_render(t.get(), &sample, 1), 0u);
    }
    const int64_t into = 4 * 44100 + 300;  // inside the last second's fade
    ASSERT_EQ(tw_seek(t.get(), into), TW_OK);
    const Samples rest = renderAll(t.get(), 5 * 44100, 500);
    EXPECT_EQ(rest, Samples(all.begin() + into, all.end()));

    tw_settings past = s;
    past.start_frame = 6 * 44100;
    TunePtr late = open(image, past);
    ASSERT_TRUE(late);
    EXPECT_EQ(tw_position(late.get()), 5 * 44100);
    int16_t sample = 0;
    EXPECT_EQ(tw_render(late.get(), &sample, 1), 0u);
}

// end_frame past the passes: the tune loops up to it whatever repeat says.
TEST(Span, TheTuneLoopsUpToEndFrame) {
    const Bytes image = fixture("ym6_effects.ym");
    const int64_t end = 5 * 44100 + 3;  // the tune's pass is 1.28 s
    for (int repeat : {0, 1}) {
        TunePtr bounded = open(image, span(1, repeat, 0.5, 0, end));
        TunePtr endless = open(image, span(1, -1, 0.5, 0, end));
        ASSERT_TRUE(bounded && endless);
        EXPECT_EQ(tw_length(bounded.get()), end);
        const Samples a = renderAll(bounded.get(), end + 10, 4096);
        EXPECT_EQ(static_cast<int64_t>(a.size()), end);
        EXPECT_EQ(a, renderAll(endless.get(), end + 10, 4096)) << "repeat " << repeat;
    }
}

// The largest spans hold: end_frame INT64_MAX with the longest fade at the highest rate,
// start_frame INT64_MAX, a seek to just before the end; nothing overflows, and the stream
// ends exactly at end_frame, its last frame silent.
TEST(Span, TheLargestSpansHold) {
    const Bytes image = fixture("ym6_effects.ym");
    for (int repeat : {0, INT_MAX, -1}) {
        tw_settings s = span(1, repeat, 3600, 0, INT64_MAX, 192000, 2);
        s.dc_filter = 1;
        TunePtr t = open(image, s);
        ASSERT_TRUE(t);
        EXPECT_EQ(tw_length(t.get()), INT64_MAX);
        ASSERT_EQ(tw_seek(t.get(), INT64_MAX - 5), TW_OK);
        int16_t out[20 * 2] = {};
        EXPECT_EQ(tw_render(t.get(), out, 20), 5u);
        EXPECT_EQ(out[8], 0);
        EXPECT_EQ(out[9], 0);
        s.start_frame = INT64_MAX;
        TunePtr late = open(image, s);
        ASSERT_TRUE(late);
        EXPECT_EQ(tw_position(late.get()), INT64_MAX);
        EXPECT_EQ(tw_render(late.get(), out, 20), 0u);
    }
}

// Negative start_frame or end_frame are refused with a message naming the field.
TEST(Span, NegativeFramesAreRefused) {
    const Bytes image = fixture("ym6_effects.ym");
    for (int which : {0, 1}) {
        tw_settings s = defaults();
        (which == 0 ? s.start_frame : s.end_frame) = INT64_MIN;
        int error = 0;
        const char* message = nullptr;
        EXPECT_EQ(tw_open_memory(image.data(), image.size(), &s, &error, &message), nullptr);
        EXPECT_EQ(error, TW_ERROR_ARGUMENT);
        ASSERT_NE(message, nullptr);
        EXPECT_NE(std::string(message).find(which == 0 ? "start_frame" : "end_frame"),
                  std::string::npos);
    }
}

}  // namespace
