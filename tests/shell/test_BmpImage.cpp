// The indexed bitmap reader: good bitmaps in both forms, and damaged ones refused cleanly.
#include <gtest/gtest.h>

#include <cstring>

#include "shell/BmpImage.h"
#include "tests/shell/BmpBuilder.h"

namespace {

// Each spec is read twice, once as a bare resource that starts at the info header and once as a
// file with its file header in front, so both readers are checked against the same expected pixels
// and colours.
TEST(BmpImage, ReadsIndexedBitmaps) {
    struct Case {
        const char* name;
        BmpSpec spec;
    };
    // Twelve values fill 4 x 3 and 3 x 4 pictures exactly; none is above 15, so the 4-bit mask
    // leaves them unchanged.
    const std::vector<uint8_t> pixels = {1, 2, 3, 0, 5, 6, 7, 8, 9, 10, 11, 12};
    const Case cases[] = {
        {"8 bpp bottom-up", {4, 3, 8, 40, 0, 0, 0, {}, pixels}},
        {"8 bpp top-down", {4, -3, 8, 40, 0, 0, 0, {}, pixels}},
        {"4 bpp odd width", {3, 4, 4, 40, 0, 0, 0, {}, pixels}},
        {"1 bpp", {12, 1, 1, 40, 0, 0, 0, {}, {1, 0, 1, 1, 0, 0, 1, 0, 1, 1, 1, 0}}},
        {"124-byte header", {4, 3, 8, 124, 0, 0, 0, {}, pixels}},
        {"16 colours used", {4, 3, 8, 40, 0, 16, 0, {}, pixels}},
    };
    for (const Case& c : cases) {
        for (int asFile = 0; asFile < 2; ++asFile) {
            SCOPED_TRACE(std::string(c.name) + (asFile ? " (file)" : " (resource)"));
            const auto bytes = asFile ? buildBmpFile(c.spec) : buildBmpResource(c.spec);
            BmpImage image;
            const char* error = nullptr;
            const int ok = asFile ? readBmpFile(bytes.data(), bytes.size(), image, &error)
                                  : readBmpResource(bytes.data(), bytes.size(), image, &error);
            ASSERT_EQ(ok, 1) << (error ? error : "");
            const int32_t h = std::abs(c.spec.height);
            ASSERT_EQ(image.width, c.spec.width);
            ASSERT_EQ(image.height, h);
            // The mask keeps only the bits one pixel can hold: 1 bpp gives 1, 4 bpp gives 15, 8
            // bpp gives 255.
            const uint8_t mask = uint8_t((1u << c.spec.bitsPerPixel) - 1);
            for (size_t k = 0; k < image.pixels.size(); ++k)
                EXPECT_EQ(image.pixels[k], c.spec.pixels[k] & mask) << "pixel " << k;
            // A zero colours-used field means the full table: 8 bpp gives 256, 1 bpp gives 2; the
            // "16 colours used" case gives 16.
            const uint32_t expectCount =
                c.spec.coloursUsed ? c.spec.coloursUsed : 1u << c.spec.bitsPerPixel;
            EXPECT_EQ(image.colourCount, expectCount);
            // Entry 1 of the builder's default table must come back with red 1 in every layout,
            // which shows the table was found at the right offset.
            EXPECT_EQ(image.colours[1].red, 1);
        }
    }
}

// Colours are given as 0xRRGGBB, so 0xAFCFEF must come back as red 175, green 207, blue 239;
// mixing up the stored byte order would swap red and blue.
TEST(BmpImage, ColourTableOrder) {
    BmpSpec spec;
    spec.colours = {0x000000, 0xAFCFEF, 0xFFFF00};
    const auto bytes = buildBmpResource(spec);
    BmpImage image;
    ASSERT_EQ(readBmpResource(bytes.data(), bytes.size(), image, nullptr), 1);
    EXPECT_EQ(image.colours[1].red, 175);
    EXPECT_EQ(image.colours[1].green, 207);
    EXPECT_EQ(image.colours[1].blue, 239);
    EXPECT_EQ(image.colours[2].red, 255);
    EXPECT_EQ(image.colours[2].blue, 0);
}

// Patches a little-endian 32-bit field of a built bitmap.
std::vector<uint8_t> patched(std::vector<uint8_t> bytes, size_t at, uint32_t v) {
    // Byte i takes bits 8i to 8i+7, so writing 12 at offset 0 gives 0C 00 00 00.
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(v >> (8 * i));
    return bytes;
}

// Patch offsets follow the info header layout: 0 is the header size, 4 the width, 8 the height, 32
// the colours-used count; in the file form, 0 holds the two "BM" bytes and 10 the pixel-data
// offset.
TEST(BmpImage, RefusesDamagedBitmaps) {
    const auto good = buildBmpResource(BmpSpec{});
    const auto goodFile = buildBmpFile(BmpSpec{});
    BmpSpec deep;
    deep.bitsPerPixel = 24;
    BmpSpec rle;
    rle.compression = 1;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool file;
        const char* error;
    };
    // The huge header size, colour count and pixel offset must be refused as truncation rather
    // than wrapping an offset, and a height of 0x80000000 has no positive int32 counterpart, so it
    // must be refused as out of range.
    const Case cases[] = {
        {"empty", {}, false, "bitmap header truncated"},
        {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 39), false,
         "bitmap header truncated"},
        {"core header", patched(good, 0, 12), false, "unsupported bitmap header"},
        {"header size past end", patched(good, 0, 0xFFFFFFF0u), false,
         "bitmap colour table truncated"},
        {"24 bpp", buildBmpResource(deep), false, "bitmap is not 1, 4 or 8 bits per pixel"},
        {"compressed", buildBmpResource(rle), false, "compressed bitmaps are not supported"},
        {"zero width", patched(good, 4, 0), false, "bitmap size out of range"},
        {"negative width", patched(good, 4, 0xFFFFFFFFu), false, "bitmap size out of range"},
        {"huge height", patched(good, 8, 0x7FFFFFFFu), false, "bitmap size out of range"},
        {"most negative height", patched(good, 8, 0x80000000u), false, "bitmap size out of range"},
        {"colours used huge", patched(good, 32, 0xFFFFFFFFu), false, "bitmap pixel data truncated"},
        {"table cut", std::vector<uint8_t>(good.begin(), good.begin() + 40 + 100), false,
         "bitmap colour table truncated"},
        {"pixels cut", std::vector<uint8_t>(good.begin(), good.end() - 1), false,
         "bitmap pixel data truncated"},
        {"no BM", patched(goodFile, 0, 0), true, "not a bitmap file"},
        {"file header cut", std::vector<uint8_t>(goodFile.begin(), goodFile.begin() + 10), true,
         "bitmap file header truncated"},
        {"pixel offset past end", patched(goodFile, 10, 0xFFFFFF00u), true,
         "bitmap pixel data truncated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpImage image;
        const char* error = nullptr;
        // Copy into an exact-size heap block so that a sanitizer sees any read past the end.
        std::vector<uint8_t> exact(c.bytes);
        const int ok = c.file ? readBmpFile(exact.data(), exact.size(), image, &error)
                              : readBmpResource(exact.data(), exact.size(), image, &error);
        // A refusal must both return 0 and set the exact message for its case.
        EXPECT_EQ(ok, 0);
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error, c.error);
    }
}

// Every cut from zero bytes up to one byte short of the whole file must be refused with a message;
// width 5 makes each row padded.
TEST(BmpImage, EveryTruncationOfAFileIsRefused) {
    BmpSpec spec;
    spec.width = 5;
    spec.height = 3;
    const auto file = buildBmpFile(spec);
    for (size_t n = 0; n < file.size(); ++n) {
        std::vector<uint8_t> cut(file.begin(), file.begin() + n);
        BmpImage image;
        const char* error = nullptr;
        EXPECT_EQ(readBmpFile(cut.data(), cut.size(), image, &error), 0) << "length " << n;
        EXPECT_NE(error, nullptr);
    }
}

// TempDir ends with a path separator, so the name can be appended directly.
TEST(BmpImage, LoadsFilesFromDisk) {
    const std::string path = ::testing::TempDir() + "bmp_image_test.bmp";
    const auto file = buildBmpFile(BmpSpec{});
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    BmpImage image;
    const char* error = nullptr;
    EXPECT_EQ(loadBmpFile(path.c_str(), image, &error), 1);
    EXPECT_EQ(image.width, 4);
    std::remove(path.c_str());
    // Once the file is removed, the open itself fails and the reader reports that instead of a
    // format error.
    EXPECT_EQ(loadBmpFile(path.c_str(), image, &error), 0);
    EXPECT_STREQ(error, "cannot open bitmap file");
}

}  // namespace
