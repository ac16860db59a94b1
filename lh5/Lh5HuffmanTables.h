/*
 * The three static Huffman tables of an -lh5-, -lh6- or -lh7- block: code lengths,
 * characters (literal bytes 0-255 and match lengths 256-509) and match positions (14, 16 or
 * 17 codes: one per bit of the largest distance of the method's dictionary, plus one).
 *
 * Each table is a direct lookup on the next `t` bits (12 for characters, 8 for the small
 * tables) plus binary trees for longer codes. A lookup entry is 16 bits:
 *   bit 15 clear: bits 0-8 the symbol, bit 9 set when no code reached the entry (it then
 *                 decodes as symbol 0), bits 10-14 the code length in bits (0-16)
 *   bit 15 set:   bits 0-14 a tree node (numbered upward from the alphabet size), or
 *                 kInvalidEntry when the table's count-0 form named a code outside the
 *                 alphabet (decoding through such a table is a corrupt stream).
 * Tree links hold a symbol when below the alphabet size, otherwise a node number; one pair
 * of link arrays is shared by the tables of a block, each build numbering its nodes from its
 * own alphabet size (character nodes from 510, small-table nodes from 14 to 19; the small
 * tables never grow past 510, so the character trees stay intact).
 *
 * A second character table serves runs of literals: for each value of the next 10 bits it
 * gives up to three literal bytes whose codes all lie inside those bits, their count (0 when
 * the first code is no literal with a direct entry) and the bits they take together.
 *
 * Codes are canonical: lengths 1 to 16 in turn, symbols of one length in increasing order.
 * Lengths that do not fill the code space leave entries that decode as symbol 0 (taking
 * symbol 0's length); lengths that over-fill it stop the build at the symbol that fills it.
 */
#pragma once

#include <cstdint>

#include "lh5/Lh5BitReader.h"

namespace tarnwhistle {

class Lh5HuffmanTables {
  public:
    static constexpr unsigned kCharCodes = 510;        // 0-255 literals, 256-509 lengths 3-256
    static constexpr unsigned kMaxPositionCodes = 17;  // distance classes of -lh7-
    static constexpr unsigned kLengthCodes = 19;       // 0-2 zero runs, 3-18 lengths 1-16
    static constexpr unsigned kCharLookupBits = 12;
    static constexpr unsigned kSmallLookupBits = 8;
    static constexpr unsigned kLiteralRunBits = 10;
    static constexpr unsigned kMaxCodeBits = 16;
    static constexpr unsigned kLinkCount = 2 * kCharCodes - 1;
    static_assert(kMaxPositionCodes <= kLengthCodes, "small tables share smallLen_");
    static constexpr uint16_t kSlowFlag = 0x8000;
    static constexpr uint16_t kUnreachedFlag = 0x0200;
    static constexpr uint16_t kSymbolMask = 0x01FF;
    static constexpr uint16_t kInvalidEntry = 0xFFFF;
    static constexpr int kSymbolError = -1;

    // Reads the three tables of a block header after its 16-bit count; the position table
    // has `positionCodes` codes (14 to 17) and a count of `positionCountBits` bits (4 or 5).
    // Returns false on an impossible table (count above its alphabet, a code length above
    // 16, a zero run past the alphabet, tree growth beyond the link arrays).
    bool readBlockTables(Lh5BitReader& bits, unsigned positionCodes, unsigned positionCountBits);

    // Decodes one character code; the window must hold at least 16 valid bits.
    // Returns the symbol (0-509) or kSymbolError.
    int decodeChar(Lh5BitReader& bits) const {
        return take(bits, charTable_[bits.peek(kCharLookupBits)], kCharCodes, kCharLookupBits,
                    charLen_);
    }

    // Up to three literals in the next 10 bits: bits 0-23 the bytes (first in the low byte),
    // bits 24-25 their count (0: decode one code with decodeChar instead), bits 26-30 the
    // bits they take.
    uint32_t literalRun(uint32_t next10Bits) const { return literalRun_[next10Bits]; }

    // Decodes one small-table code (code lengths or positions, whichever was read last).
    int decodeSmall(Lh5BitReader& bits, unsigned alphabet) const {
        return take(bits, smallTable_[bits.peek(kSmallLookupBits)], alphabet, kSmallLookupBits,
                    smallLen_);
    }

  private:
    bool readSmallTable(Lh5BitReader& bits, unsigned alphabet, unsigned countBits,
                        int specialIndex);
    bool readCharTable(Lh5BitReader& bits);
    void buildLiteralRuns();
    bool buildDecodeTable(unsigned alphabet, const uint8_t* lengths, unsigned lookupBits,
                          uint16_t* table);
    // Resolves a tree entry into a packed symbol entry, or kInvalidEntry.
    uint16_t walkTree(uint64_t window, uint16_t entry, unsigned alphabet, unsigned lookupBits,
                      const uint8_t* lengths) const;

    // Takes the code of a looked-up entry. Inline, with the reader passed on only by value,
    // so that the decoding loop can keep the reader in registers.
    int take(Lh5BitReader& bits, uint16_t entry, unsigned alphabet, unsigned lookupBits,
             const uint8_t* lengths) const {
        if (entry & kSlowFlag) {
            entry = walkTree(bits.window(), entry, alphabet, lookupBits, lengths);
            if (entry == kInvalidEntry) return kSymbolError;
        }
        bits.consume(entry >> 10);
        return entry & kSymbolMask;
    }

    uint16_t charTable_[1u << kCharLookupBits];    // packed entries, see above
    uint32_t literalRun_[1u << kLiteralRunBits];   // literal runs, see literalRun()
    uint16_t smallTable_[1u << kSmallLookupBits];  // code-length table, then positions
    uint16_t left_[kLinkCount];                    // tree links for bit 0
    uint16_t right_[kLinkCount];                   // tree links for bit 1
    uint8_t charLen_[kCharCodes];                  // code lengths in bits, 0-16
    uint8_t smallLen_[kLengthCodes];               // code lengths in bits, 0-16
};

}  // namespace tarnwhistle
