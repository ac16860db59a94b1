/*
 * The display: surfaces as 8-bit index buffers, fills and copies done by the processor,
 * presentation through the SDL2 backend or the headless clock. One display at a time.
 */
#include "platform/Display.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/PlatformState.h"
#include "platform/Recorder.h"
#include "platform/SdlBackend.h"
#include "platform/Window.h"

struct Palette::State {
    PaletteEntry entries[kPaletteSize];
    bool released = false;
};

struct Surface::State {
    Display* display = nullptr;
    int32_t width = 0;   // pixels
    int32_t height = 0;  // pixels
    uint32_t caps = 0;
    bool hasKey = false;
    ColorKey key;
    std::vector<uint8_t> pixels;    // width * height, rows of width bytes (pitch = width)
    Surface* backBuffer = nullptr;  // primary only
    Surface* primary = nullptr;     // back buffer only
    Palette* palette = nullptr;     // primary only
    bool released = false;
    bool locked = false;  // by lock or getDC
};

struct Display::State {
    Window* window = nullptr;
    bool modeSet = false;
    bool sdl = false;  // presents through SDL2
    Surface* primary = nullptr;
    std::vector<std::unique_ptr<Surface>> surfaces;
    std::vector<std::unique_ptr<Surface::State>> surfaceStates;
    std::vector<std::unique_ptr<Palette>> palettes;
    std::vector<std::unique_ptr<Palette::State>> paletteStates;
};

namespace {

Display* gDisplay = nullptr;             // the live display
std::unique_ptr<Display::State> gState;  // its state
uint32_t gPresentedFrames = 0;
bool gHavePresented = false;
uint8_t gLastFrame[kDisplayWidth * kDisplayHeight];
PaletteEntry gLastPalette[kPaletteSize];

bool faulted(PlatformOp op, PlatformResult* result) {
    return platformCheckFault(op, result) != 0;
}

bool usable(const Surface* surface) {
    return gDisplay != nullptr && surface != nullptr && surface->state != nullptr &&
           !surface->state->released;
}

void greyPalette(PaletteEntry* entries) {
    for (int i = 0; i < kPaletteSize; i++) {
        entries[i].red = entries[i].green = entries[i].blue = static_cast<uint8_t>(i);
        entries[i].flags = 0;
    }
}

// The palette in force: the one attached to the primary surface.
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

// Clips rect (null = whole) to the surface; false when nothing is left.
bool clipToSurface(const Surface::State& s, const Rect* rect, Rect* out) {
    Rect r = rect ? *rect : Rect{0, 0, s.width, s.height};
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, s.width);
    r.bottom = std::min(r.bottom, s.height);
    *out = r;
    return r.left < r.right && r.top < r.bottom;
}

}  // namespace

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
    uint32_t caps = (desc.flags & kDescCaps) ? desc.caps : 0;
    if (caps & kCapsPrimarySurface) {
        const uint32_t needed = kCapsPrimarySurface | kCapsFlip | kCapsComplex;
        if ((caps & needed) != needed || (desc.flags & kDescBackBufferCount) == 0 ||
            desc.backBufferCount != 1) {
            return kResultInvalidParams;
        }
        if (!state->modeSet) return kResultWrongMode;
        if (state->primary != nullptr && !state->primary->state->released) return kResultFail;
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
    gState.reset();
    delete this;
    return kResultOk;
}

PlatformResult Surface::getAttachedSurface(uint32_t caps, Surface** attached) {
    PlatformResult fault = 0;
    if (attached == nullptr) return kResultInvalidParams;
    *attached = nullptr;
    if (faulted(PlatformOp::GetAttachedSurface, &fault)) return fault;
    if (!usable(this) || state->backBuffer == nullptr || (caps & kCapsBackBuffer) == 0) {
        return kResultInvalidParams;
    }
    *attached = state->backBuffer;
    return kResultOk;
}

PlatformResult Surface::setPalette(Palette* palette) {
    PlatformResult fault = 0;
    if (faulted(PlatformOp::SetPalette, &fault)) return fault;
    if (!usable(this) || (state->caps & kCapsPrimarySurface) == 0) return kResultInvalidParams;
    if (palette != nullptr && (palette->state == nullptr || palette->state->released)) {
        return kResultInvalidParams;
    }
    state->palette = palette;
    return kResultOk;
}

PlatformResult Surface::getPalette(Palette** palette) {
    PlatformResult fault = 0;
    if (palette == nullptr) return kResultInvalidParams;
    *palette = nullptr;
    if (faulted(PlatformOp::GetPalette, &fault)) return fault;
    if (!usable(this)) return kResultInvalidParams;
    if (state->palette == nullptr) return kResultNoPalette;
    *palette = state->palette;
    return kResultOk;
}

PlatformResult Surface::blt(const Rect* destRect, Surface* source, const Rect* sourceRect,
                            uint32_t flags, const BltFx* fx) {
    PlatformResult fault = 0;
    if (faulted(PlatformOp::Blt, &fault)) return fault;
    if (!usable(this) || source != nullptr || sourceRect != nullptr ||
        (flags & kBltColorFill) == 0 || fx == nullptr) {
        return kResultInvalidParams;
    }
    if (state->locked) return kResultSurfaceLocked;
    Rect r;
    if (!clipToSurface(*state, destRect, &r)) return kResultOk;
    uint8_t index = static_cast<uint8_t>(fx->fillColor);
    for (int32_t y = r.top; y < r.bottom; y++) {
        std::memset(&state->pixels[static_cast<size_t>(y) * state->width + r.left], index,
                    static_cast<size_t>(r.right - r.left));
    }
    return kResultOk;
}

PlatformResult Surface::bltFast(int32_t x, int32_t y, Surface* source, const Rect* sourceRect,
                                uint32_t flags) {
    PlatformResult fault = 0;
    if (faulted(PlatformOp::BltFast, &fault)) return fault;
    if (!usable(this) || !usable(source)) return kResultInvalidParams;
    if (state->locked || source->state->locked) return kResultSurfaceLocked;
    const Surface::State& src = *source->state;
    Rect r;
    if (!clipToSurface(src, sourceRect, &r)) return kResultOk;
    // Clip the destination: shift the source rectangle along.
    if (x < 0) {
        r.left -= x;
        x = 0;
    }
    if (y < 0) {
        r.top -= y;
        y = 0;
    }
    int32_t width = std::min(r.right - r.left, state->width - x);
    int32_t height = std::min(r.bottom - r.top, state->height - y);
    if (width <= 0 || height <= 0) return kResultOk;
    bool keyed = (flags & kBltFastSrcColorKey) != 0 && src.hasKey;
    // A copy within one surface may overlap: walk rows and pixels away from the overlap.
    bool self = source == this;
    bool upward = self && y > r.top;
    bool leftward = self && x > r.left;
    for (int32_t n = 0; n < height; n++) {
        int32_t j = upward ? height - 1 - n : n;
        const uint8_t* from = &src.pixels[static_cast<size_t>(r.top + j) * src.width + r.left];
        uint8_t* to = &state->pixels[static_cast<size_t>(y + j) * state->width + x];
        if (!keyed) {
            std::memmove(to, from, static_cast<size_t>(width));
            continue;
        }
        for (int32_t m = 0; m < width; m++) {
            int32_t i = leftward ? width - 1 - m : m;
            uint8_t value = from[i];
            if (value < src.key.low || value > src.key.high) to[i] = value;
        }
    }
    return kResultOk;
}

PlatformResult Surface::flip(Surface* targetOverride, uint32_t flags) {
    PlatformResult fault = 0;
    if (faulted(PlatformOp::Flip, &fault)) return fault;
    if (!usable(this) || targetOverride != nullptr || state->backBuffer == nullptr) {
        return kResultInvalidParams;
    }
    Surface::State& back = *state->backBuffer->state;
    if (state->locked || back.locked) return kResultSurfaceLocked;
    std::swap(state->pixels, back.pixels);
    PaletteEntry palette[kPaletteSize];
    paletteInForce(palette);
    if (gState->sdl) {
        PlatformResult result = sdlPresent(state->pixels.data(), palette, (flags & kFlipWait) != 0);
        if (result != kResultOk) return result;
    }
    std::memcpy(gLastFrame, state->pixels.data(), sizeof(gLastFrame));
    std::memcpy(gLastPalette, palette, sizeof(gLastPalette));
    gHavePresented = true;
    gPresentedFrames++;
    recorderFrame(state->pixels.data(), palette);
    if (!gState->sdl) platformAdvanceFrames(1);
    return kResultOk;
}

PlatformResult Surface::restore() {
    PlatformResult fault = 0;
    if (faulted(PlatformOp::Restore, &fault)) return fault;
    return usable(this) ? kResultOk : kResultInvalidParams;
}

PlatformResult Surface::getSurfaceDesc(SurfaceDesc* desc) {
    PlatformResult fault = 0;
    if (faulted(PlatformOp::GetSurfaceDesc, &fault)) return fault;
    if (!usable(this) || desc == nullptr) return kResultInvalidParams;
    *desc = SurfaceDesc{};
    desc->flags = kDescCaps | kDescWidth | kDescHeight | kDescPitch;
    desc->width = state->width;
    desc->height = state->height;
    desc->pitch = state->width;
    desc->caps = state->caps;
    if (state->hasKey) {
        desc->flags |= kDescSrcColorKey;
        desc->srcColorKey = state->key;
    }
    if (state->backBuffer) {
        desc->flags |= kDescBackBufferCount;
        desc->backBufferCount = 1;
    }
    return kResultOk;
}

PlatformResult Surface::getDC(DeviceContext* dc) {
    PlatformResult fault = 0;
    if (faulted(PlatformOp::GetDC, &fault)) return fault;
    if (!usable(this) || dc == nullptr) return kResultInvalidParams;
    if (state->locked) return kResultSurfaceLocked;
    state->locked = true;
    dc->pixels = state->pixels.data();
    dc->pitch = state->width;
    dc->width = state->width;
    dc->height = state->height;
    paletteInForce(dc->palette);
    return kResultOk;
}

PlatformResult Surface::releaseDC(DeviceContext* dc) {
    PlatformResult fault = 0;
    if (faulted(PlatformOp::ReleaseDC, &fault)) return fault;
    if (!usable(this)) return kResultInvalidParams;
    if (!state->locked) return kResultNotLocked;
    state->locked = false;
    if (dc) dc->pixels = nullptr;
    return kResultOk;
}

PlatformResult Surface::lock(const Rect* rect, SurfaceDesc* desc, uint32_t flags) {
    (void)flags;
    PlatformResult fault = 0;
    if (faulted(PlatformOp::Lock, &fault)) return fault;
    if (!usable(this) || desc == nullptr) return kResultInvalidParams;
    if (state->locked) return kResultSurfaceLocked;
    Rect r;
    if (rect != nullptr) {
        if (rect->left < 0 || rect->top < 0 || rect->right > state->width ||
            rect->bottom > state->height || rect->left >= rect->right ||
            rect->top >= rect->bottom) {
            return kResultInvalidRect;
        }
        r = *rect;
    } else {
        r = Rect{0, 0, state->width, state->height};
    }
    state->locked = true;
    *desc = SurfaceDesc{};
    desc->flags = kDescWidth | kDescHeight | kDescPitch | kDescPixels | kDescCaps;
    desc->width = r.right - r.left;
    desc->height = r.bottom - r.top;
    desc->pitch = state->width;
    desc->caps = state->caps;
    desc->pixels = &state->pixels[static_cast<size_t>(r.top) * state->width + r.left];
    return kResultOk;
}

PlatformResult Surface::unlock(const Rect* rect) {
    (void)rect;
    PlatformResult fault = 0;
    if (faulted(PlatformOp::Unlock, &fault)) return fault;
    if (!usable(this)) return kResultInvalidParams;
    if (!state->locked) return kResultNotLocked;
    state->locked = false;
    return kResultOk;
}

PlatformResult Surface::release() {
    if (!usable(this)) return kResultInvalidParams;
    state->released = true;
    state->locked = false;
    state->pixels.clear();
    state->pixels.shrink_to_fit();
    if (state->backBuffer) state->backBuffer->release();
    if (gState->primary == this) gState->primary = nullptr;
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

void displayShutdown() {
    if (gDisplay) gDisplay->release();
    gPresentedFrames = 0;
    gHavePresented = false;
}
