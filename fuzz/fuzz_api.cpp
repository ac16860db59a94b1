/*
 * Fuzz target for the public library: the leading bytes choose the settings (each field
 * either taken over the whole range of its type or folded into its valid range), a seek
 * target over the whole int64_t range and the render call sizes; the rest is the tune.
 * An opened tune renders a few thousand sample frames in calls of varying size (16-bit and
 * float), seeks to the input's target, to INT64_MAX and to INT64_MIN and renders after each;
 * every result must stay within its contract (no more frames than asked, positions that
 * follow the renders and clamp to the length, lengths that hold); the tune opened lies within
 * the archive's tune count, and every text is well-formed UTF-8 without control characters.
 * tw_unpack runs over the same bytes.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tarnwhistle/tarnwhistle.h"

namespace {

constexpr size_t kMaxFrames = 4096;  // per render call
int16_t gBuffer[kMaxFrames * 2];
float gFloats[kMaxFrames * 2];

const int kRates[8] = {8000, 11025, 22050, 44100, 48000, 96000, 192000, 31337};

void check(bool holds) {
    if (!holds) std::abort();
}

// Reads the input's leading bytes as field values; past the end, zeros.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    template <class T>
    T take() {
        T v{};
        uint8_t bytes[sizeof(T)] = {};
        for (size_t i = 0; i < sizeof(T) && at < size; ++i) bytes[i] = data[at++];
        std::memcpy(&v, bytes, sizeof(T));
        return v;
    }
};

// Settings drawn over the whole range of each field's type: a bit of `raw` per field takes
// the input's bytes as they are (most such values are refused, which is checked too), else
// the value is folded into the field's range.
tw_settings drawSettings(Reader& in) {
    const uint16_t raw = in.take<uint16_t>();
    const uint8_t pick = in.take<uint8_t>();
    tw_settings s;
    tw_default_settings(&s);
    auto field = [&](int bit, int32_t folded, int32_t bits) { return (raw >> bit) & 1 ? bits : folded; };
    const int32_t rate = in.take<int32_t>(), channels = in.take<int32_t>(), layout = in.take<int32_t>();
    const int32_t separation = in.take<int32_t>(), repeat = in.take<int32_t>();
    const int32_t member = in.take<int32_t>();
    const double fade = in.take<double>(), gain = in.take<double>();
    s.sample_rate = field(0, kRates[pick & 7], rate);
    s.channels = field(1, 1 + ((pick >> 3) & 1), channels);
    s.layout = static_cast<tw_layout>(field(2, static_cast<int32_t>(static_cast<uint32_t>(layout) % 6), layout));
    s.separation = field(3, static_cast<int32_t>(static_cast<uint32_t>(separation) % 101), separation);
    s.dc_filter = field(4, (pick >> 4) & 1, separation);
    s.quality = field(5, (pick >> 5) & 1, layout);
    // Repeats: a few, forever, or the largest counts.
    const int32_t repeats[4] = {0, 1, -1, 0x7FFFFFFF};
    s.repeat = field(6, repeats[(pick >> 6) & 3], repeat);
    s.member = field(7, static_cast<int32_t>(static_cast<uint32_t>(member) % 3), member);
    s.fade_seconds = (raw >> 8) & 1 ? fade : (static_cast<uint32_t>(repeat) % 3601) / ((raw >> 9) & 1 ? 1.0 : 64.0);
    s.gain_db = (raw >> 10) & 1 ? gain : static_cast<int32_t>(static_cast<uint32_t>(member) % 49) - 24.0;
    // A caller of an older header: fewer fields.
    if ((raw >> 11) & 1) s.struct_size = offsetof(tw_settings, gain_db);
    return s;
}

// True for well-formed UTF-8 without control characters (what tw_get_text promises).
bool printableUtf8(const char* text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        const unsigned char c = *p;
        if (c < 0x20 || c == 0x7F) return false;
        size_t n = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : 0;
        if (n == 0) return false;
        uint32_t code = n == 1 ? c : n == 2 ? c & 0x1Fu : c & 0x0Fu;
        for (size_t i = 1; i < n; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            code = code << 6 | (p[i] & 0x3Fu);
        }
        if ((n == 3 && code < 0x800) || (code >= 0xD800 && code < 0xE000)) return false;
        if (code >= 0x80 && code < 0xA0) return false;  // C1 controls
        p += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 22)) return 0;
    Reader in{data, size};
    const tw_settings s = drawSettings(in);
    const int64_t targets[3] = {in.take<int64_t>(), INT64_MAX, INT64_MIN};
    const uint8_t calls = in.take<uint8_t>();
    const uint8_t* tune = data + in.at;
    const size_t tuneSize = size - in.at;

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
    tw_settings effective;
    effective.struct_size = sizeof effective;
    check(tw_get_settings(t, &effective) == TW_OK);
    const int channels = effective.channels;
    check(channels == 1 || channels == 2);
    const int64_t length = tw_length(t);
    check(length >= -1);
    int64_t expected = 0;
    for (int call = 0; call < 4; ++call) {
        const size_t want = 1 + (calls * 37u + call * 1013u) % kMaxFrames;
        const size_t got = call & 1 ? tw_render_float(t, gFloats, want) : tw_render(t, gBuffer, want);
        check(got <= want);
        expected += static_cast<int64_t>(got);
        check(tw_position(t) == expected);
        if (length >= 0) check(expected <= length);
    }
    for (int64_t target : targets) {
        check(tw_seek(t, target) == TW_OK);
        const int64_t at = tw_position(t);
        check(at >= 0);
        if (length >= 0) check(at == (target < 0 ? 0 : target > length ? length : target));
        const size_t got = tw_render(t, gBuffer, kMaxFrames);
        check(got <= kMaxFrames);
        if (length >= 0) check(tw_position(t) <= length);
    }
    tw_voice voices[3];
    tw_get_voices(t, voices);
    tw_info info;
    info.struct_size = sizeof info;
    check(tw_get_info(t, &info) == TW_OK);
    check(info.member_count >= 1);
    check(effective.member < info.member_count);
    static const char* const kKeys[] = {"title",  "author", "comment", "format",
                                        "driver", "member", "method"};
    for (const char* key : kKeys) {
        const char* text = tw_get_text(t, key);
        check(text != nullptr && printableUtf8(text));
    }
    tw_close(t);
    return 0;
}
