// Render speed of the music object, in samples per second (items_per_second) and output bytes
// per second: a busy YM6 tune through renderSamples (frame application, chip, post-processing),
// a four-voice tracker tune, and the post-processing stage alone. Calls are 2205 samples, the
// size of one 50 ms sound buffer at 44100 Hz. Tunes are built in memory.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/bench_tunes.h"
#include "music/MusicPlayer.h"

using namespace tarnwhistle;  // the engine's names

namespace {

constexpr int32_t kCallSamples = 2205;
using bench_tunes::Bytes;
using bench_tunes::busyTracker;
using bench_tunes::busyYm6;

void renderLoop(benchmark::State& state, const Bytes& image) {
    auto player = std::make_unique<MusicPlayer>(44100);
    if (player->loadFromMemory(image.data(), static_cast<uint32_t>(image.size())) != 1) {
        state.SkipWithError(player->lastError);
        return;
    }
    player->setLooping(1);
    std::vector<int16_t> buffer(kCallSamples);
    for (auto _ : state) {
        player->renderSamples(buffer.data(), kCallSamples);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCallSamples);
    state.SetBytesProcessed(state.iterations() * kCallSamples * 2);
}

void BM_RenderYm6Busy(benchmark::State& state) {
    renderLoop(state, busyYm6());
}
BENCHMARK(BM_RenderYm6Busy);

void BM_RenderTracker4Voices(benchmark::State& state) {
    renderLoop(state, busyTracker());
}
BENCHMARK(BM_RenderTracker4Voices);

// The post-processing stage with its defaults (low-pass only) over render-sized calls.
void BM_PostProcessDefault(benchmark::State& state) {
    auto stage = std::make_unique<PostProcessor>();
    std::vector<int16_t> buffer(kCallSamples);
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<int16_t>(i * 977);
    for (auto _ : state) {
        stage->postProcess(buffer.data(), kCallSamples);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCallSamples);
    state.SetBytesProcessed(state.iterations() * kCallSamples * 2);
}
BENCHMARK(BM_PostProcessDefault);

// Echo at 10 ms plus the low-pass.
void BM_PostProcessEcho(benchmark::State& state) {
    auto stage = std::make_unique<PostProcessor>();
    stage->setEcho(1, 10, 50);
    std::vector<int16_t> buffer(kCallSamples);
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<int16_t>(i * 977);
    for (auto _ : state) {
        stage->postProcess(buffer.data(), kCallSamples);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCallSamples);
    state.SetBytesProcessed(state.iterations() * kCallSamples * 2);
}
BENCHMARK(BM_PostProcessEcho);

}  // namespace

BENCHMARK_MAIN();
