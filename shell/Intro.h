// The intro's lifecycle: start-up, the main loop that composes and presents a frame whenever
// no message is waiting, the window procedure, the two-stage Escape (switch to the second
// tune, then close when more than 4000 ms have passed), and shutdown with the one error
// report convention (a text in errorText, shown once by shutdown).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/Resource.h"
#include "platform/Window.h"

// Tune resources: the first plays from start-up, the second from the first Escape.
extern const char* const kFirstTune;   // "#103"
extern const char* const kSecondTune;  // "#106"
// The sound stream's total buffering, milliseconds (two buffers of 50 ms).
constexpr int32_t kSoundBufferMs = 100;
// The count-down: the program closes at the first frame more than this after the switch.
constexpr uint32_t kCountdownMs = 4000;

// A key press the main loop posts to mainWindow once atMs milliseconds have passed since
// start-up (the platform's clock: simulated when headless). Used by --escape-at and tests.
struct ScheduledKey {
    uint32_t atMs = 0;
    uint32_t virtualKey = 0;
};

// Additions of the command line; empty options give the intro as it is.
struct IntroOptions {
    std::vector<ScheduledKey> keys;
    // Called after each presented frame (tests watch the state through it); may be empty.
    std::function<void()> afterPresent;
};

// The entry point's work: the path check, the display, the bars, the sound, the first tune,
// then the main loop. Returns the exit code: 0 (normal end and start-up failures), 1 (a
// presentation failed in the main loop), -1 ("Invalid path"). introStart, then introStep
// until it no longer returns kIntroRunning.
int introMain(const Module* module, int showCommand, const IntroOptions& options);

// introStart and introStep: introMain in steps, for hosts that own the loop (the browser
// calls one step per animation frame). No exit code can equal kIntroRunning.
constexpr int kIntroRunning = INT32_MIN;
// Everything before the main loop. kIntroRunning when the loop is to run; otherwise the
// exit code (start-up ended).
int introStart(const Module* module, int showCommand, const IntroOptions& options);
// One pass of the main loop: every message waiting is handled (scheduled keys posted
// first), then one frame is composed and presented. kIntroRunning after a presented frame;
// the exit code once the loop has ended (and on a call without a running loop: 0).
int introStep();

// The window procedure of mainWindow.
intptr_t windowProc(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Run after a frame was composed: 0 when it may be presented, -1 when the count-down has just
// expired and the program has been closed (nothing may touch the display any more).
int countdownCheck();

// WM_DESTROY: releases the display objects and shows a pending error.
void shutdown();

// Closes and destroys the sound stream (if any), then stops the tune. Harmless twice.
void stopSound();
