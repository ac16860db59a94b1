/*
 * Display: the 320 x 240 x 8 display with its surfaces and palette.
 *
 * Surfaces are plain 8-bit buffers of palette indices (one byte per pixel, rows of `pitch`
 * bytes, top row first). The primary surface has one attached back buffer; flip exchanges
 * the two pages and presents the new front page through the palette attached to the
 * primary surface ("the palette in force"; without one, index i shows grey level i).
 *  - SDL2: the indices are expanded through the palette into an ARGB8888 streaming texture
 *    once per flip and scaled (nearest neighbour, aspect kept, integer factor where it fits)
 *    to the window. With kFlipWait the flip waits for the display; where presenting returns
 *    sooner than the refresh period (Xvfb, some drivers) it paces itself to the refresh rate
 *    (60 Hz when unknown).
 *  - Headless: nothing is shown; every flip advances the simulated clock by 1/60 s and lets
 *    the audio device play one frame (see platformAdvanceFrames in Platform.h).
 *  - Recording: every presented frame is also written as DIR/frames/NNNNNN.png.
 *
 * Every operation returns a PlatformResult (0 ok, negative failure) and can be made to fail
 * by fault injection (PlatformResult.h). Objects belong to the Display that made them:
 * Display::release frees the display, every surface and every palette it made; a surface's
 * release frees the surface and its back buffer. A released object must not be used again
 * (calls on a released surface still return kResultInvalidParams rather than crash until the
 * display itself is released). Main thread only.
 */
#pragma once

#include <cstdint>

#include "platform/PlatformResult.h"

struct Window;
struct Surface;
struct Palette;

constexpr int32_t kDisplayWidth = 320;  // the only display mode: 320 x 240 x 8
constexpr int32_t kDisplayHeight = 240;
constexpr int32_t kDisplayBitsPerPixel = 8;
constexpr int32_t kPaletteSize = 256;

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;   // exclusive
    int32_t bottom = 0;  // exclusive
};

// One palette entry: red, green, blue 0..255, flags (kept, not used).
struct PaletteEntry {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t flags = 0;
};

struct ColorKey {
    uint32_t low = 0;   // first palette index treated as transparent
    uint32_t high = 0;  // last one (inclusive)
};

// Cooperative level flags.
constexpr uint32_t kCoopExclusive = 0x10;
constexpr uint32_t kCoopFullscreen = 0x1;

// Surface capabilities (SurfaceDesc::caps).
constexpr uint32_t kCapsBackBuffer = 0x4;
constexpr uint32_t kCapsComplex = 0x8;
constexpr uint32_t kCapsFlip = 0x10;
constexpr uint32_t kCapsOffscreenPlain = 0x40;
constexpr uint32_t kCapsPrimarySurface = 0x200;
constexpr uint32_t kCapsSystemMemory = 0x800;
constexpr uint32_t kCapsVideoMemory = 0x4000;

// Which SurfaceDesc fields are valid (SurfaceDesc::flags).
constexpr uint32_t kDescCaps = 0x1;
constexpr uint32_t kDescHeight = 0x2;
constexpr uint32_t kDescWidth = 0x4;
constexpr uint32_t kDescPitch = 0x8;
constexpr uint32_t kDescBackBufferCount = 0x20;
constexpr uint32_t kDescSrcColorKey = 0x10000;
constexpr uint32_t kDescPixels = 0x800;

struct SurfaceDesc {
    uint32_t flags = 0;            // kDesc* bits: which fields below are given / filled
    int32_t width = 0;             // pixels
    int32_t height = 0;            // pixels
    int32_t pitch = 0;             // bytes per row (filled by getSurfaceDesc and lock)
    uint32_t backBufferCount = 0;  // primary surface: must be 1
    uint32_t caps = 0;             // kCaps* bits
    ColorKey srcColorKey;          // with kDescSrcColorKey: indices low..high are skipped
                                   // by keyed copies from this surface
    uint8_t* pixels = nullptr;     // filled by lock: first pixel of the locked rectangle
};

// Display capabilities (filled by getCaps; informative only).
struct DisplayCaps {
    uint32_t caps = 0;              // kDisplayCaps* bits
    uint32_t videoMemoryTotal = 0;  // bytes
    uint32_t videoMemoryFree = 0;   // bytes
};
constexpr uint32_t kDisplayCapsBlt = 0x40;
constexpr uint32_t kDisplayCapsColorKey = 0x400000;
constexpr uint32_t kDisplayCapsPalette = 0x2000000;

// Palette creation flag: 256 entries of 8-bit colour.
constexpr uint32_t kPaletteCaps8Bit = 0x4;

// blt flags.
constexpr uint32_t kBltColorFill = 0x400;
constexpr uint32_t kBltWait = 0x1000000;
struct BltFx {
    uint32_t fillColor = 0;  // palette index for kBltColorFill
};

// bltFast flags.
constexpr uint32_t kBltFastNoColorKey = 0x0;
constexpr uint32_t kBltFastSrcColorKey = 0x1;
constexpr uint32_t kBltFastWait = 0x10;

// flip flags.
constexpr uint32_t kFlipWait = 0x1;

// lock flags.
constexpr uint32_t kLockWait = 0x1;

// Pixel access for a bitmap copy: the surface's pixels plus the palette in force (the one
// attached to the primary surface; grey ramp when none), valid until releaseDC.
struct DeviceContext {
    uint8_t* pixels = nullptr;  // first row, top-down
    int32_t pitch = 0;          // bytes per row
    int32_t width = 0;          // pixels
    int32_t height = 0;         // pixels
    PaletteEntry palette[kPaletteSize];
};

struct Display {
    // Binds the display to window (must be live and not message-only). flags:
    // kCoopExclusive | kCoopFullscreen (others accepted). Result 0 or negative.
    PlatformResult setCooperativeLevel(Window* window, uint32_t flags);
    // Only 320, 240, 8 is supported (kResultUnsupportedMode otherwise). Needs the
    // cooperative level first (kResultNoWindow). SDL2: creates the renderer and texture.
    PlatformResult setDisplayMode(int32_t width, int32_t height, int32_t bitsPerPixel);
    // Fills caps (may be null: the call then only reports success).
    PlatformResult getCaps(DisplayCaps* caps);
    // Primary: caps kCapsPrimarySurface | kCapsFlip | kCapsComplex (kCapsVideoMemory
    // accepted), kDescBackBufferCount with 1; takes the mode's size, needs the mode set.
    // Offscreen: caps kCapsOffscreenPlain (kCapsSystemMemory accepted), kDescWidth and
    // kDescHeight (1..4096 each), optional kDescSrcColorKey. New surfaces hold zeros.
    PlatformResult createSurface(const SurfaceDesc& desc, Surface** surface);
    // flags must contain kPaletteCaps8Bit; entries: 256 entries, copied.
    PlatformResult createPalette(uint32_t flags, const PaletteEntry* entries, Palette** palette);
    // Frees the display and everything it made; the SDL2 renderer goes too (the window
    // stays until destroyWindow). Result 0.
    PlatformResult release();

    // Internal state, used by the platform layer only.
    struct State;
    State* state = nullptr;
};

// Creates the display object (one at a time: a second one while the first lives fails with
// kResultFail). Fails with kResultNoDisplay when the layer runs without video.
PlatformResult displayCreate(Display** display);

struct Surface {
    // Primary surface with caps kCapsBackBuffer: its back buffer (kResultInvalidParams for
    // other surfaces or caps).
    PlatformResult getAttachedSurface(uint32_t caps, Surface** attached);
    // Primary surface only: the palette shown by flips from now on; the surface keeps it.
    PlatformResult setPalette(Palette* palette);
    // The palette attached by setPalette (kResultNoPalette when there is none).
    PlatformResult getPalette(Palette** palette);
    // Colour fill: flags must contain kBltColorFill; destRect null = the whole surface;
    // source and sourceRect must be null. The rectangle is clipped to the surface (an
    // empty or inverted one fills nothing). fx->fillColor is the index. Done on return.
    PlatformResult blt(const Rect* destRect, Surface* source, const Rect* sourceRect,
                       uint32_t flags, const BltFx* fx);
    // Unscaled copy of sourceRect (null = whole source) to (x, y). With kBltFastSrcColorKey
    // the source's colour-key indices are skipped. Clipped to both surfaces. Done on return.
    PlatformResult bltFast(int32_t x, int32_t y, Surface* source, const Rect* sourceRect,
                           uint32_t flags);
    // Primary only; targetOverride must be null. Exchanges the pages and presents (see top).
    PlatformResult flip(Surface* targetOverride, uint32_t flags);
    // Brings back lost memory; surfaces here are never lost, so it just succeeds.
    PlatformResult restore();
    // Fills desc: flags, width, height, pitch, caps, colour key.
    PlatformResult getSurfaceDesc(SurfaceDesc* desc);
    // Pixel access with the palette in force; kResultSurfaceLocked if already taken.
    PlatformResult getDC(DeviceContext* dc);
    PlatformResult releaseDC(DeviceContext* dc);
    // Pixel access to rect (null = whole surface): fills desc (pixels, pitch, size).
    PlatformResult lock(const Rect* rect, SurfaceDesc* desc, uint32_t flags);
    PlatformResult unlock(const Rect* rect);
    // Frees the surface (the primary takes its back buffer with it). Result 0.
    PlatformResult release();

    // Internal state, used by the platform layer only.
    struct State;
    State* state = nullptr;
};

struct Palette {
    // Copies count entries from first on into entries.
    PlatformResult getEntries(uint32_t first, uint32_t count, PaletteEntry* entries);
    // Replaces count entries from first on; shown from the next flip.
    PlatformResult setEntries(uint32_t first, uint32_t count, const PaletteEntry* entries);
    PlatformResult release();

    // Internal state, used by the platform layer only.
    struct State;
    State* state = nullptr;
};

// For tests and tools: the number of frames presented since platformStartup, and a copy of
// the last presented frame (320 * 240 indices, rows of 320) with its palette. Returns 0 when
// nothing has been presented yet, 1 otherwise. pixels/palette may be null.
uint32_t displayPresentedFrames();
int displayLastPresented(uint8_t* pixels, PaletteEntry* palette);
