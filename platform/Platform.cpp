/*
 * Start-up and shutdown of the platform layer, the clock (wall clock or simulated) and the
 * small system services.
 */
#include "platform/Platform.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/PlatformState.h"
#include "platform/Recorder.h"
#include "platform/SdlBackend.h"
#include "platform/Window.h"

namespace {

// The single shared state of the layer, reached from other files through platformState; startup
// and shutdown both reset it to defaults, so started is false whenever the layer is not running.
PlatformState gState;

constexpr uint32_t kSamplesPerFrame = 735;  // 44100 Hz / 60 frames per second

// An empty value counts as unset, so a variable set to nothing behaves as if it were absent.
bool envSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

uint32_t wallClockMs() {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    // The steady clock's epoch is arbitrary, so only differences mean anything; for example
    // 4294967396 ms keeps its low 32 bits and reads as 100.
    return static_cast<uint32_t>(static_cast<uint64_t>(ms));  // wraps mod 2^32
}

// At exit the layer stops before the program's static objects go, so that the audio
// thread never calls into a queue or a stream that is being destroyed.
void shutdownAtExit() {
    platformShutdown();
}

}  // namespace

PlatformState& platformState() {
    return gState;
}

int platformStartup(const PlatformConfig& config) {
    // A second start while running returns failure and leaves the running layer untouched.
    if (gState.started) {
        std::fprintf(stderr, "tarnwhistle: the platform layer is running already\n");
        return 0;
    }
    // Resetting before any check means a failed start leaves started false, so a later call can
    // try again.
    gState = PlatformState{};
    const char* debug = std::getenv("TARNWHISTLE_DEBUG");
    // Only the exact value "1" enables debug output; other values such as "true" do not.
    gState.debug = debug != nullptr && std::strcmp(debug, "1") == 0;
    gState.messageBoxes = !envSet("TARNWHISTLE_NO_MESSAGEBOX");
    // A null variable parses as success; items armed before a bad one stay armed even though
    // startup fails.
    if (!platformParseFaults(std::getenv("TARNWHISTLE_FAIL"))) {
        std::fprintf(stderr, "tarnwhistle: TARNWHISTLE_FAIL: cannot understand \"%s\"\n",
                     std::getenv("TARNWHISTLE_FAIL"));
        return 0;
    }
    PlatformBackend backend = config.backend;
    if (backend == PlatformBackend::Auto) {
        const bool display = platformDisplayConfigured();
        // Auto picks SDL2 when a display variable is set, and also when video is off, since audio
        // alone needs no display; headless is chosen only when video is wanted and no display is
        // configured.
        backend = (display || !config.video) ? PlatformBackend::Sdl : PlatformBackend::Headless;
    }
    gState.backend = backend;
    gState.windowed = config.windowed;
    gState.headlessTickStart = config.headlessTickStart;
    if (backend == PlatformBackend::Sdl) {
        if (!sdlStartup(config.video)) return 0;
        gState.video = config.video;
    }
    if (config.recordDir != nullptr && config.recordDir[0] != '\0') {
        if (!recorderStart(config.recordDir)) {
            // Undoes the SDL2 start so that a failed startup leaves SDL2 stopped as well as
            // started false.
            if (backend == PlatformBackend::Sdl) sdlShutdown();
            gState.video = false;
            return 0;
        }
        gState.recordDir = config.recordDir;
    }
    gState.started = true;
    static bool exitHandlerSet = false;
    // Registered once per process across repeated start and shutdown cycles; if registration
    // fails, the next startup tries again.
    if (!exitHandlerSet) exitHandlerSet = std::atexit(shutdownAtExit) == 0;
    return 1;
}

void platformShutdown() {
    if (!gState.started) return;
    // The audio device stops first so its callback cannot reach windows or displays while they go;
    // SDL2 quits only after everything that used it.
    waveOutShutdown();
    displayShutdown();
    windowsShutdown();
    recorderStop();
    if (gState.backend == PlatformBackend::Sdl) sdlShutdown();
    platformClearFaults();
    gState = PlatformState{};
}

int platformDisplayConfigured() {
    return envSet("DISPLAY") || envSet("WAYLAND_DISPLAY") || envSet("SDL_VIDEODRIVER") ? 1 : 0;
}

PlatformBackend platformBackend() {
    return gState.backend;
}

const char* platformBackendName() {
    static std::string name;
    if (gState.backend == PlatformBackend::Headless) return "headless";
    // The returned pointer stays valid only until the next call, which rewrites the same static
    // string.
    name = std::string("SDL2 (") + (gState.video ? sdlVideoDriver() : "no video") + ")";
    return name.c_str();
}

uint32_t getTickCount() {
    // The frame product is computed in 64 bits before truncation; for example 90 frames give 1500
    // ms, added to the start value modulo 2^32.
    if (gState.started && gState.backend == PlatformBackend::Headless) {
        // wraps mod 2^32
        return gState.headlessTickStart +
               static_cast<uint32_t>(gState.headlessFrames * 1000u / 60u);
    }
    return wallClockMs();
}

void platformAdvanceFrames(uint32_t frames) {
    if (!gState.started || gState.backend != PlatformBackend::Headless) return;
    // The rendered samples are discarded here; rendering only drives the device's consumption and
    // its completion reports.
    int16_t samples[kSamplesPerFrame];
    for (uint32_t i = 0; i < frames; i++) {
        gState.headlessFrames++;
        waveOutRenderInto(samples, kSamplesPerFrame);
    }
}

uint32_t getFullPathName(const char* path, char* buffer, uint32_t bufferSize) {
    // Emptied before any check, so every failing path below leaves an empty string.
    if (buffer != nullptr && bufferSize > 0) buffer[0] = '\0';
    // The fault check comes before the argument check, so an armed fault is used up even by a call
    // with bad arguments.
    if (platformCheckFault(PlatformOp::GetFullPathName, nullptr)) return 0;
    if (path == nullptr || buffer == nullptr || bufferSize == 0) return 0;
    char* resolved = ::realpath(path, nullptr);
    if (resolved == nullptr) return 0;
    size_t length = std::strlen(resolved);
    uint32_t result = 0;
    // The length must be below bufferSize to leave room for the zero: a 5-character path needs at
    // least 6 bytes, otherwise the result is 0 and the buffer stays empty.
    if (length < bufferSize) {
        std::memcpy(buffer, resolved, length + 1);
        result = static_cast<uint32_t>(length);
    }
    std::free(resolved);
    return result;
}

int messageBox(Window* owner, const char* text, const char* caption, uint32_t type) {
    (void)type;
    if (text == nullptr) text = "";
    if (caption == nullptr) caption = "";
    std::fprintf(stderr, "tarnwhistle: %s\n", text);
    std::fflush(stderr);
    if (gState.started && gState.video && gState.messageBoxes) {
        sdlMessageBox(windowSdlHandle(owner), text, caption);
    }
    return IDOK;
}

void debugOutput(const char* text) {
    if (text == nullptr) return;
    const char* debug = std::getenv("TARNWHISTLE_DEBUG");
    // Checks the live environment too, so debug text also appears before platformStartup has
    // cached the flag.
    if (!gState.debug && !(debug != nullptr && std::strcmp(debug, "1") == 0)) return;
    std::fputs(text, stderr);
    std::fflush(stderr);
}
