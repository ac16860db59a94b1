/*
 * Platform: start-up of the platform layer and its small system services (tick count, full
 * path of a directory, message box, debug output).
 *
 * Two backends:
 *  - SDL2: a real window (full screen at the desktop resolution, or a window with
 *    `windowed`), a real audio device, wall-clock time.
 *  - Headless: no window, no device; simulated time. Every flip of the primary surface (or
 *    platformAdvanceFrames) advances the clock by 1/60 s and lets the headless audio device
 *    play 735 samples (44100 / 60).
 * Either backend can record (`recordDir`): each presented frame to DIR/frames/NNNNNN.png
 * (320 x 240, indexed colour, numbered from 000000) and every sample the audio device played
 * (queued data and underrun silence) to DIR/audio.wav (44100 Hz, mono, 16-bit; the header is
 * kept valid after every block, so the file is complete even when the program ends by exit).
 *
 * Everything here runs on the main thread unless a function says otherwise.
 */
#pragma once

#include <cstdint>

#include "platform/PlatformResult.h"

enum class PlatformBackend : int32_t {
    Auto,      // SDL2 when a display is reachable (DISPLAY or WAYLAND_DISPLAY set, or
               // SDL_VIDEODRIVER set), headless otherwise
    Sdl,       // SDL2 video (if `video`) and audio
    Headless,  // simulated display, clock and audio device
};

struct PlatformConfig {
    PlatformBackend backend = PlatformBackend::Auto;
    bool windowed = false;            // SDL2: a 640 x 480 window instead of full screen
    bool video = true;                // false: no display at all (windows are message
                                      // targets only; displayCreate fails), e.g. ymtool play
    const char* recordDir = nullptr;  // null: no recording; the folder is created if needed
    uint32_t headlessTickStart = 0;   // headless: tick count at start (ms), to test wraps
};

// Starts the layer. Reads the environment: TARNWHISTLE_FAIL (fault list, see
// PlatformResult.h), TARNWHISTLE_DEBUG (1: debug texts to standard error) and
// TARNWHISTLE_NO_MESSAGEBOX (set: message boxes go to standard error only, never to a
// window that waits for a click; for unattended runs on a real display). Returns 1 on success, 0 on
// failure (the reason is written to standard error). A failed SDL2 video start is a failure; a
// missing audio device is not (opening the wave-out device fails later instead). Calling it twice
// without platformShutdown fails.
int platformStartup(const PlatformConfig& config);
// Stops the layer: closes the audio device and the recording files, destroys every window
// and display, quits SDL. Harmless when not started. Also runs by itself at exit, before the
// program's static objects are destroyed.
void platformShutdown();
// 1 when a display may be reachable: DISPLAY, WAYLAND_DISPLAY or SDL_VIDEODRIVER is set (what
// Auto goes by); 0 otherwise. Whether SDL2 can open it shows only at platformStartup.
int platformDisplayConfigured();
// The backend in use after platformStartup (never Auto).
PlatformBackend platformBackend();
// Short description of the backend for messages: "SDL2 (x11)", "headless".
const char* platformBackendName();

// Milliseconds since an arbitrary start, unsigned 32-bit, wraps mod 2^32. Headless: the
// simulated clock (headlessTickStart + frames * 1000 / 60). Any thread.
uint32_t getTickCount();

// Headless: advances the simulated clock by `frames` sixtieths of a second and plays
// 735 samples per frame on the open audio device (its completions are reported before
// this returns). What a flip does besides presenting. SDL2: does nothing.
void platformAdvanceFrames(uint32_t frames);

// Full absolute path of `path` (e.g. ".") into buffer (bufferSize bytes including the
// terminating zero). Returns the length without the zero on success; 0 when the path cannot
// be resolved or does not fit (the buffer then holds an empty string if bufferSize > 0).
uint32_t getFullPathName(const char* path, char* buffer, uint32_t bufferSize);

// Message box buttons / results.
constexpr uint32_t MB_OK = 0x0;
constexpr int IDOK = 1;

struct Window;  // Window.h

// Shows text with caption and an OK button; returns IDOK when dismissed. The text always
// goes to standard error as "tarnwhistle: TEXT" (one line per call); where an SDL2 display
// exists a simple message box is shown as well (owned by `owner` if it has a real window).
// Headless: standard error only, returns at once.
int messageBox(Window* owner, const char* text, const char* caption, uint32_t type);

// Developer text: written to standard error only when TARNWHISTLE_DEBUG=1 (as is, no
// prefix added). Any thread.
void debugOutput(const char* text);
