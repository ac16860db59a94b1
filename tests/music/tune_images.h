// Builds small YM-family tune images in memory for the render and tracker tests.
// Frames and rows are given in playing order; the builders store them column by column as
// the files do. Header integers are big-endian, the YM3b loop trailer little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tune_images {

using Bytes = std::vector<uint8_t>;
using Frame14 = std::array<uint8_t, 14>;
using Frame16 = std::array<uint8_t, 16>;

inline void put16(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

inline void put32(Bytes& out, uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}

// Byte by byte: g++ 12 misreads a vector insert of a char range as an overflow.
inline void putChars(Bytes& out, const char* text, size_t n) {
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(text[i]));
}

inline void putText(Bytes& out, const std::string& text) {
    putChars(out, text.data(), text.size());
    out.push_back(0);
}

inline void putMagic(Bytes& out, const char* magic, bool checkString) {
    putChars(out, magic, 4);
    if (checkString) putChars(out, "QuEnLaR!", 8);  // no NUL
}

// Appends `rows` rows of `width` bytes column by column.
template <typename Row>
void putInterleaved(Bytes& out, const std::vector<Row>& rows, size_t width) {
    for (size_t c = 0; c < width; ++c) {
        for (const Row& row : rows) out.push_back(row[c]);
    }
}

// YM2!, YM3! or YM3b image; `loopFrame` is only written for YM3b.
inline Bytes ym2Image(const char* magic, const std::vector<Frame14>& frames,
                      uint32_t loopFrame = 0) {
    Bytes out;
    putMagic(out, magic, false);
    putInterleaved(out, frames, 14);
    if (std::string(magic) == "YM3b") {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(loopFrame >> (8 * i)));
    }
    return out;
}

// YM5! or YM6! image with 8-bit drum samples.
inline Bytes ym6Image(const char* magic, const std::vector<Frame16>& frames,
                      const std::vector<Bytes>& drums = {}, uint32_t loopFrame = 0,
                      uint32_t frameRate = 50, uint32_t masterClock = 2000000) {
    Bytes out;
    putMagic(out, magic, true);
    put32(out, static_cast<uint32_t>(frames.size()));
    put32(out, 1);  // attributes: interleaved
    put16(out, static_cast<uint32_t>(drums.size()));
    put32(out, masterClock);
    put16(out, frameRate);
    put32(out, loopFrame);
    put16(out, 0);  // no extra data
    for (const Bytes& drum : drums) {
        put32(out, static_cast<uint32_t>(drum.size()));
        out.insert(out.end(), drum.begin(), drum.end());
    }
    putText(out, "title");
    putText(out, "author");
    putText(out, "comment");
    putInterleaved(out, frames, 16);
    putText(out, "End!");
    out.pop_back();
    return out;
}

struct TrackerSample {
    Bytes bytes;
    uint32_t repeatLength = 0;  // YMT2 only
};

// One tracker row entry of a voice.
struct Cell {
    uint8_t sample = 0xFF;  // 0xFF keeps the current sample
    uint8_t volume = 0;     // bits 0..5 volume, bit 6 loop
    uint16_t frequency = 0;
};

// YMT1 (freqShift ignored, repeat length = size) or YMT2 image; rows[r][k] is voice k.
inline Bytes trackerImage(bool ymt2, const std::vector<std::vector<Cell>>& rows,
                          const std::vector<TrackerSample>& samples, uint32_t freqShift = 0,
                          bool interleaved = true) {
    const size_t voiceCount = rows.empty() ? 1 : rows[0].size();
    Bytes out;
    putMagic(out, ymt2 ? "YMT2" : "YMT1", true);
    put16(out, static_cast<uint32_t>(voiceCount));
    put16(out, 50);
    put32(out, static_cast<uint32_t>(rows.size()));
    put32(out, 0);  // loop frame, unused by tracker mode
    put16(out, static_cast<uint32_t>(samples.size()));
    put32(out, (interleaved ? 1u : 0u) | (ymt2 ? freqShift << 28 : 0u));
    putText(out, "title");
    putText(out, "author");
    putText(out, "comment");
    for (const TrackerSample& s : samples) {
        put16(out, static_cast<uint32_t>(s.bytes.size()));
        if (ymt2) {
            put16(out, s.repeatLength);
            put16(out, 0);
        }
        out.insert(out.end(), s.bytes.begin(), s.bytes.end());
    }
    std::vector<Bytes> flat;
    for (const auto& row : rows) {
        Bytes b;
        for (const Cell& c : row) {
            b.push_back(c.sample);
            b.push_back(c.volume);
            b.push_back(static_cast<uint8_t>(c.frequency >> 8));
            b.push_back(static_cast<uint8_t>(c.frequency));
        }
        flat.push_back(b);
    }
    if (interleaved) {
        putInterleaved(out, flat, voiceCount * 4);
    } else {
        for (const Bytes& b : flat) out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// MIX1 image without blocks.
inline Bytes mixImage(const Bytes& samples, bool alreadySigned) {
    Bytes out;
    putMagic(out, "MIX1", true);
    put32(out, alreadySigned ? 1 : 0);
    put32(out, static_cast<uint32_t>(samples.size()));
    put32(out, 0);
    putText(out, "title");
    putText(out, "author");
    putText(out, "comment");
    out.insert(out.end(), samples.begin(), samples.end());
    return out;
}

}  // namespace tune_images
