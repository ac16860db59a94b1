// The public library's speed: tw_render of a busy YM6 tune (frame application, chip,
// post-processing, output stages) mono and stereo, with and without the DC filter, in calls
// of 4096 sample frames (items_per_second = sample frames per second), the same in hi-fi
// quality, and a seek to 9:50 in
// a looping tune (time per seek).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_tunes.h"
#include "tarnwhistle/tarnwhistle.h"

namespace {

constexpr size_t kCallFrames = 4096;

void renderLoop(benchmark::State& state, int channels, int dcFilter, int quality = 0) {
    const bench_tunes::Bytes image = bench_tunes::busyYm6();
    tw_settings s;
    tw_default_settings(&s);
    s.channels = channels;
    s.dc_filter = dcFilter;
    s.quality = quality;
    s.repeat = -1;
    const char* message = nullptr;
    tw_tune* tune = tw_open_memory(image.data(), image.size(), &s, nullptr, &message);
    if (tune == nullptr) {
        state.SkipWithError(message);
        return;
    }
    std::vector<int16_t> buffer(kCallFrames * static_cast<size_t>(channels));
    for (auto _ : state) {
        tw_render(tune, buffer.data(), kCallFrames);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kCallFrames));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kCallFrames) * 2 * channels);
    tw_close(tune);
}

void BM_TwRenderMono(benchmark::State& state) {
    renderLoop(state, 1, 0);
}
BENCHMARK(BM_TwRenderMono);

void BM_TwRenderMonoDcFilter(benchmark::State& state) {
    renderLoop(state, 1, 1);
}
BENCHMARK(BM_TwRenderMonoDcFilter);

void BM_TwRenderStereo(benchmark::State& state) {
    renderLoop(state, 2, 0);
}
BENCHMARK(BM_TwRenderStereo);

void BM_TwRenderHifiMono(benchmark::State& state) {
    renderLoop(state, 1, 0, 1);
}
BENCHMARK(BM_TwRenderHifiMono);

void BM_TwRenderHifiMonoDcFilter(benchmark::State& state) {
    renderLoop(state, 1, 1, 1);
}
BENCHMARK(BM_TwRenderHifiMonoDcFilter);

void BM_TwRenderHifiStereo(benchmark::State& state) {
    renderLoop(state, 2, 0, 1);
}
BENCHMARK(BM_TwRenderHifiStereo);

void BM_TwRenderStereoDcFilter(benchmark::State& state) {
    renderLoop(state, 2, 1);
}
BENCHMARK(BM_TwRenderStereoDcFilter);

// A seek to 9:50 (590 s) of the busy tune looping; from 0 each time (a seek goes back to the
// start and moves forward frame by frame).
void BM_TwSeekTo9m50(benchmark::State& state) {
    const bench_tunes::Bytes image = bench_tunes::busyYm6();
    tw_settings s;
    tw_default_settings(&s);
    s.repeat = -1;
    tw_tune* tune = tw_open_memory(image.data(), image.size(), &s, nullptr, nullptr);
    int16_t probe[64];
    for (auto _ : state) {
        tw_seek(tune, int64_t{590} * 44100);
        tw_render(tune, probe, 64);
        benchmark::DoNotOptimize(probe);
    }
    tw_close(tune);
}
BENCHMARK(BM_TwSeekTo9m50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
