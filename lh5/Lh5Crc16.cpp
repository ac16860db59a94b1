/*
 * CRC-16/ARC: reflected polynomial 0xA001 (x^16 + x^15 + x^2 + 1), initial value 0, no final
 * inversion; crc = (crc >> 8) ^ table[(crc ^ byte) & 0xFF] per byte.
 *
 * Two ways to the same value:
 * - slicing by 8: table k maps a byte to the CRC contribution of that byte followed by k
 *   zero bytes, so eight bytes cost eight independent lookups;
 * - on x86-64 CPUs with carry-less multiply: the buffer is folded 64 bytes at a time into
 *   four 128-bit remainders (X * x^512 == X_hi * (x^575 mod P) + X_lo * (x^511 mod P), in the
 *   bit-reflected order the CRC uses, where a carry-less product carries one extra factor x),
 *   the four are folded into one, and the last 16 bytes of remainder plus the tail go through
 *   the tables. With initial value 0 a message and any polynomial congruent to it modulo P
 *   have the same CRC, which is what makes the folding exact.
 * All tables and constants follow from the polynomial and are computed at compile time.
 */
#include <array>
#include <bit>
#include <cstring>

#include "lh5/Lh5Crc16.h"
#include "lh5/Lh5Decode.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define LH5_CRC_CLMUL 1
#endif

namespace tarnwhistle {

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

uint32_t crcSliced(uint32_t crc, const uint8_t* data, size_t n) {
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
    return crc;
}

#ifdef LH5_CRC_CLMUL

// x^n mod P as a bit-reflected 64-bit operand: the coefficient of x^d sits at bit 63 - d.
constexpr uint64_t reflectedPowerModP(unsigned n) {
    uint32_t r = 1;  // normal bit order, x^0 at bit 0
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x10000) r ^= 0x18005;
    }
    uint64_t reflected = 0;
    for (unsigned d = 0; d < 16; ++d) {
        if ((r >> d) & 1) reflected |= uint64_t{1} << (63 - d);
    }
    return reflected;
}

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i x, __m128i k, __m128i data) {
    const __m128i hi = _mm_clmulepi64_si128(x, k, 0x00);  // low qword: highest-degree half
    const __m128i lo = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(hi, lo), data);
}

// Needs n >= 64. `crc` is the CRC of the bytes before `data`; it enters as the first two
// bytes' XOR, as in the byte-wise form.
__attribute__((target("pclmul,sse2"))) uint32_t crcFolded(uint32_t crc, const uint8_t* data,
                                                          size_t n) {
    const __m128i k512 = _mm_set_epi64x(static_cast<long long>(reflectedPowerModP(511)),
                                        static_cast<long long>(reflectedPowerModP(575)));
    const __m128i k128 = _mm_set_epi64x(static_cast<long long>(reflectedPowerModP(127)),
                                        static_cast<long long>(reflectedPowerModP(191)));
    auto load = [](const uint8_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    __m128i a0 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i a1 = load(data + 16);
    __m128i a2 = load(data + 32);
    __m128i a3 = load(data + 48);
    data += 64;
    n -= 64;
    while (n >= 64) {
        a0 = fold(a0, k512, load(data));
        a1 = fold(a1, k512, load(data + 16));
        a2 = fold(a2, k512, load(data + 32));
        a3 = fold(a3, k512, load(data + 48));
        data += 64;
        n -= 64;
    }
    __m128i x = fold(a0, k128, a1);
    x = fold(x, k128, a2);
    x = fold(x, k128, a3);
    while (n >= 16) {
        x = fold(x, k128, load(data));
        data += 16;
        n -= 16;
    }
    uint8_t rest[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), x);
    return crcSliced(crcSliced(0, rest, 16), data, n);
}

bool haveClmul() {
    static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    return have;
}

#endif

}  // namespace

uint16_t lh5Crc16Update(uint16_t crc, const uint8_t* data, size_t n) {
#ifdef LH5_CRC_CLMUL
    if (n >= 64 && haveClmul()) return static_cast<uint16_t>(crcFolded(crc, data, n));
#endif
    return static_cast<uint16_t>(crcSliced(crc, data, n));
}

uint16_t lh5Crc16(const uint8_t* data, size_t n) {
    return lh5Crc16Update(0, data, n);
}

}  // namespace tarnwhistle
