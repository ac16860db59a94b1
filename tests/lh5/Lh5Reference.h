/*
 * A slow, plain -lh5-/-lh6-/-lh7- decoder used only to check the fast one: a 16-bit window fed one
 * bit at a time, raw lookup tables whose entries are symbols or tree nodes, matches copied one byte
 * at a time and a bit-by-bit CRC. It follows the same rules for corrupt input as the library
 * (result -2 on the same conditions), so the two must agree on every input: same result, and the
 * same output bytes whenever the result is 0 or -1.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace lh5ref {

inline uint16_t crc16Bitwise(const uint8_t* data, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

class Decoder {
  public:
    // positionCodes: 14 (-lh5-), 16 (-lh6-) or 17 (-lh7-); their count takes 4 or 5 bits.
    Decoder(const uint8_t* packed, uint32_t packedBytes, int positionCodes = 14)
        : data_(packed),
          bytes_(packedBytes),
          np_(positionCodes),
          pbit_(positionCodes > 14 ? 5 : 4) {
        for (int i = 0; i < 16; ++i) shiftIn();
    }

    // Decodes into out[0, size). Returns 0, -1 or -2 like lh5Decode (before the CRC check,
    // which the caller does).
    int run(uint8_t* out, uint32_t size) {
        uint32_t pos = 0;
        uint32_t blockLeft = 0;
        while (pos < size) {
            while (blockLeft == 0) {
                blockLeft = getBits(16);
                if (!readSmall(19, 5, 3) || !readChar() || !readSmall(np_, pbit_, -1)) return -2;
                if (blockLeft == 0 && taken_ > 8ull * bytes_) return -2;
            }
            --blockLeft;
            int c = decode(charLookup_, 4096, 12, 510, charLen_, charInvalid_);
            if (c < 0) return -2;
            if (c < 256) {
                out[pos++] = static_cast<uint8_t>(c);
                continue;
            }
            uint32_t length = c - 253;
            int p = decode(smallLookup_, 256, 8, np_, smallLen_, smallInvalid_);
            if (p < 0) return -2;
            uint32_t j = p;
            if (p >= 2) j = (1u << (p - 1)) + getBits(p - 1);
            if (j + 1 > pos || length > size - pos) return -2;
            for (uint32_t k = 0; k < length; ++k, ++pos) out[pos] = out[pos - j - 1];
        }
        return 0;
    }

  private:
    void shiftIn() {
        uint32_t bit = 0;
        if (next_ < 8ull * bytes_) bit = (data_[next_ >> 3] >> (7 - (next_ & 7))) & 1;
        ++next_;
        window_ = static_cast<uint16_t>((window_ << 1) | bit);
    }
    uint32_t getBits(int k) {
        uint32_t v = window_ >> (16 - k);
        for (int i = 0; i < k; ++i) shiftIn();
        taken_ += k;
        return v;
    }

    bool readSmall(int nn, int w, int special) {
        int n = getBits(w);
        if (n > nn) return false;
        std::memset(smallLen_, 0, sizeof smallLen_);
        if (n == 0) {
            uint32_t c = getBits(w);
            for (auto& e : smallLookup_) e = static_cast<uint16_t>(c);
            smallInvalid_ = c >= static_cast<uint32_t>(nn);
            return true;
        }
        smallInvalid_ = false;
        int i = 0;
        while (i < n) {
            int c = getBits(3);
            if (c == 7) {
                while (getBits(1)) {
                    if (++c > 16) return false;
                }
            }
            smallLen_[i++] = c;
            if (i == special) {
                int z = getBits(2);
                while (z-- > 0) smallLen_[i++] = 0;
            }
        }
        return build(nn, smallLen_, 8, smallLookup_);
    }

    bool readChar() {
        int n = getBits(9);
        if (n > 510) return false;
        std::memset(charLen_, 0, sizeof charLen_);
        if (n == 0) {
            uint32_t c = getBits(9);
            for (auto& e : charLookup_) e = static_cast<uint16_t>(c);
            charInvalid_ = c >= 510;
            return true;
        }
        charInvalid_ = false;
        int i = 0;
        while (i < n) {
            int k = decode(smallLookup_, 256, 8, 19, smallLen_, smallInvalid_);
            if (k < 0) return false;
            if (k >= 3) {
                charLen_[i++] = k - 2;
                continue;
            }
            int z = k == 0 ? 1 : k == 1 ? getBits(4) + 3 : getBits(9) + 20;
            if (i + z > 510) return false;
            i += z;  // lengths are already 0
        }
        return build(510, charLen_, 12, charLookup_);
    }

    bool build(int nn, const uint8_t* len, int t, uint16_t* lookup) {
        for (int i = 0; i < (1 << t); ++i) lookup[i] = 0;
        int avail = nn;
        uint32_t code = 0, weight = 0x8000;
        for (int L = 1; L <= 16; ++L, weight >>= 1) {
            for (int s = 0; s < nn; ++s) {
                if (len[s] != L) continue;
                if (L <= t) {
                    for (uint32_t k = 0; k < (1u << (t - L)); ++k)
                        lookup[(code >> (16 - t)) + k] = s;
                } else {
                    uint16_t* p = &lookup[code >> (16 - t)];
                    uint32_t mask = 1u << (15 - t);
                    for (int i = L - t; i > 0; --i, mask >>= 1) {
                        if (*p == 0) {
                            if (avail >= 1019) return false;
                            left_[avail] = right_[avail] = 0;
                            *p = avail++;
                        }
                        p = (code & mask) ? &right_[*p] : &left_[*p];
                    }
                    *p = s;
                }
                code += weight;
                if (code >= 0x10000) return true;
            }
        }
        return true;
    }

    int decode(const uint16_t* lookup, int size, int t, int nn, const uint8_t* len, bool invalid) {
        (void)size;
        if (invalid) return -1;
        int v = lookup[window_ >> (16 - t)];
        uint32_t mask = 1u << (15 - t);
        while (v >= nn) {
            if (mask == 0) return -1;
            v = (window_ & mask) ? right_[v] : left_[v];
            mask >>= 1;
        }
        getBits(len[v]);
        return v;
    }

    const uint8_t* data_;
    uint32_t bytes_;
    int np_;              // position codes
    int pbit_;            // bits of the position table's count
    uint64_t next_ = 0;   // index of the next stream bit to enter the window
    uint64_t taken_ = 0;  // bits taken so far
    uint16_t window_ = 0;
    uint16_t charLookup_[4096];
    uint16_t smallLookup_[256];
    uint16_t left_[1019];
    uint16_t right_[1019];
    uint8_t charLen_[510];
    uint8_t smallLen_[19];
    bool charInvalid_ = false;
    bool smallInvalid_ = false;
};

// Decodes a whole record (u32 size, u16 CRC, packed bits) the slow way.
// `method`: 5, 6 or 7 (-lh5-, -lh6-, -lh7-).
inline int decodeRecord(const uint8_t* record, uint32_t recordBytes, std::vector<uint8_t>& out,
                        int method = 5) {
    if (recordBytes < 6) return -2;
    uint32_t size = record[0] | record[1] << 8 | record[2] << 16 | uint32_t(record[3]) << 24;
    uint16_t crc = static_cast<uint16_t>(record[4] | record[5] << 8);
    out.assign(size, 0);
    if (size == 0) return crc == 0 ? 0 : -1;
    const int positionCodes = method == 5 ? 14 : method == 6 ? 16 : 17;
    auto decoder = std::make_unique<Decoder>(record + 6, recordBytes - 6, positionCodes);
    int r = decoder->run(out.data(), size);
    if (r != 0) return r;
    return crc16Bitwise(out.data(), size) == crc ? 0 : -1;
}

}  // namespace lh5ref
