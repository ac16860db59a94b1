// The intro shell's program-wide variables: one of each, shared by the lifecycle, the display
// set-up and the frame composition. The window that receives every message, mainWindow, is
// declared by the sound stream (sound/SoundStream.h), which posts to it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Display.h"
#include "platform/Resource.h"
#include "sound/SoundStream.h"

// Caption of every message box, window class name and window title.
extern const char* const kAppName;

// Module in which every resource is looked up; set by the start-up sequence.
extern const Module* instance;

// A fatal start-up or presentation message, zero-terminated, formatted by the failing step.
constexpr size_t kErrorTextBytes = 256;
extern char errorText[kErrorTextBytes];
// One byte: errorText holds a message that shutdown must show.
extern uint8_t errorPending;

// Display objects, created by initDisplay in this order, released by shutdown.
extern Display* directDraw;
extern Surface* primarySurface;
extern Surface* backBuffer;   // attached to primarySurface
extern Surface* logoSurface;  // 320 x 32, source colour key 16
extern Surface* workSurface;  // 320 x 240, where each frame is composed

// The sound stream; created after the display is up, destroyed by stopSound.
extern SoundStream* soundStream;
// One byte each: the first Escape has been handled; the count-down is over (set once).
extern uint8_t tuneSwitched;
extern uint8_t countdownExpired;
// getTickCount() at the tune switch, milliseconds (compared modulo 2^32).
extern uint32_t countdownStart;

// Formats a message into errorText (printf-style, cut to 255 characters).
void setErrorText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Puts every variable above back to its initial value (a fresh process has them so; tests
// that run the intro more than once in one process call this between runs).
void resetShellState();
