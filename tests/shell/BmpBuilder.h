// Builds small indexed bitmaps in memory for the tests, in resource form (info header first) or
// file form (14-byte file header in front), with fields that a test can then damage.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct BmpSpec {
    int32_t width = 4;
    int32_t height = 2;  // negative: rows stored top-down
    uint16_t bitsPerPixel = 8;
    uint32_t headerBytes = 40;  // info header size field; the header takes this many bytes
    uint32_t compression = 0;
    uint32_t coloursUsed = 0;   // 0: 2^bpp entries
    uint32_t tableEntries = 0;  // entries actually written; 0: the colour count (at most 256)
    // Colour table entries as 0xRRGGBB; missing ones are written as grey levels of their index.
    std::vector<uint32_t> colours;
    // Pixel indices, top row first; missing ones are (x + y) masked to the depth.
    std::vector<uint8_t> pixels;
};

inline void putLe16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void putLe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Info header, colour table and pixel rows (the resource form).
inline std::vector<uint8_t> buildBmpResource(const BmpSpec& s) {
    std::vector<uint8_t> out;
    putLe32(out, s.headerBytes);
    putLe32(out, uint32_t(s.width));
    putLe32(out, uint32_t(s.height));
    putLe16(out, 1);
    putLe16(out, s.bitsPerPixel);
    putLe32(out, s.compression);
    putLe32(out, 0);
    putLe32(out, 2835);
    putLe32(out, 2835);
    putLe32(out, s.coloursUsed);
    putLe32(out, 0);
    while (out.size() < s.headerBytes) out.push_back(0);
    uint32_t entries = s.tableEntries;
    if (entries == 0) {
        entries = s.coloursUsed ? s.coloursUsed : (s.bitsPerPixel <= 8 ? 1u << s.bitsPerPixel : 0);
        if (entries > 256) entries = 256;
    }
    for (uint32_t i = 0; i < entries; ++i) {
        const uint32_t rgb = i < s.colours.size() ? s.colours[i] : (i * 0x010101u) & 0xFFFFFF;
        out.push_back(uint8_t(rgb));        // blue
        out.push_back(uint8_t(rgb >> 8));   // green
        out.push_back(uint8_t(rgb >> 16));  // red
        out.push_back(0);
    }
    const int32_t h = s.height < 0 ? -s.height : s.height;
    const int bpp = s.bitsPerPixel <= 8 ? s.bitsPerPixel : 8;
    const size_t rowBytes = ((size_t(s.width) * bpp + 31) / 32) * 4;
    for (int32_t r = 0; r < h; ++r) {
        const int32_t y = s.height < 0 ? r : h - 1 - r;  // stored row r shows picture row y
        std::vector<uint8_t> row(rowBytes, 0);
        for (int32_t x = 0; x < s.width; ++x) {
            const size_t k = size_t(y) * size_t(s.width) + size_t(x);
            uint8_t v = k < s.pixels.size() ? s.pixels[k] : uint8_t(x + y);
            v &= uint8_t((1u << bpp) - 1);
            const size_t bit = size_t(x) * bpp;
            row[bit / 8] |= uint8_t(v << (8 - bpp - int(bit % 8)));
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// The same bitmap as a file: file header with the offset of the pixel rows.
inline std::vector<uint8_t> buildBmpFile(const BmpSpec& s) {
    const std::vector<uint8_t> body = buildBmpResource(s);
    const int32_t h = s.height < 0 ? -s.height : s.height;
    const int bpp = s.bitsPerPixel <= 8 ? s.bitsPerPixel : 8;
    const size_t pixelBytes = ((size_t(s.width) * bpp + 31) / 32) * 4 * size_t(h);
    std::vector<uint8_t> out{'B', 'M'};
    putLe32(out, uint32_t(14 + body.size()));
    putLe32(out, 0);
    putLe32(out, uint32_t(14 + body.size() - pixelBytes));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
