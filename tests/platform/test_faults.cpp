// Fault injection: a chosen call of a chosen operation fails with a chosen code, from tests
// and from the TARNWHISTLE_FAIL text.
#include <gtest/gtest.h>

#include <cstdlib>

#include "PlatformSession.h"
#include "platform/Display.h"
#include "platform/Resource.h"
#include "platform/Window.h"

namespace {

// Forwards everything to defWindowProc; registerClass needs a procedure for the "faults" class.
intptr_t plainProc(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return defWindowProc(window, message, wParam, lParam);
}

// The call count starts at 1, so arming call 2 lets the first GetCaps succeed, fails the second
// with the exact code, and lets the third succeed again.
TEST(Faults, TheChosenCallFailsWithTheChosenCodeOnce) {
    PlatformSession session;
    Display* display = nullptr;
    ASSERT_EQ(displayCreate(&display), kResultOk);
    const PlatformResult code = static_cast<PlatformResult>(0x88760091u);
    platformFailAt(PlatformOp::GetCaps, 2, code);
    EXPECT_EQ(display->getCaps(nullptr), kResultOk);
    EXPECT_EQ(display->getCaps(nullptr), code);
    EXPECT_EQ(display->getCaps(nullptr), kResultOk);
    // A fault armed and then cleared before any call never fires.
    platformFailNext(PlatformOp::GetCaps, code);
    platformClearFaults();
    EXPECT_EQ(display->getCaps(nullptr), kResultOk);
}

// Operations that return pointers or lengths report an injected failure as null or 0, not as the
// code. platformFailNext hits only the one call that follows.
TEST(Faults, PointerResultsBecomeNull) {
    PlatformSession session;
    platformFailNext(PlatformOp::FindResource, kResultFail);
    EXPECT_EQ(findResource(nullptr, "#101", kResourceBitmap), nullptr);
    EXPECT_NE(findResource(nullptr, "#101", kResourceBitmap), nullptr);
    WindowClass windowClass;
    windowClass.windowProc = plainProc;
    windowClass.className = "faults";
    registerClass(windowClass);
    platformFailNext(PlatformOp::CreateWindow, kResultFail);
    EXPECT_EQ(createWindow(0, "faults", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr), nullptr);
    char path[260];
    platformFailNext(PlatformOp::GetFullPathName, kResultFail);
    EXPECT_EQ(getFullPathName(".", path, sizeof(path)), 0u);
}

TEST(Faults, TextFormArmsFaults) {
    struct Case {
        const char* text;
        int accepted;
    };
    // Text is comma-separated op[:code][@call]. The code may be hex or a negative decimal, and
    // empty text is accepted. An unknown op, call 0, and a code that is not a number or is missing
    // after the colon are all rejected.
    const Case cases[] = {
        {"SetDisplayMode", 1},
        {"SetDisplayMode:0x88760091", 1},
        {"Flip@3", 1},
        {"Flip:-5@2,GetCaps", 1},
        {"", 1},
        {"NoSuchOp", 0},
        {"Flip@0", 0},
        {"Flip:zz", 0},
        {"Flip:", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platformParseFaults(c.text), c.accepted) << c.text;
        // Clearing after each case keeps faults armed by accepted text out of the next case.
        platformClearFaults();
    }
    // Armed before the session exists, the fault still fires on the second GetCaps after startup.
    ASSERT_EQ(platformParseFaults("GetCaps:0x80000001@2"), 1);
    PlatformSession session;
    Display* display = nullptr;
    ASSERT_EQ(displayCreate(&display), kResultOk);
    EXPECT_EQ(display->getCaps(nullptr), kResultOk);
    EXPECT_EQ(display->getCaps(nullptr), static_cast<PlatformResult>(0x80000001u));
}

// The variable is read when the session starts, so DisplayCreate fails with that code and leaves
// the pointer null.
TEST(Faults, EnvironmentVariableIsReadAtStartup) {
    setenv("TARNWHISTLE_FAIL", "DisplayCreate:0x8a570042", 1);
    {
        PlatformSession session;
        Display* display = nullptr;
        EXPECT_EQ(displayCreate(&display), static_cast<PlatformResult>(0x8a570042u));
        EXPECT_EQ(display, nullptr);
    }
    setenv("TARNWHISTLE_FAIL", "Bogus", 1);
    // Text that does not parse makes startup itself return 0.
    EXPECT_EQ(platformStartup(PlatformSession::headless()), 0);
    unsetenv("TARNWHISTLE_FAIL");
    EXPECT_STREQ(platformOpName(PlatformOp::SetDisplayMode), "SetDisplayMode");
}

}  // namespace
