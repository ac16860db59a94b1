/*
 * Reading the code-length, character and position tables of an -lh5- block header and
 * turning code lengths into lookup tables with trees.
 */
#include "lh5/Lh5HuffmanTables.h"

#include <cstring>

namespace {

uint16_t packSymbol(unsigned symbol, unsigned length) {
    return static_cast<uint16_t>(symbol | (length << 10));
}

}  // namespace

bool Lh5HuffmanTables::readBlockTables(Lh5BitReader& bits) {
    return readSmallTable(bits, kLengthCodes, 5, 3) && readCharTable(bits) &&
           readSmallTable(bits, kPositionCodes, 4, -1);
}

// Code lengths of a small alphabet: a 3-bit value each, 7 extended by a run of 1 bits ended
// by a 0 bit; after `specialIndex` lengths a 2-bit count of further zero lengths.
bool Lh5HuffmanTables::readSmallTable(Lh5BitReader& bits, unsigned alphabet, unsigned countBits,
                                      int specialIndex) {
    const unsigned n = bits.getBits(countBits);
    if (n > alphabet) return false;
    if (n == 0) {
        std::memset(smallLen_, 0, sizeof smallLen_);
        const unsigned c = bits.getBits(countBits);
        const uint16_t e = c < alphabet ? packSymbol(c, 0) : kInvalidEntry;
        for (uint16_t& entry : smallTable_) entry = e;
        return true;
    }
    unsigned i = 0;
    while (i < n) {
        unsigned c = bits.getBits(3);
        if (c == 7) {
            while (bits.getBits(1) == 1) {
                if (++c > kMaxCodeBits) return false;
            }
        }
        smallLen_[i++] = static_cast<uint8_t>(c);
        if (static_cast<int>(i) == specialIndex) {
            unsigned zeros = bits.getBits(2);
            if (i + zeros > alphabet) return false;
            while (zeros-- > 0) smallLen_[i++] = 0;
        }
    }
    for (; i < kLengthCodes; ++i) smallLen_[i] = 0;
    return buildDecodeTable(alphabet, smallLen_, kSmallLookupBits, smallTable_);
}

// Character code lengths, each coded with the code-length table: 0 is one zero length,
// 1 is 3-18 zero lengths (4 more bits), 2 is 20-531 zero lengths (9 more bits), k >= 3 is
// the length k - 2.
bool Lh5HuffmanTables::readCharTable(Lh5BitReader& bits) {
    const unsigned n = bits.getBits(9);
    if (n > kCharCodes) return false;
    if (n == 0) {
        std::memset(charLen_, 0, sizeof charLen_);
        const unsigned c = bits.getBits(9);
        const uint16_t e = c < kCharCodes ? packSymbol(c, 0) : kInvalidEntry;
        for (uint16_t& entry : charTable_) entry = e;
        return true;
    }
    unsigned i = 0;
    while (i < n) {
        bits.refill();
        const int k = decodeSmall(bits, kLengthCodes);
        if (k < 0) return false;
        if (k >= 3) {
            charLen_[i++] = static_cast<uint8_t>(k - 2);
            continue;
        }
        unsigned zeros = 1;
        if (k == 1) zeros = bits.getBits(4) + 3;
        if (k == 2) zeros = bits.getBits(9) + 20;
        if (i + zeros > kCharCodes) return false;
        std::memset(charLen_ + i, 0, zeros);
        i += zeros;
    }
    if (i < kCharCodes) std::memset(charLen_ + i, 0, kCharCodes - i);
    return buildDecodeTable(kCharCodes, charLen_, kCharLookupBits, charTable_);
}

// Canonical code assignment into `table` (2^lookupBits entries) and the shared links.
// Works on raw values (symbol or node) first, then packs every entry.
bool Lh5HuffmanTables::buildDecodeTable(unsigned alphabet, const uint8_t* lengths,
                                        unsigned lookupBits, uint16_t* table) {
    const unsigned size = 1u << lookupBits;
    const unsigned dropBits = kMaxCodeBits - lookupBits;
    std::memset(table, 0, size * sizeof(uint16_t));
    unsigned nextNode = alphabet;
    uint32_t code = 0;  // left-aligned 16-bit code; reaches 0x10000 when the space is full
    uint32_t weight = 1u << 15;
    bool full = false;
    for (unsigned len = 1; len <= kMaxCodeBits && !full; ++len, weight >>= 1) {
        for (unsigned sym = 0; sym < alphabet && !full; ++sym) {
            if (lengths[sym] != len) continue;
            if (len <= lookupBits) {
                const unsigned start = code >> dropBits;
                const unsigned count = 1u << (lookupBits - len);
                for (unsigned j = 0; j < count; ++j) table[start + j] = static_cast<uint16_t>(sym);
            } else {
                uint16_t* link = &table[code >> dropBits];
                for (unsigned bit = dropBits; bit-- > kMaxCodeBits - len;) {
                    if (*link == 0) {
                        if (nextNode >= kLinkCount) return false;
                        left_[nextNode] = right_[nextNode] = 0;
                        *link = static_cast<uint16_t>(nextNode++);
                    }
                    link = ((code >> bit) & 1u) ? &right_[*link] : &left_[*link];
                }
                *link = static_cast<uint16_t>(sym);
            }
            code += weight;
            full = code >= 0x10000;
        }
    }
    for (unsigned j = 0; j < size; ++j) {
        const unsigned v = table[j];
        table[j] = v < alphabet ? packSymbol(v, lengths[v]) : static_cast<uint16_t>(kSlowFlag | v);
    }
    return true;
}

// Follows the tree from a lookup entry with the window bits below the lookup bits and
// returns the symbol packed with its code length.
uint16_t Lh5HuffmanTables::walkTree(uint64_t window, uint16_t entry, unsigned alphabet,
                                    unsigned lookupBits, const uint8_t* lengths) const {
    if (entry == kInvalidEntry) return kInvalidEntry;
    unsigned node = entry & 0x7FFF;
    // A link at the deepest level a code of 16 bits reaches is never a node.
    for (unsigned bit = lookupBits; node >= alphabet; ++bit) {
        if (bit >= kMaxCodeBits) return kInvalidEntry;
        node = (window >> (63 - bit)) & 1u ? right_[node] : left_[node];
    }
    return packSymbol(node, lengths[node]);
}
