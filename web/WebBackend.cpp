/*
 * The web backend of the platform layer: the functions of platform/SdlBackend.h over the
 * page (canvas, keys, Web Audio). Frames: 320 x 240 indices -> RGBA bytes (R, G, B, 255) in
 * a buffer of this module's memory, handed to the page as a pointer. Sound: signed 16-bit
 * mono at 44100 Hz, handed over in blocks as the audio graph's lead runs down.
 */
#include "web/WebBackend.h"

#include <emscripten.h>

#include <algorithm>

#include "platform/PlatformState.h"
#include "platform/SdlBackend.h"

namespace {

uint32_t gRgba[kDisplayWidth * kDisplayHeight];  // the frame as RGBA bytes, little-endian
int16_t gAudioBlock[kWebAudioLeadSamples];       // samples on their way to the page
bool gAudioOpen = false;
uint8_t gWindowToken = 0;  // the one "window" (the canvas): its address is the handle

}  // namespace

// The JavaScript half (web/site/tw-host.js). Numbers only cross the boundary.
// clang-format off
EM_JS(void, hostPresent, (const uint32_t* rgba), { Module.twHost.present(rgba); });
EM_JS(int, hostAudioOpen, (), { return Module.twHost.audioOpen() ? 1 : 0; });
EM_JS(void, hostAudioClose, (), { Module.twHost.audioClose(); });
EM_JS(int, hostAudioLead, (), { return Module.twHost.audioLead(); });
EM_JS(void, hostAudioFeed, (const int16_t* samples, int count), {
    Module.twHost.audioFeed(samples, count);
});
EM_JS(void, hostMessage, (const char* text, const char* caption), {
    Module.twHost.message(UTF8ToString(text), UTF8ToString(caption));
});
EM_JS(int, hostScreenWidth, (), { return Module.twHost.screenWidth(); });
EM_JS(int, hostScreenHeight, (), { return Module.twHost.screenHeight(); });
EM_JS(void, hostHideCursor, (), { Module.twHost.hideCursor(); });
// clang-format on

void webPresentFrame(const uint8_t* pixels, const PaletteEntry* palette) {
    uint32_t colours[kPaletteSize];
    for (int i = 0; i < kPaletteSize; i++) {
        colours[i] = uint32_t(palette[i].red) | uint32_t(palette[i].green) << 8 |
                     uint32_t(palette[i].blue) << 16 | 0xFF000000u;
    }
    for (int i = 0; i < kDisplayWidth * kDisplayHeight; i++) gRgba[i] = colours[pixels[i]];
    hostPresent(gRgba);
}

void webPumpAudio() {
    if (!gAudioOpen) return;
    for (;;) {
        const int lead = hostAudioLead();
        if (lead < 0 || uint32_t(lead) >= kWebAudioLeadSamples) return;
        const uint32_t queued = waveOutQueuedSamples();
        if (queued == 0) return;
        const uint32_t count = std::min(queued, kWebAudioLeadSamples - uint32_t(lead));
        waveOutRenderInto(gAudioBlock, count);  // reports the buffers it finishes
        hostAudioFeed(gAudioBlock, int(count));
    }
}

int sdlStartup(bool video) {
    (void)video;
    return 1;
}

void sdlShutdown() {
    sdlAudioClose();
}

const char* sdlVideoDriver() {
    return "canvas";
}

void sdlPumpEvents() {
    // Keys arrive from the page's handlers between animation frames (windowOnKey); what is
    // left to do when the queue is looked at is to keep the sound fed.
    webPumpAudio();
}

void* sdlCreateWindow(const char* title, int32_t width, int32_t height, uint32_t* windowId) {
    (void)title;
    (void)width;
    (void)height;
    *windowId = 1;
    return &gWindowToken;
}

void sdlShowWindow(void* window, bool show) {
    (void)window;
    (void)show;
}

void sdlDestroyWindow(void* window) {
    (void)window;
}

void sdlScreenSize(int32_t* width, int32_t* height) {
    *width = hostScreenWidth();
    *height = hostScreenHeight();
}

void sdlHideCursor() {
    hostHideCursor();
}

PlatformResult sdlCreateRenderer(void* window) {
    return window != nullptr ? kResultOk : kResultNoWindow;
}

void sdlDestroyRenderer() {}

PlatformResult sdlPresent(const uint8_t* pixels, const PaletteEntry* palette, bool wait) {
    // The page calls one step per animation frame: the browser has done the waiting.
    (void)wait;
    webPresentFrame(pixels, palette);
    return kResultOk;
}

int sdlMessageBox(void* owner, const char* text, const char* caption) {
    (void)owner;
    hostMessage(text, caption);
    return 1;
}

WaveResult sdlAudioOpen() {
    if (gAudioOpen) return kWaveErrorAllocated;
    if (!hostAudioOpen()) return kWaveErrorNoDriver;
    gAudioOpen = true;
    return kWaveOk;
}

void sdlAudioClose() {
    if (!gAudioOpen) return;
    gAudioOpen = false;
    hostAudioClose();
}
