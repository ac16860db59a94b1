/*
 * SDL2 backend. The 8-bit picture is expanded through the 256-entry palette into an
 * ARGB8888 streaming texture once per flip, scaled nearest-neighbour to the window with the
 * aspect kept (integer factor where it fits). Vsync is asked for but not trusted: when a
 * present returns sooner than the refresh period, the flip sleeps to the period itself
 * (60 Hz when the display reports no rate).
 */
#include "platform/SdlBackend.h"

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/PlatformState.h"
#include "platform/Window.h"

namespace {

using Clock = std::chrono::steady_clock;

// Connects the platform layer to SDL2: sdlPumpEvents turns SDL events into window hooks, the
// window calls create windows that stay hidden until shown, and one renderer with one streaming
// texture shows the display. sdlCreateRenderer must run before sdlPresent, which returns
// kResultNoDisplay without it. It also derives the refresh period that sdlPresent paces to. Audio
// is one SDL device whose callback pulls samples from the wave-out queue on the audio thread.
// sdlShutdown closes audio and the renderer before quitting SDL.
bool gVideo = false;
SDL_Renderer* gRenderer = nullptr;
SDL_Texture* gTexture = nullptr;
// One 60 Hz period until sdlCreateRenderer replaces it with the period of the display's rate.
Clock::duration gFramePeriod = std::chrono::microseconds(16667);
Clock::time_point gNextPresent;  // when the next paced presentation is due
// False until the first waiting present after a renderer is made; while true, gNextPresent holds a
// real deadline.
bool gPacing = false;
constexpr int kPacingSlackFrames = 4;  // behind by more than this: restart the schedule
SDL_AudioDeviceID gAudioDevice = 0;

// Letters map to 'A'..'Z', digits to '0'..'9' and F1..F12 to VK_F1 onward by offset, relying on
// SDL's keycodes being consecutive in each range; unlisted keys give 0, which sdlPumpEvents drops.
uint32_t virtualKeyOf(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) return 'A' + static_cast<uint32_t>(key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return '0' + static_cast<uint32_t>(key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + static_cast<uint32_t>(key - SDLK_F1);
    switch (key) {
        case SDLK_ESCAPE:
            return VK_ESCAPE;
        case SDLK_RETURN:
            return VK_RETURN;
        case SDLK_SPACE:
            return VK_SPACE;
        case SDLK_BACKSPACE:
            return VK_BACK;
        case SDLK_TAB:
            return VK_TAB;
        case SDLK_LEFT:
            return VK_LEFT;
        case SDLK_RIGHT:
            return VK_RIGHT;
        case SDLK_UP:
            return VK_UP;
        case SDLK_DOWN:
            return VK_DOWN;
        default:
            return 0;
    }
}

void audioCallback(void* userdata, Uint8* stream, int len) {
    (void)userdata;
    // len is in bytes and each mono 16-bit sample takes two, so a 4096-byte request asks for 2048
    // samples.
    waveOutRenderInto(reinterpret_cast<int16_t*>(stream), static_cast<uint32_t>(len) / 2);
}

}  // namespace

int sdlStartup(bool video) {
    // Hints apply only when set before SDL_Init and renderer creation; the second keeps SDL from
    // installing its own interrupt and terminate signal handlers.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    Uint32 flags = SDL_INIT_EVENTS;
    if (video) flags |= SDL_INIT_VIDEO;
    if (SDL_Init(flags) != 0) {
        std::fprintf(stderr, "tarnwhistle: cannot start SDL video: %s\n", SDL_GetError());
        return 0;
    }
    // Tells sdlVideoDriver and sdlMessageBox whether the video subsystem is running.
    gVideo = video;
    return 1;
}

void sdlShutdown() {
    sdlAudioClose();
    sdlDestroyRenderer();
    SDL_Quit();
    gVideo = false;
}

const char* sdlVideoDriver() {
    const char* name = gVideo ? SDL_GetCurrentVideoDriver() : nullptr;
    return name ? name : "none";
}

void sdlPumpEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
            case SDL_QUIT:
                // An application-wide quit belongs to no window, so it is reported with window id
                // 0.
                windowOnCloseRequest(0);
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                    windowOnCloseRequest(event.window.windowID);
                }
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                uint32_t vk = virtualKeyOf(event.key.keysym.sym);
                if (vk != 0) {
                    windowOnKey(event.key.windowID, vk, event.type == SDL_KEYDOWN,
                                event.key.repeat != 0);
                }
                break;
            }
            case SDL_MOUSEMOTION:
                windowOnMouseMove(event.motion.windowID);
                break;
            default:
                break;
        }
    }
}

void* sdlCreateWindow(const char* title, int32_t width, int32_t height, uint32_t* windowId) {
    Uint32 flags = SDL_WINDOW_HIDDEN;
    // Windowed mode ignores the requested size and always uses 640 x 480; fullscreen uses the
    // desktop mode, taking the desktop size when the requested one is not positive.
    if (platformState().windowed) {
        width = 640;
        height = 480;
    } else {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        if (width <= 0 || height <= 0) sdlScreenSize(&width, &height);
    }
    SDL_Window* window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          width, height, flags);
    if (window == nullptr) {
        std::fprintf(stderr, "tarnwhistle: cannot create a window: %s\n", SDL_GetError());
        return nullptr;
    }
    *windowId = SDL_GetWindowID(window);
    SDL_ShowCursor(SDL_DISABLE);
    return window;
}

void sdlShowWindow(void* window, bool show) {
    if (show) {
        SDL_ShowWindow(static_cast<SDL_Window*>(window));
        SDL_RaiseWindow(static_cast<SDL_Window*>(window));
    } else {
        SDL_HideWindow(static_cast<SDL_Window*>(window));
    }
}

void sdlDestroyWindow(void* window) {
    if (window == nullptr) return;
    // The renderer and texture belong to their window, so they are destroyed first when they were
    // made for this one.
    if (gRenderer && SDL_RenderGetWindow(gRenderer) == window) sdlDestroyRenderer();
    SDL_DestroyWindow(static_cast<SDL_Window*>(window));
}

void sdlScreenSize(int32_t* width, int32_t* height) {
    SDL_DisplayMode mode;
    // On failure or a zero-sized mode the outputs are left as they were.
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0) {
        *width = mode.w;
        *height = mode.h;
    }
}

void sdlHideCursor() {
    SDL_ShowCursor(SDL_DISABLE);
}

PlatformResult sdlCreateRenderer(void* windowHandle) {
    SDL_Window* window = static_cast<SDL_Window*>(windowHandle);
    if (window == nullptr) return kResultNoWindow;
    // Any earlier renderer and texture are destroyed first, so only one pair exists at a time.
    sdlDestroyRenderer();
    gRenderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
    // Falls back to a software renderer without vsync; sdlPresent's own pacing then sets the frame
    // rate.
    if (gRenderer == nullptr) gRenderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (gRenderer == nullptr) {
        std::fprintf(stderr, "tarnwhistle: cannot create a renderer: %s\n", SDL_GetError());
        return kResultUnsupportedMode;
    }
    gTexture = SDL_CreateTexture(gRenderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 kDisplayWidth, kDisplayHeight);
    if (gTexture == nullptr) {
        std::fprintf(stderr, "tarnwhistle: cannot create a texture: %s\n", SDL_GetError());
        sdlDestroyRenderer();
        return kResultUnsupportedMode;
    }
    // The logical size scales the 320 x 240 texture into the window with borders, and integer
    // scale keeps every pixel the same size; the draw colour is the black that SDL_RenderClear
    // paints into the borders.
    SDL_RenderSetLogicalSize(gRenderer, kDisplayWidth, kDisplayHeight);
    SDL_RenderSetIntegerScale(gRenderer, SDL_TRUE);
    SDL_SetRenderDrawColor(gRenderer, 0, 0, 0, 255);
    SDL_DisplayMode mode;
    int refreshHz = 0;
    int displayIndex = SDL_GetWindowDisplayIndex(window);
    if (SDL_GetCurrentDisplayMode(displayIndex < 0 ? 0 : displayIndex, &mode) == 0) {
        refreshHz = mode.refresh_rate;
    }
    // A rate the display leaves unknown (0) or gives above 500 falls back to 60 Hz.
    if (refreshHz <= 0 || refreshHz > 500) refreshHz = 60;
    // One second divided by the rate: 60 Hz gives about 16.67 ms, 144 Hz about 6.94 ms.
    gFramePeriod = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / refreshHz;
    // Cleared so the next waiting present starts a new schedule with this period.
    gPacing = false;
    return kResultOk;
}

void sdlDestroyRenderer() {
    if (gTexture) SDL_DestroyTexture(gTexture);
    if (gRenderer) SDL_DestroyRenderer(gRenderer);
    gTexture = nullptr;
    gRenderer = nullptr;
}

PlatformResult sdlPresent(const uint8_t* pixels, const PaletteEntry* palette, bool wait) {
    if (gRenderer == nullptr || gTexture == nullptr) return kResultNoDisplay;
    uint32_t argb[kPaletteSize];
    for (int i = 0; i < kPaletteSize; i++) {
        // Alpha is always opaque: red 0x12, green 0x34, blue 0x56 becomes 0xFF123456.
        argb[i] = 0xFF000000u | (uint32_t(palette[i].red) << 16) |
                  (uint32_t(palette[i].green) << 8) | palette[i].blue;
    }
    void* texturePixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(gTexture, nullptr, &texturePixels, &pitch) != 0) {
        return kResultPresentFailed;
    }
    for (int y = 0; y < kDisplayHeight; y++) {
        // pitch is in bytes and may exceed four times the width, so each row's start is computed
        // from it.
        uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(texturePixels) +
                                                    static_cast<size_t>(y) * pitch);
        const uint8_t* source = pixels + static_cast<size_t>(y) * kDisplayWidth;
        for (int x = 0; x < kDisplayWidth; x++) row[x] = argb[source[x]];
    }
    SDL_UnlockTexture(gTexture);
    SDL_RenderClear(gRenderer);
    if (SDL_RenderCopy(gRenderer, gTexture, nullptr, nullptr) != 0) return kResultPresentFailed;
    SDL_RenderPresent(gRenderer);
    if (!wait) return kResultOk;
    // Pace to the refresh period when the present came back early. The schedule is kept
    // through small delays (a late frame is made up by the next ones not sleeping), so
    // that a vsync slightly faster than the period does not beat with it; it restarts
    // after a long stall.
    Clock::time_point now = Clock::now();
    // Example with a 16.67 ms period: a present due at T that returns at T - 6 ms sleeps 6 ms and
    // moves the deadline to T + 16.67 ms. One returning at T + 20 ms does not sleep, and because
    // the next deadline is then close, the following frame sleeps less. More than four periods
    // late (about 66.7 ms), the schedule restarts from now without sleeping.
    if (!gPacing || now > gNextPresent + kPacingSlackFrames * gFramePeriod) {
        gNextPresent = now + gFramePeriod;
        gPacing = true;
        return kResultOk;
    }
    if (now < gNextPresent) std::this_thread::sleep_until(gNextPresent);
    gNextPresent += gFramePeriod;
    return kResultOk;
}

int sdlMessageBox(void* owner, const char* text, const char* caption) {
    if (!gVideo) return 0;
    const char* driver = sdlVideoDriver();
    // The dummy and offscreen drivers have no screen to show a box on, so it counts as not shown.
    if (SDL_strcmp(driver, "dummy") == 0 || SDL_strcmp(driver, "offscreen") == 0) return 0;
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, text,
                                    static_cast<SDL_Window*>(owner)) == 0
               ? 1
               : 0;
}

WaveResult sdlAudioOpen() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (platformState().debug) {
            std::fprintf(stderr, "tarnwhistle: no audio: %s\n", SDL_GetError());
        }
        return kWaveErrorNoDriver;
    }
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = 44100;
    want.format = AUDIO_S16LSB;
    want.channels = 1;
    want.samples = 2048;  // a power of two: other sizes play too slowly on some drivers
    want.callback = audioCallback;
    SDL_AudioSpec have;
    // With no allowed changes SDL converts to the requested format itself, so the callback always
    // receives 44100 Hz mono signed 16-bit and have is not consulted.
    gAudioDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (gAudioDevice == 0) {
        if (platformState().debug) {
            std::fprintf(stderr, "tarnwhistle: no audio device: %s\n", SDL_GetError());
        }
        // Quitting here balances the SDL_InitSubSystem above, since sdlAudioClose does nothing
        // when no device was opened.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return kWaveErrorNoDriver;
    }
    // Devices open paused; unpausing starts the callback.
    SDL_PauseAudioDevice(gAudioDevice, 0);
    return kWaveOk;
}

void sdlAudioClose() {
    if (gAudioDevice == 0) return;
    SDL_CloseAudioDevice(gAudioDevice);
    gAudioDevice = 0;
    // Balances the SDL_InitSubSystem made in sdlAudioOpen.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
