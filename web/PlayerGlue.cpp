/*
 * The player page's module: the public library (include/tarnwhistle/tarnwhistle.h) with a
 * few flat helpers for the page's script, so that no C struct layout is read from
 * JavaScript and no 64-bit integer crosses the boundary (sample frame counts go as doubles,
 * exact below 2^53). Every other call the page makes is a tw_* function itself.
 */
#include <emscripten.h>

#include <cmath>

#include "include/tarnwhistle/tarnwhistle.h"

namespace {

int gError = TW_OK;
const char* gMessage = "";

}  // namespace

extern "C" {

// tw_open_memory with the settings given one by one (the rest at their defaults; `member`
// picks the tune of an archive holding several, 0 the first); the error code and message
// of a failure are kept for twp_error / twp_message.
EMSCRIPTEN_KEEPALIVE tw_tune* twp_open(const void* data, size_t size, int sampleRate, int channels,
                                       int layout, int separation, int dcFilter, int repeat,
                                       double fadeSeconds, int quality, int member) {
    tw_settings settings;
    tw_default_settings(&settings);
    settings.sample_rate = sampleRate;
    settings.channels = channels;
    settings.layout = static_cast<tw_layout>(layout);
    settings.separation = separation;
    settings.dc_filter = dcFilter;
    settings.repeat = repeat;
    settings.fade_seconds = fadeSeconds;
    settings.quality = quality;
    settings.member = member;
    gError = TW_OK;
    gMessage = "";
    return tw_open_memory(data, size, &settings, &gError, &gMessage);
}

EMSCRIPTEN_KEEPALIVE int twp_error() {
    return gError;
}

EMSCRIPTEN_KEEPALIVE const char* twp_message() {
    return gMessage ? gMessage : "";
}

EMSCRIPTEN_KEEPALIVE double twp_length(const tw_tune* tune) {
    return double(tw_length(tune));
}

EMSCRIPTEN_KEEPALIVE double twp_position(const tw_tune* tune) {
    return double(tw_position(tune));
}

EMSCRIPTEN_KEEPALIVE int twp_seek(tw_tune* tune, double frame) {
    return tw_seek(tune, int64_t(std::floor(frame)));
}

// The tune's facts into out[0..9]: song type, frame count, frame rate, loop frame, master
// clock (Hz), packed (0/1), first pass and one more loop pass (sample frames), tunes in the
// archive (1 for a bare tune), texts from the file (0/1). 0 on success.
EMSCRIPTEN_KEEPALIVE int twp_info(const tw_tune* tune, double* out) {
    tw_info info{};
    info.struct_size = sizeof info;
    const int result = tw_get_info(tune, &info);
    if (result != TW_OK) return result;
    out[0] = info.song_type;
    out[1] = info.frame_count;
    out[2] = info.frame_rate;
    out[3] = info.loop_frame;
    out[4] = info.master_clock;
    out[5] = info.packed;
    out[6] = double(info.pass_frames);
    out[7] = double(info.loop_frames);
    out[8] = info.member_count;
    out[9] = info.texts_from_file;
    return TW_OK;
}

// The quality the tune renders at (1 hi-fi, 0 exact) as the library reports it; -1 when it
// cannot say.
EMSCRIPTEN_KEEPALIVE int twp_quality(const tw_tune* tune) {
    tw_settings settings;
    settings.struct_size = sizeof settings;
    return tw_get_settings(tune, &settings) == TW_OK ? settings.quality : -1;
}

// The three voices into out[0..17], six numbers each (tone period, noise period, volume,
// envelope, tone on, noise on). Returns tw_get_voices' count (3, or 0 for tunes without).
EMSCRIPTEN_KEEPALIVE int twp_voices(const tw_tune* tune, int* out) {
    tw_voice voices[3];
    const int count = tw_get_voices(tune, voices);
    for (int i = 0; i < count && i < 3; i++) {
        out[i * 6 + 0] = voices[i].tone_period;
        out[i * 6 + 1] = voices[i].noise_period;
        out[i * 6 + 2] = voices[i].volume;
        out[i * 6 + 3] = voices[i].envelope;
        out[i * 6 + 4] = voices[i].tone_on;
        out[i * 6 + 5] = voices[i].noise_on;
    }
    return count;
}

}  // extern "C"
