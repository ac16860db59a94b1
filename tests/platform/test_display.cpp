// The display on the headless backend: set-up order, fills, copies with and without the
// colour key, flips (pages, palette, simulated clock), pixel access, release.
#include <gtest/gtest.h>

#include <vector>

#include "PlatformSession.h"
#include "platform/Display.h"
#include "platform/Window.h"

namespace {

// Forwards every message to defWindowProc so the test window gets only default handling; a
// procedure is needed because registerClass refuses a class without one.
intptr_t plainProc(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return defWindowProc(window, message, wParam, lParam);
}

// The key range is always filled with the single index 16, but kDescSrcColorKey is added to flags
// only when keyed is true, so unkeyed surfaces carry the value without the flag.
SurfaceDesc offscreenDesc(int32_t width, int32_t height, bool keyed) {
    SurfaceDesc desc;
    desc.flags = kDescCaps | kDescWidth | kDescHeight | (keyed ? kDescSrcColorKey : 0);
    desc.caps = kCapsOffscreenPlain | kCapsSystemMemory;
    desc.width = width;
    desc.height = height;
    desc.srcColorKey = ColorKey{16, 16};
    return desc;
}

// Locks the whole surface (null rectangle) and indexes by pitch rather than width because rows may
// be wider than the picture; for example (319, 239) with a pitch of 320 reads offset 239 * 320 +
// 319 = 76799. EXPECT is used instead of ASSERT because gtest's ASSERT macros only compile in
// functions returning void.
uint8_t pixelAt(Surface* surface, int32_t x, int32_t y) {
    SurfaceDesc desc;
    EXPECT_EQ(surface->lock(nullptr, &desc, kLockWait), kResultOk);
    uint8_t value = desc.pixels[y * desc.pitch + x];
    EXPECT_EQ(surface->unlock(nullptr), kResultOk);
    return value;
}

// Returns void so ASSERT can be used; if the lock fails the function returns before writing
// anything.
void setPixel(Surface* surface, int32_t x, int32_t y, uint8_t value) {
    SurfaceDesc desc;
    ASSERT_EQ(surface->lock(nullptr, &desc, kLockWait), kResultOk);
    desc.pixels[y * desc.pitch + x] = value;
    ASSERT_EQ(surface->unlock(nullptr), kResultOk);
}

// The session member is built before SetUp runs and destroyed after the test, so the platform is
// up for the window, display and surfaces and shut down afterwards. The screen set-up is kept out
// of SetUp because one test needs a display with no cooperative level yet.
class DisplayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WindowClass windowClass;
        windowClass.windowProc = plainProc;
        windowClass.className = "display";
        // The assertion expects 1 in every test, so no class registered by an earlier test's
        // session is still present.
        ASSERT_EQ(registerClass(windowClass), 1);
        window = createWindow(WS_EX_TOPMOST, "display", "display", WS_POPUP, 0, 0, 320, 240,
                              nullptr, nullptr);
        ASSERT_EQ(displayCreate(&display), kResultOk);
    }
    // The order is fixed: cooperative level, then mode, then the flipping primary with one back
    // buffer. SetUpFailsOutOfOrderOrForOtherModes shows the earlier steps failing when taken too
    // soon.
    void setUpScreen() {
        ASSERT_EQ(display->setCooperativeLevel(window, kCoopExclusive | kCoopFullscreen),
                  kResultOk);
        ASSERT_EQ(display->setDisplayMode(320, 240, 8), kResultOk);
        SurfaceDesc desc;
        desc.flags = kDescCaps | kDescBackBufferCount;
        desc.caps = kCapsPrimarySurface | kCapsFlip | kCapsComplex | kCapsVideoMemory;
        desc.backBufferCount = 1;
        ASSERT_EQ(display->createSurface(desc, &primary), kResultOk);
        // The back page is not created on its own; it is fetched from the primary it is attached
        // to.
        ASSERT_EQ(primary->getAttachedSurface(kCapsBackBuffer, &back), kResultOk);
    }
    PlatformSession session;
    Window* window = nullptr;
    Display* display = nullptr;
    Surface* primary = nullptr;
    Surface* back = nullptr;
};

TEST_F(DisplayTest, SetUpFailsOutOfOrderOrForOtherModes) {
    SurfaceDesc primaryDesc;
    primaryDesc.flags = kDescCaps | kDescBackBufferCount;
    primaryDesc.caps = kCapsPrimarySurface | kCapsFlip | kCapsComplex;
    primaryDesc.backBufferCount = 1;
    Surface* surface = nullptr;
    // Setting a mode before any window owns the display is refused with kResultNoWindow.
    EXPECT_EQ(display->setDisplayMode(320, 240, 8), kResultNoWindow);
    // A primary asked for before a mode is set gets kResultWrongMode, and the output pointer stays
    // null.
    EXPECT_EQ(display->createSurface(primaryDesc, &surface), kResultWrongMode);
    EXPECT_EQ(surface, nullptr);
    ASSERT_EQ(display->setCooperativeLevel(window, kCoopExclusive | kCoopFullscreen), kResultOk);
    struct Mode {
        int32_t width, height, bits;
    };
    // Each case changes one value of 320x240x8 (width and height, depth, height alone), and every
    // one is rejected, so that exact mode is the only one accepted here.
    for (Mode mode : {Mode{640, 480, 8}, Mode{320, 240, 16}, Mode{320, 200, 8}}) {
        EXPECT_EQ(display->setDisplayMode(mode.width, mode.height, mode.bits),
                  kResultUnsupportedMode);
    }
    EXPECT_EQ(display->setDisplayMode(320, 240, 8), kResultOk);
    DisplayCaps caps;
    EXPECT_EQ(display->getCaps(&caps), kResultOk);
    Display* second = nullptr;
    // The fixture's display is still alive, so a second displayCreate gets a negative result.
    EXPECT_LT(displayCreate(&second), 0);  // one display at a time
}

TEST_F(DisplayTest, OffscreenSurfacesReportTheirDescription) {
    Surface* logo = nullptr;
    ASSERT_EQ(display->createSurface(offscreenDesc(320, 32, true), &logo), kResultOk);
    SurfaceDesc desc;
    ASSERT_EQ(logo->getSurfaceDesc(&desc), kResultOk);
    EXPECT_EQ(desc.width, 320);
    EXPECT_EQ(desc.height, 32);
    // Only a lower bound is checked, since rows may carry padding beyond the width.
    EXPECT_GE(desc.pitch, 320);
    EXPECT_TRUE(desc.flags & kDescSrcColorKey);
    EXPECT_EQ(desc.srcColorKey.low, 16u);
    EXPECT_EQ(pixelAt(logo, 5, 5), 0);  // new surfaces hold zeros
    Surface* bad = nullptr;
    // A zero width and a height of 5000 are both refused as invalid parameters, and neither call
    // is expected to produce a surface.
    EXPECT_EQ(display->createSurface(offscreenDesc(0, 32, false), &bad), kResultInvalidParams);
    EXPECT_EQ(display->createSurface(offscreenDesc(320, 5000, false), &bad), kResultInvalidParams);
}

TEST_F(DisplayTest, ColourFillsAreClippedToTheSurface) {
    setUpScreen();
    struct Case {
        const char* name;
        bool whole;
        Rect rect;
        int32_t x, y;      // probe
        uint8_t expected;  // at the probe after filling with 7 over a surface of 3
    };
    // Rectangles read as left, top, right, bottom, with right and bottom exclusive: {10, 20, 30,
    // 21} covers x 10 to 29 on row 20 only. {-5, -5, 2, 2} is clipped to x and y 0 to 1, so (0, 0)
    // gets 7. The inverted {30, 20, 10, 25} fills nothing, leaving (15, 22) at 3.
    const Case cases[] = {
        {"whole surface", true, {}, 319, 239, 7},
        {"inside", false, {10, 20, 30, 21}, 10, 20, 7},
        {"right edge exclusive", false, {10, 20, 30, 21}, 30, 20, 3},
        {"bottom edge exclusive", false, {10, 20, 30, 21}, 10, 21, 3},
        {"clipped left and top", false, {-5, -5, 2, 2}, 0, 0, 7},
        {"clipped right and bottom", false, {310, 230, 400, 300}, 319, 239, 7},
        {"inverted: nothing", false, {30, 20, 10, 25}, 15, 22, 3},
        {"outside: nothing", false, {400, 400, 500, 500}, 319, 239, 3},
    };
    // Each case first resets the whole back page to 3, so the probe shows 7 only if that case's
    // fill covered it.
    for (const Case& c : cases) {
        BltFx fx;
        fx.fillColor = 3;
        ASSERT_EQ(back->blt(nullptr, nullptr, nullptr, kBltColorFill | kBltWait, &fx), kResultOk);
        fx.fillColor = 7;
        EXPECT_EQ(
            back->blt(c.whole ? nullptr : &c.rect, nullptr, nullptr, kBltColorFill | kBltWait, &fx),
            kResultOk)
            << c.name;
        EXPECT_EQ(pixelAt(back, c.x, c.y), c.expected) << c.name;
    }
    BltFx fx;
    // Without kBltColorFill and with no source surface there is nothing to copy, and the call is
    // rejected.
    EXPECT_EQ(back->blt(nullptr, nullptr, nullptr, kBltWait, &fx), kResultInvalidParams);
}

TEST_F(DisplayTest, CopiesSkipKeyIndicesOnlyWhenAsked) {
    setUpScreen();
    Surface* logo = nullptr;
    ASSERT_EQ(display->createSurface(offscreenDesc(4, 2, true), &logo), kResultOk);
    // Row 0: 16 (key), 1, 2, 16; row 1: 3, 16, 4, 5.
    const uint8_t source[2][4] = {{16, 1, 2, 16}, {3, 16, 4, 5}};
    for (int y = 0; y < 2; y++) {
        for (int x = 0; x < 4; x++) setPixel(logo, x, y, source[y][x]);
    }
    struct Case {
        const char* name;
        uint32_t flags;
        uint8_t row0[4];
    };
    const Case cases[] = {
        {"keyed", kBltFastSrcColorKey | kBltFastWait, {9, 1, 2, 9}},
        {"unkeyed", kBltFastNoColorKey | kBltFastWait, {16, 1, 2, 16}},
    };
    // The background fill of 9 is sent without waiting and its result is unchecked. Only the
    // copies are asserted.
    for (const Case& c : cases) {
        BltFx fx;
        fx.fillColor = 9;
        back->blt(nullptr, nullptr, nullptr, kBltColorFill, &fx);
        ASSERT_EQ(back->bltFast(100, 50, logo, nullptr, c.flags), kResultOk);
        // Keyed copies leave the destination's 9 wherever the source holds 16; unkeyed copies
        // write the 16 too.
        for (int x = 0; x < 4; x++) EXPECT_EQ(pixelAt(back, 100 + x, 50), c.row0[x]) << c.name;
        // The pixel just left of the destination point must stay 9, so the copy does not spill
        // outside its rectangle.
        EXPECT_EQ(pixelAt(back, 99, 50), 9) << c.name;
        // (103, 51) receives source[1][3] = 5 in both cases, since 5 is not the key index.
        EXPECT_EQ(pixelAt(back, 103, 51), 5) << c.name;
    }
    // A source rectangle and clipping at the destination's edge.
    BltFx fx;
    fx.fillColor = 9;
    back->blt(nullptr, nullptr, nullptr, kBltColorFill, &fx);
    Rect part{1, 1, 4, 2};  // 16, 4, 5
    // Placed at x 318 on the last row, only two of the three source pixels fit: 16 goes to 318, 4
    // goes to 319, and the 5 is clipped off. The 16 is copied because the key is not used.
    ASSERT_EQ(back->bltFast(318, 239, logo, &part, kBltFastNoColorKey), kResultOk);
    EXPECT_EQ(pixelAt(back, 318, 239), 16);
    EXPECT_EQ(pixelAt(back, 319, 239), 4);
    // At x = -1 the source's column 0 is clipped away. Row 0 {16, 1, 2, 16} then lands as 1 at x
    // 0, 2 at x 1 and 16 at x 2.
    ASSERT_EQ(back->bltFast(-1, 0, logo, nullptr, kBltFastNoColorKey), kResultOk);
    EXPECT_EQ(pixelAt(back, 0, 0), 1);
    EXPECT_EQ(pixelAt(back, 2, 0), 16);
}

TEST_F(DisplayTest, FlipShowsTheBackPageThroughThePaletteAndAdvancesTheClock) {
    setUpScreen();
    std::vector<PaletteEntry> entries(256);
    // Entry i has red i, green 255 - i and blue 7, so entry 42 has green 213, which is what the
    // check on the presented palette expects.
    for (int i = 0; i < 256; i++) entries[i] = PaletteEntry{uint8_t(i), uint8_t(255 - i), 7, 0};
    Palette* palette = nullptr;
    ASSERT_EQ(display->createPalette(kPaletteCaps8Bit, entries.data(), &palette), kResultOk);
    ASSERT_EQ(primary->setPalette(palette), kResultOk);
    EXPECT_EQ(back->setPalette(palette), kResultInvalidParams);  // the primary holds it
    uint32_t start = getTickCount();
    uint32_t framesBefore = displayPresentedFrames();
    BltFx fx;
    fx.fillColor = 42;
    back->blt(nullptr, nullptr, nullptr, kBltColorFill, &fx);
    ASSERT_EQ(primary->flip(nullptr, kFlipWait), kResultOk);
    std::vector<uint8_t> shown(320 * 240);
    PaletteEntry shownPalette[256];
    // displayLastPresented fills 320 * 240 indices and 256 palette entries, so both buffers must
    // be at least that large.
    ASSERT_EQ(displayLastPresented(shown.data(), shownPalette), 1);
    EXPECT_EQ(shown[0], 42);
    EXPECT_EQ(shown[320 * 240 - 1], 42);
    EXPECT_EQ(shownPalette[42].green, 255 - 42);
    EXPECT_EQ(pixelAt(primary, 0, 0), 42);
    EXPECT_NE(pixelAt(back, 0, 0), 42);  // the pages changed places
    // These 59 flips plus the first one make the 60 that are counted below.
    for (int i = 0; i < 59; i++) ASSERT_EQ(primary->flip(nullptr, kFlipWait), kResultOk);
    EXPECT_EQ(displayPresentedFrames() - framesBefore, 60u);
    // Only the total over 60 flips is checked, not each step, since 1000 ms does not divide evenly
    // by 60.
    EXPECT_EQ(getTickCount() - start, 1000u);  // 60 flips = one simulated second
    // Only the primary can be flipped; the back page refuses.
    EXPECT_EQ(back->flip(nullptr, kFlipWait), kResultInvalidParams);
}

TEST_F(DisplayTest, DeviceContextGivesPixelsAndThePaletteInForce) {
    setUpScreen();
    Surface* logo = nullptr;
    ASSERT_EQ(display->createSurface(offscreenDesc(320, 32, true), &logo), kResultOk);
    DeviceContext dc;
    // An open device context counts as a lock: a second getDC reports kResultSurfaceLocked, and a
    // second releaseDC reports kResultNotLocked.
    ASSERT_EQ(logo->getDC(&dc), kResultOk);
    EXPECT_EQ(dc.palette[200].red, 200);  // no palette attached yet: grey ramp
    EXPECT_EQ(logo->getDC(&dc), kResultSurfaceLocked);
    // This writes the bottom-right pixel through the context's own pitch. Reading it back after
    // release shows the write went to the surface itself.
    dc.pixels[31 * dc.pitch + 319] = 16;
    ASSERT_EQ(logo->releaseDC(&dc), kResultOk);
    EXPECT_EQ(logo->releaseDC(&dc), kResultNotLocked);
    EXPECT_EQ(pixelAt(logo, 319, 31), 16);

    // Every entry is {1, 2, 3}, so any index shows blue 3 once this palette is in force.
    std::vector<PaletteEntry> entries(256, PaletteEntry{1, 2, 3, 0});
    Palette* palette = nullptr;
    ASSERT_EQ(display->createPalette(kPaletteCaps8Bit, entries.data(), &palette), kResultOk);
    ASSERT_EQ(primary->setPalette(palette), kResultOk);
    // The palette is attached only to the primary, yet the offscreen surface's context reports it.
    // The palette in force follows the primary.
    ASSERT_EQ(logo->getDC(&dc), kResultOk);
    EXPECT_EQ(dc.palette[200].blue, 3);
    logo->releaseDC(&dc);
    Palette* attached = nullptr;
    EXPECT_EQ(primary->getPalette(&attached), kResultOk);
    EXPECT_EQ(attached, palette);
}

TEST_F(DisplayTest, ReleaseGoesPrimaryThenDisplay) {
    setUpScreen();
    EXPECT_EQ(primary->release(), kResultOk);
    // After the primary is released its attached back page refuses to flip as well.
    EXPECT_EQ(primary->flip(nullptr, kFlipWait), kResultInvalidParams);
    EXPECT_EQ(back->flip(nullptr, kFlipWait), kResultInvalidParams);
    // The fixture's display pointer now refers to a released display and is not used again in this
    // test.
    EXPECT_EQ(display->release(), kResultOk);
    Display* again = nullptr;
    EXPECT_EQ(displayCreate(&again), kResultOk);  // a new display may follow
    again->release();
}

// A message-only window, like a null window, cannot take the display: both get kResultNoWindow.
TEST_F(DisplayTest, MessageOnlyWindowsCannotOwnTheDisplay) {
    Window* target =
        createWindow(0, "display", "target", WS_MESSAGE_ONLY, 0, 0, 0, 0, nullptr, nullptr);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(display->setCooperativeLevel(target, kCoopExclusive), kResultNoWindow);
    EXPECT_EQ(display->setCooperativeLevel(nullptr, kCoopExclusive), kResultNoWindow);
}

}  // namespace
