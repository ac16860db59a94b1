// Display set-up: the full-screen window mainWindow, the 320 x 240 x 8 mode, the flipping
// primary surface with its back buffer, the logo and work surfaces (system memory, source
// colour key 16), the palette from bitmap 101 and the logo from bitmap 105.
#pragma once

#include <cstdint>

#include "platform/Resource.h"
#include "platform/Window.h"

// Resource names of the two bitmaps.
extern const char* const kPaletteBitmap;  // "#101"
extern const char* const kLogoBitmap;     // "#105"

// Palette index of the logo's transparent colour: the source colour key of both offscreen
// surfaces.
constexpr uint32_t kLogoColourKey = 16;

// Brings the display up, step by step; the first failure formats its reason into errorText
// and ends with 0. Returns 1 when everything is ready.
int initDisplay(const Module* module, int showCommand, WindowProc windowProc);

// Creates the palette from bitmap 101 and attaches it to primarySurface. 1 on success; 0 when
// there is no palette, or (after showing "Set palette failed", owned by owner) when attaching
// it failed.
int applyPalette(Window* owner);

// Copies bitmap 105 into logoSurface; the outcome does not matter. Always 1.
int loadLogo();
