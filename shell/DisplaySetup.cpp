// initDisplay and its two helpers. The order of the steps matters: the mode is set before any
// surface exists (the primary takes the mode's size), and the palette is attached before the
// logo is copied (the copy converts the logo's colours to the palette in force).
#include "shell/DisplaySetup.h"

#include "platform/Display.h"
#include "platform/Platform.h"
#include "shell/BitmapLoader.h"
#include "shell/ShellState.h"

const char* const kPaletteBitmap = "#101";
const char* const kLogoBitmap = "#105";

namespace {

// Offscreen surface description shared by the logo and the work surface.
SurfaceDesc offscreenDesc(int32_t height) {
    SurfaceDesc desc;
    desc.flags = kDescCaps | kDescHeight | kDescWidth | kDescSrcColorKey;
    desc.width = kDisplayWidth;
    desc.height = height;
    desc.caps = kCapsOffscreenPlain | kCapsSystemMemory;
    desc.srcColorKey.low = kLogoColourKey;
    desc.srcColorKey.high = kLogoColourKey;
    return desc;
}

// Result codes are printed as their 32-bit pattern in lower-case hexadecimal.
unsigned hex(PlatformResult result) {
    return static_cast<uint32_t>(result);
}

}  // namespace

int initDisplay(const Module* module, int showCommand, WindowProc windowProc) {
    WindowClass windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.windowProc = windowProc;
    windowClass.instance = module;
    windowClass.className = kAppName;
    registerClass(windowClass);  // a class left from an earlier run is as good

    mainWindow =
        createWindow(WS_EX_TOPMOST, kAppName, kAppName, WS_POPUP, 0, 0,
                     getSystemMetrics(SM_CXSCREEN), getSystemMetrics(SM_CYSCREEN), nullptr, module);

    PlatformResult r = displayCreate(&directDraw);
    if (r != kResultOk) {
        directDraw = nullptr;
        setErrorText("Couldn't create DirectDraw object. Error = 0x%x", hex(r));
        return 0;
    }
    r = directDraw->setCooperativeLevel(mainWindow, kCoopExclusive | kCoopFullscreen);
    if (r != kResultOk) {
        setErrorText("Couldn't set cooperative level. Error = 0x%x", hex(r));
        return 0;
    }
    r = directDraw->setDisplayMode(kDisplayWidth, kDisplayHeight, kDisplayBitsPerPixel);
    if (r < 0) {
        setErrorText("Couldn't set display mode. Error = 0x%x", hex(r));
        return 0;
    }
    DisplayCaps caps;
    r = directDraw->getCaps(&caps);
    if (r < 0) {
        setErrorText("Couldn't get video card capabilities. Error = 0x%x", hex(r));
        return 0;
    }

    SurfaceDesc primary;
    primary.flags = kDescCaps | kDescBackBufferCount;
    primary.caps = kCapsPrimarySurface | kCapsFlip | kCapsComplex | kCapsVideoMemory;
    primary.backBufferCount = 1;
    r = directDraw->createSurface(primary, &primarySurface);
    if (r < 0) {
        primarySurface = nullptr;
        setErrorText("Couldn't create primary surface. Error = 0x%x", hex(r));
        return 0;
    }
    r = primarySurface->getAttachedSurface(kCapsBackBuffer, &backBuffer);
    if (r < 0) {
        backBuffer = nullptr;
        setErrorText("Couldn't find the back buffer. Error = 0x%x", hex(r));
        return 0;
    }
    r = directDraw->createSurface(offscreenDesc(32), &logoSurface);
    if (r < 0) {
        logoSurface = nullptr;
        setErrorText("Couldn't create offscreen graphics surface. Error = 0x%x", hex(r));
        return 0;
    }
    r = directDraw->createSurface(offscreenDesc(kDisplayHeight), &workSurface);
    if (r < 0) {
        workSurface = nullptr;
        setErrorText("Couldn't create offscreen temporary back buffer.\nError = 0x%x", hex(r));
        return 0;
    }

    showWindow(mainWindow, showCommand);

    if (primarySurface->flip(nullptr, kFlipWait) < 0) {
        setErrorText("Unable to flip video buffers");
        return 0;
    }
    if (!applyPalette(mainWindow)) {
        setErrorText("Couldn't load palette.");
        return 0;
    }
    loadLogo();
    return 1;
}

int applyPalette(Window* owner) {
    Palette* palette = createPaletteFromBitmap(directDraw, kPaletteBitmap);
    if (!palette) return 0;
    if (primarySurface->setPalette(palette) < 0) {
        messageBox(owner, "Set palette failed", kAppName, MB_OK);
        return 0;
    }
    // The primary surface holds the palette; the display frees it on release.
    return 1;
}

int loadLogo() {
    loadBitmapIntoSurface(logoSurface, kLogoBitmap);
    return 1;
}
