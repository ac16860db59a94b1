/*
 * -lh5- decoder: unpacks one stream of the LZH "lh5" method (LZ77 over an 8192-byte
 * dictionary, literals/lengths and positions coded with static Huffman codes that change
 * from block to block) into a caller buffer of known size, then checks its CRC-16/ARC.
 *
 * Input record (little-endian):
 *   offset 0  u32  unpacked size u (bytes)
 *   offset 4  u16  expected CRC-16/ARC of the u unpacked bytes
 *   offset 6  ...  the packed bits, most significant bit of each byte first
 *
 * The decoder never reads past recordBytes: beyond the end of the packed bits it supplies
 * zero bits. It never writes outside output[0, u). It allocates nothing and keeps no state
 * between calls (all work areas live on the stack), so calls may run on several threads.
 */
#pragma once

#include <cstddef>
#include <cstdint>

// Result codes of lh5Decode.
constexpr int kLh5Ok = 0;              // decoded, CRC matches
constexpr int kLh5CrcMismatch = -1;    // decoded (all u bytes written), CRC differs
constexpr int kLh5CorruptStream = -2;  // impossible table or corrupt stream; output partly written

// Decodes the record at `record` (`recordBytes` readable bytes: 6 header bytes plus the
// packed bytes available) into `output`, which must hold u bytes.
// Returns kLh5Ok, kLh5CrcMismatch or kLh5CorruptStream. A record shorter than 6 bytes, or a
// null pointer where bytes are needed, gives kLh5CorruptStream.
// An unpacked size of 0 reads no packed bits and writes nothing: the CRC of no bytes is 0,
// so the result is kLh5Ok when the expected CRC is 0 and kLh5CrcMismatch otherwise
// (`output` may then be null).
int lh5Decode(const uint8_t* record, uint32_t recordBytes, uint8_t* output);

// CRC-16/ARC (reflected polynomial 0xA001, initial value 0, no final inversion) of n bytes.
uint16_t lh5Crc16(const uint8_t* data, size_t n);
