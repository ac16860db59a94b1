/*
 * PlatformState: what the parts of the platform layer share internally (not a public
 * header): the start-up configuration, the simulated clock, and the hooks between the
 * front end (windows, display, wave-out) and the backends (SDL2, recording).
 */
#pragma once

#include <cstdint>
#include <string>

#include "platform/Display.h"
#include "platform/Platform.h"

struct PlatformState {
    bool started = false;
    PlatformBackend backend = PlatformBackend::Headless;
    bool windowed = false;
    bool video = false;              // SDL2 video running (windows get real SDL windows)
    bool debug = false;              // TARNWHISTLE_DEBUG=1
    bool messageBoxes = true;        // SDL message boxes allowed (TARNWHISTLE_NO_MESSAGEBOX unset)
    std::string recordDir;           // empty: no recording
    uint32_t headlessTickStart = 0;  // ms
    uint64_t headlessFrames = 0;     // simulated frames since start (1/60 s each)
};

PlatformState& platformState();

// Window.cpp: events from the SDL2 backend, addressed by SDL window id.
void windowOnKey(uint32_t sdlWindowId, uint32_t virtualKey, bool down, bool repeat);
void windowOnCloseRequest(uint32_t sdlWindowId);  // 0: every window (SDL_QUIT)
void windowOnMouseMove(uint32_t sdlWindowId);
void* windowSdlHandle(const Window* window);  // SDL_Window* or null
bool windowIsMessageOnly(const Window* window);
void windowsShutdown();

// Display.cpp
void displayShutdown();

// WaveOut.cpp: plays `samples` samples of the open device into out (silence when none is
// open); reports completions. Called by the SDL2 audio callback and the headless clock.
void waveOutRenderInto(int16_t* out, uint32_t samples);
// Samples queued on the open device and not played yet (0 when none is open). Lets a backend
// that plays ahead of time (the browser's) take only real data, never underrun silence.
uint32_t waveOutQueuedSamples();
void waveOutShutdown();
