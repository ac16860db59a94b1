/*
 * -lh5-/-lh6-/-lh7- decoding loop: block headers, character codes, match positions and the
 * copy of matches straight inside the output buffer (the output itself is the 8, 32 or
 * 64 KiB dictionary), then the CRC-16/ARC check of the unpacked bytes; -lh0- members are
 * copied and checked the same way.
 *
 * Every match is checked before it is copied: its source must lie inside the bytes already
 * written and it must end at or before the end of the output. A block count of 0 read after
 * the input has run out would repeat for ever and ends the decode as a corrupt stream.
 */
#include "lh5/Lh5Decode.h"

#include <cstring>

#include "lh5/Lh5BitReader.h"
#include "lh5/Lh5Crc16.h"
#include "lh5/Lh5HuffmanTables.h"

namespace tarnwhistle {

namespace {

constexpr unsigned kMinMatch = 3;    // match length of character code 256
constexpr unsigned kCopySlack = 16;  // bytes a wide copy may write past a match's end
// Bits one token can take: a character code, a position code and up to 15 extra position
// bits (-lh7-: position code 16 adds 15 bits).
constexpr unsigned kMaxCodeBitsPerToken = 16 + 16 + 15;
static_assert(kMaxCodeBitsPerToken <= 56, "one refill must hold a whole token");

// The position table of each compressed method: its codes (the dictionary's bits plus one)
// and the width of its count in a block header.
struct PositionTable {
    unsigned codes;
    unsigned countBits;
};
constexpr PositionTable kLh5Positions = {14, 4};  // 2^13-byte dictionary
constexpr PositionTable kLh6Positions = {16, 5};  // 2^15
constexpr PositionTable kLh7Positions = {17, 5};  // 2^16

// Copies `length` bytes from `distance` bytes back, as if byte by byte in increasing order
// (an overlapping copy repeats its pattern). `room` >= length bytes are writable at `out`;
// when at least length + kCopySlack are, the copy may write up to 15 scratch bytes past the
// match, which later output overwrites.
inline void copyMatch(uint8_t* out, size_t distance, size_t length, size_t room) {
    const uint8_t* src = out - distance;
    if (room - length >= kCopySlack) {
        if (distance >= 16) {
            for (size_t i = 0; i < length; i += 16) std::memcpy(out + i, src + i, 16);
            return;
        }
        if (distance == 1) {
            std::memset(out, *src, length);
            return;
        }
        if (distance >= 8) {
            for (size_t i = 0; i < length; i += 8) std::memcpy(out + i, src + i, 8);
            return;
        }
        // Distance 2-7: one 8-byte copy of the pattern, stored every whole number of periods.
        uint8_t pattern[8];
        for (size_t i = 0; i < 8; ++i) pattern[i] = src[i % distance];
        const size_t step = 8 - 8 % distance;
        for (size_t i = 0; i < length; i += step) std::memcpy(out + i, pattern, 8);
        return;
    }
    for (size_t i = 0; i < length; ++i) out[i] = src[i];
}

// Output bytes checked per CRC step while they are still in cache.
constexpr size_t kCrcChunk = 32 * 1024;

// Decodes into [begin, end) and leaves the CRC-16 of the output in `crc`. The block loop works on a
// local copy of the reader that never leaves this function, so the compiler keeps it in registers
// across the byte stores.
int decodeStream(Lh5BitReader& reader, const PositionTable positions, uint8_t* const begin,
                 uint8_t* const end, uint16_t& crc) {
    Lh5HuffmanTables tables;
    uint8_t* out = begin;
    const uint8_t* checked = begin;  // output before this is in `crc`
    crc = 0;
    auto finish = [&]() {
        crc = lh5Crc16Update(crc, checked, static_cast<size_t>(end - checked));
        return kLh5Ok;
    };
    for (;;) {
        uint32_t blockLeft = 0;  // character codes left in the current block
        while (blockLeft == 0) {
            blockLeft = reader.getBits(16);
            if (!tables.readBlockTables(reader, positions.codes, positions.countBits)) {
                return kLh5CorruptStream;
            }
            if (blockLeft == 0 && reader.pastEnd()) return kLh5CorruptStream;
        }
        Lh5BitReader bits = reader;
        while (blockLeft != 0) {
            bits.refillFor(kMaxCodeBitsPerToken);
            const uint32_t run = tables.literalRun(bits.peek(Lh5HuffmanTables::kLiteralRunBits));
            const uint32_t runCount = (run >> 24) & 3;
            if (runCount != 0 && runCount <= blockLeft && end - out >= 3) {
                out[0] = static_cast<uint8_t>(run);       // up to two scratch bytes past the run,
                out[1] = static_cast<uint8_t>(run >> 8);  // overwritten by the next output
                out[2] = static_cast<uint8_t>(run >> 16);
                out += runCount;
                bits.consume(run >> 26);
                blockLeft -= runCount;
                if (out == end) return finish();
                continue;
            }
            --blockLeft;
            const int c = tables.decodeChar(bits);
            if (c < 256) {
                if (c < 0) return kLh5CorruptStream;
                *out++ = static_cast<uint8_t>(c);
                if (out == end) return finish();
                continue;
            }
            const size_t length = static_cast<size_t>(c) - 256 + kMinMatch;
            const int p = tables.decodeSmall(bits, positions.codes);
            if (p < 0) return kLh5CorruptStream;
            size_t distance = static_cast<size_t>(p) + 1;  // offset j + 1; j = p for p of 0, 1
            if (p >= 2) {
                const unsigned extra = static_cast<unsigned>(p) - 1;
                distance = (size_t{1} << extra) + bits.peek(extra) + 1;
                bits.consume(extra);
            }
            const size_t room = static_cast<size_t>(end - out);
            if (distance > static_cast<size_t>(out - begin) || length > room) {
                return kLh5CorruptStream;
            }
            copyMatch(out, distance, length, room);
            out += length;
            if (out == end) return finish();
            if (static_cast<size_t>(out - checked) >= kCrcChunk) {
                crc = lh5Crc16Update(crc, checked, kCrcChunk);
                checked += kCrcChunk;
            }
        }
        reader = bits;
    }
}

}  // namespace

int lzhDecode(int method, const uint8_t* packed, size_t packedBytes, uint8_t* output,
              size_t outputBytes, uint16_t expectedCrc) {
    PositionTable positions;
    switch (method) {
        case kLzhStored:
            positions = {0, 0};
            break;
        case kLzhLh5:
            positions = kLh5Positions;
            break;
        case kLzhLh6:
            positions = kLh6Positions;
            break;
        case kLzhLh7:
            positions = kLh7Positions;
            break;
        default:
            return kLh5BadMethod;
    }
    if (outputBytes == 0) return expectedCrc == 0 ? kLh5Ok : kLh5CrcMismatch;
    if (output == nullptr || (packed == nullptr && packedBytes != 0)) return kLh5CorruptStream;

    uint16_t crc = 0;
    if (method == kLzhStored) {
        if (packedBytes < outputBytes) return kLh5CorruptStream;
        std::memcpy(output, packed, outputBytes);
        crc = lh5Crc16(output, outputBytes);
    } else {
        Lh5BitReader bits(packed, packed == nullptr ? 0 : packedBytes);
        const int result = decodeStream(bits, positions, output, output + outputBytes, crc);
        if (result != kLh5Ok) return result;
    }
    return crc == expectedCrc ? kLh5Ok : kLh5CrcMismatch;
}

}  // namespace tarnwhistle
