/*
 * Fuzz target for the public library: the first four bytes choose the settings (quality,
 * channels, rate, layout, separation, DC filter, repeats, a fade), the rest is the tune.
 * An opened tune renders a few thousand sample frames in calls of varying size, seeks to a
 * point the input names and renders again; every result must stay within its contract
 * (no more frames than asked, positions that follow the renders, lengths that hold).
 * tw_unpack runs over the same bytes.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tarnwhistle/tarnwhistle.h"

namespace {

constexpr size_t kSettingsBytes = 4;
constexpr size_t kMaxFrames = 4096;  // per render call
int16_t gBuffer[kMaxFrames * 2];

const int kRates[8] = {8000, 11025, 22050, 44100, 48000, 96000, 192000, 31337};

void check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kSettingsBytes || size > (1u << 22)) return 0;
    tw_settings s;
    tw_default_settings(&s);
    s.quality = data[0] & 1;
    s.channels = 1 + ((data[0] >> 1) & 1);
    s.sample_rate = kRates[(data[0] >> 2) & 7];
    s.dc_filter = (data[0] >> 5) & 1;
    s.layout = static_cast<tw_layout>(data[1] % 6);
    s.separation = data[1] % 101;
    s.repeat = (data[2] & 3) == 3 ? -1 : data[2] & 3;
    s.fade_seconds = (data[2] >> 2) / 16.0;
    const uint8_t* tune = data + kSettingsBytes;
    const size_t tuneSize = size - kSettingsBytes;

    void* image = nullptr;
    size_t imageSize = 0;
    if (tw_unpack(tune, tuneSize, &image, &imageSize, nullptr) == TW_OK) {
        check(image != nullptr && imageSize > 0);
        tw_free(image);
    }

    int error = -1;
    const char* message = nullptr;
    tw_tune* t = tw_open_memory(tune, tuneSize, &s, &error, &message);
    if (t == nullptr) {
        check(error != TW_OK && message != nullptr);
        return 0;
    }
    const int64_t length = tw_length(t);
    int64_t expected = 0;
    for (int call = 0; call < 4; ++call) {
        const size_t want = 1 + (data[3] * 37u + call * 1013u) % kMaxFrames;
        const size_t got = tw_render(t, gBuffer, want);
        check(got <= want);
        expected += static_cast<int64_t>(got);
        check(tw_position(t) == expected);
        if (length >= 0) check(expected <= length);
    }
    const int64_t target = length > 0 ? (data[3] * length) / 255 : data[3] * 1000;
    check(tw_seek(t, target) == TW_OK);
    check(tw_render(t, gBuffer, kMaxFrames) <= kMaxFrames);
    tw_voice voices[3];
    tw_get_voices(t, voices);
    tw_info info;
    check(tw_get_info(t, &info) == TW_OK);
    check(tw_get_text(t, "title") != nullptr);
    tw_close(t);
    return 0;
}
