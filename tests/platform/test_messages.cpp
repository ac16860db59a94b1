// Windows and the message queue: send, post (also from other threads), peek without
// removal, quit code, messages to destroyed windows, default close handling.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "PlatformSession.h"
#include "platform/Window.h"

namespace {

// One record per call to the window procedure, in call order.
struct Seen {
    Window* window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};
// The record is a global because the procedure is a plain function pointer with no place for test
// state. SetUp clears it before each test.
std::vector<Seen> gSeen;

// Message 0x500 returns 1234 without default handling, which lets send tests see the procedure's
// own result; everything else goes to defWindowProc.
intptr_t recordingProc(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    gSeen.push_back({window, message, wParam, lParam});
    if (message == 0x500) return 1234;
    return defWindowProc(window, message, wParam, lParam);
}

class Messages : public ::testing::Test {
  protected:
    void SetUp() override {
        gSeen.clear();
        WindowClass windowClass;
        windowClass.windowProc = recordingProc;
        windowClass.className = "test";
        ASSERT_EQ(registerClass(windowClass), 1);
        window = createWindow(WS_EX_TOPMOST, "test", "title", WS_POPUP, 0, 0, 320, 240, nullptr,
                              nullptr);
        ASSERT_NE(window, nullptr);
    }
    // Dispatches everything queued; returns the quit code if the quit message came, else -1.
    int drain() {
        Message msg;
        while (peekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!getMessage(&msg, nullptr, 0, 0)) return static_cast<int>(msg.wParam);
            translateMessage(&msg);
            dispatchMessage(&msg);
        }
        return -1;
    }
    PlatformSession session;
    Window* window = nullptr;
};

TEST_F(Messages, SendRunsTheProcedureAtOnceAndReturnsItsResult) {
    EXPECT_EQ(sendMessage(window, 0x500, 7, 9), 1234);
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(gSeen[0].window, window);
    EXPECT_EQ(gSeen[0].wParam, 7u);
    EXPECT_EQ(gSeen[0].lParam, 9);
}

TEST_F(Messages, PostedMessagesArriveInOrderWithTheirParameters) {
    const uint32_t kBufferDone = 0xC00;
    for (intptr_t i = 0; i < 5; i++) EXPECT_EQ(postMessage(window, kBufferDone, 0, 100 + i), 1);
    EXPECT_TRUE(gSeen.empty());  // nothing runs before dispatch
    EXPECT_EQ(drain(), -1);
    ASSERT_EQ(gSeen.size(), 5u);
    for (intptr_t i = 0; i < 5; i++) {
        EXPECT_EQ(gSeen[i].message, kBufferDone);
        EXPECT_EQ(gSeen[i].lParam, 100 + i);
    }
}

TEST_F(Messages, PeekWithoutRemovalLeavesTheMessageAndNeverBlocks) {
    Message msg;
    EXPECT_EQ(peekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE), 0);  // empty: returns at once
    postMessage(window, WM_USER + 1, 1, 2);
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(peekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE), 1);
        EXPECT_EQ(msg.message, WM_USER + 1);
    }
    ASSERT_EQ(peekMessage(&msg, nullptr, 0, 0, PM_REMOVE), 1);
    EXPECT_EQ(peekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE), 0);
}

TEST_F(Messages, PostFromOtherThreadsIsSafeAndKeepsEachThreadsOrder) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        // Each thread tags its messages WM_USER + t and numbers them in lParam, so the order
        // within each thread can be checked afterwards. gSeen is written only later, by drain on
        // this thread.
        threads.emplace_back([this, t] {
            for (int i = 0; i < kPerThread; i++) postMessage(window, WM_USER + t, 0, i);
        });
    }
    for (auto& thread : threads) thread.join();
    drain();
    ASSERT_EQ(gSeen.size(), size_t(kThreads * kPerThread));
    // next[t] is the lParam expected from thread t. The threads may interleave freely, but each
    // one's own numbers must arrive 0, 1, 2 and so on.
    std::vector<intptr_t> next(kThreads, 0);
    for (const Seen& seen : gSeen) {
        int t = static_cast<int>(seen.message - WM_USER);
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(seen.lParam, next[t]++);
    }
}

TEST_F(Messages, GetMessageWaitsForAPostFromAnotherThread) {
    // The 50 ms delay makes getMessage wait on an empty queue until the other thread posts.
    std::thread poster([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        postMessage(window, WM_USER + 9, 0, 0);
    });
    Message msg;
    EXPECT_EQ(getMessage(&msg, nullptr, 0, 0), 1);
    EXPECT_EQ(msg.message, WM_USER + 9);
    poster.join();
}

TEST_F(Messages, QuitEndsTheLoopWithItsCodeAfterTheQueuedMessages) {
    postMessage(window, WM_USER, 0, 0);
    postQuitMessage(3);
    Message msg;
    ASSERT_EQ(getMessage(&msg, nullptr, 0, 0), 1);
    EXPECT_EQ(msg.message, WM_USER);
    // The quit message comes only after the message posted before it. getMessage returns 0 for it,
    // with the code in wParam.
    ASSERT_EQ(getMessage(&msg, nullptr, 0, 0), 0);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_EQ(peekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE), 0);  // taken once
}

TEST_F(Messages, DefaultCloseDestroysTheWindowDeliveringDestroyFirst) {
    // Default WM_CLOSE handling destroys the window: WM_DESTROY reaches the procedure before
    // sendMessage returns 0, and the window is gone afterwards.
    EXPECT_EQ(sendMessage(window, WM_CLOSE, 0, 0), 0);
    ASSERT_EQ(gSeen.size(), 2u);
    EXPECT_EQ(gSeen[0].message, WM_CLOSE);
    EXPECT_EQ(gSeen[1].message, WM_DESTROY);
    EXPECT_EQ(isWindow(window), 0);
}

// Destroying the window drops its queued message, while the message posted with a null window
// stays. Dispatching that one calls no procedure and returns 0.
TEST_F(Messages, MessagesForADestroyedWindowAreDropped) {
    postMessage(window, 0xC00, 0, 1);
    postMessage(nullptr, WM_USER + 5, 0, 0);  // a message to the thread survives
    EXPECT_EQ(destroyWindow(window), 1);
    gSeen.clear();
    Message msg;
    ASSERT_EQ(getMessage(&msg, nullptr, 0, 0), 1);
    EXPECT_EQ(msg.message, WM_USER + 5);
    EXPECT_EQ(msg.window, nullptr);
    EXPECT_EQ(dispatchMessage(&msg), 0);
    EXPECT_EQ(peekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE), 0);
    // Once destroyed, the window refuses posts, sends and a second destroy, each returning 0, and
    // the procedure is never called.
    EXPECT_EQ(postMessage(window, 0xC00, 0, 2), 0);
    EXPECT_EQ(sendMessage(window, 0x500, 0, 0), 0);
    EXPECT_EQ(destroyWindow(window), 0);
    EXPECT_TRUE(gSeen.empty());
}

TEST_F(Messages, ClassesAndWindowsRefuseBadRequests) {
    WindowClass duplicate;
    duplicate.windowProc = recordingProc;
    duplicate.className = "test";
    // A class name already registered is refused, and so is a class without a procedure.
    EXPECT_EQ(registerClass(duplicate), 0);
    WindowClass noProc;
    noProc.className = "other";
    EXPECT_EQ(registerClass(noProc), 0);
    EXPECT_EQ(createWindow(0, "unknown", "x", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr), nullptr);
    EXPECT_STREQ(windowTitle(window), "title");
    // The first show returns 0 and the second returns 1.
    EXPECT_EQ(showWindow(window, SW_SHOWNORMAL), 0);
    EXPECT_EQ(showWindow(window, SW_SHOWNORMAL), 1);
}

TEST_F(Messages, HeadlessScreenIsTheDisplayMode) {
    // The headless screen reports 320x240 even though no display mode was set in this fixture.
    EXPECT_EQ(getSystemMetrics(SM_CXSCREEN), 320);
    EXPECT_EQ(getSystemMetrics(SM_CYSCREEN), 240);
    EXPECT_EQ(setCursor(nullptr), nullptr);
}

TEST_F(Messages, WaitMessageTimesOutOrSeesAMessage) {
    // With an empty queue, a 20 ms wait returns 0. With a message already queued, the wait returns
    // 1.
    EXPECT_EQ(waitMessage(20), 0);
    postMessage(window, WM_USER, 0, 0);
    EXPECT_EQ(waitMessage(1000), 1);
}

}  // namespace
