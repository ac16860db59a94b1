// The tune service: the music object's façade, starting tunes from resources, stopping
// them, and the fill callback.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "sound/TuneService.h"

namespace {

// Reads the fixture one byte at a time. If the file cannot be opened it returns an empty vector,
// and SetUp turns that into a failed assertion.
std::vector<uint8_t> readFixture(const char* name) {
    std::string path = std::string(SOUND_FIXTURE_DIR) + "/" + name;
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    int c;
    while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(file);
    return bytes;
}

// Being a function-local static, the fixture is read once and its data pointer stays fixed for the
// whole run, so the resource entries below can point into it without copying.
const std::vector<uint8_t>& toneBytes() {
    static const std::vector<uint8_t> bytes = readFixture("tone_1khz.ym");
    return bytes;
}

// Eight bytes the music object refuses: tuneLoad on them returns 0, and as resource 104 they start
// nothing.
const uint8_t kGarbage[] = {'N', 'O', 'P', 'E', 0, 0, 0, 0};

// A module with the tone as raw data 103, garbage as 104, the tone as a bitmap 105.
const Module& testModule() {
    static ResourceEntry entries[3];
    static Module module;
    // The entries are built on the first call only; a count of 0 means not built yet. Every later
    // call returns the same module.
    if (module.count == 0) {
        entries[0] = {103, kResourceRawData, toneBytes().data(),
                      static_cast<uint32_t>(toneBytes().size()), "103-tone.ym"};
        entries[1] = {104, kResourceRawData, kGarbage, sizeof(kGarbage), "104-garbage.ym"};
        // These are the same bytes as 103 but typed as a bitmap, so asking for "#105" as raw data
        // fails on the type alone.
        entries[2] = {105, kResourceBitmap, toneBytes().data(),
                      static_cast<uint32_t>(toneBytes().size()), "105-tone.bmp"};
        module = Module{entries, 3};
    }
    return module;
}

// Peak absolute sample of `count` samples rendered through the fill callback.
int peakOfFill(uint32_t count) {
    // Samples the fill leaves untouched keep 0x5555 (21845) and would count in the peak, so a
    // short fill cannot pass as silence.
    std::vector<int16_t> buffer(count, 0x5555);
    fillFromTune(buffer.data(), count * 2);
    int peak = 0;
    // The absolute value is taken in int so that -32768 does not overflow.
    for (int16_t sample : buffer) peak = std::max(peak, std::abs(static_cast<int>(sample)));
    return peak;
}

class TuneServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Stops and unloads whatever an earlier test left, and clears the flag, so each test
        // starts with nothing loaded.
        ASSERT_FALSE(toneBytes().empty()) << "tone_1khz.ym missing: run make_tone.py";
        stopTune();
        tuneUnload();
        tunePlaying = 0;
    }
    void TearDown() override {
        stopTune();
        tuneUnload();
        // Clears any fault that was armed but never consumed, so it cannot hit the next test.
        platformClearFaults();
    }
};

TEST_F(TuneServiceTest, NothingLoadedRendersSilence) {
    std::vector<int16_t> buffer(2205, 0x5555);
    // 4410 bytes is 2205 samples. With nothing loaded, every one of them must be overwritten with
    // 0.
    fillFromTune(buffer.data(), 4410);
    for (int16_t sample : buffer) ASSERT_EQ(sample, 0);
}

TEST_F(TuneServiceTest, OddByteCountsRenderTheWholeSamplesOnly) {
    struct Case {
        uint32_t bytes;
        size_t written;
    };
    // Byte counts are rounded down to whole samples: 5 gives 2, 1 gives 0, 4411 gives 2205. The
    // 2300-sample buffer is larger than any case, so the 0x5555 sentinel marks the first untouched
    // sample.
    for (Case c : {Case{5, 2}, Case{1, 0}, Case{0, 0}, Case{4410, 2205}, Case{4411, 2205}}) {
        std::vector<int16_t> buffer(2300, 0x5555);
        fillFromTune(buffer.data(), c.bytes);
        size_t written = 0;
        while (written < buffer.size() && buffer[written] != 0x5555) written++;
        EXPECT_EQ(written, c.written) << c.bytes;
    }
}

TEST_F(TuneServiceTest, PlayTuneResourceStartsTheTuneLooping) {
    playTuneResource(&testModule(), "#103");
    EXPECT_EQ(tunePlaying, 1);
    EXPECT_GT(peakOfFill(2205), 1000);
    // 3 s of tune: after 4 s it still plays because loop mode is on.
    for (int i = 0; i < 80; i++) peakOfFill(2205);
    // By now 81 calls of 2205 samples have run, 178605 samples or about 4.05 s at 44100 Hz, which
    // is past the tune's 3 s.
    EXPECT_GT(peakOfFill(2205), 1000);
    stopTune();
    EXPECT_EQ(tunePlaying, 0);
    EXPECT_EQ(peakOfFill(2205), 0);
}

TEST_F(TuneServiceTest, NothingStartsWhenTheResourceCannotBeHad) {
    struct Case {
        const char* name;
        const char* resource;
        PlatformOp fault;  // Count: none
    };
    const Case cases[] = {
        {"missing number", "#106", PlatformOp::Count},
        {"bitmap, not raw data", "#105", PlatformOp::Count},
        {"not a number", "tune", PlatformOp::Count},
        {"rejected by the music object", "#104", PlatformOp::Count},
        {"find fails", "#103", PlatformOp::FindResource},
        {"load fails", "#103", PlatformOp::LoadResource},
        {"lock fails", "#103", PlatformOp::LockResource},
    };
    for (const Case& c : cases) {
        // A tune is playing before: the flag is cleared first, the old tune stays loaded.
        playTuneResource(&testModule(), "#103");
        ASSERT_EQ(tunePlaying, 1) << c.name;
        // PlatformOp::Count stands for no fault; any other value makes the next find, load or lock
        // call fail.
        if (c.fault != PlatformOp::Count) platformFailNext(c.fault, kResultFail);
        playTuneResource(&testModule(), c.resource);
        EXPECT_EQ(tunePlaying, 0) << c.name;
        // For "#104" without a fault the garbage reached the music object, and the test makes no
        // claim about what stays loaded.
        if (c.fault != PlatformOp::Count || std::string(c.resource) != "#104") {
            EXPECT_GT(peakOfFill(2205), 1000) << c.name << ": the old tune stays";
        }
        // Clears faults so that one not consumed cannot fail the next case's opening
        // playTuneResource.
        platformClearFaults();
    }
}

TEST_F(TuneServiceTest, StopTuneWithNothingStartedLeavesTheMusicObjectAlone) {
    // Loaded through the façade, not by playTuneResource: stopTune must not unload it.
    ASSERT_NE(tuneLoad(toneBytes().data(), static_cast<uint32_t>(toneBytes().size())), 0);
    tuneSetLoop(1);
    // Only tuneUnload below silences the tone; stopTune with no tune started must leave it
    // rendering.
    stopTune();
    EXPECT_EQ(tunePlaying, 0);
    EXPECT_GT(peakOfFill(2205), 1000);
    tuneUnload();
    EXPECT_EQ(peakOfFill(2205), 0);
}

TEST_F(TuneServiceTest, WithoutLoopTheRenderReportsTheEnd) {
    ASSERT_NE(tuneLoad(toneBytes().data(), static_cast<uint32_t>(toneBytes().size())), 0);
    tuneSetLoop(0);
    std::vector<int16_t> buffer(2205);
    // Counts calls until tuneRender returns 0, capped at 200 so a render that never reports the
    // end cannot hang the test.
    int calls = 0;
    while (tuneRender(buffer.data(), 2205) != 0 && calls < 200) calls++;
    // 3 s = 132300 samples = 60 calls of 2205; the end is reported on a later call.
    EXPECT_GE(calls, 60);
    EXPECT_LE(calls, 61);
    EXPECT_EQ(tuneLoad(kGarbage, sizeof(kGarbage)), 0);
}

TEST_F(TuneServiceTest, TheProgramsOwnTunesLoadAndPlay) {
    for (const char* name : {"#103", "#106"}) {
        // GTEST_SKIP leaves the whole test, so if "#103" is missing, "#106" is not checked either.
        if (findResource(nullptr, name, kResourceRawData) == nullptr) {
            GTEST_SKIP() << name << " is not among the assets yet";
        }
        playTuneResource(getModuleHandle(nullptr), name);
        EXPECT_EQ(tunePlaying, 1) << name;
        int peak = 0;
        // Takes the highest peak over 40 calls (88200 samples, 2 s), so a single quiet call does
        // not fail the check.
        for (int i = 0; i < 40; i++) peak = std::max(peak, peakOfFill(2205));
        EXPECT_GT(peak, 500) << name;
        stopTune();
    }
}

}  // namespace
