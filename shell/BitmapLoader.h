// Palette and bitmap loading for the display: the palette from a bitmap's colour table, and
// a bitmap copied into an 8-bit surface with each colour converted to the nearest colour of
// the palette in force. A bitmap name is a resource name ("#101") of the program's module,
// tried first, or else a file name.
#pragma once

#include <cstdint>

#include "platform/Display.h"
#include "platform/PlatformResult.h"
#include "shell/BmpImage.h"

// Builds the 256-entry palette: the default three-three-two palette, overlaid with the colour
// table of the bitmap `name` (resource, else file; null name: default only), and creates it
// on display. Returns the new palette, or null when creation fails.
Palette* createPaletteFromBitmap(Display* display, const char* name);

// Copies the bitmap `name` (resource, else file) into surface. Returns 0 on success,
// kResultFail when the bitmap cannot be found or read, otherwise ddcopybitmap's result.
PlatformResult loadBitmapIntoSurface(Surface* surface, const char* name);

// Copies bitmap (from its pixel (x, y) on) to the surface at (0, 0) over the surface's size,
// converting each pixel's colour to the nearest palette entry (exact matches first, lowest
// index among equals). width and height are not used. Returns kResultFail when bitmap or
// surface is missing, else the result of getting the surface's pixel access.
PlatformResult ddcopybitmap(Surface* surface, const BmpImage* bitmap, int32_t x, int32_t y,
                            int32_t width, int32_t height);
