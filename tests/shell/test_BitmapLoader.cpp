// Palette creation from bitmap 101 and the logo's colour conversion into its surface.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/Display.h"
#include "shell/BitmapLoader.h"
#include "shell/BmpImage.h"
#include "shell/DisplaySetup.h"
#include "shell/PaletteTable.h"
#include "tests/shell/BmpBuilder.h"
#include "tests/shell/HeadlessFixture.h"

namespace {

// Asset files are read from the source tree.
const std::string kAssets = std::string(TARNWHISTLE_SOURCE_DIR) + "/assets/";

// These tests rely on directDraw, logoSurface and workSurface being usable once initDisplay
// returns 1.
class BitmapLoaderTest : public HeadlessTest {
  protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        ASSERT_EQ(initDisplay(getModuleHandle(nullptr), 1, windowProc), 1);
    }
    // Uses EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
    // value.
    static std::vector<PaletteEntry> entriesOf(Palette* palette) {
        std::vector<PaletteEntry> e(256);
        EXPECT_EQ(palette->getEntries(0, 256, e.data()), kResultOk);
        return e;
    }
};

TEST_F(BitmapLoaderTest, PaletteSources) {
    // The palette bitmap as a file gives the same table as the resource.
    Palette* fromResource = createPaletteFromBitmap(directDraw, "#101");
    Palette* fromFile = createPaletteFromBitmap(directDraw, (kAssets + "101-palette.bmp").c_str());
    // A null name and a missing file both still give a palette, filled with the default table.
    Palette* none = createPaletteFromBitmap(directDraw, nullptr);
    Palette* missing = createPaletteFromBitmap(directDraw, "/nonexistent/palette.bmp");
    ASSERT_TRUE(fromResource && fromFile && none && missing);
    const auto r = entriesOf(fromResource), f = entriesOf(fromFile);
    const auto n = entriesOf(none), m = entriesOf(missing);
    PaletteTable d;
    fillDefaultPalette(d);
    for (int i = 0; i < 256; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r[i].red, f[i].red);
        EXPECT_EQ(r[i].green, f[i].green);
        EXPECT_EQ(r[i].blue, f[i].blue);
        EXPECT_EQ(n[i].red, d[i].red);
        EXPECT_EQ(n[i].blue, d[i].blue);
        EXPECT_EQ(m[i].green, d[i].green);
    }
    // Entries the drawing relies on.
    struct Case {
        int index, red, green, blue;
    };
    // Entries 16 and 210 are both (255, 255, 0); the logo test depends on the key resolving to 16.
    const Case cases[] = {{0, 0, 0, 0},         {1, 239, 239, 239}, {6, 15, 15, 111},
                          {16, 255, 255, 0},    {65, 63, 63, 63},   {71, 255, 255, 255},
                          {72, 63, 0, 0},       {85, 0, 255, 0},    {92, 0, 0, 255},
                          {167, 153, 204, 255}, {210, 255, 255, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(r[c.index].red, c.red);
        EXPECT_EQ(r[c.index].green, c.green);
        EXPECT_EQ(r[c.index].blue, c.blue);
    }
}

TEST_F(BitmapLoaderTest, ResourceLockFailureKeepsTheDefault) {
    // Fails the next LockResource, so the resource cannot be read and the palette keeps the
    // default entries.
    platformFailNext(PlatformOp::LockResource, kResultFail);
    Palette* p = createPaletteFromBitmap(directDraw, "#101");
    ASSERT_NE(p, nullptr);
    const auto e = entriesOf(p);
    EXPECT_EQ(e[16].blue, 0);  // default 3-3-2: index 16 is (0, 145, 0)
    EXPECT_EQ(e[16].green, 145);
    platformFailNext(PlatformOp::CreatePalette, kResultFail);
    // A failing CreatePalette, by contrast, gives no palette at all.
    EXPECT_EQ(createPaletteFromBitmap(directDraw, nullptr), nullptr);
}

TEST_F(BitmapLoaderTest, LogoConvertsByNearestColour) {
    BmpImage source;
    const char* error = nullptr;
    ASSERT_EQ(loadBmpFile((kAssets + "105-logo.bmp").c_str(), source, &error), 1) << error;
    ASSERT_EQ(source.width, 320);
    ASSERT_EQ(source.height, 32);
    SurfaceDesc desc;
    ASSERT_EQ(logoSurface->lock(nullptr, &desc, kLockWait), kResultOk);
    size_t keys = 0, unmatched = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 320; ++x) {
            const BmpColour c = source.colours[source.pixels[y * 320 + x]];
            const uint8_t got = desc.pixels[y * desc.pitch + x];
            if (c.red == 255 && c.green == 255 && c.blue == 0) {
                ++keys;
                // Exact matches at both 16 and 210 must resolve to 16.
                ASSERT_EQ(got, 16) << x << "," << y;  // the key, never its twin at 210
            } else if (c.red == 175 && c.green == 207 && c.blue == 239) {
                ++unmatched;
                // (175, 207, 239) is in no entry; entry 167 is off by 22, 3 and 16.
                ASSERT_EQ(got, 167) << x << "," << y;  // nearest: (153, 204, 255)
            }
        }
    }
    logoSurface->unlock(nullptr);
    // Makes sure the key colour actually occurred, so the check above ran at least once.
    EXPECT_GT(keys, 0u);
}

TEST_F(BitmapLoaderTest, LoadResults) {
    // A small file bitmap with black, the key colour and an off-palette colour.
    BmpSpec spec{3, 1, 8, 40, 0, 3, 0, {0x000000, 0xFFFF00, 0xAFCFEF}, {0, 1, 2}};
    const std::string path = ::testing::TempDir() + "loader_small.bmp";
    const auto bytes = buildBmpFile(spec);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::string damaged = ::testing::TempDir() + "loader_damaged.bmp";
    f = std::fopen(damaged.c_str(), "wb");
    // Dropping 3 bytes cuts the single 4-byte row (3 pixels padded to 4 bytes), so the pixel data
    // is short.
    std::fwrite(bytes.data(), 1, bytes.size() - 3, f);
    std::fclose(f);

    struct Case {
        const char* name;
        std::string bitmap;
        PlatformOp fault;
        PlatformResult expect;
    };
    // The error the GetDC fault injects, which must come back unchanged.
    const PlatformResult noDc = static_cast<PlatformResult>(0x88760100u);
    const Case cases[] = {
        {"file", path, PlatformOp::Count, kResultOk},
        {"missing", "/nonexistent/logo.bmp", PlatformOp::Count, kResultFail},
        {"damaged", damaged, PlatformOp::Count, kResultFail},
        {"no pixel access", path, PlatformOp::GetDC, noDc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BltFx fx;
        // Pre-filling with 99 makes any pixel the load leaves untouched visible.
        fx.fillColor = 99;
        workSurface->blt(nullptr, nullptr, nullptr, kBltColorFill | kBltWait, &fx);
        if (c.fault != PlatformOp::Count) platformFailNext(c.fault, noDc);
        EXPECT_EQ(loadBitmapIntoSurface(workSurface, c.bitmap.c_str()), c.expect);
        SurfaceDesc desc;
        ASSERT_EQ(workSurface->lock(nullptr, &desc, kLockWait), kResultOk);
        if (c.expect == kResultOk) {
            EXPECT_EQ(desc.pixels[0], 0);
            EXPECT_EQ(desc.pixels[1], 16);
            EXPECT_EQ(desc.pixels[2], 167);
            EXPECT_EQ(desc.pixels[3], 99);  // past the bitmap: untouched
            EXPECT_EQ(desc.pixels[desc.pitch], 99);
        } else {
            EXPECT_EQ(desc.pixels[0], 99);
        }
        workSurface->unlock(nullptr);
    }
    EXPECT_EQ(ddcopybitmap(nullptr, nullptr, 0, 0, 0, 0), kResultFail);
    std::remove(path.c_str());
    std::remove(damaged.c_str());
}

}  // namespace
