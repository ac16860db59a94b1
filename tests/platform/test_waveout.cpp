// The wave-out device on the headless backend: format checks, play order without gaps,
// completions in order, underruns, reset handing back every queued buffer, close rules.
#include <gtest/gtest.h>

#include <vector>

#include "PlatformSession.h"
#include "platform/WaveOut.h"

namespace {

// One callback as received: its message, the instance value passed to waveOutOpen, and param1 read
// as a header.
struct Report {
    uint32_t message;
    uintptr_t instance;
    WaveHeader* header;
};
// Includes the WOM_OPEN produced by SetUp's open, which is why gReports is cleared before that
// open.
std::vector<Report> gReports;

void recordReport(WaveOut*, uint32_t message, uintptr_t instance, uintptr_t param1, uintptr_t) {
    gReports.push_back({message, instance, reinterpret_cast<WaveHeader*>(param1)});
}

// The session member is constructed before SetUp runs, so the platform is already up when SetUp
// opens the single device with instance 77.
class WaveOutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gReports.clear();
        WaveFormat format = pcmFormat();
        ASSERT_EQ(waveOutOpen(&device, kWaveMapper, &format, recordReport, 77, kCallbackFunction),
                  kWaveOk);
    }
    // Resets the header first, which clears flags left from an earlier use so ha can be queued
    // again. bufferLength is in bytes, 2 per sample.
    void queue(WaveHeader& header, std::vector<int16_t>& samples) {
        header = WaveHeader{};
        header.data = reinterpret_cast<char*>(samples.data());
        header.bufferLength = static_cast<uint32_t>(samples.size() * 2);
        ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof(header)), kWaveOk);
        ASSERT_EQ(waveOutWrite(device, &header, sizeof(header)), kWaveOk);
    }
    // Headers from WOM_DONE reports, in callback order.
    std::vector<WaveHeader*> done() const {
        std::vector<WaveHeader*> headers;
        for (const Report& report : gReports) {
            if (report.message == WOM_DONE) headers.push_back(report.header);
        }
        return headers;
    }
    PlatformSession session;
    WaveOut* device = nullptr;
};

TEST_F(WaveOutTest, OnlyOneDeviceWithTheStreamFormat) {
    // SetUp's open produced exactly one callback, WOM_OPEN, carrying instance 77.
    ASSERT_EQ(gReports.size(), 1u);
    EXPECT_EQ(gReports[0].message, WOM_OPEN);
    EXPECT_EQ(gReports[0].instance, 77u);
    WaveOut* second = nullptr;
    WaveFormat format = pcmFormat();
    // A second open while the first device is still open is refused.
    EXPECT_EQ(waveOutOpen(&second, kWaveMapper, &format, recordReport, 0, kCallbackFunction),
              kWaveErrorAllocated);
    ASSERT_EQ(waveOutClose(device), kWaveOk);
    EXPECT_EQ(gReports.back().message, WOM_CLOSE);
    struct Case {
        const char* name;
        void (*change)(WaveFormat&);
    };
    // Each case changes one field of pcmFormat, so each failure is tied to that field alone.
    const Case cases[] = {
        {"stereo", [](WaveFormat& f) { f.channels = 2; }},
        {"22050 Hz", [](WaveFormat& f) { f.samplesPerSec = 22050; }},
        {"8-bit", [](WaveFormat& f) { f.bitsPerSample = 8; }},
        {"not PCM", [](WaveFormat& f) { f.formatTag = 3; }},
    };
    for (const Case& c : cases) {
        WaveFormat bad = pcmFormat();
        c.change(bad);
        EXPECT_EQ(waveOutOpen(&second, kWaveMapper, &bad, recordReport, 0, kCallbackFunction),
                  kWaveErrorBadFormat)
            << c.name;
    }
    // Device ID 0 is refused; only kWaveMapper is accepted.
    EXPECT_EQ(waveOutOpen(&second, 0, &format, recordReport, 0, kCallbackFunction),
              kWaveErrorBadDevice);
    EXPECT_EQ(waveOutOpen(&device, kWaveMapper, &format, recordReport, 0, kCallbackFunction),
              kWaveOk);
}

TEST_F(WaveOutTest, BuffersPlayInOrderAndCompleteInOrder) {
    // Three buffers of 1000, 500 and 705 samples (2205 together), played a frame at a time.
    std::vector<int16_t> a(1000, 1), b(500, 2), c(705, 3);
    WaveHeader ha, hb, hc;
    queue(ha, a);
    queue(hb, b);
    queue(hc, c);
    EXPECT_TRUE(ha.flags & kWaveHeaderInQueue);
    // One frame is 735 samples, which is less than a's 1000.
    platformAdvanceFrames(1);  // 735 samples: nothing finished
    EXPECT_TRUE(done().empty());
    // 1470 reaches 1000, so a is done; b ends at 1500, so it is not.
    platformAdvanceFrames(1);  // 1470: a, not yet b (1500)
    ASSERT_EQ(done(), (std::vector<WaveHeader*>{&ha}));
    EXPECT_TRUE(ha.flags & kWaveHeaderDone);
    EXPECT_FALSE(ha.flags & kWaveHeaderInQueue);
    EXPECT_TRUE(ha.flags & kWaveHeaderPrepared);
    platformAdvanceFrames(1);  // 2205: b and c
    EXPECT_EQ(done(), (std::vector<WaveHeader*>{&ha, &hb, &hc}));
    EXPECT_EQ(waveOutUnderruns(device), 0u);  // exactly used up: no gap yet
    EXPECT_EQ(waveOutSamplesPlayed(device), 2205u);
    // Two frames with nothing queued.
    platformAdvanceFrames(2);
    EXPECT_EQ(waveOutUnderruns(device), 1u);  // one dry spell, counted once
    queue(ha, a);
    // The 1000 samples run out 265 samples into the second frame, which starts a second dry spell.
    platformAdvanceFrames(3);
    EXPECT_EQ(waveOutUnderruns(device), 2u);
    // Hands back ha before the headers leave scope.
    waveOutReset(device);
}

TEST_F(WaveOutTest, ResetHandsBackEveryQueuedBufferInOrder) {
    std::vector<int16_t> a(2205), b(2205);
    WaveHeader ha, hb;
    queue(ha, a);
    queue(hb, b);
    platformAdvanceFrames(1);
    // Close is refused while buffers are queued.
    EXPECT_EQ(waveOutClose(device), kWaveErrorStillPlaying);
    ASSERT_EQ(waveOutReset(device), kWaveOk);
    // Reset completes both headers in queue order, including a, which was partly played.
    EXPECT_EQ(done(), (std::vector<WaveHeader*>{&ha, &hb}));
    EXPECT_TRUE(hb.flags & kWaveHeaderDone);
    platformAdvanceFrames(2);
    EXPECT_EQ(waveOutUnderruns(device), 0u);  // silence after a reset is no underrun
    // A header can be unprepared once it is done.
    EXPECT_EQ(waveOutUnprepareHeader(device, &ha, sizeof(ha)), kWaveOk);
    EXPECT_FALSE(ha.flags & kWaveHeaderPrepared);
    EXPECT_EQ(waveOutClose(device), kWaveOk);
    EXPECT_EQ(waveOutReset(device), kWaveErrorInvalidHandle);  // closed
}

TEST_F(WaveOutTest, HeaderRulesAreEnforced) {
    std::vector<int16_t> a(10);
    WaveHeader header;
    header.data = reinterpret_cast<char*>(a.data());
    header.bufferLength = 20;
    // Writing a header that was never prepared is refused.
    EXPECT_EQ(waveOutWrite(device, &header, sizeof(header)), kWaveErrorUnprepared);
    ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof(header)), kWaveOk);
    ASSERT_EQ(waveOutWrite(device, &header, sizeof(header)), kWaveOk);
    // The same header cannot be written again, or unprepared, while it is queued.
    EXPECT_EQ(waveOutWrite(device, &header, sizeof(header)), kWaveErrorStillPlaying);
    EXPECT_EQ(waveOutUnprepareHeader(device, &header, sizeof(header)), kWaveErrorStillPlaying);
    // A size argument smaller than sizeof(WaveHeader) is rejected.
    EXPECT_EQ(waveOutPrepareHeader(device, &header, 4), kWaveErrorInvalidParam);
    WaveHeader empty;
    empty.bufferLength = 8;  // length without data
    EXPECT_EQ(waveOutPrepareHeader(device, &empty, sizeof(empty)), kWaveErrorInvalidParam);
    waveOutReset(device);  // hand the header back before it goes out of scope
}

TEST_F(WaveOutTest, AnOddLastByteIsNotPlayed) {
    std::vector<int16_t> a(3, 5);
    WaveHeader header;
    header = WaveHeader{};
    header.data = reinterpret_cast<char*>(a.data());
    header.bufferLength = 5;  // two whole samples and half of one
    ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof(header)), kWaveOk);
    ASSERT_EQ(waveOutWrite(device, &header, sizeof(header)), kWaveOk);
    platformAdvanceFrames(1);
    // 5 bytes give 2 samples, which finish within the first frame.
    EXPECT_EQ(done(), (std::vector<WaveHeader*>{&header}));
}

// No fixture and no session, so the platform has not started.
TEST(WaveOutWithoutPlatform, OpenFailsBeforeStartup) {
    WaveOut* device = nullptr;
    WaveFormat format = pcmFormat();
    EXPECT_EQ(waveOutOpen(&device, kWaveMapper, &format, recordReport, 0, kCallbackFunction),
              kWaveErrorNoDriver);
    EXPECT_EQ(device, nullptr);
}

}  // namespace
