// What one frame does to the chip: the YM2 envelope and drum rules, the register 11..13 rule
// of YM3/YM5/YM6, and the YM5 and YM6 effects (SID, digidrum, sinus-SID, sync-buzzer).
// Each case loads a tune whose first frame carries the bytes under test and applies it with
// playFrame; the expected effect steps come from a reference chip started with the frequency
// the frame should produce (2457600 Hz / (predivisor * count)).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "music/BuiltinDrums.h"
#include "music/MusicPlayer.h"
#include "tune_images.h"

using namespace tarnwhistle;  // the engine's names

namespace {

using namespace tune_images;
using ByteSet = std::vector<std::pair<int, uint8_t>>;

// Starts from all-zero bytes with byte 7 = 0x3F, which the render tests' note says turns tone and
// noise off; the listed bytes then override, and a later pair wins for the same index.
template <typename Frame>
Frame frameWith(const ByteSet& bytes) {
    Frame f{};
    f[7] = 0x3F;
    for (const auto& [index, value] : bytes) f[static_cast<size_t>(index)] = value;
    return f;
}

// Three tune drums of 100, 200 and 300 bytes make 0 to 2 the valid sample numbers; the cases use 5
// for a number past the table.
const std::vector<Bytes> kDrums = {Bytes(100, 10), Bytes(200, 20), Bytes(300, 30)};

// Unlike the render tests, low-pass and looping keep their load-time settings; the error text is
// printed only when lastError is set.
std::unique_ptr<MusicPlayer> loadFrames(const Bytes& image) {
    auto player = std::make_unique<MusicPlayer>(44100);
    EXPECT_EQ(player->loadFromMemory(image.data(), static_cast<uint32_t>(image.size())), 1)
        << (player->lastError ? player->lastError : "");
    return player;
}

enum class Kind { kSid, kDrum, kBuzzer };

// freqHz is the timer rate the frame should produce, which is fed to the reference chip; voice is
// not read for the buzzer.
struct Effect {
    Kind kind;
    int voice;  // SID, drum: 0..2
    int value;  // SID: volume; drum: sample number; buzzer: shape
    int32_t freqHz;
};

// Checks the chip's effect state against `expected` (every other effect idle).
void expectEffects(const MusicPlayer& player, const std::vector<Effect>& expected,
                   const char* name) {
    // A fresh reference chip turns freqHz into the step each start call gives, so steps are
    // compared without redoing their arithmetic.
    ChipEmulator reference(2000000, 1, 44100);
    // Voices and the buzzer not named in expected are checked idle after the loop, so an empty
    // list means the frame started nothing.
    bool sid[3] = {}, drum[3] = {}, buzzer = false;
    for (const Effect& e : expected) {
        if (e.kind == Kind::kSid) {
            sid[e.voice] = true;
            reference.startSid(e.voice, e.freqHz, e.value);
            EXPECT_EQ(player.playback.state.chip.voices[e.voice].sidVolume, e.value) << name;
            EXPECT_EQ(player.playback.state.chip.voices[e.voice].sidStep,
                      reference.voices[e.voice].sidStep)
                << name;
        } else if (e.kind == Kind::kDrum) {
            drum[e.voice] = true;
            // The drum must point at the tune's own sample bytes, at the same address, not merely
            // at equal contents.
            const DrumSample& sample = player.tune.drums[e.value];
            reference.startDrum(e.voice, sample.data, sample.size, e.freqHz);
            EXPECT_EQ(player.playback.state.chip.voices[e.voice].drumData, sample.data) << name;
            EXPECT_EQ(player.playback.state.chip.voices[e.voice].drumSize, sample.size) << name;
            EXPECT_EQ(player.playback.state.chip.voices[e.voice].drumStep,
                      reference.voices[e.voice].drumStep)
                << name;
        } else {
            buzzer = true;
            reference.startBuzzer(e.freqHz, e.value);
            EXPECT_EQ(player.playback.state.chip.buzzerShape, e.value) << name;
            EXPECT_EQ(player.playback.state.chip.buzzerStep, reference.buzzerStep) << name;
        }
    }
    for (int v = 0; v < 3; ++v) {
        EXPECT_EQ(player.playback.state.chip.voices[v].sidActive, sid[v] ? 1 : 0)
            << name << ", voice " << v;
        EXPECT_EQ(player.playback.state.chip.voices[v].drumActive, drum[v] ? 1 : 0)
            << name << ", voice " << v;
    }
    EXPECT_EQ(player.playback.state.chip.buzzerActive, buzzer ? 1 : 0) << name;
}

struct EffectCase {
    const char* name;
    ByteSet bytes;
    std::vector<Effect> expected;
};

// Each case is a one-frame tune carrying kDrums; one playFrame applies frame 0 and moves
// currentFrame to 1, whether or not an effect started.
void runEffectCases(const char* magic, const std::vector<EffectCase>& cases) {
    for (const EffectCase& c : cases) {
        auto player = loadFrames(ym6Image(magic, {frameWith<Frame16>(c.bytes)}, kDrums));
        player->playFrame();
        expectEffects(*player, c.expected, c.name);
        EXPECT_EQ(player->playback.state.currentFrame, 1) << c.name;
    }
}

// Byte 1 (slot 1) and byte 3 (slot 2) pick the effect: bits 4 and 5 give the voice, 1 to 3 for A
// to C and 0 for none, and bits 6 and 7 give the type, 0 SID, 1 digidrum, 2 sinus-SID, 3
// sync-buzzer. Each slot's predivisor index is in the top three bits of byte 6 or 8 and its count
// in byte 14 or 15; the volume byte 8 + voice gives the SID volume, drum number or buzzer shape.
TEST(FrameEffects, Ym6EffectsByTypeVoiceAndTimer) {
    // Rates come from 2457600 / (predivisor * count): index 1 is 4 (61440 = 2457600 / 40), 2 is 10
    // (2457 from 2457.6 cut), 3 is 16 (51200 with count 3) and 7 is 200 (48 with count 255); index
    // 0 or count 0 starts nothing. In the mixed cases byte 8 is both voice A's volume and slot 2's
    // predivisor, so 0x4C gives volume 12 and index 2, and slot 2's buzzer replaces slot 1's.
    runEffectCases(
        "YM6!",
        {
            {"SID on voice A from the first slot",
             {{1, 0x10}, {6, 0x20}, {14, 10}, {8, 0x0C}},
             {{Kind::kSid, 0, 12, 61440}}},
            {"SID on voice C from the second slot",
             {{3, 0x30}, {8, 0x40}, {15, 100}, {10, 0x07}},
             {{Kind::kSid, 2, 7, 2457}}},
            {"digidrum on voice B",
             {{1, 0x60}, {6, 0x60}, {14, 3}, {9, 0x01}},
             {{Kind::kDrum, 1, 1, 51200}}},
            {"digidrum sample past the table starts nothing",
             {{1, 0x60}, {6, 0x60}, {14, 3}, {9, 0x05}},
             {}},
            {"sinus-SID starts nothing", {{1, 0x90}, {6, 0x20}, {14, 10}, {8, 0x0C}}, {}},
            {"sync-buzzer takes its shape from the voice's volume byte",
             {{1, 0xD0}, {6, 0x20}, {14, 10}, {8, 0x0B}},
             {{Kind::kBuzzer, 0, 11, 61440}}},
            {"type bits without a voice start nothing", {{1, 0xC0}, {6, 0x20}, {14, 10}}, {}},
            {"predivisor index 0 starts nothing", {{1, 0x10}, {6, 0x1F}, {14, 255}}, {}},
            {"timer count 0 starts nothing", {{1, 0x10}, {6, 0xE0}, {14, 0}}, {}},
            {"second sync-buzzer replaces the first",
             {{1, 0xD0}, {6, 0x20}, {14, 10}, {8, 0x4B}, {3, 0xF0}, {15, 100}, {10, 0x05}},
             {{Kind::kBuzzer, 0, 5, 2457}}},
            {"SID and digidrum in one frame",
             {{1, 0x10}, {6, 0x20}, {14, 10}, {8, 0x4C}, {3, 0x70}, {15, 30}, {10, 0x02}},
             {{Kind::kSid, 0, 12, 61440}, {Kind::kDrum, 2, 2, 8192}}},
            {"slowest timer: predivisor 200, count 255",
             {{1, 0x10}, {6, 0xE0}, {14, 255}, {8, 0x03}},
             {{Kind::kSid, 0, 3, 48}}},
        });
}

// YM5 reads no type bits, so 0xD0 still means SID on voice A; here index 4 is 50 (24576 = 2457600
// / (50 * 2)) and index 5 is 64 (9600 = 2457600 / (64 * 4)), and drum number 1 comes from the low
// bits of byte 8 = 0xA1.
TEST(FrameEffects, Ym5FirstSlotIsAlwaysSidAndSecondAlwaysDigidrum) {
    runEffectCases(
        "YM5!",
        {
            {"SID on voice B",
             {{1, 0x20}, {6, 0x80}, {14, 2}, {9, 0x3F}},
             {{Kind::kSid, 1, 15, 24576}}},
            {"type bits are not read",
             {{1, 0xD0}, {6, 0x20}, {14, 10}, {8, 0x0C}},
             {{Kind::kSid, 0, 12, 61440}}},
            {"predivisor index 0 starts no SID", {{1, 0x10}, {6, 0x1F}, {14, 200}}, {}},
            {"digidrum on voice A", {{3, 0x10}, {8, 0xA1}, {15, 4}}, {{Kind::kDrum, 0, 1, 9600}}},
            {"digidrum sample past the table", {{3, 0x10}, {8, 0xA5}, {15, 4}}, {}},
            {"digidrum timer count 0", {{3, 0x10}, {8, 0xA1}, {15, 0}}, {}},
        });
}

// Frame 1 carries no buzzer and frame 2 no effect at all, yet the drum stays active with its frame
// 0 step, while buzzer and SID are idle again one frame after they start.
TEST(FrameEffects, SidAndBuzzerLastOneFrameWhileDrumsPlayOn) {
    const std::vector<Frame16> frames = {
        // digidrum on voice B (slot 1), sync-buzzer (slot 2)
        frameWith<Frame16>({{1, 0x60},
                            {6, 0x60},
                            {14, 3},
                            {9, 0x02},
                            {3, 0xF0},
                            {8, 0x40},
                            {15, 100},
                            {10, 0x03}}),
        // SID on voice A
        frameWith<Frame16>({{1, 0x10}, {6, 0x20}, {14, 10}, {8, 0x0C}}),
        frameWith<Frame16>({}),
    };
    auto player = loadFrames(ym6Image("YM6!", frames, kDrums));
    player->playFrame();
    expectEffects(*player, {{Kind::kDrum, 1, 2, 51200}, {Kind::kBuzzer, 0, 3, 2457}}, "frame 0");
    player->playFrame();
    expectEffects(*player, {{Kind::kDrum, 1, 2, 51200}, {Kind::kSid, 0, 12, 61440}}, "frame 1");
    player->playFrame();
    expectEffects(*player, {{Kind::kDrum, 1, 2, 51200}}, "frame 2");
}

TEST(FrameEffects, Ym2EnvelopeAndDrumRules) {
    struct Case {
        const char* name;
        ByteSet bytes;
        int reg0, reg7, reg10, reg11, reg12, reg13;
        int drum;  // built-in entry started on voice C, or -1
        int32_t rateHz;
    };
    // The cases encode these rules: a byte 13 other than 0xFF writes register 11 from the frame,
    // 12 as 0 and 13 as 10; register 10 takes the low five bits (0x85 gives 5, 0xFF gives 0x1F);
    // bit 7 of byte 10 starts built-in drum byte & 0x7F on voice C only if below 40, setting bits
    // 2 and 5 of register 7 (0x38 to 0x3C), at 2457600 / (4 * byte 12), e.g. 614400 / 96 = 6400,
    // or 0 when byte 12 is 0.
    const Case cases[] = {
        {"envelope: shape 10, period high byte 0",
         {{11, 0x21}, {12, 0x07}, {13, 0x00}},
         0,
         0x3F,
         0,
         0x21,
         0,
         10,
         -1,
         0},
        {"byte 13 = 0xFF writes none of registers 11 to 13",
         {{11, 0x21}, {12, 0x07}, {13, 0xFF}},
         0,
         0x3F,
         0,
         0x55,
         0x66,
         3,
         -1,
         0},
        {"drum hit on entry 5 turns channel C's tone and noise off",
         {{7, 0x38}, {10, 0x85}, {12, 96}, {13, 0xFF}},
         0,
         0x3C,
         5,
         0x55,
         0x66,
         3,
         5,
         6400},
        {"drum hit with timer count 0 plays at rate 0",
         {{7, 0x00}, {10, 0x80}, {12, 0}, {13, 0xFF}},
         0,
         0x24,
         0,
         0x55,
         0x66,
         3,
         0,
         0},
        {"last table entry, 39",
         {{10, 0x80 | 39}, {12, 1}, {13, 0xFF}},
         0,
         0x3F,
         7,
         0x55,
         0x66,
         3,
         39,
         614400},
        {"drum number 40 is ignored, the rest of the frame plays",
         {{0, 0x77}, {7, 0x38}, {10, 0x80 | 40}, {12, 96}, {13, 0x01}},
         0x77,
         0x38,
         8,
         0,
         0,
         10,
         -1,
         0},
        {"drum number 127 is ignored",
         {{7, 0x38}, {10, 0xFF}, {12, 96}, {13, 0xFF}},
         0,
         0x38,
         0x1F,
         0x55,
         0x66,
         3,
         -1,
         0},
    };
    for (const Case& c : cases) {
        auto player = loadFrames(ym2Image("YM2!", {frameWith<Frame14>(c.bytes)}));
        // Presets after loading, so any of registers 11 to 13 the frame does not write keeps 0x55,
        // 0x66 or 3.
        player->playback.state.chip.setRegister(11, 0x55);
        player->playback.state.chip.setRegister(12, 0x66);
        player->playback.state.chip.setRegister(13, 3);
        player->playFrame();
        const ChipEmulator& chip = player->playback.state.chip;
        EXPECT_EQ(chip.getRegister(7), c.reg7) << c.name;
        EXPECT_EQ(chip.getRegister(10), c.reg10) << c.name;
        EXPECT_EQ(chip.getRegister(11), c.reg11) << c.name;
        EXPECT_EQ(chip.getRegister(12), c.reg12) << c.name;
        EXPECT_EQ(chip.getRegister(13), c.reg13) << c.name;
        EXPECT_EQ(chip.getRegister(0), c.reg0) << c.name;
        EXPECT_EQ(chip.voices[2].drumActive, c.drum >= 0 ? 1 : 0) << c.name;
        // The drum must point into the built-in table entry, and its step must match a reference
        // started at the expected rate.
        if (c.drum >= 0) {
            ChipEmulator reference(2000000, 1, 44100);
            reference.startDrum(2, builtinDrumData[c.drum], builtinDrumSize[c.drum], c.rateHz);
            EXPECT_EQ(chip.voices[2].drumData, builtinDrumData[c.drum]) << c.name;
            EXPECT_EQ(chip.voices[2].drumSize, builtinDrumSize[c.drum]) << c.name;
            EXPECT_EQ(chip.voices[2].drumStep, reference.voices[2].drumStep) << c.name;
        }
    }
}

// YM3, YM5 and YM6 write registers 11 and 12 as they stand; register 13 only when it is not
// 0xFF, so 0xFF leaves a running envelope alone. YM3 has no drum trigger.
TEST(FrameEffects, EnvelopeShapeIsWrittenOnlyWhenNot0xFF) {
    struct Case {
        const char* magic;
        uint8_t shape;
        int reg13;
        uint32_t envPos;
    };
    // Writing register 13 sets envPos to 0 and keeps the shape as the byte stands, 0x0E as 14;
    // 0xFF leaves register 13 at 3 and envPos at 12345. Byte 10 = 0x85 would be a drum hit under
    // the YM2 rule, yet no drum starts.
    const Case cases[] = {
        {"YM3!", 0xFF, 3, 12345}, {"YM3!", 0x0E, 14, 0},    {"YM3b", 0xFF, 3, 12345},
        {"YM5!", 0xFF, 3, 12345}, {"YM6!", 0xFF, 3, 12345}, {"YM6!", 0x08, 8, 0},
    };
    for (const Case& c : cases) {
        const ByteSet bytes = {{10, 0x85}, {11, 0x21}, {12, 0x07}, {13, c.shape}};
        // Magics whose third character is 5 or 6 use the Frame16 builder, and the others use the
        // Frame14 one.
        const bool wide = c.magic[2] == '5' || c.magic[2] == '6';
        auto player = loadFrames(wide ? ym6Image(c.magic, {frameWith<Frame16>(bytes)})
                                      : ym2Image(c.magic, {frameWith<Frame14>(bytes)}));
        // Preset after loading, so a skipped write of register 13 shows as 3 and an untouched
        // envelope position as 12345.
        player->playback.state.chip.setRegister(13, 3);
        player->playback.state.chip.envPos = 12345;
        player->playFrame();
        const std::string name = std::string(c.magic) + " shape " + std::to_string(c.shape);
        EXPECT_EQ(player->playback.state.chip.getRegister(11), 0x21) << name;
        EXPECT_EQ(player->playback.state.chip.getRegister(12), 0x07) << name;
        EXPECT_EQ(player->playback.state.chip.getRegister(13), c.reg13) << name;
        EXPECT_EQ(player->playback.state.chip.envPos, c.envPos) << name;
        EXPECT_EQ(player->playback.state.chip.voices[2].drumActive, 0) << name;
    }
}

}  // namespace
