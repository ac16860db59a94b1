/*
 * CRC-16/ARC: reflected polynomial 0xA001, initial value 0, no final inversion.
 *
 * Slicing by 8: table k maps a byte to the CRC contribution of that byte followed by k zero
 * bytes, so eight bytes cost eight independent lookups. The tables follow from the
 * polynomial and are computed at compile time.
 */
#include <array>
#include <bit>
#include <cstring>

#include "lh5/Lh5Decode.h"

namespace {

using CrcTables = std::array<std::array<uint16_t, 256>, 8>;

constexpr CrcTables makeTables() {
    CrcTables t{};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned crc = b;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
        t[0][b] = static_cast<uint16_t>(crc);
    }
    for (unsigned k = 1; k < 8; ++k) {
        for (unsigned b = 0; b < 256; ++b) {
            const unsigned prev = t[k - 1][b];
            t[k][b] = static_cast<uint16_t>((prev >> 8) ^ t[0][prev & 0xFF]);
        }
    }
    return t;
}

constexpr CrcTables kTables = makeTables();

}  // namespace

uint16_t lh5Crc16(const uint8_t* data, size_t n) {
    uint32_t crc = 0;
    while (n >= 8) {
        uint64_t v;
        std::memcpy(&v, data, 8);
        if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
        v ^= crc;
        crc = kTables[7][v & 0xFF] ^ kTables[6][(v >> 8) & 0xFF] ^ kTables[5][(v >> 16) & 0xFF] ^
              kTables[4][(v >> 24) & 0xFF] ^ kTables[3][(v >> 32) & 0xFF] ^
              kTables[2][(v >> 40) & 0xFF] ^ kTables[1][(v >> 48) & 0xFF] ^ kTables[0][v >> 56];
        data += 8;
        n -= 8;
    }
    while (n-- > 0) crc = (crc >> 8) ^ kTables[0][(crc ^ *data++) & 0xFF];
    return static_cast<uint16_t>(crc);
}
