// Building the palette from bitmap colour tables (resource and file branches) and the
// nearest-colour rule used to convert bitmaps to it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "shell/BmpImage.h"
#include "shell/PaletteTable.h"
#include "tests/shell/BmpBuilder.h"

namespace {

PaletteTable defaults() {
    PaletteTable t;
    fillDefaultPalette(t);
    return t;
}

void expectEntry(const PaletteColour& c, int r, int g, int b, int flags = 0) {
    EXPECT_EQ(c.red, r);
    EXPECT_EQ(c.green, g);
    EXPECT_EQ(c.blue, b);
    EXPECT_EQ(c.flags, flags);
}

TEST(PaletteTable, DefaultIsThreeThreeTwo) {
    const PaletteTable t = defaults();
    struct Case {
        int index, r, g, b;
    };
    const Case cases[] = {{0, 0, 0, 0},      {255, 255, 255, 255}, {3, 0, 0, 255},
                          {0x20, 36, 0, 0},  {0x04, 0, 36, 0},     {0x01, 0, 0, 85},
                          {0x60, 109, 0, 0}, {0xA0, 182, 0, 0},    {0x1C, 0, 255, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        expectEntry(t[c.index], c.r, c.g, c.b);
    }
}

// Colour table of a bitmap whose entry i is (i, 255 - i, i ^ 0x55).
std::vector<uint32_t> rampColours(size_t n) {
    std::vector<uint32_t> c;
    for (uint32_t i = 0; i < n; ++i) c.push_back((i << 16) | ((255 - i) << 8) | (i ^ 0x55));
    return c;
}

TEST(PaletteTable, ResourceBranch) {
    struct Case {
        const char* name;
        BmpSpec spec;
        size_t cutTo;      // 0: whole resource
        int entriesTaken;  // entries 0..n-1 come from the bitmap, the rest are the default
    };
    const Case cases[] = {
        {"256 colours", {1, 1, 8, 40, 0, 0, 0, rampColours(256), {}}, 0, 256},
        {"16-colour table", {1, 1, 8, 40, 0, 16, 0, rampColours(16), {}}, 0, 16},
        {"4 bpp", {1, 1, 4, 40, 0, 0, 0, rampColours(16), {}}, 0, 16},
        {"longer header", {1, 1, 8, 124, 0, 0, 0, rampColours(256), {}}, 0, 256},
        {"colours used above 256", {1, 1, 8, 40, 0, 300, 256, rampColours(256), {}}, 0, 256},
        {"24 bpp", {1, 1, 24, 40, 0, 0, 256, rampColours(256), {}}, 0, 0},
        {"header size below 40", {1, 1, 8, 40, 0, 0, 0, rampColours(256), {}}, 39, 0},
        {"table cut after 10 entries", {1, 1, 8, 40, 0, 0, 0, rampColours(256), {}}, 40 + 42, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = buildBmpResource(c.spec);
        if (c.cutTo) bytes.resize(c.cutTo);
        PaletteTable t = defaults();
        paletteFromBitmapResource(bytes.data(), bytes.size(), t);
        const PaletteTable d = defaults();
        for (int i = 0; i < 256; ++i) {
            SCOPED_TRACE(i);
            if (i < c.entriesTaken)
                expectEntry(t[i], i, 255 - i, i ^ 0x55);
            else
                expectEntry(t[i], d[i].red, d[i].green, d[i].blue);
        }
    }
}

TEST(PaletteTable, ResourceHeaderSizeFieldBelow40) {
    std::vector<uint8_t> bytes = buildBmpResource({1, 1, 8, 40, 0, 0, 0, rampColours(256), {}});
    bytes[0] = 12;
    PaletteTable t = defaults();
    paletteFromBitmapResource(bytes.data(), bytes.size(), t);
    EXPECT_EQ(t, defaults());
}

std::string writeTemp(const char* name, const std::vector<uint8_t>& bytes) {
    const std::string path = ::testing::TempDir() + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

TEST(PaletteTable, FileBranch) {
    // A 16-colour file: entries 0..15 swapped into red, green, blue; the bytes after them (the
    // pixel rows) lie over entries 16 on as they are; past the end of the file the default stays.
    BmpSpec spec{2, 1, 8, 40, 0, 16, 0, rampColours(16), {7, 9}};
    std::vector<uint8_t> file = buildBmpFile(spec);
    file[54 + 4 * 3 + 3] = 0x42;  // reserved byte of entry 3 becomes its flags
    const std::string path = writeTemp("palette_file.bmp", file);
    PaletteTable t = defaults();
    ASSERT_EQ(paletteFromBitmapFile(path.c_str(), t), 1);
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        expectEntry(t[i], i, 255 - i, i ^ 0x55, i == 3 ? 0x42 : 0);
    }
    expectEntry(t[16], 7, 9, 0, 0);  // the pixel row bytes 7, 9, 0, 0 unchanged
    const PaletteTable d = defaults();
    for (int i = 17; i < 256; ++i) EXPECT_TRUE(t[i] == d[i]) << i;
    std::remove(path.c_str());
}

TEST(PaletteTable, FileBranchEdges) {
    const std::vector<uint8_t> full = buildBmpFile({1, 1, 8, 40, 0, 0, 0, rampColours(256), {}});
    std::vector<uint8_t> longHeader = buildBmpFile({1, 1, 8, 108, 0, 0, 0, rampColours(256), {}});
    std::vector<uint8_t> deep = buildBmpFile({1, 1, 24, 40, 0, 0, 256, rampColours(256), {}});
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int swapped;              // entries taken as colours
        int raw;                  // further entries holding the file's bytes unchanged
        int defaultsSwapped = 0;  // then entries keeping the default with red and blue exchanged
    };
    const Case cases[] = {
        {"256 colours", full, 256, 0},
        // Entries below the colour count are exchanged even where the file ended before them.
        {"file ends after 5 entries", std::vector<uint8_t>(full.begin(), full.begin() + 54 + 20), 5,
         0, 251},
        {"file ends inside the headers", std::vector<uint8_t>(full.begin(), full.begin() + 53), 0,
         0},
        {"header size not 40", longHeader, 0, 256},
        {"24 bpp", deep, 0, 256},
    };
    const PaletteTable d = defaults();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaletteTable t = defaults();
        paletteFromBitmapFileBytes(c.bytes.data(), c.bytes.size(), t);
        for (int i = 0; i < 256; ++i) {
            SCOPED_TRACE(i);
            const size_t at = 54 + size_t(i) * 4;
            if (i < c.swapped) {
                expectEntry(t[i], c.bytes[at + 2], c.bytes[at + 1], c.bytes[at], c.bytes[at + 3]);
            } else if (i < c.swapped + c.raw) {
                expectEntry(t[i], c.bytes[at], c.bytes[at + 1], c.bytes[at + 2], c.bytes[at + 3]);
            } else if (i < c.swapped + c.raw + c.defaultsSwapped) {
                expectEntry(t[i], d[i].blue, d[i].green, d[i].red);
            } else {
                EXPECT_TRUE(t[i] == d[i]);
            }
        }
    }
}

TEST(PaletteTable, MissingFileKeepsTable) {
    PaletteTable t = defaults();
    EXPECT_EQ(paletteFromBitmapFile("/nonexistent/palette.bmp", t), 0);
    EXPECT_EQ(paletteFromBitmapFile(nullptr, t), 0);
    EXPECT_TRUE(t == defaults());
}

TEST(PaletteTable, NearestColour) {
    PaletteTable t{};
    t[0] = {0, 0, 0, 0};
    t[5] = {10, 20, 30, 0};
    t[6] = {10, 20, 30, 0};  // duplicate of 5: the lower index wins
    t[7] = {100, 100, 100, 0};
    t[8] = {102, 100, 100, 0};  // both at distance 1 from (101, 100, 100): lower index wins
    t[16] = {255, 255, 0, 0};
    t[210] = {255, 255, 0, 0};
    t[167] = {153, 204, 255, 0};
    t[3] = {175, 239, 239, 0};
    struct Case {
        uint8_t r, g, b, expect;
    };
    const Case cases[] = {
        {10, 20, 30, 5},      {101, 100, 100, 7}, {255, 255, 0, 16},  {250, 250, 10, 16},
        {175, 207, 239, 167}, {1, 1, 1, 0},       {175, 239, 239, 3},
    };
    // Unset entries are black too; black itself must map to index 0.
    for (const Case& c : cases)
        EXPECT_EQ(nearestColourIndex(t, c.r, c.g, c.b), c.expect)
            << int(c.r) << "," << int(c.g) << "," << int(c.b);
}

}  // namespace
