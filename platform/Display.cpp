/*
 * The display object and its palettes: set-up (window, the one 320 x 240 x 8 mode, the
 * SDL2 renderer), creation of surfaces and palettes, release of everything at once, and the
 * record of the last presented frame. One display at a time.
 */
#include "platform/Display.h"

#include <cstring>
#include <memory>

#include "platform/DisplayState.h"
#include "platform/PlatformState.h"
#include "platform/SdlBackend.h"
#include "platform/Window.h"

namespace {

// One live display at a time, kept in these globals. displayCreate makes the Display and its
// State; surfaces and palettes are created through it and owned by that State's vectors.
// Display::release destroys the State, and every surface and palette with it. notePresented
// records the last presented frame and palette, which displayLastPresented copies back out. The
// fault check at the head of most calls can make any of them fail before it validates its
// arguments.
Display* gDisplay = nullptr;             // the live display
std::unique_ptr<Display::State> gState;  // its state
uint32_t gPresentedFrames = 0;
bool gHavePresented = false;
// Copies kept by notePresented; gHavePresented tells them apart from a frame never shown.
uint8_t gLastFrame[kDisplayWidth * kDisplayHeight];
PaletteEntry gLastPalette[kPaletteSize];

// A nonzero return from platformCheckFault counts as a fault, and the caller returns whatever is
// in `result`.
bool faulted(PlatformOp op, PlatformResult* result) {
    return platformCheckFault(op, result) != 0;
}

// Identity grey ramp: entry i gets i in red, green and blue. It stands in when no palette is in
// force.
void greyPalette(PaletteEntry* entries) {
    for (int i = 0; i < kPaletteSize; i++) {
        entries[i].red = entries[i].green = entries[i].blue = static_cast<uint8_t>(i);
        entries[i].flags = 0;
    }
}

// The Surface and its State are both owned by gState's vectors, so the returned pointer stays
// valid only until the display is released. Pixels start at zero, and the size is multiplied in
// size_t.
Surface* newSurface(int32_t width, int32_t height, uint32_t caps) {
    auto state = std::make_unique<Surface::State>();
    state->display = gDisplay;
    state->width = width;
    state->height = height;
    state->caps = caps;
    state->pixels.assign(static_cast<size_t>(width) * height, 0);
    auto surface = std::make_unique<Surface>();
    surface->state = state.get();
    gState->surfaceStates.push_back(std::move(state));
    gState->surfaces.push_back(std::move(surface));
    return gState->surfaces.back().get();
}

}  // namespace

Display::State* liveDisplayState() {
    return gState.get();
}

bool surfaceUsable(const Surface* surface) {
    return gDisplay != nullptr && surface != nullptr && surface->state != nullptr &&
           !surface->state->released;
}

// Uses the primary's palette only when the primary, its palette and both of their states are
// unreleased; otherwise it falls back to grey.
void paletteInForce(PaletteEntry* entries) {
    Surface* primary = gState ? gState->primary : nullptr;
    if (primary && !primary->state->released && primary->state->palette &&
        !primary->state->palette->state->released) {
        std::memcpy(entries, primary->state->palette->state->entries,
                    sizeof(PaletteEntry) * kPaletteSize);
    } else {
        greyPalette(entries);
    }
}

// Copies exactly kDisplayWidth x kDisplayHeight bytes and kPaletteSize entries, so both inputs
// must be at least that large.
void notePresented(const uint8_t* pixels, const PaletteEntry* palette) {
    std::memcpy(gLastFrame, pixels, sizeof(gLastFrame));
    std::memcpy(gLastPalette, palette, sizeof(gLastPalette));
    gHavePresented = true;
    gPresentedFrames++;
}

// The output pointer is cleared before any failure is returned. After the fault check, the
// platform must be started, the SDL backend must have video, and no display may already exist.
PlatformResult displayCreate(Display** display) {
    PlatformResult fault = 0;
    if (display == nullptr) return kResultInvalidParams;
    *display = nullptr;
    if (faulted(PlatformOp::DisplayCreate, &fault)) return fault;
    const PlatformState& platform = platformState();
    if (!platform.started) return kResultNotInitialised;
    if (platform.backend == PlatformBackend::Sdl && !platform.video) return kResultNoDisplay;
    if (gDisplay != nullptr) return kResultFail;
    gState = std::make_unique<Display::State>();
    gState->sdl = platform.backend == PlatformBackend::Sdl;
    gDisplay = new Display;
    gDisplay->state = gState.get();
    *display = gDisplay;
    return kResultOk;
}

// The flags are ignored. The window must be real and not message-only, and under SDL it must also
// have an SDL handle.
PlatformResult Display::setCooperativeLevel(Window* window, uint32_t flags) {
    (void)flags;
    PlatformResult fault = 0;
    if (faulted(PlatformOp::SetCooperativeLevel, &fault)) return fault;
    if (this != gDisplay) return kResultInvalidParams;
    if (!isWindow(window) || windowIsMessageOnly(window)) return kResultNoWindow;
    if (state->sdl && windowSdlHandle(window) == nullptr) return kResultNoWindow;
    state->window = window;
    return kResultOk;
}

// Needs the window from setCooperativeLevel. modeSet is set only after the renderer is created,
// and primary surface creation is gated on it.
PlatformResult Display::setDisplayMode(int32_t width, int32_t height, int32_t bitsPerPixel) {
    PlatformResult fault = 0;
    if (faulted(PlatformOp::SetDisplayMode, &fault)) return fault;
    if (this != gDisplay) return kResultInvalidParams;
    if (width != kDisplayWidth || height != kDisplayHeight ||
        bitsPerPixel != kDisplayBitsPerPixel) {
        return kResultUnsupportedMode;
    }
    if (!isWindow(state->window)) return kResultNoWindow;
    if (state->sdl) {
        PlatformResult result = sdlCreateRenderer(windowSdlHandle(state->window));
        if (result != kResultOk) return result;
    }
    state->modeSet = true;
    return kResultOk;
}

PlatformResult Display::getCaps(DisplayCaps* caps) {
    PlatformResult fault = 0;
    if (faulted(PlatformOp::GetCaps, &fault)) return fault;
    if (this != gDisplay) return kResultInvalidParams;
    // A null caps pointer still succeeds, and video memory is always reported as 0.
    if (caps) {
        caps->caps = kDisplayCapsBlt | kDisplayCapsColorKey | kDisplayCapsPalette;
        caps->videoMemoryTotal = 0;
        caps->videoMemoryFree = 0;
    }
    return kResultOk;
}

PlatformResult Display::createSurface(const SurfaceDesc& desc, Surface** surface) {
    PlatformResult fault = 0;
    if (surface == nullptr) return kResultInvalidParams;
    *surface = nullptr;
    if (faulted(PlatformOp::CreateSurface, &fault)) return fault;
    if (this != gDisplay) return kResultInvalidParams;
    // Without the kDescCaps flag, caps is 0, which matches neither branch, so the call is
    // rejected.
    uint32_t caps = (desc.flags & kDescCaps) ? desc.caps : 0;
    if (caps & kCapsPrimarySurface) {
        const uint32_t needed = kCapsPrimarySurface | kCapsFlip | kCapsComplex;
        // A primary needs primary, flip and complex caps together, plus exactly one declared back
        // buffer.
        if ((caps & needed) != needed || (desc.flags & kDescBackBufferCount) == 0 ||
            desc.backBufferCount != 1) {
            return kResultInvalidParams;
        }
        if (!state->modeSet) return kResultWrongMode;
        if (state->primary != nullptr && !state->primary->state->released) return kResultFail;
        // The primary and back surfaces are linked both ways; the back buffer gets only
        // back-buffer and flip caps.
        Surface* primary = newSurface(kDisplayWidth, kDisplayHeight, caps);
        Surface* back = newSurface(kDisplayWidth, kDisplayHeight, kCapsBackBuffer | kCapsFlip);
        primary->state->backBuffer = back;
        back->state->primary = primary;
        state->primary = primary;
        *surface = primary;
        return kResultOk;
    }
    if ((caps & kCapsOffscreenPlain) == 0 ||
        (desc.flags & (kDescWidth | kDescHeight)) != (kDescWidth | kDescHeight)) {
        return kResultInvalidParams;
    }
    // Offscreen sizes run from 1 to 4096 on each side; anything else is rejected before
    // allocation.
    if (desc.width < 1 || desc.width > 4096 || desc.height < 1 || desc.height > 4096) {
        return kResultInvalidParams;
    }
    Surface* created = newSurface(desc.width, desc.height, caps);
    if (desc.flags & kDescSrcColorKey) {
        created->state->hasKey = true;
        created->state->key = desc.srcColorKey;
    }
    *surface = created;
    return kResultOk;
}

PlatformResult Display::createPalette(uint32_t flags, const PaletteEntry* entries,
                                      Palette** palette) {
    PlatformResult fault = 0;
    if (palette == nullptr) return kResultInvalidParams;
    *palette = nullptr;
    if (faulted(PlatformOp::CreatePalette, &fault)) return fault;
    if (this != gDisplay || (flags & kPaletteCaps8Bit) == 0 || entries == nullptr) {
        return kResultInvalidParams;
    }
    auto paletteState = std::make_unique<Palette::State>();
    // Always copies kPaletteSize entries, so `entries` must hold a full palette.
    std::memcpy(paletteState->entries, entries, sizeof(PaletteEntry) * kPaletteSize);
    auto created = std::make_unique<Palette>();
    created->state = paletteState.get();
    state->paletteStates.push_back(std::move(paletteState));
    state->palettes.push_back(std::move(created));
    *palette = state->palettes.back().get();
    return kResultOk;
}

PlatformResult Display::release() {
    if (this != gDisplay) return kResultInvalidParams;
    if (state->sdl) sdlDestroyRenderer();
    gDisplay = nullptr;
    // Resetting the State destroys every surface and palette, leaving all pointers handed out
    // dangling. After `delete this`, no member may be touched.
    gState.reset();
    delete this;
    return kResultOk;
}

PlatformResult Palette::getEntries(uint32_t first, uint32_t count, PaletteEntry* entries) {
    if (gDisplay == nullptr || state == nullptr || state->released || entries == nullptr ||
        first > kPaletteSize || count > kPaletteSize - first) {
        return kResultInvalidParams;
    }
    std::memcpy(entries, state->entries + first, sizeof(PaletteEntry) * count);
    return kResultOk;
}

PlatformResult Palette::setEntries(uint32_t first, uint32_t count, const PaletteEntry* entries) {
    if (gDisplay == nullptr || state == nullptr || state->released || entries == nullptr ||
        first > kPaletteSize || count > kPaletteSize - first) {
        return kResultInvalidParams;
    }
    std::memcpy(state->entries + first, entries, sizeof(PaletteEntry) * count);
    return kResultOk;
}

// Only validates and never marks the palette released. The palette's storage goes with the
// display's State.
PlatformResult Palette::release() {
    if (gDisplay == nullptr || state == nullptr || state->released) return kResultInvalidParams;
    // The palette stays usable while a surface holds it; it goes with the display.
    return kResultOk;
}

uint32_t displayPresentedFrames() {
    return gPresentedFrames;
}

int displayLastPresented(uint8_t* pixels, PaletteEntry* palette) {
    if (!gHavePresented) return 0;
    if (pixels) std::memcpy(pixels, gLastFrame, sizeof(gLastFrame));
    if (palette) std::memcpy(palette, gLastPalette, sizeof(gLastPalette));
    return 1;
}

// The frame buffer is not cleared, but clearing gHavePresented makes displayLastPresented return 0
// until a new frame is noted.
void displayShutdown() {
    if (gDisplay) gDisplay->release();
    gPresentedFrames = 0;
    gHavePresented = false;
}
