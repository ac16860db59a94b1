// Speed of the hi-fi chip beside the exact model, in samples per second (items_per_second).
//
// Both chips play the same busy program, frame by frame (882 samples at 44100 Hz and 50
// frames/s, the way the music player drives them): three tones whose periods change every
// frame, noise on voices A and B, voice B on a repeating envelope, and a drum on voice C that
// is restarted whenever it ends. "Stereo" renders two channels with separation 100; "Skip"
// measures skip() over the same program (the library's seek).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "chip/ChipEmulator.h"
#include "chip/HifiChip.h"

using namespace tarnwhistle;  // the engine's names

namespace {

constexpr int32_t kFrameSamples = 882;
constexpr int32_t kSeparated[2][3] = {{200, 100, 0}, {0, 100, 200}};

const std::vector<uint8_t>& drumSample() {
    static const std::vector<uint8_t> drum = [] {
        std::vector<uint8_t> d(8000);
        for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(i * 7 ^ i >> 3);
        return d;
    }();
    return drum;
}

template <typename Chip>
void setUp(Chip& chip) {
    const int32_t writes[][2] = {{6, 7},   {7, 0x30}, {8, 15}, {9, 0x10},
                                 {10, 12}, {11, 40},  {12, 0}, {13, 14}};
    for (const auto& w : writes) chip.setRegister(w[0], w[1]);
}

// One frame of the program: a new note on every voice (periods from a small table), the
// volume of voice A, and the drum when the last one has ended (every 9th frame it restarts).
template <typename Chip>
void playFrame(Chip& chip, uint32_t frame) {
    static const int32_t periods[8] = {284, 253, 225, 213, 190, 169, 150, 142};
    chip.setRegister(0, periods[frame % 8] & 0xFF);
    chip.setRegister(1, periods[frame % 8] >> 8);
    chip.setRegister(2, periods[(frame / 2) % 8] * 2 & 0xFF);
    chip.setRegister(3, periods[(frame / 2) % 8] * 2 >> 8);
    chip.setRegister(4, periods[(frame / 4) % 8] / 2);
    chip.setRegister(5, 0);
    chip.setRegister(8, 10 + frame % 6);
    if (frame % 9 == 0) {
        const std::vector<uint8_t>& drum = drumSample();
        chip.startDrum(2, drum.data(), static_cast<uint32_t>(drum.size()), 8000);
    }
}

template <typename Chip>
Chip makeChip(int32_t channels) {
    Chip chip(2000000, 1, 44100);
    if constexpr (requires { chip.setOutput(channels, kSeparated); }) {
        chip.setOutput(channels, kSeparated);
    }
    setUp(chip);
    return chip;
}

template <typename Chip>
void runBusy(benchmark::State& state, int32_t channels) {
    Chip chip = makeChip<Chip>(channels);
    std::vector<int16_t> out(static_cast<size_t>(kFrameSamples * channels));
    uint32_t frame = 0;
    for (auto _ : state) {
        playFrame(chip, frame++);
        chip.generate(out.data(), kFrameSamples);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrameSamples);
}

void BM_HifiBusy(benchmark::State& state) {
    runBusy<HifiChip>(state, 1);
}
void BM_HifiBusyStereo(benchmark::State& state) {
    runBusy<HifiChip>(state, 2);
}
void BM_ExactBusy(benchmark::State& state) {
    runBusy<ChipEmulator>(state, 1);
}

void BM_HifiSkipBusy(benchmark::State& state) {
    HifiChip chip = makeChip<HifiChip>(1);
    uint32_t frame = 0;
    for (auto _ : state) {
        playFrame(chip, frame++);
        chip.skip(kFrameSamples);
    }
    state.SetItemsProcessed(state.iterations() * kFrameSamples);
}

}  // namespace

BENCHMARK(BM_HifiBusy);
BENCHMARK(BM_HifiBusyStereo);
BENCHMARK(BM_ExactBusy);
BENCHMARK(BM_HifiSkipBusy);

BENCHMARK_MAIN();
