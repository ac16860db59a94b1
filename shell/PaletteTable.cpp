// Building the display palette from a bitmap's colour table, and matching colours against it.
#include "shell/PaletteTable.h"

#include <cstdio>
#include <cstring>

#include "shell/BmpImage.h"

namespace {

constexpr uint32_t kInfoHeaderBytes = 40;

// Colour count rule shared by both branches: none for deep bitmaps, else colours-used when set,
// else 2^bpp.
uint64_t colourCount(uint16_t bitsPerPixel, uint32_t coloursUsed) {
    if (bitsPerPixel > 8) return 0;
    return coloursUsed != 0 ? coloursUsed : (uint64_t(1) << bitsPerPixel);
}

}  // namespace

void fillDefaultPalette(PaletteTable& table) {
    for (int i = 0; i < 256; ++i) {
        table[i].red = uint8_t(((i >> 5) & 7) * 255 / 7);
        table[i].green = uint8_t(((i >> 2) & 7) * 255 / 7);
        table[i].blue = uint8_t((i & 3) * 255 / 3);
        table[i].flags = 0;
    }
}

void paletteFromBitmapResource(const uint8_t* data, size_t size, PaletteTable& table) {
    // A resource too short to hold an info header has no usable colour count.
    if (!data || size < kInfoHeaderBytes) return;
    const uint32_t headerBytes = readLe32(data);
    if (headerBytes < kInfoHeaderBytes) return;
    uint64_t n = colourCount(readLe16(data + 14), readLe32(data + 32));
    if (n > 256) n = 256;
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t at = uint64_t(headerBytes) + i * 4;
        if (at + 4 > size) break;  // the table runs past the resource: keep the rest
        table[i].red = data[at + 2];
        table[i].green = data[at + 1];
        table[i].blue = data[at];
        table[i].flags = 0;
    }
}

void paletteFromBitmapFileBytes(const uint8_t* data, size_t size, PaletteTable& table) {
    if (!data || size < kPaletteFileHeadBytes) return;
    const uint8_t* info = data + 14;
    const uint32_t headerBytes = readLe32(info);
    // The bytes after the fixed 40-byte header go straight over the table, whatever they are.
    size_t tableBytes = size - kPaletteFileHeadBytes;
    if (tableBytes > sizeof(PaletteTable)) tableBytes = sizeof(PaletteTable);
    uint8_t* raw = reinterpret_cast<uint8_t*>(table.data());
    std::memcpy(raw, data + kPaletteFileHeadBytes, tableBytes);
    uint64_t n =
        headerBytes == kInfoHeaderBytes ? colourCount(readLe16(info + 14), readLe32(info + 32)) : 0;
    if (n > 256) n = 256;
    for (uint64_t i = 0; i < n; ++i) {
        // Blue, green, red, reserved becomes red, green, blue, flags (flags = reserved byte).
        const uint8_t first = table[i].red;
        table[i].red = table[i].blue;
        table[i].blue = first;
    }
}

int paletteFromBitmapFile(const char* path, PaletteTable& table) {
    if (!path) return 0;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    uint8_t bytes[kPaletteFileReadBytes];
    const size_t got = std::fread(bytes, 1, sizeof bytes, f);
    std::fclose(f);
    paletteFromBitmapFileBytes(bytes, got, table);
    return 1;
}

uint8_t nearestColourIndex(const PaletteTable& table, uint8_t red, uint8_t green, uint8_t blue) {
    uint32_t bestDistance = UINT32_MAX;
    uint8_t best = 0;
    for (int i = 0; i < 256; ++i) {
        const int32_t dr = int32_t(table[i].red) - red;
        const int32_t dg = int32_t(table[i].green) - green;
        const int32_t db = int32_t(table[i].blue) - blue;
        const uint32_t distance = uint32_t(dr * dr + dg * dg + db * db);
        // Strictly smaller: an exact match (distance 0) and ties keep the lowest index.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = uint8_t(i);
            if (distance == 0) break;
        }
    }
    return best;
}
