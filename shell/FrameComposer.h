// Frame composition: four horizontal raster bars, each a 14-row colour ramp, swinging on the
// sine path with a phase lag of 4 steps between them, over index 0, with the 320 x 32 logo
// drawn across them at rows 104..135. Composed on workSurface, then copied whole to
// backBuffer. One table step per composed frame; no timer.
#pragma once

#include <cstdint>

#include "platform/Display.h"

constexpr int32_t kBarCount = 4;
constexpr int32_t kBarRows = 14;
constexpr int32_t kFirstBarColour = 65;  // bar k uses indices 65 + 7k .. 71 + 7k, dark first
constexpr int32_t kBarColourStep = 7;
constexpr int32_t kLogoTop = 104;  // (240 - 32) / 2
constexpr int32_t kLogoHeight = 32;

// Added to every bar position, rows.
constexpr int32_t barBaseY = 20;
// Where the phases wrap (180 after initBars).
extern int32_t sineTableLength;
// Each bar's current index into sineTable.
extern int32_t barPhase[kBarCount];

// Clears workSurface, sets the table length and the phases 0, 4, 8, 12.
void initBars();
// Composes one frame on backBuffer: clear, bars, logo, copy.
void renderFrame();

// The steps of renderFrame. Results of the fills and copies are ignored.
void clearWorkSurface(uint8_t index);
void drawBars();
void drawBar(int32_t firstColour, int32_t top);
void fillLine(Surface* surface, uint8_t index, int32_t left, int32_t top, int32_t right,
              int32_t bottom);
void drawLogo();
void copyToBackBuffer();
