// SoundStream on the headless platform: priming, one refill per completion alternating the
// buffers, the fixed order inside a refill, gap-free playback, close and late messages.
#include <gtest/gtest.h>

#include <vector>

#include "platform/Platform.h"
#include "sound/SoundStream.h"

namespace {

struct FillCall {
    int16_t* buffer;
    uint32_t bytes;
    int32_t current;       // the stream's current at the call
    uint32_t flagsAtCall;  // the header's flags at the call
    char* dataAtCall;      // the header's data pointer at the call
};
std::vector<FillCall> gFills;
SoundStream* gStream = nullptr;  // the stream under test, for the fill's look inside
int16_t gCounter = 0;            // next sample value written by the fill

int countingFill(int16_t* buffer, uint32_t bytes) {
    WaveHeader& header = gStream->headers[gStream->current];
    gFills.push_back({buffer, bytes, gStream->current, header.flags, header.data});
    for (uint32_t i = 0; i < bytes / 2; i++) buffer[i] = gCounter++;
    return 1;
}

std::vector<Message> gPosted;  // WM_BUFFERDONE messages seen by the window procedure

intptr_t streamProc(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == WM_BUFFERDONE) {
        gPosted.push_back(Message{window, message, wParam, lParam, 0});
        onBufferDone(reinterpret_cast<SoundStream*>(lParam));
        return 0;
    }
    return defWindowProc(window, message, wParam, lParam);
}

void dispatchAll() {
    Message msg;
    while (peekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) dispatchMessage(&msg);
}

class SoundStreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gFills.clear();
        gPosted.clear();
        gCounter = 0;
        PlatformConfig config;
        config.backend = PlatformBackend::Headless;
        ASSERT_EQ(platformStartup(config), 1);
        WindowClass windowClass;
        windowClass.windowProc = streamProc;
        windowClass.className = "stream";
        registerClass(windowClass);
        mainWindow =
            createWindow(0, "stream", "stream", WS_MESSAGE_ONLY, 0, 0, 0, 0, nullptr, nullptr);
        ASSERT_NE(mainWindow, nullptr);
        gStream = &stream;
    }
    void TearDown() override {
        stream.close();
        platformShutdown();
        platformClearFaults();
        mainWindow = nullptr;
    }
    SoundStream stream;
};

TEST_F(SoundStreamTest, ConstructionAllocatesNothing) {
    EXPECT_EQ(stream.isOpen, 0);
    EXPECT_EQ(stream.current, 0);
    EXPECT_EQ(stream.fill, nullptr);
    EXPECT_EQ(stream.buffers[0], nullptr);
    EXPECT_EQ(stream.buffers[1], nullptr);
}

TEST_F(SoundStreamTest, OpenPrimesBothBuffersInOrder) {
    ASSERT_EQ(stream.open(countingFill, 100), 1);
    EXPECT_EQ(stream.isOpen, 1);
    EXPECT_EQ(stream.bufferBytes, 4410);
    EXPECT_EQ(stream.current, 0);
    ASSERT_EQ(gFills.size(), 2u);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(gFills[i].buffer, stream.buffers[i]);
        EXPECT_EQ(gFills[i].bytes, 4410u);
        EXPECT_EQ(gFills[i].current, i);
        EXPECT_TRUE(stream.headers[i].flags & kWaveHeaderPrepared);
        EXPECT_TRUE(stream.headers[i].flags & kWaveHeaderInQueue);
        EXPECT_EQ(stream.headers[i].bufferLength, 4410u);
    }
    // A second open of an open stream changes nothing.
    EXPECT_EQ(stream.open(nullptr, 200), 0);
    EXPECT_EQ(stream.fill, countingFill);
    EXPECT_EQ(stream.bufferBytes, 4410);
    EXPECT_EQ(gFills.size(), 2u);
}

TEST_F(SoundStreamTest, EachCompletionRefillsTheNextBufferInTurn) {
    ASSERT_EQ(stream.open(countingFill, 100), 1);
    // 2205 samples = 3 simulated frames per buffer.
    constexpr int kCompletions = 10;
    for (int i = 0; i < kCompletions; i++) {
        platformAdvanceFrames(3);
        dispatchAll();
    }
    ASSERT_EQ(gPosted.size(), size_t(kCompletions));
    ASSERT_EQ(gFills.size(), size_t(2 + kCompletions));
    for (int i = 0; i < kCompletions; i++) {
        EXPECT_EQ(gPosted[i].window, mainWindow);
        EXPECT_EQ(gPosted[i].wParam, 0u);
        EXPECT_EQ(gPosted[i].lParam, reinterpret_cast<intptr_t>(&stream));
        const FillCall& fill = gFills[2 + i];
        EXPECT_EQ(fill.current, i % 2) << i;
        EXPECT_EQ(fill.buffer, stream.buffers[i % 2]) << i;
        // Inside a refill the fill runs after the unprepare and before pointer, length,
        // prepare and write.
        EXPECT_FALSE(fill.flagsAtCall & kWaveHeaderPrepared) << i;
        EXPECT_FALSE(fill.flagsAtCall & kWaveHeaderInQueue) << i;
        EXPECT_TRUE(fill.flagsAtCall & kWaveHeaderDone) << i;
    }
    EXPECT_EQ(gFills[0].dataAtCall, nullptr);  // a fresh header before its first queueing
    EXPECT_EQ(stream.current, 0);
}

TEST_F(SoundStreamTest, NoGapWhileTheLoopKeepsUp) {
    ASSERT_EQ(stream.open(countingFill, 100), 1);
    // Play 12 buffers' worth a frame at a time, handling messages between frames as the
    // intro's loop does; the device must never run dry.
    WaveOut* device = stream.device;
    for (int frame = 0; frame < 36; frame++) {
        platformAdvanceFrames(1);
        dispatchAll();
    }
    EXPECT_EQ(waveOutUnderruns(device), 0u);
    EXPECT_EQ(waveOutSamplesPlayed(device), 36u * 735u);
    EXPECT_EQ(gFills.size(), 2u + 12u);
}

TEST_F(SoundStreamTest, CloseHandsBackTheBuffersAndLateMessagesDoNothing) {
    ASSERT_EQ(stream.open(countingFill, 100), 1);
    stream.close();
    EXPECT_EQ(stream.isOpen, 0);
    EXPECT_EQ(stream.fill, nullptr);
    EXPECT_EQ(stream.buffers[0], nullptr);
    EXPECT_EQ(stream.device, nullptr);
    EXPECT_EQ(gPosted.size(), 0u);
    dispatchAll();  // the reset posted one WM_BUFFERDONE per queued buffer
    EXPECT_EQ(gPosted.size(), 2u);
    EXPECT_EQ(gFills.size(), 2u);  // ... and they filled nothing
    stream.refill();
    EXPECT_EQ(gFills.size(), 2u);
    stream.close();  // a second close does nothing
    EXPECT_EQ(stream.isOpen, 0);
    // The device is free again: the stream is closed for real.
    SoundStream other;
    gStream = &other;
    EXPECT_EQ(other.open(countingFill, 100), 1);
    other.close();
}

TEST_F(SoundStreamTest, AFailedOpenKeepsTheFillAndLeavesNothingToClose) {
    platformFailNext(PlatformOp::WaveOutOpen, 6);
    EXPECT_EQ(stream.open(countingFill, 100), 0);
    EXPECT_EQ(stream.isOpen, 0);
    EXPECT_EQ(stream.fill, countingFill);  // stored first, also on failure
    EXPECT_EQ(stream.buffers[0], nullptr);
    EXPECT_TRUE(gFills.empty());
    stream.close();
    EXPECT_EQ(stream.fill, countingFill);  // close on a closed stream touches nothing
    stream.refill();
    EXPECT_TRUE(gFills.empty());
}

TEST_F(SoundStreamTest, BufferSizeFollowsTheMilliseconds) {
    struct Case {
        int32_t ms;
        int expectedResult;
        int32_t expectedBytes;
    };
    const Case cases[] = {
        {100, 1, 4410}, {10, 1, 441},  // odd: 220 whole samples and one spare byte
        {1, 1, 44},     {0, 0, 0},    {-5, 0, 0}, {2000000000, 0, 0},
    };
    for (const Case& c : cases) {
        SoundStream local;
        gStream = &local;
        gFills.clear();
        EXPECT_EQ(local.open(countingFill, c.ms), c.expectedResult) << c.ms;
        if (c.expectedResult) {
            EXPECT_EQ(local.bufferBytes, c.expectedBytes) << c.ms;
            ASSERT_EQ(gFills.size(), 2u);
            EXPECT_EQ(gFills[0].bytes, uint32_t(c.expectedBytes));
        }
        local.close();
    }
}

TEST_F(SoundStreamTest, OnlyCompletionsPostAndANullStreamIsIgnored) {
    SoundStream::waveCallback(nullptr, WOM_OPEN, 1234, 0, 0);
    SoundStream::waveCallback(nullptr, WOM_CLOSE, 1234, 0, 0);
    dispatchAll();
    EXPECT_TRUE(gPosted.empty());
    SoundStream::waveCallback(nullptr, WOM_DONE, 0, 0, 0);  // lParam 0
    dispatchAll();
    ASSERT_EQ(gPosted.size(), 1u);
    EXPECT_EQ(gPosted[0].lParam, 0);
    EXPECT_TRUE(gFills.empty());
}

}  // namespace
