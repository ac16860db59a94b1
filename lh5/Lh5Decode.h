/*
 * LZH member decoder: unpacks the data of one archive member into a caller buffer of known
 * size, then checks its CRC-16/ARC.
 *
 * Methods taken (the digit of the method name is the `method` argument):
 *   -lh0-  stored: the bytes are copied
 *   -lh5-  LZ77 over an 8192-byte dictionary (2^13), 14 position codes
 *   -lh6-  the same over 32768 bytes (2^15), 16 position codes
 *   -lh7-  the same over 65536 bytes (2^16), 17 position codes
 * The three compressed methods code literals/lengths and positions with static Huffman codes
 * that change from block to block; the packed bits are read most significant bit first. The
 * output buffer itself is the dictionary.
 *
 * The decoder never reads past packedBytes: beyond the end of the packed bits it supplies
 * zero bits. It never writes outside output[0, outputBytes). It allocates nothing and keeps
 * no state between calls (all work areas live on the stack), so calls may run on several
 * threads.
 */
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwhistle {

// Values of lzhDecode's `method`: the digit of "-lhN-".
constexpr int kLzhStored = 0;  // -lh0-
constexpr int kLzhLh5 = 5;     // -lh5-
constexpr int kLzhLh6 = 6;     // -lh6-
constexpr int kLzhLh7 = 7;     // -lh7-

// Result codes of lzhDecode.
constexpr int kLh5Ok = 0;              // decoded, CRC matches
constexpr int kLh5CrcMismatch = -1;    // decoded (all outputBytes written), CRC differs
constexpr int kLh5CorruptStream = -2;  // impossible table, corrupt stream, or a stored member
                                       // shorter than its output; output partly written
constexpr int kLh5BadMethod = -3;      // `method` is none of the above; nothing written

// Decodes `packedBytes` bytes of member data packed with `method` into `output`, which must
// hold `outputBytes` bytes, and compares the CRC-16 of the output with `expectedCrc`.
// Returns kLh5Ok, kLh5CrcMismatch, kLh5CorruptStream or kLh5BadMethod. A null pointer where
// bytes are needed gives kLh5CorruptStream. An output of 0 bytes reads no packed bits and
// writes nothing: the CRC of no bytes is 0, so the result is kLh5Ok when the expected CRC is
// 0 and kLh5CrcMismatch otherwise (`output` may then be null). A stored member copies the
// first outputBytes of its data; fewer packed bytes than that is kLh5CorruptStream.
int lzhDecode(int method, const uint8_t* packed, size_t packedBytes, uint8_t* output,
              size_t outputBytes, uint16_t expectedCrc);

// CRC-16/ARC (reflected polynomial 0xA001, initial value 0, no final inversion) of n bytes.
uint16_t lh5Crc16(const uint8_t* data, size_t n);

}  // namespace tarnwhistle
