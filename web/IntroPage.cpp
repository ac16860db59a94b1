/*
 * The intro page's module: the same shell as on Linux, run one step per animation frame.
 *  - Live: the web backend (canvas, page keys, AudioWorklet), wall-clock time.
 *  - Step mode: the headless backend (simulated clock: each step is 1/60 s and plays 735
 *    samples into nothing), each presented frame put on the canvas. The page's tests use it
 *    to compare frames with the native headless recording.
 * The page's script calls these functions; every one runs on the main thread.
 */
#include <emscripten.h>

#include "platform/Display.h"
#include "platform/Platform.h"
#include "platform/PlatformState.h"
#include "shell/Intro.h"
#include "shell/ShellState.h"
#include "web/WebBackend.h"

namespace {

bool gStepMode = false;
int gExitCode = 0;  // of the last run that ended

// Step mode: the headless display presents to nothing; put its last frame on the canvas.
void showLastPresented() {
    static uint8_t pixels[kDisplayWidth * kDisplayHeight];
    static PaletteEntry palette[kPaletteSize];
    if (displayLastPresented(pixels, palette)) webPresentFrame(pixels, palette);
}

// 1 while the intro runs; 0 once it has ended (gExitCode holds its code).
int runningAfter(int code) {
    if (gStepMode) showLastPresented();
    if (code == kIntroRunning) return 1;
    gExitCode = code;
    return 0;
}

}  // namespace

extern "C" {

// Starts the intro: stepMode 0 live, 1 step mode; escapeAtMs >= 0 presses Escape at that
// time after start (as --escape-at). 1 when it runs, 0 when start-up ended it, -1 when the
// platform layer could not start.
EMSCRIPTEN_KEEPALIVE int tw_intro_start(int stepMode, int escapeAtMs) {
    resetShellState();
    PlatformConfig config;
    config.backend = stepMode ? PlatformBackend::Headless : PlatformBackend::Sdl;
    if (!platformStartup(config)) return -1;
    gStepMode = stepMode != 0;
    IntroOptions options;
    if (escapeAtMs >= 0) options.keys.push_back(ScheduledKey{uint32_t(escapeAtMs), VK_ESCAPE});
    return runningAfter(introStart(getModuleHandle(nullptr), SW_SHOWNORMAL, options));
}

// One animation frame: messages, then one composed and presented frame. 1 while the intro
// runs, 0 once it has ended.
EMSCRIPTEN_KEEPALIVE int tw_intro_step() {
    return runningAfter(introStep());
}

// The exit code of the run that ended last.
EMSCRIPTEN_KEEPALIVE int tw_intro_exit_code() {
    return gExitCode;
}

// Ends a run (running or ended): the sound stops, the platform layer stops, the shell's
// state goes back to its start so the intro can run again.
EMSCRIPTEN_KEEPALIVE void tw_intro_stop() {
    // A running intro is closed the way its window would be; the step then ends the loop.
    if (isWindow(mainWindow)) sendMessage(mainWindow, WM_CLOSE, 0, 0);
    introStep();
    stopSound();
    platformShutdown();
    resetShellState();
}

// A key from the page: virtualKey as in platform/Window.h, down 1 for a press.
EMSCRIPTEN_KEEPALIVE void tw_key(int virtualKey, int down, int repeat) {
    if (!gStepMode) windowOnKey(1, uint32_t(virtualKey), down != 0, repeat != 0);
}

}  // extern "C"
