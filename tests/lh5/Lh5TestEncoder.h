/*
 * A small -lh5-/-lh6-/-lh7- stream writer for tests: a bit writer (most significant bit first) and
 * an encoder that writes blocks with chosen code lengths and a chosen sequence of literals and
 * matches. It does no searching of its own; tests decide every token, so they can aim at
 * one path of the decoder (tree walks, each match distance, copies near the end).
 */
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace lh5test {

class BitWriter {
  public:
    // Appends the low `count` bits of `value`, most significant first.
    void put(uint32_t value, unsigned count) {
        for (unsigned i = count; i-- > 0;) {
            if (used_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1u) bytes_.back() |= static_cast<uint8_t>(0x80u >> (used_ % 8));
            ++used_;
        }
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
    size_t used_ = 0;
};

// Canonical codes from lengths, assigned as the decoder does: lengths 1-16 in turn,
// symbols of one length in increasing order.
template <size_t N>
std::array<uint32_t, N> canonicalCodes(const std::array<uint8_t, N>& lengths) {
    std::array<uint32_t, N> codes{};
    uint32_t code = 0;
    for (unsigned len = 1; len <= 16; ++len) {
        for (size_t s = 0; s < N; ++s) {
            if (lengths[s] != len) continue;
            codes[s] = code >> (16 - len);
            code += 1u << (16 - len);
        }
    }
    return codes;
}

struct Token {
    uint16_t length;           // 0 for a literal, else a match length 3-256
    uint16_t value;            // the literal byte, or the match distance 1-8192
    uint32_t farDistance = 0;  // when not 0: the match distance instead, up to 65536
};

struct BlockCodes {
    std::array<uint8_t, 510> charLengths{};
    std::array<uint8_t, 17> positionLengths{};  // the first positionCodes are written
    unsigned positionCodes = 14;                // 14 (-lh5-), 16 (-lh6-) or 17 (-lh7-)
};

// Writes a small-table length: 0-6 in 3 bits, 7 and more as 7 plus a run of 1 bits and a 0.
inline void putSmallLength(BitWriter& w, unsigned len) {
    if (len < 7) {
        w.put(len, 3);
        return;
    }
    w.put(7, 3);
    for (unsigned i = 7; i < len; ++i) w.put(1, 1);
    w.put(0, 1);
}

// Writes a block header: the count, a code-length table with every length 5 (so
// code-length symbol k has the 5-bit code k), the character lengths one symbol each and the
// position lengths.
inline void writeBlockHeader(BitWriter& w, uint32_t count, const BlockCodes& codes) {
    w.put(count, 16);
    w.put(19, 5);
    for (unsigned i = 0; i < 3; ++i) putSmallLength(w, 5);
    w.put(0, 2);  // no extra zero lengths after the third
    for (unsigned i = 3; i < 19; ++i) putSmallLength(w, 5);
    w.put(510, 9);
    for (uint8_t len : codes.charLengths) w.put(len == 0 ? 0 : len + 2u, 5);
    w.put(codes.positionCodes, codes.positionCodes > 14 ? 5 : 4);
    for (unsigned p = 0; p < codes.positionCodes; ++p) putSmallLength(w, codes.positionLengths[p]);
}

// Writes the tokens of a block with the block's codes.
inline void writeTokens(BitWriter& w, const BlockCodes& codes, const std::vector<Token>& tokens) {
    const auto charCodes = canonicalCodes(codes.charLengths);
    const auto posCodes = canonicalCodes(codes.positionLengths);
    for (const Token& t : tokens) {
        if (t.length == 0) {
            w.put(charCodes[t.value], codes.charLengths[t.value]);
            continue;
        }
        const unsigned c = t.length - 3u + 256u;
        w.put(charCodes[c], codes.charLengths[c]);
        const uint32_t j = (t.farDistance != 0 ? t.farDistance : t.value) - 1u;
        unsigned p = 0;
        while ((j >> p) != 0) ++p;  // bit width of j: 0 for 0, 1 for 1, k+1 for 2^k..
        w.put(posCodes[p], codes.positionLengths[p]);
        if (p >= 2) w.put(j - (1u << (p - 1)), p - 1);
    }
}

// Writes one block: header and tokens.
inline void writeBlock(BitWriter& w, const BlockCodes& codes, const std::vector<Token>& tokens) {
    writeBlockHeader(w, static_cast<uint32_t>(tokens.size()), codes);
    writeTokens(w, codes, tokens);
}

// Lengths with short and long codes in both tables: literals 0-127 8 bits, 128-255 9 bits,
// lengths 3-102 10 bits, 103-256 16 bits (tree walks); positions 0-7 4 bits, the others
// (8 up to 13, 15 or 16) 10 bits (tree walks in the small table).
inline BlockCodes mixedCodes(unsigned positionCodes = 14) {
    BlockCodes b;
    for (unsigned s = 0; s < 510; ++s)
        b.charLengths[s] = s < 128 ? 8 : s < 256 ? 9 : s < 356 ? 10 : 16;
    b.positionCodes = positionCodes;
    for (unsigned p = 0; p < positionCodes; ++p) b.positionLengths[p] = p < 8 ? 4 : 10;
    return b;
}

// Expands tokens the plain way (byte by byte), for comparison.
inline void expandTokens(const std::vector<Token>& tokens, std::vector<uint8_t>& out) {
    for (const Token& t : tokens) {
        if (t.length == 0) {
            out.push_back(static_cast<uint8_t>(t.value));
            continue;
        }
        const size_t distance = t.farDistance != 0 ? t.farDistance : t.value;
        for (unsigned i = 0; i < t.length; ++i) out.push_back(out[out.size() - distance]);
    }
}

// A record around packed bits: size, CRC, bytes.
inline std::vector<uint8_t> makeRecord(uint32_t size, uint16_t crc,
                                       const std::vector<uint8_t>& packed) {
    std::vector<uint8_t> r(6 + packed.size());
    for (int i = 0; i < 4; ++i) r[i] = static_cast<uint8_t>(size >> (8 * i));
    r[4] = static_cast<uint8_t>(crc);
    r[5] = static_cast<uint8_t>(crc >> 8);
    std::copy(packed.begin(), packed.end(), r.begin() + 6);
    return r;
}

}  // namespace lh5test
