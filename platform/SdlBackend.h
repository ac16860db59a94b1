/*
 * SdlBackend: the SDL2 side of the platform layer (internal header). Video: one window per
 * non-message-only Window, one renderer and 320 x 240 ARGB8888 streaming texture for the
 * display; audio: one SDL audio device whose callback drains the wave-out queue.
 * Main thread only, except the audio callback.
 */
#pragma once

#include <cstdint>

#include "platform/Display.h"
#include "platform/WaveOut.h"

// Starts SDL (video when `video`); 1 ok, 0 failure with the reason on standard error.
int sdlStartup(bool video);
void sdlShutdown();
// Name of the video driver in use ("x11", "dummy", ...) or "none".
const char* sdlVideoDriver();

// Events -> window messages (see PlatformState.h hooks).
void sdlPumpEvents();

void* sdlCreateWindow(const char* title, int32_t width, int32_t height, uint32_t* windowId);
void sdlShowWindow(void* window, bool show);
void sdlDestroyWindow(void* window);
void sdlScreenSize(int32_t* width, int32_t* height);
void sdlHideCursor();

// Display: renderer and texture for the window; presentation of one 8-bit frame.
PlatformResult sdlCreateRenderer(void* window);
void sdlDestroyRenderer();
// Expands pixels (320 x 240, rows of 320) through palette and presents; with `wait` paces
// to the refresh rate when presentation does not wait by itself.
PlatformResult sdlPresent(const uint8_t* pixels, const PaletteEntry* palette, bool wait);

// Shows a simple message box (blocking until dismissed); 1 shown, 0 could not.
int sdlMessageBox(void* owner, const char* text, const char* caption);

// Audio: opens the default device at 44100 Hz mono 16-bit with 2048-sample buffers and
// starts it (the callback calls waveOutRenderInto). kWaveOk or kWaveErrorNoDriver.
WaveResult sdlAudioOpen();
void sdlAudioClose();  // waits for a running callback to end
