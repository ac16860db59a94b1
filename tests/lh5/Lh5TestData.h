/*
 * Test and benchmark support for the LZH decoder: level-0 LZH member parsing into a test
 * record (unpacked size, CRC, packed bits) and its decoding through lzhDecode, packing data with
 * the jlha archiver in a temporary directory, a deterministic register-dump-like data generator and
 * the FNV-1a hash used by the fixture manifest.
 */
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "lh5/Lh5Decode.h"

using tarnwhistle::kLh5CorruptStream;
using tarnwhistle::kLzhLh5;
using tarnwhistle::lzhDecode;

namespace lh5test {

inline uint64_t fnv1a64(const uint8_t* data, size_t n) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ data[i]) * 0x100000001B3ull;  // wraps mod 2^64
    return h;
}

inline std::optional<std::vector<uint8_t>> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline bool writeFile(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

// A test record of a compressed level-0 member: unpacked size (u32 LE), CRC-16 (u16 LE),
// then the packed bytes (as many as the header announces and the file holds); `method` is
// lzhDecode's (5, 6 or 7).
struct Member {
    std::vector<uint8_t> record;
    uint32_t unpackedSize = 0;
    uint16_t crc = 0;
    int method = kLzhLh5;
};

inline uint32_t le32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Decodes a test record through lzhDecode into `out`, which must hold the record's unpacked
// size. A record shorter than its 6 header bytes gives kLh5CorruptStream.
inline int decodeRecord(const uint8_t* record, size_t recordBytes, uint8_t* out,
                        int method = kLzhLh5) {
    if (record == nullptr || recordBytes < 6) return kLh5CorruptStream;
    const uint16_t crc = static_cast<uint16_t>(record[4] | record[5] << 8);
    return lzhDecode(method, record + 6, recordBytes - 6, out, le32(record), crc);
}

// Header offsets: 2 method, 7 packed size, 11 unpacked size, 20 level, 21 name length n,
// 22 + n CRC-16, 24 + n packed bits. Methods -lh5-, -lh6-, -lh7-.
inline std::optional<Member> parseLevel0(const std::vector<uint8_t>& file) {
    if (file.size() < 24) return std::nullopt;
    const std::string method(file.begin() + 2, file.begin() + 7);
    if ((method != "-lh5-" && method != "-lh6-" && method != "-lh7-") || file[20] != 0) {
        return std::nullopt;
    }
    const size_t n = file[21];
    if (file.size() < 24 + n) return std::nullopt;
    Member m;
    m.method = method[3] - '0';
    m.unpackedSize = le32(&file[11]);
    m.crc = static_cast<uint16_t>(file[22 + n] | file[23 + n] << 8);
    const size_t packed = std::min<size_t>(le32(&file[7]), file.size() - 24 - n);
    m.record.assign(file.begin() + 18 + n, file.begin() + 24 + n + packed);
    for (int i = 0; i < 4; ++i) m.record[i] = static_cast<uint8_t>(m.unpackedSize >> (8 * i));
    return m;
}

inline bool jlhaAvailable() {
    return std::system("command -v jlha >/dev/null 2>&1") == 0;
}

// Packs `data` with "jlha c0o<method>" (5, 6 or 7) in a fresh temporary directory and
// returns the archive file, or nothing when jlha fails. Paths are made here, never taken
// from input.
inline std::optional<std::vector<uint8_t>> packWithJlha(const std::vector<uint8_t>& data,
                                                        int method = kLzhLh5) {
    char dir[] = "/tmp/lh5test-XXXXXX";
    if (mkdtemp(dir) == nullptr) return std::nullopt;
    const std::string d = dir;
    std::optional<std::vector<uint8_t>> result;
    if (writeFile(d + "/data.bin", data)) {
        const std::string cmd = "cd '" + d + "' && jlha c0o" + std::to_string(method) +
                                " out.lzh data.bin >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == 0) result = readFile(d + "/out.lzh");
    }
    std::remove((d + "/data.bin").c_str());
    std::remove((d + "/out.lzh").c_str());
    rmdir(dir);
    return result;
}

// A YM2-like register dump of `bytes` bytes: "YM2!" then 14 registers of frames,
// de-interleaved per register. Tone periods follow 64-frame patterns of 8 notes arranged in
// a random order, volumes decay within each note, with rare random register changes.
inline std::vector<uint8_t> registerDump(size_t bytes, uint32_t seed) {
    uint32_t state = seed * 2654435761u + 1;  // xorshift32 state; wraps mod 2^32
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    const size_t frames = bytes / 14 + 1;
    uint16_t notes[6][8];
    for (auto& pattern : notes) {
        for (auto& note : pattern) note = static_cast<uint16_t>(0x40 + next() % 0x3C0);
    }
    std::vector<uint8_t> regs(14 * frames);
    unsigned pattern = 0;
    for (size_t f = 0; f < frames; ++f) {
        const unsigned row = f % 64;
        if (row == 0) pattern = next() % 6;
        uint8_t r[14] = {};
        for (unsigned v = 0; v < 3; ++v) {
            const unsigned period = notes[pattern][(row / 8 + v * 3) % 8] >> v;
            r[2 * v] = static_cast<uint8_t>(period);
            r[2 * v + 1] = static_cast<uint8_t>((period >> 8) & 0x0F);
            const int volume = 15 - static_cast<int>(row % 8) * 2 - static_cast<int>(v);
            r[8 + v] = static_cast<uint8_t>(volume > 0 ? volume : 0);
        }
        r[6] = row % 16 == 0 ? 0x1F : 0x08;
        r[7] = row % 32 ? 0x38 : 0x30;
        r[12] = 0x10;
        r[13] = row == 0 ? 0x0E : 0xFF;
        if (next() % 50 == 0) r[next() % 14] = static_cast<uint8_t>(next());
        for (unsigned k = 0; k < 14; ++k) regs[k * frames + f] = r[k];
    }
    std::vector<uint8_t> out(4 + regs.size());
    std::memcpy(out.data(), "YM2!", 4);
    std::copy(regs.begin(), regs.end(), out.begin() + 4);
    out.resize(bytes);
    return out;
}

}  // namespace lh5test
