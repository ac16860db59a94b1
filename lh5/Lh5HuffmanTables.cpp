/*
 * Reading the code-length, character and position tables of an -lh5-/-lh6-/-lh7- block
 * header and turning code lengths into lookup tables with trees.
 */
#include "lh5/Lh5HuffmanTables.h"

#include <cstring>

namespace tarnwhistle {

namespace {

uint16_t packSymbol(unsigned symbol, unsigned length) {
    return static_cast<uint16_t>(symbol | (length << 10));
}

}  // namespace

bool Lh5HuffmanTables::readBlockTables(Lh5BitReader& bits, unsigned positionCodes,
                                       unsigned positionCountBits) {
    return readSmallTable(bits, kLengthCodes, 5, 3) && readCharTable(bits) &&
           readSmallTable(bits, positionCodes, positionCountBits, -1);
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
        std::memset(literalRun_, 0, sizeof literalRun_);  // codes of 0 bits: one at a time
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
    if (!buildDecodeTable(kCharCodes, charLen_, kCharLookupBits, charTable_)) return false;
    buildLiteralRuns();
    return true;
}

// A code whose length L fits inside the known bits decodes the same whatever the unknown
// bits below are, because its entries cover a whole aligned run of 2^(12 - L) indexes.
// Entries no code reached carry no such promise, so a run stops at them.
void Lh5HuffmanTables::buildLiteralRuns() {
    constexpr unsigned kRunMask = (1u << kLiteralRunBits) - 1;
    constexpr unsigned kCharMask = (1u << kCharLookupBits) - 1;
    constexpr unsigned kWiden = kCharLookupBits - kLiteralRunBits;
    for (unsigned i = 0; i <= kRunMask; ++i) {
        uint32_t bytes = 0;
        unsigned count = 0;
        unsigned used = 0;  // bits taken by the literals so far
        while (count < 3) {
            const uint16_t e = charTable_[((i << used) << kWiden) & kCharMask];
            const unsigned len = e >> 10;
            if ((e & (kSlowFlag | kUnreachedFlag)) != 0 || (e & kSymbolMask) >= 256 || len == 0 ||
                used + len > kLiteralRunBits) {
                break;
            }
            bytes |= static_cast<uint32_t>(e & 0xFF) << (8 * count);
            used += len;
            ++count;
        }
        literalRun_[i] = bytes | count << 24 | used << 26;
    }
}

// Canonical code assignment into `table` (2^lookupBits packed entries) and the shared
// links: the symbols are sorted by length (then by symbol) once, then take consecutive codes.
bool Lh5HuffmanTables::buildDecodeTable(unsigned alphabet, const uint8_t* lengths,
                                        unsigned lookupBits, uint16_t* table) {
    const unsigned size = 1u << lookupBits;
    const unsigned dropBits = kMaxCodeBits - lookupBits;

    unsigned first[kMaxCodeBits + 2] = {};  // index of each length's first symbol in `order`
    for (unsigned sym = 0; sym < alphabet; ++sym) ++first[lengths[sym] + 1];
    first[1] = 0;  // length 0: no code
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) first[len + 1] += first[len];
    uint16_t order[kCharCodes];
    for (unsigned sym = 0; sym < alphabet; ++sym) {
        if (lengths[sym] != 0) order[first[lengths[sym]]++] = static_cast<uint16_t>(sym);
    }
    const unsigned coded = first[kMaxCodeBits];

    const uint16_t unreached = static_cast<uint16_t>(packSymbol(0, lengths[0]) | kUnreachedFlag);
    for (unsigned j = 0; j < size; ++j) table[j] = unreached;
    unsigned nextNode = alphabet;
    uint32_t code = 0;  // left-aligned 16-bit code; reaches 0x10000 when the space is full
    for (unsigned k = 0; k < coded && code < 0x10000; ++k) {
        const unsigned sym = order[k];
        const unsigned len = lengths[sym];
        if (len <= lookupBits) {
            const uint16_t e = packSymbol(sym, len);
            uint16_t* run = table + (code >> dropBits);
            for (unsigned j = 0, n = 1u << (lookupBits - len); j < n; ++j) run[j] = e;
        } else {
            // The entry's raw value: a node, a symbol, or 0 when no code reached it.
            uint16_t& entry = table[code >> dropBits];
            unsigned node = entry & kSymbolMask;
            if (entry & kSlowFlag) node = entry & 0x7FFF;
            if ((entry & (kSlowFlag | kUnreachedFlag)) == kUnreachedFlag) node = 0;
            if (node == 0) {
                if (nextNode >= kLinkCount) return false;
                left_[nextNode] = right_[nextNode] = 0;
                node = nextNode++;
                entry = static_cast<uint16_t>(kSlowFlag | node);
            }
            // Each further bit of the code, most significant first; a zero link gets a node.
            uint16_t* link = nullptr;
            for (unsigned bit = dropBits; bit-- > kMaxCodeBits - len;) {
                if (link != nullptr) {
                    if (*link == 0) {
                        if (nextNode >= kLinkCount) return false;
                        left_[nextNode] = right_[nextNode] = 0;
                        *link = static_cast<uint16_t>(nextNode++);
                    }
                    node = *link;
                }
                link = ((code >> bit) & 1u) ? &right_[node] : &left_[node];
            }
            *link = static_cast<uint16_t>(sym);
        }
        code += 1u << (kMaxCodeBits - len);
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

}  // namespace tarnwhistle
