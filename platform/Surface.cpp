/*
 * Surface: an 8-bit surface of the display. Fills and copies are done by the processor on
 * index buffers; the primary surface's flip exchanges its pages and presents through the
 * SDL2 backend or the headless clock, and hands the frame to the recorder.
 */
#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/Display.h"
#include "platform/DisplayState.h"
#include "platform/PlatformState.h"
#include "platform/Recorder.h"
#include "platform/SdlBackend.h"

namespace {

// Implements the display's 8-bit surfaces: colour fills, copies with an optional colour-key range,
// locking, and the flip that presents the primary surface. Every method except release consults
// platformCheckFault and returns the fault it reports. A surface holds one palette index per byte,
// with a pitch equal to its width. lock and getDC mark the surface locked, and blt, bltFast, flip,
// getDC and a second lock refuse it until unlock or releaseDC. flip swaps the primary's pixel
// buffer with its back buffer's and presents through SDL or advances the headless clock. It also
// hands the same frame and palette to notePresented and the recorder.
bool faulted(PlatformOp op, PlatformResult* result) {
    return platformCheckFault(op, result) != 0;
}

// Clips rect (null = whole) to the surface; false when nothing is left.
bool clipToSurface(const Surface::State& s, const Rect* rect, Rect* out) {
    // Example on a 320 x 240 surface: {-5, 10, 400, 250} clips to {0, 10, 320, 240}; a rectangle
    // wholly outside ends with left >= right or top >= bottom and gives false.
    Rect r = rect ? *rect : Rect{0, 0, s.width, s.height};
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, s.width);
    r.bottom = std::min(r.bottom, s.height);
    *out = r;
    return r.left < r.right && r.top < r.bottom;
}

}  // namespace

PlatformResult Surface::getAttachedSurface(uint32_t caps, Surface** attached) {
    PlatformResult fault = 0;
    if (attached == nullptr) return kResultInvalidParams;
    *attached = nullptr;
    if (faulted(PlatformOp::GetAttachedSurface, &fault)) return fault;
    // Only the back buffer can be asked for, and only from a surface that has one.
    if (!surfaceUsable(this) || state->backBuffer == nullptr || (caps & kCapsBackBuffer) == 0) {
        return kResultInvalidParams;
    }
    *attached = state->backBuffer;
    return kResultOk;
}

PlatformResult Surface::setPalette(Palette* palette) {
    PlatformResult fault = 0;
    if (faulted(PlatformOp::SetPalette, &fault)) return fault;
    if (!surfaceUsable(this) || (state->caps & kCapsPrimarySurface) == 0)
        return kResultInvalidParams;
    // A null palette is accepted and detaches the current one; a palette that was released is
    // refused.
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
    if (!surfaceUsable(this)) return kResultInvalidParams;
    // Tells a surface without a palette apart from an invalid one.
    if (state->palette == nullptr) return kResultNoPalette;
    *palette = state->palette;
    return kResultOk;
}

PlatformResult Surface::blt(const Rect* destRect, Surface* source, const Rect* sourceRect,
                            uint32_t flags, const BltFx* fx) {
    PlatformResult fault = 0;
    if (faulted(PlatformOp::Blt, &fault)) return fault;
    // Only colour fills are done: no source surface or rectangle, the colour-fill flag set, and fx
    // carrying the colour.
    if (!surfaceUsable(this) || source != nullptr || sourceRect != nullptr ||
        (flags & kBltColorFill) == 0 || fx == nullptr) {
        return kResultInvalidParams;
    }
    if (state->locked) return kResultSurfaceLocked;
    Rect r;
    // A rectangle clipped to nothing is not an error; nothing is filled.
    if (!clipToSurface(*state, destRect, &r)) return kResultOk;
    // Only the low 8 bits of fillColor are used, as the palette index.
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
    if (!surfaceUsable(this) || !surfaceUsable(source)) return kResultInvalidParams;
    if (state->locked || source->state->locked) return kResultSurfaceLocked;
    const Surface::State& src = *source->state;
    Rect r;
    // The source rectangle is clipped to the source surface first; an empty result copies nothing
    // and still succeeds.
    if (!clipToSurface(src, sourceRect, &r)) return kResultOk;
    // Clip the destination: shift the source rectangle along.
    if (x < 0) {
        // Example: x = -10 with source {0, 0, 50, 20} starts at source column 10 and destination
        // column 0, 40 pixels wide; a shift past the source's right edge makes width nonpositive
        // and nothing is copied.
        r.left -= x;
        x = 0;
    }
    if (y < 0) {
        r.top -= y;
        y = 0;
    }
    // The right and bottom are cut to what fits in the destination; a start at or past its edge
    // leaves nothing to copy.
    int32_t width = std::min(r.right - r.left, state->width - x);
    int32_t height = std::min(r.bottom - r.top, state->height - y);
    if (width <= 0 || height <= 0) return kResultOk;
    // The key applies only when the flag is given and the source has a key.
    bool keyed = (flags & kBltFastSrcColorKey) != 0 && src.hasKey;
    // A copy within one surface may overlap: walk rows and pixels away from the overlap.
    bool self = source == this;
    // Within one surface, a copy moving down walks rows bottom-up and a keyed copy moving right
    // walks pixels right to left, so no source pixel is overwritten before it is read; memmove
    // handles overlap within an unkeyed row.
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
            // The key is an inclusive range: a pixel from low to high is transparent and leaves
            // the destination pixel as it was.
            if (value < src.key.low || value > src.key.high) to[i] = value;
        }
    }
    return kResultOk;
}

PlatformResult Surface::flip(Surface* targetOverride, uint32_t flags) {
    PlatformResult fault = 0;
    if (faulted(PlatformOp::Flip, &fault)) return fault;
    if (!surfaceUsable(this) || targetOverride != nullptr || state->backBuffer == nullptr) {
        return kResultInvalidParams;
    }
    Surface::State& back = *state->backBuffer->state;
    if (state->locked || back.locked) return kResultSurfaceLocked;
    // Only the buffers are exchanged, so afterwards the back buffer holds the page that was shown
    // before.
    std::swap(state->pixels, back.pixels);
    PaletteEntry palette[kPaletteSize];
    paletteInForce(palette);
    if (liveDisplayState()->sdl) {
        PlatformResult result = sdlPresent(state->pixels.data(), palette, (flags & kFlipWait) != 0);
        // A failed present returns before the frame is noted, recorded or counted, with the pages
        // already swapped.
        if (result != kResultOk) return result;
    }
    notePresented(state->pixels.data(), palette);
    recorderFrame(state->pixels.data(), palette);
    // Without SDL there is no display to wait on, so each flip advances the platform clock by one
    // frame.
    if (!liveDisplayState()->sdl) platformAdvanceFrames(1);
    return kResultOk;
}

PlatformResult Surface::restore() {
    PlatformResult fault = 0;
    if (faulted(PlatformOp::Restore, &fault)) return fault;
    return surfaceUsable(this) ? kResultOk : kResultInvalidParams;
}

PlatformResult Surface::getSurfaceDesc(SurfaceDesc* desc) {
    PlatformResult fault = 0;
    if (faulted(PlatformOp::GetSurfaceDesc, &fault)) return fault;
    if (!surfaceUsable(this) || desc == nullptr) return kResultInvalidParams;
    *desc = SurfaceDesc{};
    desc->flags = kDescCaps | kDescWidth | kDescHeight | kDescPitch;
    desc->width = state->width;
    desc->height = state->height;
    // One byte per pixel with rows packed, so the pitch in bytes equals the width.
    desc->pitch = state->width;
    desc->caps = state->caps;
    if (state->hasKey) {
        desc->flags |= kDescSrcColorKey;
        desc->srcColorKey = state->key;
    }
    if (state->backBuffer) {
        desc->flags |= kDescBackBufferCount;
        // A surface has at most one back buffer, so the count is 1.
        desc->backBufferCount = 1;
    }
    return kResultOk;
}

PlatformResult Surface::getDC(DeviceContext* dc) {
    PlatformResult fault = 0;
    if (faulted(PlatformOp::GetDC, &fault)) return fault;
    if (!surfaceUsable(this) || dc == nullptr) return kResultInvalidParams;
    if (state->locked) return kResultSurfaceLocked;
    // The device context points at the surface's own pixels, so the surface stays locked until
    // releaseDC.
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
    if (!surfaceUsable(this)) return kResultInvalidParams;
    if (!state->locked) return kResultNotLocked;
    state->locked = false;
    // Clears the caller's pixel pointer so it is not used after release.
    if (dc) dc->pixels = nullptr;
    return kResultOk;
}

PlatformResult Surface::lock(const Rect* rect, SurfaceDesc* desc, uint32_t flags) {
    (void)flags;
    PlatformResult fault = 0;
    if (faulted(PlatformOp::Lock, &fault)) return fault;
    if (!surfaceUsable(this) || desc == nullptr) return kResultInvalidParams;
    if (state->locked) return kResultSurfaceLocked;
    Rect r;
    if (rect != nullptr) {
        // Unlike blt, lock does not clip: the rectangle must lie inside the surface and be
        // non-empty.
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
    // Width and height are the rectangle's, while pitch stays the full surface width; pixels
    // points at the rectangle's top-left, and adding pitch reaches each next row.
    desc->pitch = state->width;
    desc->caps = state->caps;
    desc->pixels = &state->pixels[static_cast<size_t>(r.top) * state->width + r.left];
    return kResultOk;
}

PlatformResult Surface::unlock(const Rect* rect) {
    (void)rect;
    PlatformResult fault = 0;
    if (faulted(PlatformOp::Unlock, &fault)) return fault;
    if (!surfaceUsable(this)) return kResultInvalidParams;
    if (!state->locked) return kResultNotLocked;
    state->locked = false;
    return kResultOk;
}

PlatformResult Surface::release() {
    if (!surfaceUsable(this)) return kResultInvalidParams;
    // The pixel memory is freed at once; a surface with a back buffer releases it too, and a
    // primary stops being the display's primary.
    state->released = true;
    state->locked = false;
    state->pixels.clear();
    state->pixels.shrink_to_fit();
    if (state->backBuffer) state->backBuffer->release();
    if (liveDisplayState()->primary == this) liveDisplayState()->primary = nullptr;
    return kResultOk;
}
