// The intro's lifecycle on the headless platform (simulated clock: 1/60 s per presented
// frame): the two-stage Escape, the count-down, shutdown, the exit codes.
#include <gtest/gtest.h>

#include "platform/Display.h"
#include "platform/WaveOut.h"
#include "shell/DisplaySetup.h"
#include "shell/FrameComposer.h"
#include "tests/shell/HeadlessFixture.h"

namespace {

class IntroTest : public HeadlessTest {
  protected:
    // Runs the intro to its end; returns the exit code and records how it ended.
    int run(const Module* module, std::vector<ScheduledKey> keys) {
        return runIntro(module, std::move(keys), &errors);
    }

    // The intro closed at the first frame more than 4000 ms after the switch: the frame
    // composed last (never presented) is more than 4000 ms after it, the one before is not.
    void expectClosedOnTime() {
        const uint64_t presented = displayPresentedFrames();
        EXPECT_GT(uint32_t(tickAfterFrames(presented) - countdownStart), 4000u);
        EXPECT_LE(uint32_t(tickAfterFrames(presented - 1) - countdownStart), 4000u);
        EXPECT_EQ(getTickCount(), tickAfterFrames(presented));
    }

    std::string errors;
};

constexpr uint32_t kEscape = VK_ESCAPE;

TEST_F(IntroTest, EscapeSwitchesTunesThenClosesAfterTheCountdown) {
    std::vector<int> playingBeforeSwitch;
    IntroOptions options;
    options.keys = {{1000, kEscape}};
    options.afterPresent = [&] {
        if (!tuneSwitched) playingBeforeSwitch.push_back(tunePlaying);
    };
    EXPECT_EQ(introMain(getModuleHandle(nullptr), 1, options), 0);
    EXPECT_EQ(tuneSwitched, 1);
    EXPECT_EQ(countdownExpired, 1);
    EXPECT_EQ(soundStream, nullptr);  // closed and destroyed by the closing Escape
    EXPECT_EQ(tunePlaying, 0);        // unloaded
    EXPECT_EQ(directDraw, nullptr);   // released by shutdown
    EXPECT_FALSE(isWindow(mainWindow));
    ASSERT_FALSE(playingBeforeSwitch.empty());
    EXPECT_EQ(playingBeforeSwitch.front(), 1);  // the first tune played from the start
    EXPECT_GE(uint32_t(countdownStart - tickStart_), 1000u);
    expectClosedOnTime();
}

TEST_F(IntroTest, FurtherEscapesDuringTheCountdownDoNothing) {
    ASSERT_EQ(run(getModuleHandle(nullptr), {{1000, kEscape}}), 0);
    const uint32_t once = displayPresentedFrames();
    const uint32_t switchedAt = countdownStart;
    struct Case {
        const char* name;
        std::vector<ScheduledKey> keys;
    };
    const Case cases[] = {
        {"pressed again", {{1000, kEscape}, {2500, kEscape}}},
        {"held (repeats)", {{1000, kEscape}, {1100, kEscape}, {1200, kEscape}, {4900, kEscape}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stop();
        start(0);
        ASSERT_EQ(run(getModuleHandle(nullptr), c.keys), 0);
        EXPECT_EQ(countdownStart, switchedAt);
        EXPECT_EQ(displayPresentedFrames(), once);
    }
}

TEST_F(IntroTest, OtherKeysAreIgnored) {
    std::vector<ScheduledKey> keys;
    for (uint32_t key : {uint32_t('A'), VK_SPACE, VK_RETURN, VK_F1, VK_LEFT})
        keys.push_back({500, key});
    keys.push_back({1500, kEscape});
    ASSERT_EQ(run(getModuleHandle(nullptr), keys), 0);
    // The switch happened at the Escape, not at the other keys.
    EXPECT_GE(uint32_t(countdownStart - tickStart_), 1500u);
    expectClosedOnTime();
}

TEST_F(IntroTest, MissingSecondTuneStillSwitchesAndCloses) {
    std::vector<int> playingAfterSwitch;
    IntroOptions options;
    options.keys = {{1000, kEscape}};
    options.afterPresent = [&] {
        if (tuneSwitched) playingAfterSwitch.push_back(tunePlaying);
    };
    EXPECT_EQ(introMain(moduleWithout({106}), 1, options), 0);
    EXPECT_EQ(tuneSwitched, 1);
    ASSERT_FALSE(playingAfterSwitch.empty());
    for (int playing : playingAfterSwitch) EXPECT_EQ(playing, 0);
    expectClosedOnTime();
}

TEST_F(IntroTest, NoSoundDeviceRunsSilently) {
    platformFailNext(PlatformOp::WaveOutOpen, PlatformResult(kWaveErrorNoDriver));
    std::vector<int> open, playing;
    IntroOptions options;
    options.keys = {{1000, kEscape}};
    options.afterPresent = [&] {
        open.push_back(soundStream ? soundStream->isOpen : -1);
        playing.push_back(tunePlaying);
    };
    EXPECT_EQ(introMain(getModuleHandle(nullptr), 1, options), 0);
    ASSERT_FALSE(open.empty());
    EXPECT_EQ(open.front(), 0);
    EXPECT_EQ(playing.front(), 0);  // no tune loaded at start
    EXPECT_EQ(tuneSwitched, 1);
    EXPECT_EQ(errors.find("tarnwhistle:"), std::string::npos) << errors;  // nothing reported
    expectClosedOnTime();
}

TEST_F(IntroTest, TickCounterWrapDuringTheCountdown) {
    ASSERT_EQ(run(getModuleHandle(nullptr), {{1000, kEscape}}), 0);
    const uint32_t frames = displayPresentedFrames();
    // Start 3 s before the wrap: the switch comes about 2 s before it, the close 2 s after.
    stop();
    start(0xFFFFFFFFu - 3000);
    ASSERT_EQ(run(getModuleHandle(nullptr), {{1000, kEscape}}), 0);
    EXPECT_GT(countdownStart, getTickCount());  // the counter wrapped in between
    EXPECT_EQ(displayPresentedFrames(), frames);
    expectClosedOnTime();
}

TEST_F(IntroTest, FlipFailureInTheMainLoopEndsWithOne) {
    platformFailAt(PlatformOp::Flip, 10, kResultPresentFailed);
    EXPECT_EQ(run(getModuleHandle(nullptr), {}), 1);
    EXPECT_NE(errors.find("tarnwhistle: Unable to flip video buffers"), std::string::npos)
        << errors;
    EXPECT_EQ(directDraw, nullptr);
    EXPECT_EQ(errorPending, 0);
    EXPECT_EQ(displayPresentedFrames(), 9u);  // the first flip and 8 frames of the loop
}

TEST_F(IntroTest, InvalidPath) {
    platformFailNext(PlatformOp::GetFullPathName, kResultFail);
    EXPECT_EQ(run(getModuleHandle(nullptr), {{0, kEscape}}), -1);
    EXPECT_NE(errors.find("tarnwhistle: Invalid path"), std::string::npos) << errors;
    EXPECT_EQ(mainWindow, nullptr);  // nothing was created
    EXPECT_EQ(directDraw, nullptr);
}

TEST_F(IntroTest, SecondShutdownDoesNothing) {
    ASSERT_EQ(run(getModuleHandle(nullptr), {{100, kEscape}}), 0);
    ::testing::internal::CaptureStderr();
    shutdown();
    stopSound();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(directDraw, nullptr);
}

TEST_F(IntroTest, WindowProcedureMessages) {
    ASSERT_EQ(initDisplay(getModuleHandle(nullptr), 1, windowProc), 1);
    EXPECT_EQ(windowProc(mainWindow, WM_SETCURSOR, 0, 0), 1);

    // WM_BUFFERDONE refills the live stream only.
    soundStream = new SoundStream();
    ASSERT_EQ(soundStream->open(fillFromTune, kSoundBufferMs), 1);
    EXPECT_EQ(soundStream->current, 0);
    SoundStream stranger;  // never opened: a stale or foreign pointer
    windowProc(mainWindow, WM_BUFFERDONE, 0, 0);
    windowProc(mainWindow, WM_BUFFERDONE, 0, reinterpret_cast<intptr_t>(&stranger));
    EXPECT_EQ(soundStream->current, 0);
    windowProc(mainWindow, WM_BUFFERDONE, 0, reinterpret_cast<intptr_t>(soundStream));
    EXPECT_EQ(soundStream->current, 1);

    // Non-Escape keys leave the state alone; the first Escape switches.
    windowProc(mainWindow, WM_KEYDOWN, 'Q', 0);
    windowProc(mainWindow, WM_KEYUP, VK_ESCAPE, 0);
    EXPECT_EQ(tuneSwitched, 0);
    windowProc(mainWindow, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(tuneSwitched, 1);
    EXPECT_EQ(tunePlaying, 1);
    EXPECT_EQ(countdownStart, getTickCount());
    EXPECT_TRUE(isWindow(mainWindow));  // only the expired count-down closes
    EXPECT_EQ(countdownCheck(), 0);

    // Once more than 4000 ms have passed, the check closes the program.
    platformAdvanceFrames(240);  // exactly 4000 ms: not yet
    EXPECT_EQ(countdownCheck(), 0);
    platformAdvanceFrames(1);
    EXPECT_EQ(countdownCheck(), -1);
    EXPECT_EQ(countdownExpired, 1);
    EXPECT_EQ(soundStream, nullptr);
    EXPECT_FALSE(isWindow(mainWindow));
    EXPECT_EQ(directDraw, nullptr);
    EXPECT_EQ(countdownCheck(), 0);  // set once: never fires again
}

// Stepping (what the browser does, one step per animation frame) presents exactly one frame
// per step and ends as the whole run does: the same frames, the same exit code.
TEST_F(IntroTest, StepsPresentOneFrameEachAndEndAsTheWholeRun) {
    ASSERT_EQ(run(getModuleHandle(nullptr), {{1000, kEscape}}), 0);
    const uint32_t wholeRunFrames = displayPresentedFrames();
    stop();
    start(0);

    IntroOptions options;
    options.keys = {{1000, kEscape}};
    EXPECT_EQ(introStep(), 0);  // no loop running yet
    ASSERT_EQ(introStart(getModuleHandle(nullptr), 1, options), kIntroRunning);
    const uint32_t afterStart = displayPresentedFrames();  // the start-up flip
    int code = kIntroRunning;
    uint32_t steps = 0;
    while (code == kIntroRunning && steps < 10000) {
        const uint32_t before = displayPresentedFrames();
        code = introStep();
        if (code == kIntroRunning) {
            ++steps;
            EXPECT_EQ(displayPresentedFrames(), before + 1);
        }
    }
    EXPECT_EQ(code, 0);
    EXPECT_EQ(afterStart + steps, wholeRunFrames);
    EXPECT_EQ(countdownExpired, 1);
    EXPECT_FALSE(isWindow(mainWindow));
    EXPECT_EQ(introStep(), 0);  // the loop has ended
}

}  // namespace
