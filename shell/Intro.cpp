// Start-up sequence, main loop, window procedure, Escape and count-down, shutdown.
// Everything runs on the main thread; the synchronous sends re-enter windowProc.
#include "shell/Intro.h"

#include <memory>
#include <new>

#include "platform/Display.h"
#include "platform/Platform.h"
#include "shell/DisplaySetup.h"
#include "shell/FrameComposer.h"
#include "shell/ShellState.h"
#include "sound/SoundStream.h"
#include "sound/TuneService.h"

const char* const kFirstTune = "#103";
const char* const kSecondTune = "#106";

namespace {

// Bytes of the buffer the current directory's full path must fit in.
constexpr uint32_t kPathBytes = 260;

// The first Escape switches tunes and starts the count-down; an Escape once the count-down
// has expired (only the synthetic one from countdownCheck) closes the program.
void onEscape() {
    if (!tuneSwitched) {
        stopTune();
        playTuneResource(instance, kSecondTune);
        countdownStart = getTickCount();
        tuneSwitched = 1;  // also when the second tune failed to load
    }
    if (countdownExpired) {
        stopSound();
        sendMessage(mainWindow, WM_CLOSE, 0, 0);
    }
}

// Posts each scheduled key whose time has come, once. Times are compared modulo 2^32.
class KeySchedule {
  public:
    explicit KeySchedule(const IntroOptions& options)
        : keys_(options.keys), posted_(options.keys.size(), false), startMs_(getTickCount()) {}

    void postDue() {
        const uint32_t elapsed = getTickCount() - startMs_;  // wraps mod 2^32
        for (size_t i = 0; i < keys_.size(); ++i) {
            if (posted_[i] || elapsed < keys_[i].atMs) continue;
            postMessage(mainWindow, WM_KEYDOWN, keys_[i].virtualKey, 0);
            posted_[i] = true;
        }
    }

  private:
    std::vector<ScheduledKey> keys_;
    std::vector<bool> posted_;
    uint32_t startMs_;
};

// The main loop's state between steps: the key schedule and the options of the run.
struct LoopState {
    explicit LoopState(const IntroOptions& runOptions)
        : options(runOptions), schedule(runOptions) {}
    IntroOptions options;
    KeySchedule schedule;
};
std::unique_ptr<LoopState> gLoop;

// Presentation failed: report through shutdown, end with 1.
int flipFailed() {
    errorPending = 1;
    setErrorText("Unable to flip video buffers");
    sendMessage(mainWindow, WM_DESTROY, 0, 0);
    return 1;
}

// The main loop has ended with code: its state goes.
int endLoop(int code) {
    gLoop.reset();
    return code;
}

}  // namespace

int introStart(const Module* module, int showCommand, const IntroOptions& options) {
    gLoop.reset();
    char path[kPathBytes];
    if (getFullPathName(".", path, sizeof path) == 0) {
        messageBox(nullptr, "Invalid path", kAppName, MB_OK);
        return -1;
    }
    errorPending = 0;
    instance = module;

    if (!initDisplay(instance, showCommand, windowProc)) {
        errorPending = 1;
        if (isWindow(mainWindow)) {
            sendMessage(mainWindow, WM_DESTROY, 0, 0);
        } else {
            // Without a window nothing would run shutdown: release and report here instead.
            shutdown();
        }
        return 0;
    }
    initBars();

    soundStream = new (std::nothrow) SoundStream();
    if (!soundStream) return 0;
    if (soundStream->open(fillFromTune, kSoundBufferMs)) playTuneResource(instance, kFirstTune);

    gLoop.reset(new (std::nothrow) LoopState(options));
    return gLoop ? kIntroRunning : 0;
}

int introStep() {
    if (!gLoop) return 0;
    Message msg;
    for (;;) {
        gLoop->schedule.postDue();
        if (peekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!getMessage(&msg, nullptr, 0, 0)) return endLoop(int(intptr_t(msg.wParam)));
            translateMessage(&msg);
            dispatchMessage(&msg);
            continue;
        }
        renderFrame();
        if (countdownCheck() != 0) continue;
        if (!primarySurface || primarySurface->flip(nullptr, kFlipWait) < 0) {
            return endLoop(flipFailed());
        }
        if (gLoop->options.afterPresent) gLoop->options.afterPresent();
        return kIntroRunning;
    }
}

int introMain(const Module* module, int showCommand, const IntroOptions& options) {
    int code = introStart(module, showCommand, options);
    while (code == kIntroRunning) code = introStep();
    return code;
}

intptr_t windowProc(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
        case WM_DESTROY:
            shutdown();
            postQuitMessage(0);
            break;
        case WM_SETCURSOR:
            setCursor(nullptr);
            return 1;
        case WM_KEYDOWN:
            if (wParam == VK_ESCAPE) onEscape();
            break;
        case WM_BUFFERDONE: {
            // Only the live stream is refilled: a message left from a destroyed stream is
            // dropped without touching it.
            SoundStream* stream = reinterpret_cast<SoundStream*>(lParam);
            if (stream && stream == soundStream) onBufferDone(stream);
            break;
        }
        default:
            break;
    }
    return defWindowProc(window, message, wParam, lParam);
}

int countdownCheck() {
    if (tuneSwitched && !countdownExpired && getTickCount() - countdownStart > kCountdownMs) {
        // Unsigned 32-bit difference: a wrap of the tick counter does no harm.
        countdownExpired = 1;
        sendMessage(mainWindow, WM_KEYDOWN, VK_ESCAPE, 0);
        return -1;
    }
    return 0;
}

void shutdown() {
    if (directDraw) {
        if (primarySurface) {
            primarySurface->release();  // the back buffer goes with it
            primarySurface = nullptr;
            backBuffer = nullptr;
        }
        directDraw->release();  // the offscreen surfaces and the palette go with it
        directDraw = nullptr;
        logoSurface = nullptr;
        workSurface = nullptr;
    }
    if (errorPending) {
        // Owned by the desktop: no window of ours.
        messageBox(nullptr, errorText, kAppName, MB_OK);
        errorPending = 0;
    }
}

void stopSound() {
    if (soundStream) {
        soundStream->close();
        delete soundStream;
        soundStream = nullptr;
    }
    stopTune();
}
