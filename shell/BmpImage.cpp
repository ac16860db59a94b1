// Indexed bitmap reader: info header (40 bytes or one of the longer versions), colour table of
// 4-byte blue, green, red, reserved entries, rows padded to 4 bytes, bottom-up unless the
// height is negative. Only uncompressed 1, 4 and 8 bits per pixel are accepted.
#include "shell/BmpImage.h"

#include <cstdio>

namespace {

constexpr size_t kFileHeaderBytes = 14;
constexpr size_t kInfoHeaderBytes = 40;
constexpr uint32_t kCompressionNone = 0;

// Field offsets in the info header.
constexpr size_t kOffWidth = 4;
constexpr size_t kOffHeight = 8;
constexpr size_t kOffBitsPerPixel = 14;
constexpr size_t kOffCompression = 16;
constexpr size_t kOffColoursUsed = 32;

bool fail(const char** error, const char* text) {
    if (error) *error = text;
    return false;
}

// Reads the pixel rows starting at pixelOffset (relative to data) into image.pixels.
bool readRows(const uint8_t* data, size_t size, uint64_t pixelOffset, bool topDown, BmpImage& image,
              const char** error) {
    const uint64_t rowBytes = ((uint64_t(image.width) * image.bitsPerPixel + 31) / 32) * 4;
    const uint64_t needed = rowBytes * uint64_t(image.height);
    if (pixelOffset > size || needed > size - pixelOffset)
        return fail(error, "bitmap pixel data truncated");
    image.pixels.assign(size_t(image.width) * size_t(image.height), 0);
    const int bpp = image.bitsPerPixel;
    const uint8_t mask = uint8_t((1u << bpp) - 1);
    for (int32_t y = 0; y < image.height; ++y) {
        const int32_t storedRow = topDown ? y : image.height - 1 - y;
        const uint8_t* row = data + pixelOffset + uint64_t(storedRow) * rowBytes;
        uint8_t* out = image.pixels.data() + size_t(y) * size_t(image.width);
        for (int32_t x = 0; x < image.width; ++x) {
            const uint32_t bit = uint32_t(x) * bpp;
            // Pixels are packed from the most significant bit of each byte.
            const int shift = 8 - bpp - int(bit & 7);
            out[x] = uint8_t((row[bit >> 3] >> shift) & mask);
        }
    }
    return true;
}

// Parses the info header at data[infoOffset]; the colour table follows the header. For a file,
// pixelOffset is the file header's offset of the bits; for a resource it is 0 and the pixels
// follow the colour table.
bool parse(const uint8_t* data, size_t size, size_t infoOffset, uint32_t pixelOffsetField,
           bool isFile, BmpImage& image, const char** error) {
    if (size < infoOffset + kInfoHeaderBytes) return fail(error, "bitmap header truncated");
    const uint8_t* info = data + infoOffset;
    const uint32_t headerBytes = readLe32(info);
    if (headerBytes < kInfoHeaderBytes) return fail(error, "unsupported bitmap header");
    const int32_t width = int32_t(readLe32(info + kOffWidth));
    const int32_t rawHeight = int32_t(readLe32(info + kOffHeight));
    const uint16_t bpp = readLe16(info + kOffBitsPerPixel);
    const uint32_t compression = readLe32(info + kOffCompression);
    const uint32_t coloursUsed = readLe32(info + kOffColoursUsed);
    if (bpp != 1 && bpp != 4 && bpp != 8)
        return fail(error, "bitmap is not 1, 4 or 8 bits per pixel");
    if (compression != kCompressionNone) return fail(error, "compressed bitmaps are not supported");
    const bool topDown = rawHeight < 0;
    // Negate in 64 bits: the most negative height must not overflow.
    const int64_t height = topDown ? -int64_t(rawHeight) : int64_t(rawHeight);
    if (width <= 0 || height <= 0 || width > kBmpMaxSide || height > kBmpMaxSide)
        return fail(error, "bitmap size out of range");

    // The table holds coloursUsed entries when that is set, else one per possible index.
    const uint64_t tableEntries = coloursUsed != 0 ? coloursUsed : (uint64_t(1) << bpp);
    const uint64_t tableOffset = uint64_t(infoOffset) + headerBytes;
    const uint64_t kept = tableEntries < 256 ? tableEntries : 256;
    if (tableOffset > size || kept * 4 > size - tableOffset)
        return fail(error, "bitmap colour table truncated");

    image = BmpImage{};
    image.width = width;
    image.height = int32_t(height);
    image.bitsPerPixel = bpp;
    image.colourCount = uint32_t(kept);
    for (uint32_t i = 0; i < kept; ++i) {
        const uint8_t* q = data + tableOffset + uint64_t(i) * 4;
        image.colours[i] = BmpColour{q[2], q[1], q[0]};
    }
    const uint64_t pixelOffset =
        isFile ? uint64_t(pixelOffsetField) : tableOffset + tableEntries * 4;
    return readRows(data, size, pixelOffset, topDown, image, error);
}

}  // namespace

int readBmpResource(const uint8_t* data, size_t size, BmpImage& image, const char** error) {
    if (!data) return fail(error, "bitmap header truncated");
    return parse(data, size, 0, 0, false, image, error) ? 1 : 0;
}

int readBmpFile(const uint8_t* data, size_t size, BmpImage& image, const char** error) {
    if (!data || size < kFileHeaderBytes) return fail(error, "bitmap file header truncated");
    if (data[0] != 'B' || data[1] != 'M') return fail(error, "not a bitmap file");
    const uint32_t pixelOffset = readLe32(data + 10);
    return parse(data, size, kFileHeaderBytes, pixelOffset, true, image, error) ? 1 : 0;
}

int loadBmpFile(const char* path, BmpImage& image, const char** error) {
    if (!path) return fail(error, "no bitmap file name");
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return fail(error, "cannot open bitmap file");
    // A bitmap within the accepted size limits is far below this bound.
    constexpr size_t kMaxFileBytes = size_t(64) << 20;
    std::vector<uint8_t> bytes;
    uint8_t chunk[16384];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        if (bytes.size() + got > kMaxFileBytes) {
            std::fclose(f);
            return fail(error, "bitmap file too large");
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    const bool readError = std::ferror(f) != 0;
    std::fclose(f);
    if (readError) return fail(error, "cannot read bitmap file");
    return readBmpFile(bytes.data(), bytes.size(), image, error);
}
