// Helpers of the public library's tests: fixture bytes, tunes opened with chosen settings,
// whole renders through the C API.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tarnwhistle/tarnwhistle.h"

namespace api_test {

using Bytes = std::vector<uint8_t>;
using Samples = std::vector<int16_t>;

inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline Bytes fixture(const std::string& name) {
    return readFile(std::string(TARNWHISTLE_FIXTURES) + "/" + name);
}

inline Bytes asset(const std::string& name) {
    return readFile(std::string(TARNWHISTLE_ASSETS) + "/" + name);
}

struct TuneCloser {
    void operator()(tw_tune* t) const { tw_close(t); }
};
using TunePtr = std::unique_ptr<tw_tune, TuneCloser>;

// The library's defaults.
inline tw_settings defaults() {
    tw_settings s;
    tw_default_settings(&s);
    return s;
}

// The defaults with the exact model (quality 0): most tests compare with the engine's own
// frame player, which that model reproduces bit for bit.
inline tw_settings settings() {
    tw_settings s = defaults();
    s.quality = 0;
    return s;
}

inline TunePtr open(const Bytes& image, const tw_settings& s) {
    return TunePtr(tw_open_memory(image.data(), image.size(), &s, nullptr, nullptr));
}

// Renders `total` sample frames (or to the end) in calls of `call` frames.
inline Samples renderAll(tw_tune* t, int64_t total, size_t call, int channels = 1) {
    Samples out;
    std::vector<int16_t> buffer(call * static_cast<size_t>(channels));
    while (static_cast<int64_t>(out.size()) < total * channels) {
        const size_t want = static_cast<size_t>(
            std::min<int64_t>(static_cast<int64_t>(call), total - static_cast<int64_t>(out.size()) / channels));
        const size_t got = tw_render(t, buffer.data(), want);
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<long>(got * channels));
        if (got < want) break;
    }
    return out;
}

}  // namespace api_test
