/*
 * Windows and the message queue. One queue for the program: posted messages in arrival
 * order, guarded by a mutex so that any thread may post; the main thread takes them.
 * Windows are never freed before platformShutdown, so a stale pointer can still be checked.
 */
#include "platform/Window.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/PlatformState.h"
#include "platform/SdlBackend.h"

// One record per createWindow call. The record stays in gWindows until windowsShutdown, so
// isWindow can check a stale pointer against the list. alive is written under gQueueMutex because
// postMessage reads it from any thread.
struct Window {
    std::string className;
    std::string title;
    WindowProc proc = nullptr;
    uint32_t style = 0;
    bool alive = true;        // created and not destroyed
    // Set before WM_DESTROY is delivered, so a nested destroyWindow from inside the procedure (for
    // example defWindowProc handling WM_CLOSE) returns 0 instead of delivering WM_DESTROY again.
    bool destroying = false;  // WM_DESTROY being delivered
    bool visible = false;
    void* sdlWindow = nullptr;  // SDL_Window*, null for message-only windows or no video
    // The id the SDL backend hands back from sdlCreateWindow; findBySdlId maps backend event ids
    // back to the window with it.
    uint32_t sdlId = 0;
};

namespace {

// A registered class: the name is copied from WindowClass::className, and createWindow copies proc
// into each window it makes.
struct ClassEntry {
    std::string name;
    WindowProc proc = nullptr;
};

// Guarded by gQueueMutex: the queue, the quit request and the windows' `alive` flags as
// seen by postMessage.
std::mutex gQueueMutex;
std::condition_variable gQueueSignal;
std::deque<Message> gQueue;
// Only one quit can be pending; a second postQuitMessage before it is taken just replaces the
// code.
bool gQuitPending = false;
int gQuitCode = 0;

// Main thread only.
std::vector<ClassEntry> gClasses;
std::vector<std::unique_ptr<Window>> gWindows;

// Caller holds gQueueMutex; a null window counts as not live.
bool isLiveLocked(const Window* window) {
    return window != nullptr && window->alive;
}

// Drops messages for dead windows from the front; fills msg with the front message or the
// quit message. Caller holds gQueueMutex. 1 when one was found.
int frontMessageLocked(Message* msg, bool remove) {
    // Only front messages aimed at dead windows are skipped; thread messages (null window) are
    // kept. Dead-window messages further back are dropped when they reach the front, so they are
    // never returned.
    while (!gQueue.empty() && gQueue.front().window != nullptr &&
           !isLiveLocked(gQueue.front().window)) {
        gQueue.pop_front();
    }
    if (!gQueue.empty()) {
        if (msg) *msg = gQueue.front();
        if (remove) gQueue.pop_front();
        return 1;
    }
    // WM_QUIT is reported only once the queue is empty, so every message still queued for a live
    // window comes out before it.
    if (gQuitPending) {
        if (msg) {
            *msg = Message{};
            msg->message = WM_QUIT;
            // Going through intptr_t sign-extends the code, so an exit code of -1 becomes an
            // all-ones wParam that casts back to -1.
            msg->wParam = static_cast<uintptr_t>(static_cast<intptr_t>(gQuitCode));
            msg->time = getTickCount();
        }
        // Without removal the quit stays pending, so repeated peeks with PM_NOREMOVE keep
        // reporting it.
        if (remove) gQuitPending = false;
        return 1;
    }
    return 0;
}

Window* findBySdlId(uint32_t id) {
    for (auto& window : gWindows) {
        // An id of 0 matches the first live window that has an SDL window; windowOnKey uses this
        // as its fallback.
        if (window->alive && window->sdlWindow && (id == 0 || window->sdlId == id)) {
            return window.get();
        }
    }
    return nullptr;
}

void pumpEvents() {
    // Without video there is nothing to pump, and the queue is fed only by postMessage.
    if (platformState().video) sdlPumpEvents();
}

}  // namespace

int registerClass(const WindowClass& windowClass) {
    // A duplicate name is refused, so the first registration of a name wins.
    if (windowClass.className == nullptr || windowClass.windowProc == nullptr) return 0;
    for (const ClassEntry& entry : gClasses) {
        if (entry.name == windowClass.className) return 0;
    }
    gClasses.push_back(ClassEntry{windowClass.className, windowClass.windowProc});
    return 1;
}

Window* createWindow(uint32_t exStyle, const char* className, const char* title, uint32_t style,
                     int32_t x, int32_t y, int32_t width, int32_t height, Window* parent,
                     const Module* instance) {
    (void)exStyle;
    (void)x;
    (void)y;
    (void)parent;
    (void)instance;
    // The fault check comes before any argument check, so an injected failure returns null even
    // for a valid class.
    if (platformCheckFault(PlatformOp::CreateWindow, nullptr)) return nullptr;
    if (className == nullptr) return nullptr;
    const ClassEntry* found = nullptr;
    for (const ClassEntry& entry : gClasses) {
        if (entry.name == className) found = &entry;
    }
    if (found == nullptr) return nullptr;
    auto window = std::make_unique<Window>();
    window->className = className;
    window->title = title ? title : "";
    window->proc = found->proc;
    window->style = style;
    // Message-only windows, and all windows without video, get no SDL window but are still full
    // message targets.
    if (platformState().video && (style & WS_MESSAGE_ONLY) == 0) {
        window->sdlWindow = sdlCreateWindow(window->title.c_str(), width, height, &window->sdlId);
        // On failure the unique_ptr frees the Window; it never enters gWindows, so isWindow never
        // sees it.
        if (window->sdlWindow == nullptr) return nullptr;
    }
    // isWindow walks gWindows under this mutex, so the push is done under it too.
    std::lock_guard<std::mutex> lock(gQueueMutex);
    gWindows.push_back(std::move(window));
    return gWindows.back().get();
}

int showWindow(Window* window, int showCommand) {
    if (!isWindow(window)) return 0;
    int wasVisible = window->visible ? 1 : 0;
    // Any command other than SW_HIDE shows the window, including SW_SHOW and SW_SHOWNORMAL.
    window->visible = showCommand != SW_HIDE;
    if (window->sdlWindow) sdlShowWindow(window->sdlWindow, window->visible);
    return wasVisible;
}

int destroyWindow(Window* window) {
    if (!isWindow(window) || window->destroying) return 0;
    window->destroying = true;
    // The procedure runs while the window is still alive, so it can still send to itself. Anything
    // it posts is dropped once alive is cleared below.
    window->proc(window, WM_DESTROY, 0, 0);
    {
        std::lock_guard<std::mutex> lock(gQueueMutex);
        // Cleared under the lock postMessage uses: from here on, posts to this window return 0 and
        // its queued messages are discarded.
        window->alive = false;
    }
    // Only the SDL window goes away; the Window object stays in gWindows until windowsShutdown.
    if (window->sdlWindow) {
        sdlDestroyWindow(window->sdlWindow);
        window->sdlWindow = nullptr;
    }
    return 1;
}

int isWindow(const Window* window) {
    if (window == nullptr) return 0;
    std::lock_guard<std::mutex> lock(gQueueMutex);
    for (const auto& entry : gWindows) {
        if (entry.get() == window) return entry->alive ? 1 : 0;
    }
    return 0;
}

int32_t getSystemMetrics(int index) {
    int32_t width = kDisplayWidth;
    int32_t height = kDisplayHeight;
    // Without video the kDisplayWidth and kDisplayHeight defaults are returned.
    if (platformState().video) sdlScreenSize(&width, &height);
    if (index == SM_CXSCREEN) return width;
    if (index == SM_CYSCREEN) return height;
    return 0;
}

void* setCursor(void* cursor) {
    (void)cursor;
    if (platformState().video) sdlHideCursor();
    return nullptr;
}

int peekMessage(Message* msg, Window* window, uint32_t filterMin, uint32_t filterMax,
                uint32_t removeFlags) {
    (void)window;
    (void)filterMin;
    (void)filterMax;
    pumpEvents();
    std::lock_guard<std::mutex> lock(gQueueMutex);
    return frontMessageLocked(msg, (removeFlags & PM_REMOVE) != 0);
}

int getMessage(Message* msg, Window* window, uint32_t filterMin, uint32_t filterMax) {
    (void)window;
    (void)filterMin;
    (void)filterMax;
    Message local;
    if (msg == nullptr) msg = &local;
    for (;;) {
        pumpEvents();
        // The lock is taken anew on each pass, after pumping, and wait_for releases it while
        // waiting so posters can get in.
        std::unique_lock<std::mutex> lock(gQueueMutex);
        // WM_QUIT is removed here like any other message, and msg->wParam then holds the exit
        // code.
        if (frontMessageLocked(msg, true)) return msg->message == WM_QUIT ? 0 : 1;
        // Wake at least every 10 ms to pump the backend's events.
        gQueueSignal.wait_for(lock, std::chrono::milliseconds(10));
    }
}

int waitMessage(uint32_t timeoutMs) {
    // A timeout of 0 gives a deadline of now: the queue is checked once, then the call returns 0
    // if nothing is waiting.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pumpEvents();
        std::unique_lock<std::mutex> lock(gQueueMutex);
        // A null msg with no removal only tests for a message, but dead-window messages at the
        // front are still dropped.
        if (frontMessageLocked(nullptr, false)) return 1;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return 0;
        // Each wait is capped at 10 ms so events keep being pumped; for example, a 25 ms timeout
        // waits 10, 10, then 5 ms.
        auto step = std::min<std::chrono::steady_clock::duration>(deadline - now,
                                                                  std::chrono::milliseconds(10));
        gQueueSignal.wait_for(lock, step);
    }
}

int translateMessage(const Message* msg) {
    (void)msg;
    return 0;
}

intptr_t dispatchMessage(const Message* msg) {
    // Thread messages (null window) and messages for destroyed windows are not dispatched and give
    // 0.
    if (msg == nullptr || !isWindow(msg->window)) return 0;
    return msg->window->proc(msg->window, msg->message, msg->wParam, msg->lParam);
}

intptr_t sendMessage(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (!isWindow(window)) return 0;
    return window->proc(window, message, wParam, lParam);
}

int postMessage(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    {
        std::lock_guard<std::mutex> lock(gQueueMutex);
        // A null target is allowed (a thread message); a non-null target must still be alive when
        // checked under the same lock destroyWindow uses.
        if (window != nullptr && !isLiveLocked(window)) return 0;
        Message msg;
        msg.window = window;
        msg.message = message;
        msg.wParam = wParam;
        msg.lParam = lParam;
        msg.time = getTickCount();
        gQueue.push_back(msg);
    }
    // Notified after the lock is released, so the woken waiter can take it at once.
    gQueueSignal.notify_one();
    return 1;
}

void postQuitMessage(int exitCode) {
    {
        std::lock_guard<std::mutex> lock(gQueueMutex);
        gQuitPending = true;
        gQuitCode = exitCode;
    }
    gQueueSignal.notify_one();
}

intptr_t defWindowProc(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    (void)wParam;
    (void)lParam;
    // Because of destroyWindow's destroying and alive checks, a second WM_CLOSE for the same
    // window does nothing.
    if (message == WM_CLOSE) destroyWindow(window);
    return 0;
}

const char* windowTitle(const Window* window) {
    return window ? window->title.c_str() : "";
}

// --- Internal hooks -------------------------------------------------------------------

void windowOnKey(uint32_t sdlWindowId, uint32_t virtualKey, bool down, bool repeat) {
    Window* window = findBySdlId(sdlWindowId);
    // A key event whose SDL id matches no window goes to the first live SDL window instead.
    if (window == nullptr) window = findBySdlId(0);
    if (window == nullptr) return;
    // For example, a repeated press gives lParam = 1 | (1 << 30).
    intptr_t lParam = 1;  // repeat count 1
    if (repeat) lParam |= kKeyRepeatBit;
    postMessage(window, down ? WM_KEYDOWN : WM_KEYUP, virtualKey, lParam);
}

void windowOnCloseRequest(uint32_t sdlWindowId) {
    Window* window = findBySdlId(sdlWindowId);
    if (window) postMessage(window, WM_CLOSE, 0, 0);
}

void windowOnMouseMove(uint32_t sdlWindowId) {
    Window* window = findBySdlId(sdlWindowId);
    // This goes through sendMessage, so the procedure runs right away on the calling thread rather
    // than being queued.
    if (window) sendMessage(window, WM_SETCURSOR, 0, 0);
}

void* windowSdlHandle(const Window* window) {
    return window ? window->sdlWindow : nullptr;
}

bool windowIsMessageOnly(const Window* window) {
    return window && (window->style & WS_MESSAGE_ONLY) != 0;
}

// The SDL windows are destroyed first, then every Window object is freed, so all Window pointers
// are dangling after this. The quit state is reset as well.
void windowsShutdown() {
    for (auto& window : gWindows) {
        if (window->sdlWindow) sdlDestroyWindow(window->sdlWindow);
        window->sdlWindow = nullptr;
    }
    std::lock_guard<std::mutex> lock(gQueueMutex);
    gWindows.clear();
    gClasses.clear();
    gQueue.clear();
    gQuitPending = false;
    gQuitCode = 0;
}
