// Storage of the intro shell's program-wide variables.
#include "shell/ShellState.h"

#include <cstdarg>
#include <cstdio>

const char* const kAppName = "tarnwhistle";

const Module* instance = nullptr;
char errorText[kErrorTextBytes] = {};
uint8_t errorPending = 0;

Display* directDraw = nullptr;
Surface* primarySurface = nullptr;
Surface* backBuffer = nullptr;
Surface* logoSurface = nullptr;
Surface* workSurface = nullptr;

SoundStream* soundStream = nullptr;
uint8_t tuneSwitched = 0;
uint8_t countdownExpired = 0;
uint32_t countdownStart = 0;

// vsnprintf cuts the message to fit the 256-byte buffer and always zero-terminates it, replacing
// any earlier text.
void setErrorText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(errorText, sizeof errorText, format, args);
    va_end(args);
}

// The display pointers are only cleared, never released. The sound stream is deleted, and its
// destructor closes it first. Deleting null does nothing.
void resetShellState() {
    instance = nullptr;
    errorText[0] = '\0';
    errorPending = 0;
    directDraw = nullptr;
    primarySurface = nullptr;
    backBuffer = nullptr;
    logoSurface = nullptr;
    workSurface = nullptr;
    // mainWindow is defined with the sound stream, but it is cleared here too so that a new run
    // starts without a window.
    mainWindow = nullptr;
    delete soundStream;
    soundStream = nullptr;
    tuneSwitched = 0;
    countdownExpired = 0;
    countdownStart = 0;
}
