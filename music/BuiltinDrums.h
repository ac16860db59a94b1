/*
 * The 40 built-in drum samples that YM2 frames trigger by number (0..39).
 * Format: unsigned 8-bit, 128 is the zero line, no header, no loop; every sample ends with a
 * run of at least 7 bytes of 128. The data is our own art, made by tools/gen_drums.
 */
#pragma once

#include <cstdint>

namespace tarnwhistle {

constexpr int32_t kBuiltinDrumCount = 40;

// Parallel tables: the first byte of entry d, and its length in bytes.
extern const uint8_t* const builtinDrumData[kBuiltinDrumCount];
extern const uint32_t builtinDrumSize[kBuiltinDrumCount];

}  // namespace tarnwhistle
