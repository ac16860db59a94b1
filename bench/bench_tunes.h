// Tunes built in memory for the benchmarks: a YM6 tune that keeps every part of the chip
// busy and a four-voice tracker tune (both in any length).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tests/music/tune_images.h"

namespace bench_tunes {

constexpr int32_t kFrames = 500;  // frames of the busy YM6 tune (10 s at 50 Hz)

using tune_images::Bytes;

using tune_images::put16;
using tune_images::put32;
using tune_images::putChars;

// A YM6 tune that keeps every part of the chip busy: three tone voices, the envelope on voice
// A, noise on voice A, a SID on voice B in every frame and a digidrum on voice C restarted
// every 8 frames.
inline Bytes busyYm6(int32_t frameCount = kFrames) {
    std::vector<std::array<uint8_t, 16>> frames(static_cast<size_t>(frameCount));
    for (int i = 0; i < frameCount; ++i) {
        auto& f = frames[static_cast<size_t>(i)];
        f[0] = static_cast<uint8_t>(40 + i % 200);   // voice A tone period
        f[1] = 0x20 | 1;                             // first effect: SID on voice B; period high 1
        f[2] = static_cast<uint8_t>(90 + i % 120);   // voice B tone period
        f[3] = (i % 8 == 0 ? 0x70 : 0x00) | 0;       // second effect: digidrum on voice C
        f[4] = static_cast<uint8_t>(200 - i % 150);  // voice C tone period
        f[5] = 0;
        f[6] = 0x20 | 7;     // SID timer predivisor 4; noise period 7
        f[7] = 0x30;         // tones on for A, B, C; noise on for A
        f[8] = 0x40 | 0x10;  // drum timer predivisor 10; voice A in envelope mode
        f[9] = 13;           // voice B volume (SID level)
        f[10] = 1;           // voice C volume; digidrum sample 1
        f[11] = static_cast<uint8_t>(30 + i % 50);  // envelope period low
        f[12] = 0;
        f[13] = (i % 16 == 0) ? 0x0E : 0xFF;  // restart the envelope now and then
        f[14] = 50;                           // SID timer count: 2457600 / 200 = 12288 Hz
        f[15] = 30;                           // drum timer count: 2457600 / 300 = 8192 Hz
    }
    Bytes out;
    putChars(out, "YM6!QuEnLaR!", 12);
    put32(out, static_cast<uint32_t>(frameCount));
    put32(out, 1);
    put16(out, 2);  // drums
    put32(out, 2000000);
    put16(out, 50);
    put32(out, 0);
    put16(out, 0);
    for (int d = 0; d < 2; ++d) {
        put32(out, 2000);
        for (int i = 0; i < 2000; ++i)
            out.push_back(static_cast<uint8_t>((i * (d + 3) * 37) & 0xFF));
    }
    putChars(out, "busy\0bench\0\0", 12);
    for (size_t c = 0; c < 16; ++c) {
        for (const auto& f : frames) out.push_back(f[c]);
    }
    return out;
}

// Four voices (or up to 8), each row restarting samples at different frequencies, looping
// and not.
inline Bytes busyTracker(int kVoices = 4, int kRows = 200) {
    Bytes out;
    putChars(out, "YMT2QuEnLaR!", 12);
    put16(out, kVoices);
    put16(out, 50);
    put32(out, kRows);
    put32(out, 0);
    put16(out, 4);  // samples
    put32(out, 0);  // row order, frequency shift 0
    putChars(out, "busy\0bench\0\0", 12);
    for (int s = 0; s < 4; ++s) {
        const uint32_t size = 3000 + 1000 * static_cast<uint32_t>(s);
        put16(out, size);
        put16(out, size / 2);  // repeat length
        put16(out, 0);
        for (uint32_t i = 0; i < size; ++i)
            out.push_back(static_cast<uint8_t>((i * (s + 5)) & 0xFF));
    }
    for (int r = 0; r < kRows; ++r) {
        for (int v = 0; v < kVoices; ++v) {
            out.push_back(r % 4 == 0 ? static_cast<uint8_t>(v) : 0xFF);
            out.push_back(static_cast<uint8_t>(0x40 | (40 + v * 5)));
            put16(out, static_cast<uint32_t>(8000 + 3000 * v + 17 * r));
        }
    }
    return out;
}

}  // namespace bench_tunes
