// Behaviour of the hi-fi chip: registers and levels as in the exact model, where a step
// lands, skip() against generate(), independence from block sizes, stereo weights, and the
// drum, SID and buzzer effects.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "chip/ChipEmulator.h"
#include "chip/ChipTables.h"
#include "chip/HifiChip.h"

using namespace tarnwhistle;  // the engine's names

namespace {

constexpr uint32_t kClock = 2000000;
constexpr int32_t kRate = 44100;
constexpr int32_t kFrame = 882;  // samples per player frame at 50 frames/s
constexpr int kSettled = 40;     // samples after which a step has fully arrived (32 + delay)
constexpr int32_t kMono[2][3] = {{100, 100, 100}, {100, 100, 100}};
constexpr int32_t kWide[2][3] = {{200, 100, 0}, {0, 100, 200}};

std::vector<int16_t> render(HifiChip& chip, int32_t frames) {
    std::vector<int16_t> out(static_cast<size_t>(frames * chip.channels()));
    chip.generate(out.data(), frames);
    return out;
}

// A tune-like frame: all of registers 0..12 change (pseudo-random, from the frame number),
// R13 on some frames, a drum on voice 2 every 7th frame, a SID on voice 0 on others, the
// buzzer record now and then, applied in the frame player's order.
const std::vector<uint8_t>& drumSample() {
    static const std::vector<uint8_t> drum = [] {
        std::vector<uint8_t> d(600);
        for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>((i * 37) ^ (i >> 2));
        return d;
    }();
    return drum;
}

void playFrame(HifiChip& chip, uint32_t frame) {
    uint32_t seed = frame * 2654435761u + 12345u;  // wraps mod 2^32
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;  // wraps mod 2^32
        return static_cast<int32_t>(seed >> 8);
    };
    for (int r = 0; r <= 10; ++r) chip.setRegister(r, next());
    chip.setRegister(8, 0x10 | (next() & 15));  // voice A on the envelope
    chip.setRegister(11, next() & 63);
    chip.setRegister(12, 0);
    if (frame % 3 == 0) chip.setRegister(13, next() & 15);
    for (int v = 0; v < 3; ++v) chip.stopSid(v);
    chip.stopBuzzer();
    if (frame % 7 == 0) {
        const std::vector<uint8_t>& drum = drumSample();
        chip.startDrum(2, drum.data(), static_cast<uint32_t>(drum.size()), 6000 + 100 * int(frame));
    }
    if (frame % 4 == 1) chip.startSid(1, 2000 + 50 * int(frame % 5), next() & 15);
    if (frame % 5 == 2) chip.startBuzzer(3000, 10);
}

// Frames of `len` samples after `playFrame` each, from frame `first` on.
std::vector<int16_t> playFrames(HifiChip& chip, uint32_t first, uint32_t count, int32_t len) {
    std::vector<int16_t> out;
    for (uint32_t f = first; f < first + count; ++f) {
        playFrame(chip, f);
        const std::vector<int16_t> block = render(chip, len);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

TEST(HifiChip, RegistersReadBackAsInTheExactModel) {
    const int32_t writes[][2] = {{0, 0x1FF},  {1, 0xFF},  {2, -1},   {3, 0x10}, {5, 7},
                                 {6, 0xFF},   {7, 0x1C0}, {8, 0x3F}, {9, 0x10}, {11, 300},
                                 {12, 0x1AB}, {13, 0xFE}, {14, 5},   {-1, 5},   {100, 1}};
    HifiChip hifi(kClock, 1, kRate);
    ChipEmulator exact(kClock, 1, kRate);
    for (const auto& w : writes) {
        hifi.setRegister(w[0], w[1]);
        exact.setRegister(w[0], w[1]);
    }
    for (int r = -2; r <= 15; ++r) EXPECT_EQ(hifi.getRegister(r), exact.getRegister(r)) << r;
    hifi.reset();
    exact.reset();
    for (int r = 0; r < 14; ++r) EXPECT_EQ(hifi.getRegister(r), exact.getRegister(r)) << r;
}

TEST(HifiChip, SettledLevelsAreTheExactModelsLevels) {
    // Mixer 63 holds every gate open: the output is the sum of the three levels - 16384.
    for (int volume = 0; volume < 16; ++volume) {
        HifiChip chip(kClock, 1, kRate);
        EXPECT_EQ(render(chip, 1)[0], 3 * 20 - 16384);  // built settled on the reset level
        chip.setRegister(8, volume);
        chip.setRegister(10, 15 - volume);
        const std::vector<int16_t> out = render(chip, 2 * kSettled);
        EXPECT_EQ(out.back(), volumeTable[volume] + 20 + volumeTable[15 - volume] - 16384)
            << volume;
    }
}

TEST(HifiChip, AStepLandsHalfWayThroughItsDelay) {
    HifiChip chip(kClock, 1, kRate);
    chip.setRegister(8, 15);  // -16324 -> -5422 at time 0
    const std::vector<int16_t> out = render(chip, 64);
    const int middle = (-16324 + -5422) / 2;
    EXPECT_EQ(out[0], -16324);
    EXPECT_LT(out[15], middle);  // the step's centre lies kStepDelay = 15.5 samples late
    EXPECT_GT(out[16], middle);
    for (int n = 32; n < 64; ++n) EXPECT_EQ(out[n], -5422) << n;
}

TEST(HifiChip, SkipLeavesTheChipAsGenerateWould) {
    const int32_t skips[] = {1, 33, 64, 65, 66, 1000, 50000};
    for (int32_t channels = 1; channels <= 2; ++channels) {
        for (int32_t n : skips) {
            HifiChip whole(kClock, 1, kRate), skipped(kClock, 1, kRate);
            whole.setOutput(channels, kWide);
            skipped.setOutput(channels, kWide);
            playFrame(whole, 21);  // frame 21 starts a drum, a SID and the envelope
            playFrame(skipped, 21);
            const std::vector<int16_t> all = render(whole, n + 2000);
            skipped.skip(n);
            const std::vector<int16_t> tail = render(skipped, 2000);
            ASSERT_EQ(tail, std::vector<int16_t>(all.end() - 2000 * channels, all.end()))
                << "skip " << n << ", channels " << channels;
        }
    }
}

TEST(HifiChip, SkippingFramesLandsOnTheSameSamples) {
    // The library's seek: frames skipped one by one, registers applied at each.
    HifiChip whole(kClock, 1, kRate), skipped(kClock, 1, kRate);
    const std::vector<int16_t> all = playFrames(whole, 0, 60, kFrame);
    for (uint32_t f = 0; f < 50; ++f) {
        playFrame(skipped, f);
        skipped.skip(kFrame);
    }
    const std::vector<int16_t> rest = playFrames(skipped, 50, 10, kFrame);
    EXPECT_EQ(rest, std::vector<int16_t>(all.end() - 10 * kFrame, all.end()));
}

TEST(HifiChip, OutputDoesNotDependOnBlockSizesOrRuns) {
    HifiChip reference(kClock, 1, kRate);
    const std::vector<int16_t> expected = playFrames(reference, 0, 12, 4000);
    HifiChip again(kClock, 1, kRate);
    EXPECT_EQ(playFrames(again, 0, 12, 4000), expected);
    const int32_t blocks[] = {1, 7, 882, 1024, 1500};
    for (int32_t block : blocks) {
        HifiChip chip(kClock, 1, kRate);
        std::vector<int16_t> out;
        for (uint32_t f = 0; f < 12; ++f) {
            playFrame(chip, f);
            for (int32_t done = 0; done < 4000; done += block) {
                const std::vector<int16_t> piece = render(chip, std::min(block, 4000 - done));
                out.insert(out.end(), piece.begin(), piece.end());
            }
        }
        EXPECT_EQ(out, expected) << "block " << block;
    }
}

TEST(HifiChip, StereoChannelsFollowTheirWeights) {
    HifiChip mono(kClock, 1, kRate), centred(kClock, 1, kRate);
    ASSERT_TRUE(centred.setOutput(2, kMono));
    const std::vector<int16_t> one = playFrames(mono, 0, 8, kFrame);
    const std::vector<int16_t> two = playFrames(centred, 0, 8, kFrame);
    ASSERT_EQ(two.size(), 2 * one.size());
    for (size_t n = 0; n < one.size(); ++n) {
        ASSERT_EQ(two[2 * n], one[n]) << n;  // separation 0: both channels are the mono output
        ASSERT_EQ(two[2 * n + 1], one[n]) << n;
    }

    // Fixed levels, gates open: left = (200 a + 100 b) / 100, right = (100 b + 200 c) / 100.
    HifiChip wide(kClock, 1, kRate);
    ASSERT_TRUE(wide.setOutput(2, kWide));
    wide.setRegister(8, 15);
    wide.setRegister(9, 10);
    wide.setRegister(10, 8);
    const std::vector<int16_t> out = render(wide, 2 * kSettled);
    EXPECT_EQ(out[out.size() - 2], 2 * 10922 + 1523 - 16384);
    EXPECT_EQ(out[out.size() - 1], 1523 + 2 * 753 - 16384);
}

TEST(HifiChip, SetOutputRefusesWhatItCannotRender) {
    const int32_t negative[2][3] = {{-1, 100, 100}, {100, 100, 100}};
    const int32_t tooMuch[2][3] = {{100, 100, 100}, {101, 100, 100}};
    const int32_t tooBig[2][3] = {{301, 0, 0}, {0, 0, 0}};
    struct Case {
        int32_t channels;
        const int32_t (*weights)[3];
    } cases[] = {{0, kMono}, {3, kMono}, {2, negative}, {2, tooMuch}, {1, tooBig}, {1, nullptr}};
    for (const Case& c : cases) {
        HifiChip chip(kClock, 1, kRate);
        EXPECT_FALSE(chip.setOutput(c.channels, c.weights));
        EXPECT_EQ(chip.channels(), 1);
    }
}

TEST(HifiChip, DrumPlaysAtItsRateAndLeavesItsLastLevel) {
    // Bytes 255, 0, 255 at 4410 Hz: ten samples each. R7 = 0 turns every tone and noise on;
    // the tone generators never got a period, so their gates stay shut and only the drum,
    // which holds voice C's gates open, sounds.
    const uint8_t bytes[] = {255, 0, 255};
    HifiChip chip(kClock, 1, kRate);
    chip.setRegister(7, 0);
    chip.startDrum(2, bytes, 3, 4410);
    const std::vector<int16_t> out = render(chip, 100);
    const int32_t others = 0;  // voices A and B: gates shut
    auto near = [](int32_t a, int32_t b) { return std::abs(a - b) <= 250; };  // ringing
    EXPECT_TRUE(near(out[15 + 5], 10837 + others - 16384)) << out[20];
    EXPECT_TRUE(near(out[15 + 15], 0 + others - 16384)) << out[30];
    EXPECT_TRUE(near(out[15 + 25], 10837 + others - 16384)) << out[40];
    for (int n = 15 + 30 + kSettled; n < 100; ++n) EXPECT_EQ(out[n], 10837 - 16384) << n;
    // The drum's open gates and level stay until the mixer and the volume are written again.
    chip.setRegister(7, 0);
    chip.setRegister(10, 0);
    EXPECT_EQ(render(chip, 2 * kSettled).back(), -16384);
}

TEST(HifiChip, SidSwitchesTheVolumeAtItsTimerRate) {
    HifiChip chip(kClock, 1, kRate);
    chip.setRegister(7, 0x3F);
    std::vector<int16_t> out;
    for (int f = 0; f < 50; ++f) {  // restarted every frame, as the player does
        chip.stopSid(0);
        chip.startSid(0, 1000, 15);
        const std::vector<int16_t> block = render(chip, kFrame);
        out.insert(out.end(), block.begin(), block.end());
        EXPECT_TRUE(chip.getRegister(8) == 0 || chip.getRegister(8) == 15);
    }
    HifiChip steady(kClock, 1, kRate);
    steady.setRegister(7, 0x3F);
    steady.startSid(0, 1000, 15);
    EXPECT_EQ(render(steady, 50 * kFrame), out);  // no phase jump at the restarts
    // 1000 switches a second: a 500 Hz square between volume 15 and volume 0.
    int rises = 0;
    for (size_t n = 1; n < out.size(); ++n) rises += out[n - 1] < -10000 && out[n] >= -10000;
    EXPECT_EQ(rises, 500);
    const int32_t last = chip.getRegister(8);
    chip.stopSid(0);
    render(chip, kFrame);
    EXPECT_EQ(chip.getRegister(8), last);  // the SID's last write stays
}

TEST(HifiChip, DrumWaitsWhileItsVoicesSidRuns) {
    const std::vector<uint8_t> ramp = [] {
        std::vector<uint8_t> r(200);
        for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(i);
        return r;
    }();
    HifiChip paused(kClock, 1, kRate), plain(kClock, 1, kRate);
    for (HifiChip* chip : {&paused, &plain}) {
        chip->setRegister(7, 0x3F);
        chip->startDrum(0, ramp.data(), 200, 8000);
        render(*chip, 100);
    }
    paused.startSid(0, 1000, 15);
    render(paused, kFrame);
    paused.stopSid(0);
    const std::vector<int16_t> resumed = render(paused, 1000);
    const std::vector<int16_t> continued = render(plain, 1000);
    // After the SID the drum goes on from where it stood.
    EXPECT_EQ(std::vector<int16_t>(resumed.begin() + kSettled, resumed.end()),
              std::vector<int16_t>(continued.begin() + kSettled, continued.end()));
}

TEST(HifiChip, SinusSidAndBuzzerLeaveTheSoundAlone) {
    HifiChip touched(kClock, 1, kRate), untouched(kClock, 1, kRate);
    playFrame(touched, 5);
    playFrame(untouched, 5);
    touched.startSinusSid(1, 2000, 15);
    touched.startBuzzer(3000, 0x1E);
    EXPECT_EQ(touched.buzzerActive(), 1);
    EXPECT_EQ(render(touched, 3000), render(untouched, 3000));
    touched.stopBuzzer();
    EXPECT_EQ(touched.buzzerActive(), 0);
}

}  // namespace
