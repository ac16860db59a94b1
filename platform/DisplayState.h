/*
 * DisplayState: the inner state of the display, its surfaces and palettes (internal header
 * shared by Display.cpp and Surface.cpp). Surfaces are 8-bit index buffers, rows of `width`
 * bytes (pitch = width), top row first.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Display.h"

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

// The live display's state, or null when no display exists.
Display::State* liveDisplayState();
// The surface exists, belongs to the live display and has not been released.
bool surfaceUsable(const Surface* surface);
// The palette in force: the one attached to the primary surface (grey ramp when none).
void paletteInForce(PaletteEntry* entries);
// Keeps a copy of a presented frame and counts it.
void notePresented(const uint8_t* pixels, const PaletteEntry* palette);
