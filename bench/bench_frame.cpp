// Frame composition speed: one frame of bars and logo composed on the work surface and
// copied to the back buffer (the intro's renderFrame), and the same followed by the
// presentation's conversion of the 320 x 240 indices through the palette into 32-bit ARGB
// pixels (what the SDL2 backend does once per flip). Runs on the headless platform with the
// real palette and logo read from assets/. items_per_second = frames per second;
// bytes_per_second = bytes of 32-bit pixels produced.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Display.h"
#include "platform/Platform.h"
#include "platform/Resource.h"
#include "shell/BitmapLoader.h"
#include "shell/DisplaySetup.h"
#include "shell/FrameComposer.h"
#include "shell/Intro.h"
#include "shell/ShellState.h"

namespace {

// The repository root, from this file's path (<root>/bench/bench_frame.cpp).
std::string assetPath(const char* name) {
    std::string file = __FILE__;
    const size_t cut = file.rfind("/bench/");
    return (cut == std::string::npos ? std::string(".") : file.substr(0, cut)) + "/assets/" + name;
}

// Brings up the headless display with the intro's palette and logo; 1 on success.
int setUpDisplay(benchmark::State& state) {
    resetShellState();
    PlatformConfig config;
    config.backend = PlatformBackend::Headless;
    if (!platformStartup(config)) {
        state.SkipWithError("platform start failed");
        return 0;
    }
    if (!initDisplay(getModuleHandle(nullptr), SW_SHOWNORMAL, windowProc)) {
        state.SkipWithError(errorText);
        return 0;
    }
    // The bench is not linked with the compiled-in assets: take the files themselves.
    Palette* palette = createPaletteFromBitmap(directDraw, assetPath("101-palette.bmp").c_str());
    if (!palette || primarySurface->setPalette(palette) < 0 ||
        loadBitmapIntoSurface(logoSurface, assetPath("105-logo.bmp").c_str()) != kResultOk) {
        state.SkipWithError("palette or logo missing");
        return 0;
    }
    initBars();
    return 1;
}

void tearDownDisplay() {
    shutdown();
    platformShutdown();
    resetShellState();
}

void BM_ComposeFrame(benchmark::State& state) {
    if (!setUpDisplay(state)) return;
    for (auto _ : state) {
        renderFrame();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    tearDownDisplay();
}
BENCHMARK(BM_ComposeFrame);

void BM_ComposeAndConvertFrame(benchmark::State& state) {
    if (!setUpDisplay(state)) return;
    Palette* palette = nullptr;
    PaletteEntry entries[kPaletteSize];
    if (primarySurface->getPalette(&palette) < 0 || palette->getEntries(0, 256, entries) < 0) {
        state.SkipWithError("no palette");
        tearDownDisplay();
        return;
    }
    uint32_t argb[kPaletteSize];
    for (int i = 0; i < kPaletteSize; ++i)
        argb[i] = 0xFF000000u | uint32_t(entries[i].red) << 16 | uint32_t(entries[i].green) << 8 |
                  entries[i].blue;
    std::vector<uint32_t> pixels(size_t(kDisplayWidth) * kDisplayHeight);
    for (auto _ : state) {
        renderFrame();
        SurfaceDesc desc;
        backBuffer->lock(nullptr, &desc, kLockWait);
        for (int32_t y = 0; y < kDisplayHeight; ++y) {
            const uint8_t* src = desc.pixels + size_t(y) * size_t(desc.pitch);
            uint32_t* dst = pixels.data() + size_t(y) * kDisplayWidth;
            for (int32_t x = 0; x < kDisplayWidth; ++x) dst[x] = argb[src[x]];
        }
        backBuffer->unlock(nullptr);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t(pixels.size() * sizeof(uint32_t)));
    tearDownDisplay();
}
BENCHMARK(BM_ComposeAndConvertFrame);

}  // namespace

BENCHMARK_MAIN();
