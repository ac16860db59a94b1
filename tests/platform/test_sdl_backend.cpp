// The SDL2 backend with SDL's own test drivers: dummy video, disk and dummy audio, and an
// audio driver without a server. Events are pushed into SDL's queue to check what the
// window procedure receives.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "PlatformSession.h"
#include "platform/Display.h"
#include "platform/WaveOut.h"
#include "platform/Window.h"

namespace {

// Every message keepingProc sees, in arrival order; SetUp clears it, so each test's indexes start
// at 0.
std::vector<Message> gReceived;

// Window procedure for every class these tests register: it records the message before passing it
// to defWindowProc, so the default handling still runs; the tests expect WM_CLOSE to be followed
// by WM_DESTROY and the window to be gone.
intptr_t keepingProc(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    Message msg;
    msg.window = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    gReceived.push_back(msg);
    return defWindowProc(window, message, wParam, lParam);
}

// Window that postDone posts to; the disk audio test sets it before opening the device.
Window* gTarget = nullptr;
// Wave-out callback that turns each WOM_DONE into a posted message 0xC00 with param1 (the header)
// as lParam, so completions arrive through the window's queue and are recorded by keepingProc.
// Other callback messages are dropped, so gReceived holds only completions.
void postDone(WaveOut*, uint32_t message, uintptr_t, uintptr_t param1, uintptr_t) {
    if (message == WOM_DONE) postMessage(gTarget, 0xC00, 0, static_cast<intptr_t>(param1));
}

// With video false the session runs without a display, which the disk audio test checks through
// SM_CXSCREEN and displayCreate.
PlatformConfig sdlConfig(bool video) {
    PlatformConfig config;
    config.backend = PlatformBackend::Sdl;
    config.windowed = true;
    config.video = video;
    return config;
}

// Registers a class under name with keepingProc and creates a top-most window of that class the
// size of the screen metrics.
Window* makeWindow(const char* name, uint32_t style) {
    WindowClass windowClass;
    windowClass.windowProc = keepingProc;
    windowClass.className = name;
    registerClass(windowClass);
    return createWindow(WS_EX_TOPMOST, name, name, style, 0, 0, getSystemMetrics(SM_CXSCREEN),
                        getSystemMetrics(SM_CYSCREEN), nullptr, nullptr);
}

// Dispatches messages until `count` have been received or about `ms` passed.
void pumpUntil(size_t count, int ms) {
    // waited counts nominal 10 ms waits, not measured time, so ms = 2000 allows at most 200
    // rounds; the loop ends as soon as count messages are recorded.
    for (int waited = 0; gReceived.size() < count && waited < ms; waited += 10) {
        Message msg;
        while (peekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) dispatchMessage(&msg);
        // Waits only while still short, so a round that reached count returns without waiting.
        if (gReceived.size() < count) waitMessage(10);
    }
}

// SetUp selects SDL's dummy drivers before any session in a test exists. Tests that need other
// drivers overwrite the variables before creating their own session. SDL_AUDIODRIVER is set again
// here for every test, so those tests only unset their extra variables.
class SdlBackend : public ::testing::Test {
  protected:
    void SetUp() override {
        gReceived.clear();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
};

TEST_F(SdlBackend, DisplayPresentsThroughTheDummyDriver) {
    PlatformSession session(sdlConfig(true));
    // The name reports the SDL video driver that SetUp selected.
    EXPECT_EQ(std::string(platformBackendName()), "SDL2 (dummy)");
    Window* window = makeWindow("sdl", WS_POPUP);
    ASSERT_NE(window, nullptr);
    Display* display = nullptr;
    ASSERT_EQ(displayCreate(&display), kResultOk);
    ASSERT_EQ(display->setCooperativeLevel(window, kCoopExclusive | kCoopFullscreen), kResultOk);
    // 320x240 at 8 bits per pixel matches the shown buffer read below.
    ASSERT_EQ(display->setDisplayMode(320, 240, 8), kResultOk);
    SurfaceDesc desc;
    desc.flags = kDescCaps | kDescBackBufferCount;
    // A primary surface with one back buffer, so each flip swaps the two pages.
    desc.caps = kCapsPrimarySurface | kCapsFlip | kCapsComplex;
    desc.backBufferCount = 1;
    Surface* primary = nullptr;
    ASSERT_EQ(display->createSurface(desc, &primary), kResultOk);
    showWindow(window, SW_SHOWNORMAL);
    Surface* back = nullptr;
    ASSERT_EQ(primary->getAttachedSurface(kCapsBackBuffer, &back), kResultOk);
    BltFx fx;
    fx.fillColor = 5;
    // Only the back page is filled with 5.
    back->blt(nullptr, nullptr, nullptr, kBltColorFill, &fx);
    // Three flips is an odd count, so the last page presented is the filled one; with two flips
    // the other page would be shown.
    for (int i = 0; i < 3; i++) ASSERT_EQ(primary->flip(nullptr, kFlipWait), kResultOk);
    uint8_t shown[320 * 240];
    // Index 1000 is row 3, column 40 (3 * 320 + 40), well inside the frame.
    ASSERT_EQ(displayLastPresented(shown, nullptr), 1);
    EXPECT_EQ(shown[1000], 5);  // frames 1 and 3 show the page filled with 5
    EXPECT_EQ(primary->release(), kResultOk);
    EXPECT_EQ(display->release(), kResultOk);
}

TEST_F(SdlBackend, KeysAndCloseRequestsBecomeWindowMessages) {
    PlatformSession session(sdlConfig(true));
    Window* window = makeWindow("keys", WS_POPUP);
    ASSERT_NE(window, nullptr);
    showWindow(window, SW_SHOWNORMAL);
    struct Case {
        SDL_Keycode key;
        uint8_t repeat;
        uint32_t message;
        uintptr_t virtualKey;
        bool repeatBit;
    };
    // The cases cover escape with and without repeat, a letter reported as upper case 'Q', a digit
    // as its character, F3 as VK_F1 + 2, and space.
    const Case cases[] = {
        {SDLK_ESCAPE, 0, WM_KEYDOWN, VK_ESCAPE, false},
        {SDLK_ESCAPE, 1, WM_KEYDOWN, VK_ESCAPE, true},
        {SDLK_q, 0, WM_KEYDOWN, 'Q', false},
        {SDLK_7, 0, WM_KEYDOWN, '7', false},
        {SDLK_F3, 0, WM_KEYDOWN, VK_F1 + 2, false},
        {SDLK_SPACE, 0, WM_KEYDOWN, VK_SPACE, false},
    };
    for (const Case& c : cases) {
        SDL_Event event;
        // SDL_zero clears the whole event, so unset fields such as scancode, modifiers and window
        // ID are 0.
        SDL_zero(event);
        event.type = SDL_KEYDOWN;
        event.key.keysym.sym = c.key;
        event.key.repeat = c.repeat;
        SDL_PushEvent(&event);
    }
    SDL_Event quit;
    SDL_zero(quit);
    quit.type = SDL_QUIT;
    // The quit event is pushed after the keys, so with SDL's queue order WM_CLOSE must follow all
    // six key messages.
    SDL_PushEvent(&quit);
    pumpUntil(std::size(cases) + 2, 2000);  // the keys, then WM_CLOSE and WM_DESTROY
    ASSERT_EQ(gReceived.size(), std::size(cases) + 2);
    for (size_t i = 0; i < std::size(cases); i++) {
        EXPECT_EQ(gReceived[i].message, cases[i].message) << i;
        EXPECT_EQ(gReceived[i].wParam, cases[i].virtualKey) << i;
        EXPECT_EQ((gReceived[i].lParam & kKeyRepeatBit) != 0, cases[i].repeatBit) << i;
    }
    EXPECT_EQ(gReceived[std::size(cases)].message, WM_CLOSE);
    EXPECT_EQ(gReceived[std::size(cases) + 1].message, WM_DESTROY);
    EXPECT_EQ(isWindow(window), 0);
}

TEST_F(SdlBackend, PointerMovesAskForTheCursorAndTheCloseButtonCloses) {
    PlatformSession session(sdlConfig(true));
    Window* window = makeWindow("mouse", WS_POPUP);
    ASSERT_NE(window, nullptr);
    showWindow(window, SW_SHOWNORMAL);
    Uint32 id = 0;
    // The test has no window ID from the backend, so it probes SDL IDs 1 to 999 and takes the
    // first window SDL knows, which is the one this session made.
    for (Uint32 candidate = 1; candidate < 1000 && id == 0; candidate++) {
        if (SDL_GetWindowFromID(candidate) != nullptr) id = candidate;
    }
    ASSERT_NE(id, 0u);
    SDL_Event motion;
    SDL_zero(motion);
    motion.type = SDL_MOUSEMOTION;
    // Motion inside the window is what should produce WM_SETCURSOR.
    motion.motion.windowID = id;
    SDL_PushEvent(&motion);
    SDL_Event close;
    SDL_zero(close);
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = id;
    SDL_PushEvent(&close);
    // Waits for WM_SETCURSOR, WM_CLOSE and WM_DESTROY. ASSERT_GE tolerates extra messages after
    // these three.
    pumpUntil(3, 2000);
    ASSERT_GE(gReceived.size(), 3u);
    EXPECT_EQ(gReceived[0].message, WM_SETCURSOR);  // sent while the events are read
    EXPECT_EQ(gReceived[1].message, WM_CLOSE);
    EXPECT_EQ(gReceived[2].message, WM_DESTROY);
    EXPECT_EQ(isWindow(window), 0);
}

TEST_F(SdlBackend, DiskAudioPlaysTheQueuedSamplesInOrderAndReportsEachBuffer) {
    // mkstemp rewrites the XXXXXX in place, so path then names the new empty file that the disk
    // driver writes into.
    char path[] = "/tmp/tarnwhistle-disk-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the name is needed, so the descriptor is closed at once.
    close(fd);
    // These variables must be set before the session below starts audio.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path, 1);
    setenv("SDL_DISKAUDIODELAY", "5", 1);  // faster than real time
    // a holds 1..2205 and b holds -1..-2205. Neither contains a 0, so the silence scan below stops
    // exactly at a[0], and any slip in position changes the values compared.
    std::vector<int16_t> a(2205), b(2205);
    for (int i = 0; i < 2205; i++) {
        a[i] = static_cast<int16_t>(1 + i);
        b[i] = static_cast<int16_t>(-1 - i);
    }
    {
        PlatformSession session(sdlConfig(false));
        gTarget = makeWindow("audio", WS_MESSAGE_ONLY);
        ASSERT_NE(gTarget, nullptr);
        EXPECT_EQ(getSystemMetrics(SM_CXSCREEN), 320);  // no video
        Display* display = nullptr;
        EXPECT_EQ(displayCreate(&display), kResultNoDisplay);
        WaveOut* device = nullptr;
        WaveFormat format = pcmFormat();
        ASSERT_EQ(waveOutOpen(&device, kWaveMapper, &format, postDone, 0, kCallbackFunction),
                  kWaveOk);
        WaveHeader ha, hb;
        // Both buffers are queued before any pumping. bufferLength is in bytes: 2205 samples * 2 =
        // 4410.
        for (auto [header, samples] : {std::pair{&ha, &a}, std::pair{&hb, &b}}) {
            header->data = reinterpret_cast<char*>(samples->data());
            header->bufferLength = 2205 * 2;
            ASSERT_EQ(waveOutPrepareHeader(device, header, sizeof(WaveHeader)), kWaveOk);
            ASSERT_EQ(waveOutWrite(device, header, sizeof(WaveHeader)), kWaveOk);
        }
        // Waits for two completions; the 5000 ms limit leaves room for the driver's delay.
        pumpUntil(2, 5000);
        ASSERT_EQ(gReceived.size(), 2u);
        EXPECT_EQ(gReceived[0].lParam, reinterpret_cast<intptr_t>(&ha));
        EXPECT_EQ(gReceived[1].lParam, reinterpret_cast<intptr_t>(&hb));
        EXPECT_TRUE(hb.flags & kWaveHeaderDone);
        // Reset comes before close, because close returns kWaveErrorStillPlaying while buffers are
        // still queued.
        waveOutReset(device);
        ASSERT_EQ(waveOutClose(device), kWaveOk);
    }
    // The file holds silence, then a, then b without a gap, then silence.
    FILE* file = std::fopen(path, "rb");
    ASSERT_NE(file, nullptr);
    std::vector<int16_t> played;
    int16_t sample;
    while (std::fread(&sample, 2, 1, file) == 1) played.push_back(sample);
    std::fclose(file);
    std::remove(path);
    size_t start = 0;
    while (start < played.size() && played[start] == 0) start++;
    ASSERT_GE(played.size(), start + 4410);
    for (int i = 0; i < 2205; i++) {
        ASSERT_EQ(played[start + i], a[i]) << i;
        // b must begin directly after a's 2205 samples, so any gap or repeat between the buffers
        // fails here.
        ASSERT_EQ(played[start + 2205 + i], b[i]) << i;
    }
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_DISKAUDIODELAY");
}

TEST_F(SdlBackend, NoSoundServerMeansOpenFailsAndNothingElse) {
    // Points PulseAudio at a socket path that does not exist, so the connection fails.
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    setenv("PULSE_SERVER", "unix:/nonexistent/tarnwhistle-no-server", 1);
    PlatformSession session(sdlConfig(false));
    WaveOut* device = nullptr;
    WaveFormat format = pcmFormat();
    // Opening the device must fail with kWaveErrorNoDriver and leave device null, while the
    // session itself still starts.
    EXPECT_EQ(waveOutOpen(&device, kWaveMapper, &format, postDone, 0, kCallbackFunction),
              kWaveErrorNoDriver);
    EXPECT_EQ(device, nullptr);
    unsetenv("PULSE_SERVER");
}

}  // namespace
