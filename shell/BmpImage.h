// Our own reader for indexed device-independent bitmaps (1, 4 or 8 bits per pixel,
// uncompressed), in the two forms the intro meets: a bitmap resource, which starts with its
// info header, and a bitmap file, which has the 14-byte file header in front of it.
// All multi-byte fields are little-endian. Every read is bounded by the given size: a damaged
// or truncated bitmap is refused with a static message, never read past its end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct BmpColour {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
};

struct BmpImage {
    int32_t width = 0;          // pixels
    int32_t height = 0;         // pixels (always positive here, whatever the row order stored)
    uint16_t bitsPerPixel = 0;  // 1, 4 or 8
    uint32_t colourCount = 0;   // entries of colours taken from the bitmap, at most 256
    std::array<BmpColour, 256> colours{};  // the bitmap's own table; entries past colourCount black
    std::vector<uint8_t> pixels;           // width * height indices into colours, top row first
};

// Largest width or height accepted, in pixels; keeps a damaged header from asking for gigabytes.
constexpr int32_t kBmpMaxSide = 16384;

// Parses a bitmap that starts with its info header (the resource form).
// Returns 1 on success, 0 on failure with *error pointing to a static text.
int readBmpResource(const uint8_t* data, size_t size, BmpImage& image, const char** error);

// Parses a bitmap file image (file header, info header, colour table, pixels).
int readBmpFile(const uint8_t* data, size_t size, BmpImage& image, const char** error);

// Reads the named file whole and parses it with readBmpFile.
int loadBmpFile(const char* path, BmpImage& image, const char** error);

// Little-endian field readers over a bounded byte range (callers check the range first).
inline uint16_t readLe16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t readLe32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
