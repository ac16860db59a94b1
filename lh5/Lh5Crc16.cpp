/*
 * CRC-16/ARC: reflected polynomial 0xA001, initial value 0, no final inversion.
 */
#include "lh5/Lh5Decode.h"

namespace {

uint16_t crcByte(uint16_t crc, uint8_t byte) {
    crc = static_cast<uint16_t>(crc ^ byte);
    for (int bit = 0; bit < 8; ++bit) {
        crc = static_cast<uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
}

}  // namespace

uint16_t lh5Crc16(const uint8_t* data, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) crc = crcByte(crc, data[i]);
    return crc;
}
