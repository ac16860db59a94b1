// Texts from the library are UTF-8 (converted from the Atari ST character set); file paths
// and other bytes may be anything. utf8SequenceBytes tells a well-formed multi-byte UTF-8
// sequence, which passes through as it is, from a lone byte above 127.
#pragma once

#include <cstddef>

// Bytes (2..4) of the well-formed UTF-8 sequence at p (`left` bytes there: p[0] >= 0x80),
// or 0 when p[0] does not start one: overlong forms, surrogates and code points above
// U+10FFFF are not well-formed.
inline size_t utf8SequenceBytes(const unsigned char* p, size_t left) {
    const unsigned char c = p[0];
    size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (left < n || p[1] < low || p[1] > high) return 0;
    for (size_t i = 2; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
    }
    return n;
}
