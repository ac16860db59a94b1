// Display set-up failures: each step made to fail through the platform's fault injection
// gives its message, shown once by shutdown after the display was released; exit code 0.
#include <gtest/gtest.h>

#include "platform/Display.h"
#include "shell/DisplaySetup.h"
#include "tests/shell/HeadlessFixture.h"

namespace {

class DisplaySetupTest : public HeadlessTest {};

struct FaultCase {
    const char* name;
    PlatformOp op;
    uint32_t occurrence;
    PlatformResult code;
    const char* text;  // the message written to errorText and shown by shutdown
};

TEST_F(DisplaySetupTest, EveryStepReportsItsFailure) {
    const PlatformResult code = static_cast<PlatformResult>(0x88760091u);
    const FaultCase cases[] = {
        {"create", PlatformOp::DisplayCreate, 1, code,
         "Couldn't create DirectDraw object. Error = 0x88760091"},
        {"cooperative level", PlatformOp::SetCooperativeLevel, 1, code,
         "Couldn't set cooperative level. Error = 0x88760091"},
        // Anything but success fails here, and small codes print without leading zeros.
        {"cooperative level, positive code", PlatformOp::SetCooperativeLevel, 1, 1,
         "Couldn't set cooperative level. Error = 0x1"},
        {"display mode", PlatformOp::SetDisplayMode, 1, code,
         "Couldn't set display mode. Error = 0x88760091"},
        {"caps", PlatformOp::GetCaps, 1, code,
         "Couldn't get video card capabilities. Error = 0x88760091"},
        {"primary", PlatformOp::CreateSurface, 1, code,
         "Couldn't create primary surface. Error = 0x88760091"},
        {"back buffer", PlatformOp::GetAttachedSurface, 1, code,
         "Couldn't find the back buffer. Error = 0x88760091"},
        {"logo surface", PlatformOp::CreateSurface, 2, code,
         "Couldn't create offscreen graphics surface. Error = 0x88760091"},
        {"work surface", PlatformOp::CreateSurface, 3, code,
         "Couldn't create offscreen temporary back buffer.\nError = 0x88760091"},
        {"first flip", PlatformOp::Flip, 1, code, "Unable to flip video buffers"},
        {"palette creation", PlatformOp::CreatePalette, 1, code, "Couldn't load palette."},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        stop();
        start(0);
        platformFailAt(c.op, c.occurrence, c.code);
        std::string errors;
        EXPECT_EQ(runIntro(getModuleHandle(nullptr), {}, &errors), 0);
        EXPECT_STREQ(errorText, c.text);
        EXPECT_EQ(errorPending, 0);  // shown once, then cleared
        EXPECT_EQ(directDraw, nullptr);
        EXPECT_EQ(primarySurface, nullptr);
        EXPECT_EQ(soundStream, nullptr);  // the sound never started
        // The text reaches the user exactly once (a line break in the text may be shown
        // as it is or as a space; look for its two halves).
        const std::string text = c.text;
        const std::string head = text.substr(0, text.find('\n'));
        const std::string tail = text.substr(text.rfind('\n') + 1);
        EXPECT_NE(errors.find("tarnwhistle: " + head), std::string::npos) << errors;
        EXPECT_NE(errors.find(tail), std::string::npos) << errors;
        EXPECT_EQ(errors.find("tarnwhistle: " + head), errors.rfind("tarnwhistle: " + head));
        EXPECT_EQ(errors.find("Set palette failed"), std::string::npos);
    }
}

TEST_F(DisplaySetupTest, SetPaletteFailureIsShownAtOnceThenReported) {
    platformFailNext(PlatformOp::SetPalette, kResultFail);
    std::string errors;
    EXPECT_EQ(runIntro(getModuleHandle(nullptr), {}, &errors), 0);
    const size_t first = errors.find("tarnwhistle: Set palette failed");
    const size_t second = errors.find("tarnwhistle: Couldn't load palette.");
    ASSERT_NE(first, std::string::npos) << errors;
    ASSERT_NE(second, std::string::npos) << errors;
    EXPECT_LT(first, second);
    EXPECT_EQ(directDraw, nullptr);
}

TEST_F(DisplaySetupTest, MissingWindowStillReportsTheFailure) {
    // No window: the cooperative level cannot be set. The message is still shown (there is
    // no window procedure to run shutdown, so the start-up sequence runs it itself).
    platformFailNext(PlatformOp::CreateWindow, kResultFail);
    std::string errors;
    EXPECT_EQ(runIntro(getModuleHandle(nullptr), {}, &errors), 0);
    EXPECT_NE(errors.find("tarnwhistle: Couldn't set cooperative level. Error = 0x"),
              std::string::npos)
        << errors;
    EXPECT_EQ(directDraw, nullptr);
}

TEST_F(DisplaySetupTest, SucceedsWithTheSurfacesReady) {
    ASSERT_EQ(initDisplay(getModuleHandle(nullptr), 1, windowProc), 1);
    ASSERT_NE(mainWindow, nullptr);
    EXPECT_STREQ(windowTitle(mainWindow), "tarnwhistle");
    ASSERT_NE(directDraw, nullptr);
    ASSERT_NE(backBuffer, nullptr);
    struct Case {
        Surface* surface;
        int32_t height;
    };
    const Case cases[] = {{logoSurface, 32}, {workSurface, 240}};
    for (const Case& c : cases) {
        ASSERT_NE(c.surface, nullptr);
        SurfaceDesc desc;
        ASSERT_EQ(c.surface->getSurfaceDesc(&desc), kResultOk);
        EXPECT_EQ(desc.width, 320);
        EXPECT_EQ(desc.height, c.height);
        EXPECT_EQ(desc.srcColorKey.low, 16u);
        EXPECT_EQ(desc.srcColorKey.high, 16u);
    }
    // The palette from bitmap 101 is in force: index 16 is the logo's key colour.
    Palette* palette = nullptr;
    ASSERT_EQ(primarySurface->getPalette(&palette), kResultOk);
    PaletteEntry entries[256];
    ASSERT_EQ(palette->getEntries(0, 256, entries), kResultOk);
    EXPECT_EQ(entries[16].red, 255);
    EXPECT_EQ(entries[16].green, 255);
    EXPECT_EQ(entries[16].blue, 0);
    EXPECT_EQ(displayPresentedFrames(), 1u);  // the first flip
}

TEST_F(DisplaySetupTest, MissingLogoIsNoFailure) {
    instance = moduleWithout({105});  // resources are looked up in `instance`
    ASSERT_EQ(initDisplay(instance, 1, windowProc), 1);
    SurfaceDesc desc;
    ASSERT_EQ(logoSurface->lock(nullptr, &desc, kLockWait), kResultOk);
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 320; ++x) ASSERT_EQ(desc.pixels[y * desc.pitch + x], 0);
    logoSurface->unlock(nullptr);
}

TEST_F(DisplaySetupTest, MissingPaletteBitmapGivesTheDefaultPalette) {
    instance = moduleWithout({101});
    ASSERT_EQ(initDisplay(instance, 1, windowProc), 1);
    Palette* palette = nullptr;
    ASSERT_EQ(primarySurface->getPalette(&palette), kResultOk);
    PaletteEntry entries[256];
    ASSERT_EQ(palette->getEntries(0, 256, entries), kResultOk);
    EXPECT_EQ(entries[3].blue, 255);
    EXPECT_EQ(entries[255].red, 255);
    EXPECT_EQ(entries[0x20].red, 36);
}

}  // namespace
