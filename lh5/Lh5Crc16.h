/*
 * CRC-16/ARC continued over further bytes (the decoder checks its output piece by piece while
 * the bytes are still in cache). lh5Crc16(data, n) == lh5Crc16Update(0, data, n), and
 * lh5Crc16Update(lh5Crc16(a), b) is the CRC of a followed by b.
 */
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwhistle {

uint16_t lh5Crc16Update(uint16_t crc, const uint8_t* data, size_t n);

}  // namespace tarnwhistle
