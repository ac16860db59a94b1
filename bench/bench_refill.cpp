/*
 * One sound-stream refill: 2205 samples (50 ms at 44100 Hz) rendered through the tune
 * service's fill callback, fillFromTune, as the intro's window procedure does for each
 * WM_BUFFERDONE. Samples per second in items_per_second, output bytes in bytes_per_second.
 * Target: well under 50 microseconds per refill.
 *
 * Tunes: a busy YM6 image built here (all three voices with tone and noise, the envelope on
 * voice B, every register changing every frame) and, when found beside this source, the
 * intro's own tunes and the effects fixture (SID and digidrum voices).
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sound/TuneService.h"

namespace {

constexpr uint32_t kRefillBytes = 4410;  // one 50 ms buffer of 16-bit samples
constexpr int kFrames = 500;             // 10 s at 50 frames per second

void putBe32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}
void putBe16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

// A YM6 image whose 16 registers change every frame; interleaved storage.
std::vector<uint8_t> busyTune() {
    std::vector<uint8_t> image = {'Y', 'M', '6', '!', 'Q', 'u', 'E', 'n', 'L', 'a', 'R', '!'};
    putBe32(image, kFrames);
    putBe32(image, 1);  // attributes: interleaved
    putBe16(image, 0);  // drums
    putBe32(image, 2000000);
    putBe16(image, 50);
    putBe32(image, 0);  // loop frame
    putBe16(image, 0);  // extra data
    for (const char* text : {"busy", "bench", ""}) {
        image.insert(image.end(), text, text + std::char_traits<char>::length(text) + 1);
    }
    std::vector<uint8_t> frames(16 * kFrames);
    for (int f = 0; f < kFrames; f++) {
        const uint8_t registers[16] = {uint8_t(40 + f % 200),
                                       uint8_t(f % 3),  // voice A period
                                       uint8_t(90 + f * 7 % 150),
                                       uint8_t(f / 7 % 2),  // voice B period
                                       uint8_t(20 + f * 3 % 230),
                                       0,                    // voice C period
                                       uint8_t(1 + f % 31),  // noise period
                                       0x00,                 // every tone and noise on
                                       15,
                                       0x10,
                                       uint8_t(8 + f % 8),  // volumes (B on the envelope)
                                       uint8_t(f * 5),
                                       1,
                                       uint8_t(8 + f % 8),  // envelope period and shape
                                       0,
                                       0};
        for (int r = 0; r < 16; r++) frames[size_t(r) * kFrames + f] = registers[r];
    }
    image.insert(image.end(), frames.begin(), frames.end());
    return image;
}

std::vector<uint8_t> fileBesideSource(const char* relative) {
    std::string path = __FILE__;
    path = path.substr(0, path.find_last_of('/') + 1) + "../" + relative;
    std::vector<uint8_t> bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(file)) != EOF) bytes.push_back(uint8_t(c));
        std::fclose(file);
    }
    return bytes;
}

void refill(benchmark::State& state, const std::vector<uint8_t>& image) {
    if (image.empty() || !tuneLoad(image.data(), uint32_t(image.size()))) {
        state.SkipWithError("tune not available");
        return;
    }
    tuneSetLoop(1);
    std::vector<int16_t> buffer(kRefillBytes / 2);
    for (auto _ : state) {
        fillFromTune(buffer.data(), kRefillBytes);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    tuneUnload();
    state.SetItemsProcessed(int64_t(state.iterations()) * (kRefillBytes / 2));
    state.SetBytesProcessed(int64_t(state.iterations()) * kRefillBytes);
}

void BM_RefillBusyTune(benchmark::State& state) {
    refill(state, busyTune());
}
void BM_RefillIntroTune103(benchmark::State& state) {
    refill(state, fileBesideSource("assets/103-tune.lzh"));
}
void BM_RefillIntroTune106(benchmark::State& state) {
    refill(state, fileBesideSource("assets/106-tune.ym"));
}
void BM_RefillEffectsTune(benchmark::State& state) {
    refill(state, fileBesideSource("tests/fixtures/ym6_effects.ym"));
}

BENCHMARK(BM_RefillBusyTune)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefillIntroTune103)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefillIntroTune106)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefillEffectsTune)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
