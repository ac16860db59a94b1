// Raster bars and logo, drawn only with the display's block fills and copies.
#include "shell/FrameComposer.h"

#include "shell/ShellState.h"
#include "shell/SineTable.h"

int32_t sineTableLength = 0;
int32_t barPhase[kBarCount] = {};

namespace {

// Bar row r (0..13) uses ramp step r for the top half and mirrors it for the bottom half.
constexpr int32_t kRampStep[kBarRows] = {0, 1, 2, 3, 4, 5, 6, 6, 5, 4, 3, 2, 1, 0};

}  // namespace

void initBars() {
    clearWorkSurface(0);
    sineTableLength = kSineTableSize;
    for (int32_t k = 0; k < kBarCount; ++k) barPhase[k] = 4 * k;
}

void renderFrame() {
    clearWorkSurface(0);
    drawBars();
    drawLogo();
    copyToBackBuffer();
}

void clearWorkSurface(uint8_t index) {
    if (!workSurface) return;  // the display is gone (after shutdown)
    BltFx fx;
    fx.fillColor = index;
    workSurface->blt(nullptr, nullptr, nullptr, kBltColorFill | kBltWait, &fx);
}

void drawBars() {
    for (int32_t k = 0; k < kBarCount; ++k) {
        // Entries are even half rows, so the division is exact.
        const int32_t top = barBaseY + sineTable[barPhase[k]] / 2;
        drawBar(kFirstBarColour + kBarColourStep * k, top);
        barPhase[k] += 1;
        if (barPhase[k] == sineTableLength) barPhase[k] = 0;
    }
}

void drawBar(int32_t firstColour, int32_t top) {
    for (int32_t r = 0; r < kBarRows; ++r) {
        const int32_t row = top + r;
        fillLine(workSurface, uint8_t(firstColour + kRampStep[r]), 0, row, kDisplayWidth, row + 1);
    }
}

void fillLine(Surface* surface, uint8_t index, int32_t left, int32_t top, int32_t right,
              int32_t bottom) {
    if (!surface) return;
    Rect rect{left, top, right, bottom};
    BltFx fx;
    fx.fillColor = index;
    surface->blt(&rect, nullptr, nullptr, kBltColorFill | kBltWait, &fx);
}

void drawLogo() {
    if (!workSurface || !logoSurface) return;
    Rect source{0, 0, kDisplayWidth, kLogoHeight};
    workSurface->bltFast(0, kLogoTop, logoSurface, &source, kBltFastSrcColorKey | kBltFastWait);
}

void copyToBackBuffer() {
    if (!backBuffer || !workSurface) return;
    Rect source{0, 0, kDisplayWidth, kDisplayHeight};
    backBuffer->bltFast(0, 0, workSurface, &source, kBltFastWait);
}
