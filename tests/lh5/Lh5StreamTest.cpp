/*
 * Hand-made -lh5- streams: the block and table forms, each corrupt-input rule with its exact
 * result, and the wide match copies checked against plain byte-by-byte expansion and the
 * reference decoder.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "lh5/Lh5Decode.h"
#include "tests/lh5/Lh5Reference.h"
#include "tests/lh5/Lh5TestData.h"
#include "tests/lh5/Lh5TestEncoder.h"

using namespace tarnwhistle;  // the engine's names

namespace {

using lh5test::BitWriter;
using lh5test::BlockCodes;
using lh5test::Token;

// A block header whose three tables all use the count-0 form: every code-length, character
// and position lookup yields the given code and takes no bits.
void singleCodeBlock(BitWriter& w, uint32_t count, uint32_t charCode, uint32_t posCode = 0,
                     uint32_t lengthCode = 0) {
    // The block count in 16 bits: how many literals and matches are decoded before the next block
    // header is read. A count of 0 makes the decoder read another header at once.
    w.put(count, 16);
    // Code-length table in count-0 form: count 0 in 5 bits, then its single code in 5 bits. The
    // table is consulted only when the character table below has a nonzero count, so here it may
    // name any code.
    w.put(0, 5);
    w.put(lengthCode, 5);
    // Character table in count-0 form: count 0 in 9 bits, then the one symbol in 9 bits. A symbol
    // of 256 or more is a match of length symbol - 253, so 256 gives 3 and 509 gives 256.
    w.put(0, 9);
    w.put(charCode, 9);
    // Position table in count-0 form with the 4-bit -lh5- count. Position code 0 means distance 1
    // and takes no extra bits; codes of 14 and up are out of range.
    w.put(0, 4);
    w.put(posCode, 4);
}

// Decodes a record through lzhDecode and through the reference decoder. Both must return the same
// code, and for codes of -1 and above both outputs must match byte for byte.
int decodeChecked(const std::vector<uint8_t>& record, std::vector<uint8_t>& out,
                  int method = kLzhLh5) {
    const uint32_t size = lh5test::le32(record.data());
    // Prefilled with 0xA5, so any byte the decoder leaves unwritten shows up in the comparison
    // with the reference output.
    out.assign(size, 0xA5);
    const int result = lh5test::decodeRecord(record.data(), record.size(), out.data(), method);
    std::vector<uint8_t> ref;
    EXPECT_EQ(
        lh5ref::decodeRecord(record.data(), static_cast<uint32_t>(record.size()), ref, method),
        result);
    // Result codes below -1 compare no output.
    if (result >= -1) {
        EXPECT_TRUE(out == ref) << "output differs from reference";
    }
    return result;
}

struct StreamCase {
    const char* name;
    uint32_t size;                         // unpacked size u
    std::function<void(BitWriter&)> bits;  // the packed bits
    // The expected return of decodeChecked. The output below also feeds the record's CRC, so
    // corrupt cases with an empty output carry the CRC of no bytes.
    int result;
    std::string output;  // expected bytes when result is 0
};

TEST(Lh5Streams, HandMadeCases) {
    // Every length 0 and 14 position codes: a base whose tables a case can fill symbol by symbol.
    const BlockCodes noCodes;
    const StreamCase cases[] = {
        {"count-0 character table writes its literal without taking bits", 5,
         [](BitWriter& w) { singleCodeBlock(w, 5, 'A'); }, kLh5Ok, "AAAAA"},
        {"one byte", 1, [](BitWriter& w) { singleCodeBlock(w, 1, 'Z'); }, kLh5Ok, "Z"},
        {"a used-up block is followed by the next header", 4,
         [](BitWriter& w) {
             // Two blocks of two literals each: once the first block's count is used up, the
             // second header gives 'C'.
             singleCodeBlock(w, 2, 'A');
             singleCodeBlock(w, 2, 'C');
         },
         kLh5Ok, "AACC"},
        {"block count 0 goes straight to the next header", 3,
         [](BitWriter& w) {
             // A first block of count 0 yields nothing and its 'A' is never written; only the
             // second block's three 'B's appear.
             singleCodeBlock(w, 0, 'A');
             singleCodeBlock(w, 3, 'B');
         },
         kLh5Ok, "BBB"},
        {"distance 1 length 256 repeats the previous byte and ends exactly at u", 257,
         [](BitWriter& w) {
             // One literal 'Q', then a one-token block whose symbol 509 is a match of length 256
             // at distance 1 (position code 0). That makes 1 + 256 = 257 bytes, exactly the
             // unpacked size.
             singleCodeBlock(w, 1, 'Q');
             singleCodeBlock(w, 1, 509, 0);
         },
         kLh5Ok, std::string(257, 'Q')},
        {"distance below length repeats a pattern", 10,
         [](BitWriter& w) {
             // Three one-literal blocks write "xyz" before the match.
             for (char c : {'x', 'y', 'z'}) singleCodeBlock(w, 1, static_cast<uint8_t>(c));
             // Symbol 260 is length 260 - 253 = 7; with distance 3 it copies "xyzx" over bytes it
             // has just written.
             singleCodeBlock(w, 1, 256 + 7 - 3, 2);  // length 7, position code 2
             w.put(0, 1);                            // extra bit: distance 2 + 0 + 1
         },
         kLh5Ok, "xyzxyzxyzx"},
        {"unreached codes decode as symbol 0 with symbol 0's length", 3,
         [&noCodes](BitWriter& w) {
             BlockCodes only = noCodes;
             only.charLengths['B'] = 1;  // 'B' is code 0; code 1 is never assigned
             // writeBlockHeader gives every code-length symbol a 5-bit code and writes all 510
             // character lengths and 14 position lengths, all 0 except 'B'.
             lh5test::writeBlockHeader(w, 3, only);
             // Bit 0 decodes 'B'. Bit 1 matches no assigned code, so the two remaining symbols
             // come out as byte 0, giving "B\0\0".
             w.put(0b01, 2);
         },
         kLh5Ok, std::string("B\0\0", 3)},
        {"unused count-0 code-length table may name any code", 2,
         [](BitWriter& w) { singleCodeBlock(w, 2, 'k', 0, 31); }, kLh5Ok, "kk"},
        {"unused count-0 position table may name any code", 2,
         [](BitWriter& w) { singleCodeBlock(w, 2, 'p', 15); }, kLh5Ok, "pp"},
        {"code-length count 20", 4,
         [](BitWriter& w) {
             w.put(1, 16);
             // A code-length count of 20 is above the 19 symbols that writeBlockHeader gives that
             // table.
             w.put(20, 5);
         },
         kLh5CorruptStream, ""},
        {"character count 511", 4,
         [](BitWriter& w) {
             w.put(1, 16);
             // 10 bits: a count-0 code-length table with code 0.
             w.put(0, 10);
             // 511 is above the 510 character symbols.
             w.put(511, 9);
         },
         kLh5CorruptStream, ""},
        {"position count 15", 4,
         [](BitWriter& w) {
             w.put(1, 16);
             w.put(0, 10);
             w.put(0, 9);
             w.put('A', 9);
             // 15 position codes is one more than the 14 that -lh5- has; the character table
             // before it is count-0 'A'.
             w.put(15, 4);
         },
         kLh5CorruptStream, ""},
        {"match source before the start of the output", 4,
         [](BitWriter& w) { singleCodeBlock(w, 1, 256, 0); }, kLh5CorruptStream, ""},
        {"match running past the end", 100,
         [](BitWriter& w) {
             // As in the length-256 case, one literal and then a length-256 match at distance 1,
             // but 1 + 256 = 257 bytes overflows the unpacked size of 100.
             singleCodeBlock(w, 1, 'A');
             singleCodeBlock(w, 1, 509, 0);
         },
         kLh5CorruptStream, ""},
        {"zero run of 20 + 491 past the character alphabet", 4,
         [](BitWriter& w) {
             // Code-length symbol 2 stands for a run of 20 plus a 9-bit count of zero lengths, so
             // 20 + 491 = 511, one past the 510 characters.
             w.put(1, 16);
             w.put(0, 5);
             w.put(2, 5);    // code-length table: always code 2
             w.put(510, 9);  // character count
             w.put(491, 9);  // run of 511 zero lengths
         },
         kLh5CorruptStream, ""},
        {"count-0 code-length table naming code 19, then used", 4,
         [](BitWriter& w) {
             // The code-length table is fixed at code 19, beyond symbols 0-18. The character count
             // 3 that follows makes the decoder use it.
             w.put(1, 16);
             w.put(0, 5);
             w.put(19, 5);
             w.put(3, 9);
         },
         kLh5CorruptStream, ""},
        {"count-0 character table naming code 510", 4,
         [](BitWriter& w) { singleCodeBlock(w, 4, 510); }, kLh5CorruptStream, ""},
        {"count-0 character table naming code 511", 4,
         [](BitWriter& w) { singleCodeBlock(w, 4, 511); }, kLh5CorruptStream, ""},
        {"count-0 position table naming code 14, then used", 8,
         [](BitWriter& w) {
             // The leading literal gives the match a source byte, so the only fault left is
             // position code 14, one past the -lh5- codes 0-13.
             singleCodeBlock(w, 1, 'A');
             singleCodeBlock(w, 1, 256, 14);
         },
         kLh5CorruptStream, ""},
        {"small-table code length above 16", 4,
         [](BitWriter& w) {
             // A code-length table of one entry whose length uses the long form: 7 in 3 bits, then
             // ten 1 bits and a closing 0.
             w.put(1, 16);
             w.put(1, 5);
             w.put(7, 3);
             w.put(0x3FF, 10);  // 7 + 10 = 17
             w.put(0, 1);
         },
         kLh5CorruptStream, ""},
        {"no packed bytes: zero bits give block count 0 for ever", 10, [](BitWriter&) {},
         kLh5CorruptStream, ""},
        {"stream ends after a header whose codes take no bits", 6,
         [](BitWriter& w) { singleCodeBlock(w, 6, 'e'); }, kLh5Ok, "eeeeee"},
    };
    // Each case's bits are wrapped in a record with the case's size and the CRC of its expected
    // output, then run through both decoders.
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        BitWriter w;
        c.bits(w);
        const uint16_t crc =
            lh5Crc16(reinterpret_cast<const uint8_t*>(c.output.data()), c.output.size());
        std::vector<uint8_t> out;
        EXPECT_EQ(decodeChecked(lh5test::makeRecord(c.size, crc, w.bytes()), out), c.result);
        if (c.result == kLh5Ok) {
            EXPECT_EQ(std::string(out.begin(), out.end()), c.output);
        }
    }
}

TEST(Lh5Streams, EntryPointEdges) {
    const uint8_t stored[4] = {'a', 'b', 'c', 'd'};
    const uint16_t storedCrc = lh5Crc16(stored, 4);
    // Two zero bytes serve as packed input wherever its content does not matter to the case.
    const uint8_t bits[2] = {0, 0};
    struct Case {
        const char* name;
        int method;
        const uint8_t* packed;
        size_t packedBytes;
        // When true the 4-byte buffer is passed, otherwise null.
        bool withOutput;
        size_t outputBytes;
        uint16_t crc;
        int result;
    } cases[] = {
        {"no packed bytes for a compressed output", kLzhLh5, nullptr, 0, true, 4, 0,
         kLh5CorruptStream},
        {"null packed bytes with a length", kLzhLh6, nullptr, 2, true, 4, 0, kLh5CorruptStream},
        {"output of 0 bytes with CRC 0 needs no output", kLzhLh5, bits, 2, false, 0, 0, kLh5Ok},
        {"output of 0 bytes with another CRC", kLzhLh7, bits, 2, false, 0, 1, kLh5CrcMismatch},
        {"output of 4 bytes without an output buffer", kLzhLh5, bits, 2, false, 4, 0,
         kLh5CorruptStream},
        {"stored bytes are copied", kLzhStored, stored, 4, true, 4, storedCrc, kLh5Ok},
        {"stored bytes beyond the output are not read", kLzhStored, stored, 4, true, 3,
         lh5Crc16(stored, 3), kLh5Ok},
        {"stored bytes with another CRC", kLzhStored, stored, 4, true, 4, 0, kLh5CrcMismatch},
        {"stored bytes short of the output", kLzhStored, stored, 3, true, 4, storedCrc,
         kLh5CorruptStream},
        {"method -lh1-", 1, stored, 4, true, 4, storedCrc, kLh5BadMethod},
        {"method -lh4-", 4, stored, 4, true, 4, storedCrc, kLh5BadMethod},
        {"method 8", 8, stored, 4, true, 4, storedCrc, kLh5BadMethod},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Zeroed and 4 bytes long, enough for every case's output size.
        uint8_t out[4] = {};
        // The arguments are the method, the packed bytes and their count, the output and its size,
        // and the expected CRC.
        EXPECT_EQ(lzhDecode(c.method, c.packed, c.packedBytes, c.withOutput ? out : nullptr,
                            c.outputBytes, c.crc),
                  c.result);
        // Stored output is compared only for the requested size: 3 bytes in the case that leaves
        // the fourth packed byte unread.
        if (c.result == kLh5Ok && c.method == kLzhStored) {
            EXPECT_EQ(std::memcmp(out, stored, c.outputBytes), 0);
        }
    }
}

// Every short distance and a spread of lengths, with the match ending exactly at the end of
// the output (no room for a wide copy) and with room after it, through codes that need tree
// walks as well as direct lookups.
TEST(Lh5Streams, MatchCopiesAgreeWithByteByByteExpansion) {
    // Literals use 8- and 9-bit codes and lengths 3-102 use 10-bit codes, while lengths 103-256
    // have 16-bit codes, so lengths 255 and 256 go through tree walks.
    const BlockCodes codes = lh5test::mixedCodes();
    // Distances 1-40 all land inside the 40 leading literals. A distance below the length makes an
    // overlapping copy, such as distance 1 with length 256 repeating one byte.
    for (unsigned distance = 1; distance <= 40; ++distance) {
        for (unsigned length : {3u, 7u, 8u, 9u, 16u, 17u, 31u, 100u, 255u, 256u}) {
            // Tail 0 ends the match exactly at the end of the output; the longer tails leave room
            // after it.
            for (unsigned tail : {0u, 1u, 15u, 16u, 40u}) {
                std::vector<Token> tokens;
                // 29 is odd, so i * 29 % 256 gives 40 different bytes, and each distance points at
                // a distinct value.
                for (unsigned i = 0; i < 40; ++i)
                    tokens.push_back({0, static_cast<uint16_t>(i * 29 % 256)});
                tokens.push_back({static_cast<uint16_t>(length), static_cast<uint16_t>(distance)});
                for (unsigned i = 0; i < tail; ++i)
                    tokens.push_back({0, static_cast<uint16_t>(255 - i)});
                std::vector<uint8_t> expected;
                // expandTokens copies one byte at a time, the plain reading of an overlapping
                // match.
                lh5test::expandTokens(tokens, expected);
                BitWriter w;
                lh5test::writeBlock(w, codes, tokens);
                const auto record =
                    lh5test::makeRecord(static_cast<uint32_t>(expected.size()),
                                        lh5Crc16(expected.data(), expected.size()), w.bytes());
                std::vector<uint8_t> out;
                // ASSERT stops at the first failure rather than reporting on all 2000
                // combinations.
                ASSERT_EQ(decodeChecked(record, out), kLh5Ok) << distance << " " << length;
                ASSERT_TRUE(out == expected) << distance << " " << length << " " << tail;
            }
        }
    }
}

// Long random token streams over several blocks: every position code, distances up to
// 8192, literals and lengths with short and long codes.
TEST(Lh5Streams, RandomTokenStreamsAgreeWithExpansion) {
    const BlockCodes codes = lh5test::mixedCodes();
    uint32_t s = 12345;  // LCG state, wraps mod 2^32
    auto rnd = [&s](uint32_t n) {
        s = s * 1664525u + 1013904223u;
        // Skips the low 8 bits, the shortest-period bits of a power-of-two LCG, before taking the
        // modulus.
        return (s >> 8) % n;
    };
    for (uint32_t target : {300u, 9000u, 70000u}) {
        std::vector<Token> tokens;
        size_t produced = 0;
        while (produced < target) {
            const size_t room = target - produced;
            // A literal is written when nothing has been produced yet (a match would have no
            // source), one time in three at random, or when fewer than 3 bytes are left, below the
            // shortest match.
            if (produced == 0 || rnd(3) == 0 || room < 3) {
                tokens.push_back({0, static_cast<uint16_t>(rnd(256))});
                ++produced;
                continue;
            }
            // Distances reach no further back than the bytes already produced, and never past
            // 8192.
            const uint32_t maxDistance = static_cast<uint32_t>(std::min<size_t>(produced, 8192));
            const uint32_t distance =
                rnd(2) ? 1 + rnd(std::min<uint32_t>(maxDistance, 20)) : 1 + rnd(maxDistance);
            // The length is 3-256, trimmed to the room left so the stream ends exactly at target.
            // Room is at least 3 here, so the trimmed length stays a valid match.
            const uint32_t length = std::min<uint32_t>(3 + rnd(254), static_cast<uint32_t>(room));
            tokens.push_back({static_cast<uint16_t>(length), static_cast<uint16_t>(distance)});
            produced += length;
        }
        std::vector<uint8_t> expected;
        lh5test::expandTokens(tokens, expected);
        BitWriter w;
        // Each block holds at most 997 tokens and gets its own header, so the 70000-byte stream
        // spans several blocks.
        for (size_t i = 0; i < tokens.size(); i += 997) {
            const size_t end = std::min(tokens.size(), i + 997);
            lh5test::writeBlock(w, codes, {tokens.begin() + i, tokens.begin() + end});
        }
        const auto record =
            lh5test::makeRecord(target, lh5Crc16(expected.data(), expected.size()), w.bytes());
        std::vector<uint8_t> out;
        ASSERT_EQ(decodeChecked(record, out), kLh5Ok) << target;
        EXPECT_TRUE(out == expected) << target;
    }
}

}  // namespace

namespace {

// Tokens for a match reaching `distance` bytes back to 40 distinct literals at the start:
// the literals, a run of one byte up to the match, the match, three literals after it.
std::vector<Token> farMatchTokens(uint32_t distance, uint16_t length) {
    // 40 distinct literals (i * 29 % 256), then one 0xEE.
    std::vector<Token> tokens;
    for (unsigned i = 0; i < 40; ++i) tokens.push_back({0, static_cast<uint16_t>(i * 29 % 256)});
    tokens.push_back({0, 0xEE});
    size_t filled = 41;
    // The match is placed at output offset distance + 7, so its source is offset 7, the eighth
    // literal.
    const size_t target = distance + 7;  // the match starts copying at literal 7
    while (filled < target) {
        const size_t left = target - filled;
        // Fewer than 3 bytes left cannot be a match, so they become single 0xEE literals.
        if (left < 3) {
            tokens.push_back({0, 0xEE});
            ++filled;
            continue;
        }
        // Runs of 0xEE as distance-1 matches of at most 256 bytes fill the gap. For distance 8192
        // the target is 8199: 41 bytes are filled, and the 8158 left take 31 runs of 256 and one
        // of 222.
        const uint16_t run = static_cast<uint16_t>(left < 256 ? left : 256);
        tokens.push_back({run, 1});
        filled += run;
    }
    // farDistance carries the distance because value is 16 bits and 65536 does not fit; value 0 is
    // then ignored.
    tokens.push_back({length, 0, distance});
    for (uint16_t b : {1, 2, 3}) tokens.push_back({0, b});
    return tokens;
}

// -lh6- and -lh7- reach past 8192 bytes with their wider position tables (16 and 17 codes,
// 5-bit counts): every position code at the edges of its distance class, including the
// longest distance of each dictionary.
TEST(Lh5Streams, FarMatchesOfTheLargerDictionaries) {
    // Distance d is written as j = d - 1 with the bit width of j as the position code. 8192 gives
    // 13, 8193 and 16384 give 14, 16385 and 32768 give 15, and 32769 and 65536 give 16, which only
    // the 17 codes of -lh7- hold.
    struct Case {
        int method;
        unsigned positionCodes;
        uint32_t distance;
    } cases[] = {
        {kLzhLh6, 16, 8192},  {kLzhLh6, 16, 8193},  {kLzhLh6, 16, 16384},
        {kLzhLh6, 16, 16385}, {kLzhLh6, 16, 32768}, {kLzhLh7, 17, 8193},
        {kLzhLh7, 17, 32768}, {kLzhLh7, 17, 32769}, {kLzhLh7, 17, 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.method) + " " + std::to_string(c.distance));
        // A match of length 20 that copies literals 7-26.
        const auto tokens = farMatchTokens(c.distance, 20);
        std::vector<uint8_t> expected;
        lh5test::expandTokens(tokens, expected);
        BitWriter w;
        // mixedCodes with 16 or 17 position codes, whose count writeBlockHeader then writes in 5
        // bits.
        lh5test::writeBlock(w, lh5test::mixedCodes(c.positionCodes), tokens);
        const auto record =
            lh5test::makeRecord(static_cast<uint32_t>(expected.size()),
                                lh5Crc16(expected.data(), expected.size()), w.bytes());
        std::vector<uint8_t> out;
        ASSERT_EQ(decodeChecked(record, out, c.method), kLh5Ok);
        EXPECT_TRUE(out == expected);
        // Eight bytes fewer before the match: it reaches one byte before the output's start,
        // a corrupt stream.
        auto early = farMatchTokens(c.distance, 20);
        // Drops literals 0-7 (one byte each), so the match sits at offset distance - 1 and its
        // source falls at offset -1.
        early.erase(early.begin(), early.begin() + 8);
        BitWriter e;
        lh5test::writeBlock(e, lh5test::mixedCodes(c.positionCodes), early);
        std::vector<uint8_t> earlyOut;
        EXPECT_EQ(decodeChecked(
                      lh5test::makeRecord(static_cast<uint32_t>(expected.size() - 8), 0, e.bytes()),
                      earlyOut, c.method),
                  kLh5CorruptStream);
    }
}

// A position table announcing one code more than the method has is impossible; the same
// count with the -lh5- width of 4 bits reads as another table.
TEST(Lh5Streams, PositionTableCountsPerMethod) {
    struct Case {
        int method;
        unsigned count;
        unsigned countBits;
        int result;
    } cases[] = {
        {kLzhLh5, 15, 4, kLh5CorruptStream},
        {kLzhLh6, 17, 5, kLh5CorruptStream},
        {kLzhLh7, 18, 5, kLh5CorruptStream},
        {kLzhLh6, 16, 5, kLh5Ok},
        {kLzhLh7, 17, 5, kLh5Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.method) + " " + std::to_string(c.count));
        BitWriter w;
        w.put(3, 16);  // three literal codes
        w.put(0, 5);   // code-length table: count-0 form
        w.put(0, 5);
        w.put(0, 9);  // character table: count-0 form, literal 'Z'
        w.put('Z', 9);
        // The count is written in the method's width. Counts 15, 17 and 18 are one past the 14, 16
        // and 17 codes of -lh5-, -lh6- and -lh7-.
        w.put(c.count, c.countBits);
        // Every position length is 5, so the table is well formed. The block's three literals
        // never use it, which leaves the count alone to decide the result.
        for (unsigned i = 0; i < c.count; ++i) lh5test::putSmallLength(w, 5);
        const uint8_t zzz[3] = {'Z', 'Z', 'Z'};
        std::vector<uint8_t> out;
        EXPECT_EQ(decodeChecked(lh5test::makeRecord(3, lh5Crc16(zzz, 3), w.bytes()), out, c.method),
                  c.result);
    }
}

}  // namespace
