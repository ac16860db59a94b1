// Speed of ChipEmulator::generate, in samples per second (items_per_second).
//
// "Busy" runs every part of the sample loop: three tones, noise on two voices, the envelope
// on one voice, a SID on voice 0 and a drum on voice 2, rendered frame by frame (882 samples
// at 44100 Hz and 50 frames/s) the way the music player drives the chip. "Plain" is the same
// chip without effect voices.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "chip/ChipEmulator.h"

using namespace tarnwhistle;  // the engine's names

namespace {

constexpr int32_t kFrameSamples = 882;

void setUpChip(ChipEmulator& chip) {
    const int32_t writes[][2] = {{0, 28}, {1, 1}, {2, 190}, {3, 0}, {4, 100}, {5, 2}, {6, 7},
                                 {7, 0x30}, {8, 15}, {9, 0x10}, {10, 12}, {11, 40}, {12, 0},
                                 {13, 14}};
    for (const auto& w : writes) chip.setRegister(w[0], w[1]);
}

void runFrames(benchmark::State& state, bool effects) {
    const int32_t block = static_cast<int32_t>(state.range(0));
    std::vector<uint8_t> drum(8000);
    for (size_t i = 0; i < drum.size(); ++i) drum[i] = static_cast<uint8_t>(i * 7 ^ i >> 3);
    ChipEmulator chip(2000000, 1, 44100);
    setUpChip(chip);
    std::vector<int16_t> out(static_cast<size_t>(block));
    for (auto _ : state) {
        if (effects) {
            for (int voice = 0; voice < 3; ++voice) chip.stopSid(voice);
            chip.startSid(0, 3200, 14);
            if (!chip.voices[2].drumActive) {
                chip.startDrum(2, drum.data(), static_cast<uint32_t>(drum.size()), 8000);
            }
        }
        chip.generate(out.data(), block);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * block);
    state.SetBytesProcessed(state.iterations() * block * int64_t{sizeof(int16_t)});
}

void BM_GenerateBusy(benchmark::State& state) { runFrames(state, true); }
void BM_GeneratePlain(benchmark::State& state) { runFrames(state, false); }

}  // namespace

BENCHMARK(BM_GenerateBusy)->Arg(kFrameSamples)->Arg(4410);
BENCHMARK(BM_GeneratePlain)->Arg(kFrameSamples)->Arg(4410);

BENCHMARK_MAIN();
