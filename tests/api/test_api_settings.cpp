// The public library's settings and structs: growing structs read and written by the
// caller's struct_size, hostile values refused with a message naming the field, the gain,
// float output past full scale, the hi-fi headroom on the loudest register programs, and
// streams that start without a step when the DC filter is on.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "api/OutputStage.h"
#include "chip/HifiStepTable.h"
#include "tests/api/api_support.h"
#include "tests/music/tune_images.h"

using namespace tarnwhistle;  // the engine's names

namespace {

using namespace api_test;
using tarnwhistle::api::kHifiHeadroomQ16;

// A tune: `quiet` frames of silence, then `loud` frames of `loudFrame`.
Bytes quietThenLoud(const tune_images::Frame16& loudFrame, int quiet, int loud) {
    tune_images::Frame16 silence{};
    silence[7] = 0x3F;
    silence[13] = 0xFF;
    std::vector<tune_images::Frame16> frames(static_cast<size_t>(quiet), silence);
    frames.insert(frames.end(), static_cast<size_t>(loud), loudFrame);
    return tune_images::ym6Image("YM6!", frames);
}

// All three voices at volume 15 on tone period `period` (0: every tone and noise gate shut,
// so each voice holds its level).
tune_images::Frame16 loudFrame(int period) {
    tune_images::Frame16 f{};
    for (int v = 0; v < 3; ++v) {
        f[2 * v] = static_cast<uint8_t>(period);
        f[8 + v] = 15;
    }
    f[7] = period == 0 ? 0x3F : 0x38;  // tones on (noise off), or everything off
    f[13] = 0xFF;
    return f;
}

TEST(Settings, SmallerStructsReadOnlyTheFieldsTheyHold) {
    const Bytes image = fixture("ym6_effects.ym");
    // A caller built before gain_db and member: those bytes hold what would be refused.
    tw_settings old = settings();
    old.struct_size = offsetof(tw_settings, gain_db);
    old.gain_db = 99.0;
    old.member = -7;
    old.channels = 2;
    int error = -1;
    const char* message = nullptr;
    TunePtr t(tw_open_memory(image.data(), image.size(), &old, &error, &message));
    ASSERT_TRUE(t) << message;
    tw_settings got;
    std::memset(&got, 0x55, sizeof got);
    got.struct_size = sizeof got;
    ASSERT_EQ(tw_get_settings(t.get(), &got), TW_OK);
    EXPECT_EQ(got.struct_size, sizeof got);
    EXPECT_EQ(got.channels, 2);
    EXPECT_EQ(got.quality, 0);
    EXPECT_EQ(got.gain_db, 0.0) << "the default";
    EXPECT_EQ(got.member, 0) << "the default";

    // tw_get_settings and tw_get_info write only what the caller's size covers.
    tw_settings part;
    std::memset(&part, 0x55, sizeof part);
    part.struct_size = offsetof(tw_settings, layout);  // struct_size, sample_rate, channels
    ASSERT_EQ(tw_get_settings(t.get(), &part), TW_OK);
    EXPECT_EQ(part.struct_size, offsetof(tw_settings, layout)) << "the bytes filled";
    EXPECT_EQ(part.sample_rate, 44100);
    EXPECT_EQ(part.channels, 2);
    EXPECT_EQ(part.separation, 0x55555555) << "past the caller's size: untouched";
    tw_info info;
    std::memset(&info, 0x55, sizeof info);
    info.struct_size = offsetof(tw_info, member_count) + 2;  // ends inside member_count
    ASSERT_EQ(tw_get_info(t.get(), &info), TW_OK);
    EXPECT_EQ(info.struct_size, offsetof(tw_info, member_count)) << "whole fields only";
    EXPECT_EQ(info.frame_count, 64);
    EXPECT_EQ(info.archive_level, -1);
    EXPECT_EQ(info.member_count, 0x55555555) << "past the caller's size: untouched";
    EXPECT_EQ(info.texts_from_file, 0x55555555);
    info.struct_size = sizeof info;
    ASSERT_EQ(tw_get_info(t.get(), &info), TW_OK);
    EXPECT_EQ(info.member_count, 1);
    EXPECT_EQ(info.texts_from_file, 1);
}

TEST(Settings, LargerStructsNeedZerosPastTheKnownFields) {
    struct Newer {
        tw_settings known;
        double later[3];  // fields of a later version, at their defaults (zero)
    };
    const Bytes image = fixture("ym2_small.ym");
    Newer newer{};
    tw_default_settings(&newer.known);
    newer.known.struct_size = sizeof newer;
    newer.known.sample_rate = 22050;
    int error = -1;
    const char* message = nullptr;
    TunePtr t(tw_open_memory(image.data(), image.size(), &newer.known, &error, &message));
    ASSERT_TRUE(t) << message;
    EXPECT_EQ(error, TW_OK);
    Newer back{};
    back.known.struct_size = sizeof back;
    back.later[1] = 7.0;
    ASSERT_EQ(tw_get_settings(t.get(), &back.known), TW_OK);
    EXPECT_EQ(back.known.struct_size, sizeof(tw_settings)) << "the bytes filled, written back";
    EXPECT_EQ(back.known.sample_rate, 22050);
    EXPECT_EQ(back.later[1], 7.0) << "fields this library does not know stay the caller's";
    tw_info info[2];
    std::memset(info, 0x55, sizeof info);
    info[0].struct_size = sizeof info;
    ASSERT_EQ(tw_get_info(t.get(), info), TW_OK);
    EXPECT_EQ(info[0].frame_count, 40);
    EXPECT_EQ(info[1].frame_count, 0x55555555);

    EXPECT_EQ(info[0].struct_size, sizeof(tw_info)) << "the bytes filled, written back";

    // A later field asked for (any non-zero byte past this library's last field): this
    // library cannot give it, and says so.
    for (size_t at = 0; at < sizeof newer.later; ++at) {
        Newer asking = newer;
        reinterpret_cast<unsigned char*>(asking.later)[at] = 1;
        TunePtr refused(tw_open_memory(image.data(), image.size(), &asking.known, &error, &message));
        EXPECT_FALSE(refused) << "byte " << at;
        EXPECT_EQ(error, TW_ERROR_ARGUMENT) << "byte " << at;
        EXPECT_NE(std::string(message).find("struct_size"), std::string::npos) << message;
    }

    tw_settings none = settings();
    for (size_t size : {size_t{0}, sizeof(size_t) - 1}) {
        none.struct_size = size;
        TunePtr bad(tw_open_memory(image.data(), image.size(), &none, &error, &message));
        EXPECT_FALSE(bad) << size;
        EXPECT_EQ(error, TW_ERROR_ARGUMENT);
        EXPECT_NE(std::string(message).find("struct_size"), std::string::npos) << message;
        EXPECT_EQ(tw_get_settings(t.get(), &none), TW_ERROR_ARGUMENT);
    }
    tw_info tiny{};
    tiny.struct_size = 3;
    EXPECT_EQ(tw_get_info(t.get(), &tiny), TW_ERROR_ARGUMENT);
}

TEST(Settings, HostileValuesAreRefusedNamingTheField) {
    struct Case {
        void (*set)(tw_settings&);
        const char* field;
    };
    const Case cases[] = {
        {[](tw_settings& s) { s.sample_rate = INT_MAX; }, "sample_rate"},
        {[](tw_settings& s) { s.sample_rate = INT_MIN; }, "sample_rate"},
        {[](tw_settings& s) { s.sample_rate = 7999; }, "sample_rate"},
        {[](tw_settings& s) { s.channels = 0; }, "channels"},
        {[](tw_settings& s) { s.channels = INT_MAX; }, "channels"},
        {[](tw_settings& s) { s.layout = static_cast<tw_layout>(6); }, "layout"},
        {[](tw_settings& s) { s.layout = static_cast<tw_layout>(-1); }, "layout"},
        {[](tw_settings& s) { s.separation = 101; }, "separation"},
        {[](tw_settings& s) { s.dc_filter = INT_MIN; }, "dc_filter"},
        {[](tw_settings& s) { s.repeat = INT_MIN; }, "repeat"},
        {[](tw_settings& s) { s.fade_seconds = 3600.0001; }, "fade_seconds"},
        {[](tw_settings& s) { s.fade_seconds = -0.5; }, "fade_seconds"},
        {[](tw_settings& s) { s.fade_seconds = std::numeric_limits<double>::quiet_NaN(); },
         "fade_seconds"},
        {[](tw_settings& s) { s.fade_seconds = std::numeric_limits<double>::infinity(); },
         "fade_seconds"},
        {[](tw_settings& s) { s.quality = -1; }, "quality"},
        {[](tw_settings& s) { s.gain_db = 24.5; }, "gain_db"},
        {[](tw_settings& s) { s.gain_db = -24.0001; }, "gain_db"},
        {[](tw_settings& s) { s.gain_db = std::numeric_limits<double>::quiet_NaN(); }, "gain_db"},
        {[](tw_settings& s) { s.gain_db = -std::numeric_limits<double>::infinity(); }, "gain_db"},
        {[](tw_settings& s) { s.member = -1; }, "member"},
        {[](tw_settings& s) { s.member = INT_MIN; }, "member"},
        {[](tw_settings& s) { s.mute = 8; }, "mute"},
        {[](tw_settings& s) { s.mute = -1; }, "mute"},
        {[](tw_settings& s) { s.start_frame = -1; }, "start_frame"},
        {[](tw_settings& s) { s.start_frame = INT64_MIN; }, "start_frame"},
        {[](tw_settings& s) { s.end_frame = -1; }, "end_frame"},
        {[](tw_settings& s) { s.end_frame = INT64_MIN; }, "end_frame"},
    };
    const Bytes image = fixture("ym2_small.ym");
    for (const Case& c : cases) {
        tw_settings s = defaults();
        c.set(s);
        int error = -1;
        const char* message = nullptr;
        TunePtr t(tw_open_memory(image.data(), image.size(), &s, &error, &message));
        EXPECT_FALSE(t) << c.field;
        EXPECT_EQ(error, TW_ERROR_ARGUMENT) << c.field;
        ASSERT_NE(message, nullptr) << c.field;
        EXPECT_EQ(std::string(message).rfind(c.field, 0), 0u) << c.field << ": " << message;
    }
    // The edges of each range are accepted.
    tw_settings edge = defaults();
    edge.gain_db = 24.0;
    edge.fade_seconds = 3600.0;
    edge.repeat = INT_MAX;
    edge.mute = 7;
    edge.start_frame = INT64_MAX;
    edge.end_frame = INT64_MAX;
    EXPECT_TRUE(open(image, edge));
    edge.gain_db = -24.0;
    EXPECT_TRUE(open(image, edge));
}

TEST(Settings, GainScalesAndFloatOutputIsNeverClamped) {
    const Bytes image = quietThenLoud(loudFrame(100), 0, 20);  // three tones at full volume
    for (int quality : {0, 1}) {
        tw_settings s = settings();
        s.quality = quality;
        s.dc_filter = 1;
        auto plain = open(image, s);
        s.gain_db = 20.0 * std::log10(2.0);  // x2: 65536 x 2 in Q16, exactly
        auto doubled = open(image, s);
        const Samples a = renderAll(plain.get(), 8000, 8000);
        const Samples b = renderAll(doubled.get(), 8000, 8000);
        for (size_t i = 0; i < a.size(); ++i) {
            const int32_t want = std::clamp(2 * a[i], -32768, 32767);
            // Each stream rounds its gain and its DC level to whole units: within 4.
            ASSERT_LE(std::abs(b[i] - want), 4) << "quality " << quality << " sample " << i;
        }
        s.gain_db = 24.0;
        auto loud = open(image, s);
        auto loudFloat = open(image, s);
        const Samples clipped = renderAll(loud.get(), 8000, 8000);
        std::vector<float> floats(8000);
        ASSERT_EQ(tw_render_float(loudFloat.get(), floats.data(), floats.size()), size_t{8000});
        const float peak = *std::max_element(floats.begin(), floats.end(),
                                             [](float x, float y) { return std::fabs(x) < std::fabs(y); });
        EXPECT_GT(std::fabs(peak), 4.0f) << "quality " << quality << ": far past full scale";
        for (size_t i = 0; i < floats.size(); ++i) {
            const int32_t want = static_cast<int32_t>(std::lround(floats[i] * 32768.0f));
            ASSERT_EQ(clipped[i], std::clamp(want, -32768, 32767)) << i;
        }
    }
}

// The most any output sample can rise above the swing before it, per unit of swing: the
// integral of the positive part of the band-limited step's impulse, from the step table
// (each phase's row gives the step at one of 256 sub-sample offsets).
double stepOvershootBound() {
    const StepTable& table = stepTable();
    std::vector<double> step;
    for (int k = 0; k <= kStepTaps; ++k) {
        for (int p = kStepPhases - 1; p >= 0; --p) {
            int64_t sum = 0;
            for (int j = 0; j < k; ++j) sum += table.rows[p].base[j];
            step.push_back(double(sum) / (1 << kStepScaleBits));
        }
    }
    double rise = 0.0;
    for (size_t i = 1; i < step.size(); ++i) rise += std::max(0.0, step[i] - step[i - 1]);
    return rise;
}

TEST(Settings, HifiHeadroomKeepsTheLoudestProgramsBelowFullScale) {
    const double bound = stepOvershootBound();
    EXPECT_GT(bound, 1.3);
    EXPECT_LT(32766.0 * bound * kHifiHeadroomQ16 / 65536.0, 32767.0 - 100.0)
        << "no program can reach full scale";
    // The loudest programs found: after the DC filter has settled on silence, every voice at
    // full volume, held (a full-scale step) or on a tone of each period up to 40 (a square at
    // each frequency, up to and past the step's cut-off), and the same stepping down.
    int32_t peak = 0;
    for (int32_t rate : {8000, 44100, 48000, 192000}) {
        for (int channels : {1, 2}) {
            for (int period = 0; period <= 40; ++period) {
                tw_settings s = defaults();
                s.sample_rate = rate;
                s.channels = channels;
                s.dc_filter = 1;
                auto t = open(quietThenLoud(loudFrame(period), 20, 6), s);
                ASSERT_TRUE(t);
                const Samples out = renderAll(t.get(), tw_length(t.get()), 65536, channels);
                for (int16_t v : out) peak = std::max<int32_t>(peak, std::abs(v));
            }
        }
    }
    // At one frame per sample, volumes can follow the impulse itself: full where the step
    // rises in the sample that follows (every voice held, no tone), silent elsewhere. Then
    // the same pattern reversed in level, after a full-volume stretch.
    const StepRow& row = stepTable().rows[0];
    for (bool rising : {true, false}) {
        tune_images::Frame16 quiet = loudFrame(0), full = loudFrame(0);
        for (int v = 0; v < 3; ++v) quiet[8 + v] = 0;
        const tune_images::Frame16& high = rising ? full : quiet;
        const tune_images::Frame16& low = rising ? quiet : full;
        std::vector<tune_images::Frame16> frames(8820, low);
        for (int j = kStepTaps - 1; j >= 0; --j) frames.push_back(row.base[j] > 0 ? high : low);
        frames.insert(frames.end(), 64, low);
        tw_settings s = defaults();
        s.dc_filter = 1;
        auto t = open(tune_images::ym6Image("YM6!", frames, {}, 0, 44100), s);
        ASSERT_TRUE(t);
        const Samples out = renderAll(t.get(), tw_length(t.get()), 65536);
        for (int16_t v : out) peak = std::max<int32_t>(peak, std::abs(v));
    }
    EXPECT_LT(peak, 32767);
    RecordProperty("loudest_hifi_sample", peak);
    std::printf("loudest hi-fi sample on the worst programs: %d (bound %.0f)\n", peak,
                32766.0 * bound * kHifiHeadroomQ16 / 65536.0);
}

TEST(Settings, StreamsStartWithoutAStepWhenTheDcFilterIsOn) {
    // A tune loud from its first frame: the stream starts at 0 and moves only as the tune
    // itself does.
    const Bytes image = quietThenLoud(loudFrame(0), 0, 20);  // a held full-volume level
    for (int quality : {0, 1}) {
        for (int channels : {1, 2}) {
            tw_settings s = defaults();
            s.quality = quality;
            s.channels = channels;
            s.dc_filter = 1;
            auto t = open(image, s);
            const Samples out = renderAll(t.get(), 4410, 4410, channels);
            for (size_t i = 0; i < out.size(); ++i) {
                ASSERT_EQ(out[i], 0) << "quality " << quality << " channels " << channels << " at " << i;
            }
            // A seek back to the start restarts the same way.
            ASSERT_EQ(tw_seek(t.get(), 0), TW_OK);
            EXPECT_EQ(renderAll(t.get(), 4410, 999, channels), out);
        }
    }
}

}  // namespace
