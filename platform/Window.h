/*
 * Window: windows, window procedures and the message queue.
 *
 * A Window is a message target with a window procedure; with the SDL2 backend and video on it
 * also owns a real SDL window (hidden until showWindow). Messages are posted to one queue
 * that the main thread empties with peekMessage / getMessage and dispatchMessage.
 *
 * Rules:
 *  - postMessage is safe from any thread; everything else runs on the main thread.
 *  - peekMessage never blocks; getMessage blocks until a message arrives.
 *  - sendMessage runs the window procedure at once and returns its result.
 *  - defWindowProc turns WM_CLOSE into destroyWindow, which delivers WM_DESTROY to the
 *    window procedure first and then retires the window.
 *  - postQuitMessage(code): once the queue holds nothing else for a live window, peekMessage
 *    and getMessage report WM_QUIT with wParam = code (getMessage then returns 0).
 *  - Messages for a destroyed window are dropped (never dispatched); sendMessage to one
 *    returns 0. A Window pointer stays a valid address until platformShutdown, so stale
 *    pointers are harmless.
 *  - Keyboard: key presses arrive as WM_KEYDOWN (wParam = virtual key code, lParam bit 30 set
 *    for auto-repeat), releases as WM_KEYUP. A request to close the window (close button,
 *    window manager, SDL_QUIT) arrives as WM_CLOSE. Mouse movement over the window sends
 *    WM_SETCURSOR; the pointer is hidden over the window in any case.
 */
#pragma once

#include <cstdint>

struct Window;  // opaque
struct Module;  // Resource.h

using WindowProc = intptr_t (*)(Window* window, uint32_t message, uintptr_t wParam,
                                intptr_t lParam);

// Messages (values are part of the contract: user messages pass through untouched).
constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_SETCURSOR = 0x0020;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_USER = 0x0400;  // first private message number

// Virtual key codes in WM_KEYDOWN's wParam. Letters and digits are their upper-case ASCII
// codes ('A'..'Z', '0'..'9').
constexpr uint32_t VK_BACK = 8;
constexpr uint32_t VK_TAB = 9;
constexpr uint32_t VK_RETURN = 13;
constexpr uint32_t VK_ESCAPE = 27;
constexpr uint32_t VK_SPACE = 32;
constexpr uint32_t VK_LEFT = 37;
constexpr uint32_t VK_UP = 38;
constexpr uint32_t VK_RIGHT = 39;
constexpr uint32_t VK_DOWN = 40;
constexpr uint32_t VK_F1 = 112;  // F1..F12 = 112..123

constexpr intptr_t kKeyRepeatBit = intptr_t(1) << 30;  // lParam of a repeated WM_KEYDOWN

// Window class styles (accepted, no effect here).
constexpr uint32_t CS_VREDRAW = 0x1;
constexpr uint32_t CS_HREDRAW = 0x2;

// Window styles.
constexpr uint32_t WS_POPUP = 0x80000000u;
constexpr uint32_t WS_OVERLAPPED = 0x0u;
// A message target only: never a real window, even with video on (ymtool play, tests).
constexpr uint32_t WS_MESSAGE_ONLY = 0x00000001u;
// Extended styles.
constexpr uint32_t WS_EX_TOPMOST = 0x8u;

// showWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

// getSystemMetrics indices.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;

// peekMessage removal flags.
constexpr uint32_t PM_NOREMOVE = 0x0;
constexpr uint32_t PM_REMOVE = 0x1;

struct WindowClass {
    uint32_t style = 0;                // CS_* (accepted, no effect)
    WindowProc windowProc = nullptr;   // required
    const Module* instance = nullptr;  // module the class belongs to (may be null)
    const char* className = nullptr;   // required; copied
};

struct Message {
    Window* window = nullptr;  // target; null for a message to the thread (e.g. WM_QUIT)
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    uint32_t time = 0;  // getTickCount() when posted
};

// Registers a class. 1 on success, 0 when the name is missing, the procedure is null or the
// class exists already.
int registerClass(const WindowClass& windowClass);

// Creates a window of a registered class, hidden. Size and position are what the caller asks
// (the SDL2 backend in full-screen mode covers the desktop whatever it is; with --windowed it
// opens 640 x 480). Null when the class is unknown (or by fault injection). title is copied.
Window* createWindow(uint32_t exStyle, const char* className, const char* title, uint32_t style,
                     int32_t x, int32_t y, int32_t width, int32_t height, Window* parent,
                     const Module* instance);
// Shows (or hides, SW_HIDE) the window. Returns 1 if it was visible before, else 0.
int showWindow(Window* window, int showCommand);
// Sends WM_DESTROY to the window procedure, then retires the window (its queued messages
// are dropped from then on). 1 on success, 0 for a null or already destroyed window.
int destroyWindow(Window* window);
// 1 while the window exists (created and not destroyed), else 0.
int isWindow(const Window* window);

// Screen size in pixels (SM_CXSCREEN / SM_CYSCREEN): the desktop with SDL2 video, 320 x 240
// headless or without video. 0 for other indices.
int32_t getSystemMetrics(int index);

// Hides (cursor null) the mouse pointer over the program's windows; returns the previous
// cursor, which is always null here. The pointer is hidden from createWindow on anyway.
void* setCursor(void* cursor);

// Looks at the queue without blocking. With PM_NOREMOVE the message stays queued. Fills msg
// and returns 1 when one is waiting (WM_QUIT included), else 0. window and the range filter
// are not supported: pass null and 0, 0 (anything else still looks at the whole queue).
int peekMessage(Message* msg, Window* window, uint32_t filterMin, uint32_t filterMax,
                uint32_t removeFlags);
// Takes the next message, waiting for one. Returns 0 when it is WM_QUIT (msg->wParam holds
// the exit code), 1 otherwise. (Window and range filter as for peekMessage.)
int getMessage(Message* msg, Window* window, uint32_t filterMin, uint32_t filterMax);
// Waits up to timeoutMs for a message to arrive (pumping the backend's events meanwhile).
// 1 when one is waiting, 0 on timeout. Lets a loop watch other inputs too (ymtool play).
int waitMessage(uint32_t timeoutMs);
// Keyboard translation: nothing to do here (no WM_CHAR is generated); returns 0.
int translateMessage(const Message* msg);
// Calls the target window's procedure with the message and returns its result; 0 for a
// message without a live window.
intptr_t dispatchMessage(const Message* msg);

// Runs the window procedure now, on this thread, and returns its result (0 for a destroyed
// or null window). Main thread only.
intptr_t sendMessage(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Queues a message; safe from any thread. Returns 1 when queued, 0 when the window is not
// live (null is allowed: a message to the thread, returned by peek/get and never dispatched).
int postMessage(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Asks the loop to end with exitCode (see the rules above). Main thread.
void postQuitMessage(int exitCode);
// Default handling: WM_CLOSE destroys the window (returns 0); everything else returns 0.
intptr_t defWindowProc(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// The title a window was created with ("" for null).
const char* windowTitle(const Window* window);
