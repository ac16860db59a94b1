// The public library's speed: tw_render of a busy YM6 tune (frame application, chip,
// post-processing, output stages) mono and stereo, with and without the DC filter, in calls
// of 4096 sample frames (items_per_second = sample frames per second), the same in hi-fi
// quality, and seeks in 10-minute tunes of every kind at 192 kHz stereo (time per seek), also
// repeated INT_MAX times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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

// Seeks in 10-minute tunes at 192 kHz stereo: the busy YM6 tune in the exact model and in
// hi-fi, and an 8-voice tracker tune. Each seek goes to another place of the tune (a fixed
// sequence over the whole length), backwards as often as forwards, then renders 64 frames.
constexpr int32_t kSeekRate = 192000;
constexpr int64_t kTenMinutes = 600;
const char* const kSeekFormats[] = {"ym6 exact", "ym6 hi-fi", "tracker 8 voices"};

tw_tune* openTenMinutes(int format) {
    static const bench_tunes::Bytes ym6 = bench_tunes::busyYm6(kTenMinutes * 50);
    static const bench_tunes::Bytes tracker = bench_tunes::busyTracker(8, kTenMinutes * 50);
    const bench_tunes::Bytes& image = format == 2 ? tracker : ym6;
    tw_settings s;
    tw_default_settings(&s);
    s.sample_rate = kSeekRate;
    s.channels = 2;
    s.quality = format == 1 ? 1 : 0;
    return tw_open_memory(image.data(), image.size(), &s, nullptr, nullptr);
}

// The k-th target: spread over the whole tune by a step of about 0.618 of its length.
int64_t seekTarget(int64_t k, int64_t length) {
    return static_cast<int64_t>(static_cast<uint64_t>(k) * 11400714819323198485ull %
                                static_cast<uint64_t>(length));
}

void seekAndProbe(tw_tune* tune, int64_t target) {
    int16_t probe[64 * 2];
    tw_seek(tune, target);
    tw_render(tune, probe, 64);
    benchmark::DoNotOptimize(probe);
}

void BM_TwSeek192kStereo(benchmark::State& state) {
    const int format = static_cast<int>(state.range(0));
    state.SetLabel(kSeekFormats[format]);
    tw_tune* tune = openTenMinutes(format);
    const int64_t length = tw_length(tune);
    int64_t k = 1;
    for (auto _ : state) seekAndProbe(tune, seekTarget(k++, length));
    tw_close(tune);
}
BENCHMARK(BM_TwSeek192kStereo)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The first seek of a freshly opened tune to 9:50 (no checkpoints yet: every frame before it
// replayed); open and close not counted.
void BM_TwSeekFirst192kStereo(benchmark::State& state) {
    const int format = static_cast<int>(state.range(0));
    state.SetLabel(kSeekFormats[format]);
    for (auto _ : state) {
        state.PauseTiming();
        tw_tune* tune = openTenMinutes(format);
        state.ResumeTiming();
        seekAndProbe(tune, int64_t{590} * kSeekRate);
        state.PauseTiming();
        tw_close(tune);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TwSeekFirst192kStereo)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The worst case over the formats: each iteration seeks once in each tune and counts the
// slowest of the three (manual time).
void BM_TwSeekWorstOverFormats(benchmark::State& state) {
    tw_tune* tunes[3];
    int64_t lengths[3];
    for (int f = 0; f < 3; ++f) {
        tunes[f] = openTenMinutes(f);
        lengths[f] = tw_length(tunes[f]);
    }
    int64_t k = 1;
    for (auto _ : state) {
        double worst = 0;
        for (int f = 0; f < 3; ++f) {
            const auto start = std::chrono::steady_clock::now();
            seekAndProbe(tunes[f], seekTarget(k, lengths[f]));
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            worst = std::max(worst, took.count());
        }
        ++k;
        state.SetIterationTime(worst);
    }
    for (tw_tune* t : tunes) tw_close(t);
}
BENCHMARK(BM_TwSeekWorstOverFormats)->UseManualTime()->Unit(benchmark::kMillisecond);

// tw_seek(t, INT64_MAX) on an endless tune (the 10-minute YM6 tune looping, hi-fi, 192 kHz
// stereo): folded into the loop first.
void BM_TwSeekEndlessToInt64Max(benchmark::State& state) {
    const bench_tunes::Bytes image = bench_tunes::busyYm6(kTenMinutes * 50);
    tw_settings s;
    tw_default_settings(&s);
    s.sample_rate = kSeekRate;
    s.channels = 2;
    s.repeat = -1;
    tw_tune* tune = tw_open_memory(image.data(), image.size(), &s, nullptr, nullptr);
    for (auto _ : state) seekAndProbe(tune, INT64_MAX);
    tw_close(tune);
}
BENCHMARK(BM_TwSeekEndlessToInt64Max)->Unit(benchmark::kMicrosecond);

// Seeks in the 10-minute YM6 tune repeated INT_MAX times (hi-fi, 192 kHz stereo) to targets
// spread over its first 2^20 + 1000 frames (about 5.8 hours), the part replayed exactly
// (deeper targets fold into the loop): the first seek of a fresh tune, then later ones.
constexpr int64_t kExactReplayFrames = (int64_t{1} << 20) + 1000;

tw_tune* openRepeatedForEver(int quality) {
    static const bench_tunes::Bytes ym6 = bench_tunes::busyYm6(kTenMinutes * 50);
    tw_settings s;
    tw_default_settings(&s);
    s.sample_rate = kSeekRate;
    s.channels = 2;
    s.quality = quality;
    s.repeat = 2147483647;
    return tw_open_memory(ym6.data(), ym6.size(), &s, nullptr, nullptr);
}

void BM_TwSeekRepeatIntMax(benchmark::State& state) {
    state.SetLabel(state.range(0) == 1 ? "hi-fi" : "exact");
    tw_tune* tune = openRepeatedForEver(static_cast<int>(state.range(0)));
    const int64_t span = kExactReplayFrames * kSeekRate / 50;
    int64_t k = 1;
    for (auto _ : state) seekAndProbe(tune, seekTarget(k++, span));
    tw_close(tune);
}
BENCHMARK(BM_TwSeekRepeatIntMax)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

void BM_TwSeekFirstRepeatIntMax(benchmark::State& state) {
    state.SetLabel(state.range(0) == 1 ? "hi-fi" : "exact");
    const int64_t target = (kExactReplayFrames - 10) * kSeekRate / 50;
    for (auto _ : state) {
        state.PauseTiming();
        tw_tune* tune = openRepeatedForEver(static_cast<int>(state.range(0)));
        state.ResumeTiming();
        seekAndProbe(tune, target);
        state.PauseTiming();
        tw_close(tune);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TwSeekFirstRepeatIntMax)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
