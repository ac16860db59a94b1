// The 256-entry display palette as the intro builds it: four bytes per entry in the order
// red, green, blue, flags. The table is filled from a bitmap's colour table (4-byte blue,
// green, red, reserved entries) over the default three-three-two palette.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct PaletteColour {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t flags = 0;

    friend bool operator==(const PaletteColour&, const PaletteColour&) = default;
};

static_assert(sizeof(PaletteColour) == 4, "palette entries are four bytes");

using PaletteTable = std::array<PaletteColour, 256>;

// Bytes the file branch reads: the file header, the 40-byte info header, at most 256 entries.
constexpr size_t kPaletteFileHeadBytes = 14 + 40;
constexpr size_t kPaletteFileReadBytes = kPaletteFileHeadBytes + 256 * 4;

// Three bits red, three bits green, two bits blue: red = ((i >> 5) & 7) * 255 / 7,
// green = ((i >> 2) & 7) * 255 / 7, blue = (i & 3) * 255 / 3 (truncating), flags 0.
void fillDefaultPalette(PaletteTable& table);

// Resource branch: data is a bitmap resource (info header first) of size bytes. Entries below
// the colour count come from the bitmap's table; entries past the count, or past the end of
// the resource, keep what the table held.
void paletteFromBitmapResource(const uint8_t* data, size_t size, PaletteTable& table);

// File branch: data holds the first size bytes of a bitmap file (at most
// kPaletteFileReadBytes are looked at). The bytes after the 40-byte info header are laid
// over the table as they are; entries below the colour count then get their first and third
// byte exchanged. A file too short for both headers leaves the table as it was.
void paletteFromBitmapFileBytes(const uint8_t* data, size_t size, PaletteTable& table);

// Opens path and applies paletteFromBitmapFileBytes to its first bytes.
// Returns 1 when the file could be opened, 0 otherwise (table untouched).
int paletteFromBitmapFile(const char* path, PaletteTable& table);

// Index of the entry nearest to (red, green, blue): an exact match if there is one, otherwise
// the smallest squared distance over red, green and blue; the lower index among equals.
uint8_t nearestColourIndex(const PaletteTable& table, uint8_t red, uint8_t green, uint8_t blue);
