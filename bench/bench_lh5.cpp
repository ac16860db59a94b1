/*
 * LZH decode throughput (CRC check included), in unpacked bytes per second, on
 * register-dump-like data: a 261104-byte image (the size of a typical packed tune) and a
 * 20 MB one, generated deterministically and packed with jlha (-lh5-, -lh6-, -lh7-) into a
 * temporary directory at start-up (without jlha those are skipped); and on the intro's own
 * packed tune, assets/103-tune.lzh (-lh5-).
 */
#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lh5/Lh5Decode.h"
#include "tests/lh5/Lh5TestData.h"

using namespace tarnwhistle;  // the engine's names

namespace {

// Packs each size with each method once per process.
const lh5test::Member* packedRegisterDump(size_t bytes, int method) {
    static std::map<std::pair<size_t, int>, std::optional<lh5test::Member>> cache;
    auto it = cache.find({bytes, method});
    if (it == cache.end()) {
        std::optional<lh5test::Member> member;
        if (lh5test::jlhaAvailable()) {
            if (auto file = lh5test::packWithJlha(lh5test::registerDump(bytes, 7), method)) {
                member = lh5test::parseLevel0(*file);
            }
        }
        it = cache.emplace(std::make_pair(bytes, method), std::move(member)).first;
    }
    return it->second ? &*it->second : nullptr;
}

// Arguments: unpacked bytes, method (5, 6 or 7).
void decodeRegisterDump(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(state.range(0));
    const lh5test::Member* m = packedRegisterDump(bytes, static_cast<int>(state.range(1)));
    if (m == nullptr) {
        state.SkipWithError("jlha not installed (apt-get install jlha-utils)");
        return;
    }
    std::vector<uint8_t> out(m->unpackedSize);
    const uint8_t* packed = m->record.data() + 6;
    const size_t packedBytes = m->record.size() - 6;
    for (auto _ : state) {
        const int result =
            lzhDecode(m->method, packed, packedBytes, out.data(), m->unpackedSize, m->crc);
        if (result != kLh5Ok) {
            state.SkipWithError("decode failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * m->unpackedSize);
    state.counters["packedBytes"] = static_cast<double>(m->record.size() - 6);
}

void decodeTuneAsset(benchmark::State& state) {
    std::string root = __FILE__;  // <repository>/bench/bench_lh5.cpp
    root.resize(root.size() - std::string("bench/bench_lh5.cpp").size());
    auto file = lh5test::readFile(root + "assets/103-tune.lzh");
    auto m = file ? lh5test::parseLevel0(*file) : std::nullopt;
    if (!m) {
        state.SkipWithError("assets/103-tune.lzh not found");
        return;
    }
    std::vector<uint8_t> out(m->unpackedSize);
    for (auto _ : state) {
        if (lzhDecode(kLzhLh5, m->record.data() + 6, m->record.size() - 6, out.data(),
                      m->unpackedSize, m->crc) != kLh5Ok) {
            state.SkipWithError("decode failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * m->unpackedSize);
}

void crc16(benchmark::State& state) {
    std::vector<uint8_t> data = lh5test::registerDump(static_cast<size_t>(state.range(0)), 3);
    for (auto _ : state) benchmark::DoNotOptimize(lh5Crc16(data.data(), data.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(decodeRegisterDump)
    ->ArgNames({"bytes", "method"})
    ->ArgsProduct({{261104, 20 << 20}, {5, 6, 7}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(decodeTuneAsset)->Unit(benchmark::kMicrosecond);
BENCHMARK(crc16)->Arg(261104)->Arg(20 << 20)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
