/*
 * The npm package's WebAssembly module: the public library (include/tarnwhistle/tarnwhistle.h)
 * with a few flat helpers for the package's JavaScript (web/npm/), built as a standalone
 * module that imports nothing the package does not give it, so that the same file runs in
 * Node, in a page and inside an AudioWorklet.
 *
 * No C struct layout is read from JavaScript and no 64-bit integer crosses the boundary:
 * settings, facts and sample frame counts go as doubles (exact below 2^53), and every
 * value is checked here before it is narrowed to the field's type.
 */
#include <cmath>
#include <cstdint>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include "include/tarnwhistle/tarnwhistle.h"

#define TWN_EXPORT extern "C" __attribute__((used, visibility("default")))

namespace {

int gError = TW_OK;
const char* gMessage = "";

// The settings as twn_open takes them, in this order.
enum SettingIndex {
    kSampleRate,
    kChannels,
    kLayout,
    kSeparation,
    kDcFilter,
    kRepeat,
    kFadeSeconds,
    kQuality,
    kGainDb,
    kMember,
    kMute,
    kStartFrame,
    kEndFrame,
    kSettingCount
};

// Messages for values that cannot reach the library's own range checks (not whole numbers
// or past the field's type); named as the package names the settings.
const char* const kNotWhole[kSettingCount] = {
    "sampleRate must be a whole number",
    "channels must be a whole number",
    "layout must be a whole number",
    "separation must be a whole number",
    "dcFilter must be a whole number",
    "repeat must be a whole number",
    "fadeSeconds must be a number",
    "quality must be a whole number",
    "gainDb must be a number",
    "member must be a whole number",
    "mute must be a whole number",
    "startFrame must be a whole number below 2^53",
    "endFrame must be a whole number below 2^53",
};

// An int field from a double: false when it is not a whole number in int's range.
bool toInt(double value, int* out) {
    if (!(value >= -2147483648.0 && value <= 2147483647.0) || std::floor(value) != value) {
        return false;
    }
    *out = static_cast<int>(value);
    return true;
}

// A 64-bit sample frame count from a double: whole and below 2^53 in size.
bool toFrames(double value, int64_t* out) {
    const double kLimit = 9007199254740992.0;  // 2^53
    if (!(value > -kLimit && value < kLimit) || std::floor(value) != value) return false;
    *out = static_cast<int64_t>(value);
    return true;
}

bool fail(int error, const char* message) {
    gError = error;
    gMessage = message;
    return false;
}

// Fills *settings from values[0..kSettingCount-1]; false (with the error kept) for a value
// that is not whole or too large for its field.
bool readSettings(const double* values, tw_settings* settings) {
    tw_default_settings(settings);
    int ints[kSettingCount] = {};
    for (int i = 0; i < kSettingCount; i++) {
        if (i == kFadeSeconds || i == kGainDb || i == kStartFrame || i == kEndFrame) {
            if (std::isnan(values[i])) return fail(TW_ERROR_ARGUMENT, kNotWhole[i]);
            continue;
        }
        if (!toInt(values[i], &ints[i])) return fail(TW_ERROR_ARGUMENT, kNotWhole[i]);
    }
    settings->sample_rate = ints[kSampleRate];
    settings->channels = ints[kChannels];
    if (ints[kLayout] < TW_LAYOUT_ABC || ints[kLayout] > TW_LAYOUT_CBA) {
        return fail(TW_ERROR_ARGUMENT, "layout must be one of ABC, ACB, BAC, BCA, CAB, CBA");
    }
    settings->layout = static_cast<tw_layout>(ints[kLayout]);
    settings->separation = ints[kSeparation];
    settings->dc_filter = ints[kDcFilter];
    settings->repeat = ints[kRepeat];
    settings->fade_seconds = values[kFadeSeconds];
    settings->quality = ints[kQuality];
    settings->gain_db = values[kGainDb];
    settings->member = ints[kMember];
    int64_t start = 0;
    int64_t end = 0;
    if (!toFrames(values[kStartFrame], &start)) {
        return fail(TW_ERROR_ARGUMENT, kNotWhole[kStartFrame]);
    }
    if (!toFrames(values[kEndFrame], &end)) return fail(TW_ERROR_ARGUMENT, kNotWhole[kEndFrame]);
    settings->mute = ints[kMute];
    settings->start_frame = start;
    settings->end_frame = end;
    return true;
}

}  // namespace

// tw_open_memory with the settings as kSettingCount doubles at `settings` (see
// SettingIndex). NULL on failure, the error code and message kept for twn_error and
// twn_message (the loader's own message when it refused the data).
TWN_EXPORT tw_tune* twn_open(const void* data, size_t size, const double* settings) {
    gError = TW_OK;
    gMessage = "";
    tw_settings s;
    if (!readSettings(settings, &s)) return nullptr;
    return tw_open_memory(data, size, &s, &gError, &gMessage);
}

TWN_EXPORT int twn_error() {
    return gError;
}

TWN_EXPORT const char* twn_message() {
    return gMessage ? gMessage : "";
}

// Sample frames in all (-1 for an endless tune), rendered so far, and a seek to `frame`
// (a double holding a whole number; clamped to what an int64_t holds).
TWN_EXPORT double twn_length(const tw_tune* tune) {
    return double(tw_length(tune));
}

TWN_EXPORT double twn_position(const tw_tune* tune) {
    return double(tw_position(tune));
}

TWN_EXPORT int twn_seek(tw_tune* tune, double frame) {
    if (std::isnan(frame)) return TW_ERROR_ARGUMENT;
    const double kMax = 9223372036854774784.0;  // the largest double below 2^63
    const double clamped = frame < 0 ? 0 : (frame > kMax ? kMax : std::floor(frame));
    return tw_seek(tune, static_cast<int64_t>(clamped));
}

// The tune's facts into out[0..15]: song type, frame count, frame rate, loop frame, master
// clock (Hz), attributes, drum count, voice count, tracker frequency shift, packed (0/1),
// file size (bytes), first pass and one more loop pass (sample frames), archive level (-1
// when bare), tunes in the archive, texts from the file (0/1). TW_OK or the library's error.
TWN_EXPORT int twn_info(const tw_tune* tune, double* out) {
    tw_info info{};
    info.struct_size = sizeof info;
    const int result = tw_get_info(tune, &info);
    if (result != TW_OK) return result;
    const double values[] = {
        double(info.song_type),       double(info.frame_count),   double(info.frame_rate),
        double(info.loop_frame),      double(info.master_clock),  double(info.attributes),
        double(info.drum_count),      double(info.voice_count),   double(info.tracker_freq_shift),
        double(info.packed),          double(info.file_size),     double(info.pass_frames),
        double(info.loop_frames),     double(info.archive_level), double(info.member_count),
        double(info.texts_from_file),
    };
    for (size_t i = 0; i < sizeof values / sizeof values[0]; i++) out[i] = values[i];
    return TW_OK;
}

// The tune's effective settings into out[0..kSettingCount-1], in twn_open's order.
TWN_EXPORT int twn_settings(const tw_tune* tune, double* out) {
    tw_settings s;
    s.struct_size = sizeof s;
    const int result = tw_get_settings(tune, &s);
    if (result != TW_OK) return result;
    out[kSampleRate] = s.sample_rate;
    out[kChannels] = s.channels;
    out[kLayout] = s.layout;
    out[kSeparation] = s.separation;
    out[kDcFilter] = s.dc_filter;
    out[kRepeat] = s.repeat;
    out[kFadeSeconds] = s.fade_seconds;
    out[kQuality] = s.quality;
    out[kGainDb] = s.gain_db;
    out[kMember] = s.member;
    out[kMute] = s.mute;
    out[kStartFrame] = double(s.start_frame);
    out[kEndFrame] = double(s.end_frame);
    return TW_OK;
}

// The three voices into out[0..17], six numbers each (tone period, noise period, volume,
// envelope, tone on, noise on). Returns tw_get_voices' count (3, or 0 for tunes without).
TWN_EXPORT int twn_voices(const tw_tune* tune, int* out) {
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

// tw_render_float into `interleaved`, then split into one plane per channel at `planar`
// (planar[c * frames + i]), as an AudioWorklet's outputs take it: saves the worklet a loop
// in JavaScript. The stereo split takes four frames a pass with SIMD shuffles (the compiler
// does not vectorise the strided loads itself); the values are only moved.
TWN_EXPORT size_t twn_render_planar(tw_tune* tune, float* interleaved, float* planar,
                                    size_t frames, int channels) {
    const size_t n = tw_render_float(tune, interleaved, frames);
    if (channels == 2) {
        float* __restrict left = planar;
        float* __restrict right = planar + frames;
        const float* __restrict in = interleaved;
        size_t i = 0;
#if defined(__wasm_simd128__)
        for (; i + 4 <= n; i += 4) {
            const v128_t a = wasm_v128_load(in + 2 * i);      // L0 R0 L1 R1
            const v128_t b = wasm_v128_load(in + 2 * i + 4);  // L2 R2 L3 R3
            wasm_v128_store(left + i, wasm_i32x4_shuffle(a, b, 0, 2, 4, 6));
            wasm_v128_store(right + i, wasm_i32x4_shuffle(a, b, 1, 3, 5, 7));
        }
#endif
        for (; i < n; i++) {
            left[i] = in[2 * i];
            right[i] = in[2 * i + 1];
        }
    } else {
        for (size_t i = 0; i < n; i++) planar[i] = interleaved[i];
    }
    return n;
}
