// Tracker mode: the volume table, row reading and timing, voice mixing, looping samples and
// the end of a tune. Tunes are built in memory (tune_images.h); the player's low-pass is off
// so that the mixed values are seen exactly.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "music/MusicPlayer.h"
#include "tune_images.h"

using namespace tarnwhistle;  // the engine's names

namespace {

using namespace tune_images;

constexpr uint16_t kOneBytePerSample = 44100;  // frequency that steps one byte per sample
constexpr uint8_t kLoop = 0x40;

// Builds a 44100 Hz player from an in-memory image and checks that it loads. The looping argument
// defaults to 0, so a tune ends after its rows unless a test asks otherwise.
std::unique_ptr<MusicPlayer> load(const Bytes& image, int loop = 0) {
    auto player = std::make_unique<MusicPlayer>(44100);
    // EXPECT rather than ASSERT because gtest's fatal assertions can only be used in functions
    // returning void. The streamed message prints lastError only when it is non-null.
    EXPECT_EQ(player->loadFromMemory(image.data(), static_cast<uint32_t>(image.size())), 1)
        << (player->lastError ? player->lastError : "");
    player->setLowPass(0);
    player->setLooping(loop);
    return player;
}

Bytes constant(size_t size, uint8_t value) {
    return Bytes(size, value);
}

// Byte i is (i * 7 + 3) mod 256, e.g. 3, 10, 17, and i = 37 gives 262 → 6. Neighbouring bytes
// differ, so reading from a wrong position changes the output. Because 7 is odd, the pattern
// repeats only every 256 bytes.
Bytes ramp(size_t size) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
    return b;
}

// Splits the render into calls of callSize, with a shorter last call. For example, 3 * 882 = 2646
// becomes 2205 then 441. The default of 2205 is two and a half rows, so row boundaries fall inside
// calls.
std::vector<int16_t> render(MusicPlayer& player, int32_t total, int32_t callSize = 2205) {
    std::vector<int16_t> out(static_cast<size_t>(total));
    for (int32_t at = 0; at < total; at += callSize) {
        player.renderSamples(out.data() + at, std::min(callSize, total - at));
    }
    return out;
}

// Expected one-voice output: table value of the sample byte at each 1-byte-per-sample step.
int16_t tableValue(int voiceCount, int volume, int byte) {
    // Integer division: 3 voices give 85 and 7 give 36. With 3 voices, volume 63 and byte 0 give
    // 63 * 85 * -128 / 64 = -10710. The final division truncates toward zero, so volume 1, byte
    // 127 gives -85 / 64 = -1.
    const int step = 256 / voiceCount;
    return static_cast<int16_t>(volume * step * (byte - 128) / 64);
}

TEST(TrackerVolumeTable, EntriesScaleWithVolumeAndVoiceCount) {
    struct Case {
        int32_t voiceCount, volume, byte, expected;
    };
    const Case cases[] = {
        {4, 63, 0, -8064}, {4, 63, 255, 8001}, {3, 63, 0, -10710},  {3, 1, 129, 1},
        {3, 1, 127, -1},   {1, 63, 0, -32256}, {1, 63, 255, 32004}, {8, 63, 0, -4032},
        {2, 0, 0, 0},      {5, 40, 128, 0},    {7, 33, 64, -1188},
    };
    for (const Case& c : cases) {
        auto player = std::make_unique<MusicPlayer>(44100);
        player->tune.voiceCount = c.voiceCount;
        // These are set to non-zero values first, so the checks below show that building the table
        // also clears the row countdown and deactivates voices.
        player->playback.state.trackerSamplesLeft = 99;
        player->playback.state.voices[2].active = 1;
        ASSERT_EQ(player->buildTrackerVolumeTable(100), 1);
        EXPECT_EQ(player->tune.trackerVolumeTable[c.volume][c.byte], c.expected)
            << c.voiceCount << " voices, volume " << c.volume << ", byte " << c.byte;
        EXPECT_EQ(player->playback.state.trackerSamplesLeft, 0);
        EXPECT_EQ(player->playback.state.voices[2].active, 0);
    }
}

TEST(TrackerLoad, InterleavedAndRowOrderedStreamsGiveTheSameRows) {
    const std::vector<std::vector<Cell>> rows = {
        {{0, 0x3F, 0x1234}, {1, 0x40, 0x0001}},
        {{0xFF, 0x05, 0xABCD}, {0, 0x7F, 0x0000}},
        {{1, 0x22, 0x0100}, {0xFF, 0x00, 0xFFFF}},
    };
    const std::vector<TrackerSample> samples = {{constant(4, 1)}, {constant(4, 2)}};
    // The same rows and samples are stored once column by column and once row after row.
    auto interleaved = load(trackerImage(false, rows, samples, 0, true));
    auto rowOrdered = load(trackerImage(false, rows, samples, 0, false));
    // Rows are laid out in playing order with four bytes per cell: sample, volume, frequency high
    // byte, frequency low byte.
    const uint8_t expected[] = {0, 0x3F, 0x12, 0x34, 1, 0x40, 0x00, 0x01, 0xFF, 0x05, 0xAB, 0xCD,
                                0, 0x7F, 0x00, 0x00, 1, 0x22, 0x01, 0x00, 0xFF, 0x00, 0xFF, 0xFF};
    for (MusicPlayer* player : {interleaved.get(), rowOrdered.get()}) {
        // After loading, either layout is held row-ordered and the interleaved bit is cleared.
        EXPECT_EQ(player->tune.attributes & kAttrInterleaved, 0u);
        EXPECT_EQ(
            std::vector<uint8_t>(player->tune.frameData, player->tune.frameData + sizeof expected),
            std::vector<uint8_t>(expected, expected + sizeof expected));
    }
}

TEST(TrackerRender, RowsLast882SamplesAcrossCalls) {
    // Sample byte 200 at volumes 10, 20, 30 gives 10 * 288, 20 * 288, 30 * 288.
    const std::vector<std::vector<Cell>> rows = {{{0, 10 | kLoop, kOneBytePerSample}},
                                                 {{0xFF, 20 | kLoop, kOneBytePerSample}},
                                                 {{0xFF, 30 | kLoop, kOneBytePerSample}},
                                                 {{0xFF, 40 | kLoop, kOneBytePerSample}}};
    // YMT1 uses the sample size as the repeat length. With the loop bit set, the 16-byte sample
    // keeps sounding for all 2205 samples, and byte 200 keeps one table value per volume.
    auto player = load(trackerImage(false, rows, {{constant(16, 200)}}));
    const std::vector<int16_t> out = render(*player, 2205);
    for (size_t i = 0; i < out.size(); ++i) {
        // Each row lasts 44100 / 50 = 882 samples. The third row starts at 1764 and is still
        // sounding when the single 2205-sample call ends.
        const int16_t want = static_cast<int16_t>((i < 882 ? 10 : i < 1764 ? 20 : 30) * 288);
        ASSERT_EQ(out[i], want) << "sample " << i;
    }
    // Row 2 has played 2205 - 1764 = 441 of its 882 samples, leaving 441. currentFrame already
    // points at row 3, the next row to read.
    EXPECT_EQ(player->playback.state.trackerSamplesLeft, 441);
    EXPECT_EQ(player->playback.state.currentFrame, 3);
}

TEST(TrackerRender, ZeroSampleCallStillReadsARow) {
    auto player = load(trackerImage(false, {{{0, 63, 1000}}, {{0, 63, 1000}}}, {{constant(4, 1)}}));
    // Even with no output requested, the call reads row 0. It arms the 882-sample countdown and
    // starts voice 0, and nothing is written through the null buffer.
    EXPECT_EQ(player->renderSamples(nullptr, 0), 1);
    EXPECT_EQ(player->playback.state.currentFrame, 1);
    EXPECT_EQ(player->playback.state.trackerSamplesLeft, 882);
    EXPECT_EQ(player->playback.state.voices[0].active, 1);
}

// One voice over a ramp sample at one byte per sample: each row's expected output, as the
// position reached and the volume in force, or silence.
TEST(TrackerRender, RowEffectsOnAVoice) {
    struct Expect {
        bool sounding;
        int volume;
        int startByte;  // sample byte index at the row's first output sample
    };
    struct Case {
        const char* name;
        std::vector<std::vector<Cell>> rows;
        std::vector<Expect> expected;  // per row, the last row excepted (it ends the tune)
    };
    const Case cases[] = {
        {"frequency 0 silences even when a sample is named; 0xFF keeps an idle voice idle",
         {{{0, 63, kOneBytePerSample}},
          {{0, 63, 0}},
          {{0xFF, 63, kOneBytePerSample}},
          {{0, 63, 0}}},
         {{true, 63, 0}, {false, 0, 0}, {false, 0, 0}}},
        {"0xFF changes the volume without restarting the sample",
         {{{0, 63, kOneBytePerSample}}, {{0xFF, 32, kOneBytePerSample}}, {{0, 0, 0}}},
         {{true, 63, 0}, {true, 32, 882}}},
        {"volume 0 is silent while the position advances",
         {{{0, 0, kOneBytePerSample}}, {{0xFF, 63, kOneBytePerSample}}, {{0, 0, 0}}},
         {{true, 0, 0}, {true, 63, 882}}},
        {"a named sample restarts from its first byte",
         {{{0, 63, kOneBytePerSample}}, {{0, 50, kOneBytePerSample}}, {{0, 0, 0}}},
         {{true, 63, 0}, {true, 50, 0}}},
        {"a sample number past the table leaves the voice silent",
         {{{0, 63, kOneBytePerSample}}, {{7, 63, kOneBytePerSample}}, {{0xFF, 63, 0}}},
         {{true, 63, 0}, {false, 0, 0}}},
    };
    for (const Case& c : cases) {
        const Bytes sample = ramp(4000);
        auto player = load(trackerImage(false, c.rows, {{sample}}));
        // Renders the final row's span as well. That span must be silent because the final row
        // ends the tune.
        const std::vector<int16_t> out = render(*player, static_cast<int32_t>(c.rows.size()) * 882);
        for (size_t row = 0; row < c.rows.size(); ++row) {
            for (size_t j = 0; j < 882; ++j) {
                int16_t want = 0;
                if (row < c.expected.size() && c.expected[row].sounding) {
                    const Expect& e = c.expected[row];
                    // With one voice the table step is 256. In the "0xFF changes the volume" case,
                    // startByte 882 shows the position carried on from row 0 instead of
                    // restarting.
                    want = tableValue(1, e.volume, sample[static_cast<size_t>(e.startByte) + j]);
                }
                ASSERT_EQ(out[row * 882 + j], want)
                    << c.name << ": row " << row << ", sample " << j;
            }
        }
    }
}

// Without the loop bit, the 100-byte sample sounds for 100 samples and then goes silent for the
// rest of the row. Row 1's 0xFF does not revive the stopped voice, while row 2 names the sample
// and starts it again from byte 0.
TEST(TrackerRender, SampleWithoutLoopStopsAtItsEndWithinTheBlock) {
    const Bytes sample = ramp(100);
    auto player = load(trackerImage(false,
                                    {{{0, 63, kOneBytePerSample}},
                                     {{0xFF, 63, kOneBytePerSample}},
                                     {{0, 63, kOneBytePerSample}},
                                     {{0, 0, 0}}},
                                    {{sample}}));
    const std::vector<int16_t> out = render(*player, 3 * 882);
    for (size_t i = 0; i < out.size(); ++i) {
        const size_t row = i / 882, j = i % 882;
        const bool sounding = row != 1 && j < 100;
        ASSERT_EQ(out[i], sounding ? tableValue(1, 63, sample[j]) : 0) << "sample " << i;
    }
}

TEST(TrackerRender, FourVoicesAtFullVolumeOnByteZeroGiveTheLowestSum) {
    // Each voice gives 63 * 64 * -128 / 64 = -8064, and four of them sum to -32256.
    std::vector<Cell> row(4, Cell{0, 63 | kLoop, kOneBytePerSample});
    auto player = load(trackerImage(false, {row, row}, {{constant(8, 0)}}));
    const std::vector<int16_t> out = render(*player, 882);
    EXPECT_EQ(out[0], -32256);
    EXPECT_EQ(out[881], -32256);
}

TEST(TrackerRender, TuneWithoutLoopSoundsAllButItsLastRowThenFinishes) {
    const std::vector<std::vector<Cell>> rows = {{{0, 10 | kLoop, kOneBytePerSample}},
                                                 {{0xFF, 20 | kLoop, kOneBytePerSample}},
                                                 {{0xFF, 30 | kLoop, kOneBytePerSample}}};
    auto player = load(trackerImage(false, rows, {{constant(16, 200)}}));
    // The buffer is pre-filled with 99, so any sample the player fails to write shows up as a
    // mismatch.
    std::vector<int16_t> out(2205, 99);
    EXPECT_EQ(player->renderSamples(out.data(), 2205), 1) << "the finishing call still reports 1";
    for (size_t i = 0; i < out.size(); ++i) {
        // Only rows 0 and 1 sound (10 * 288 and 20 * 288). From sample 1764, where row 2 would
        // begin, the output is zero.
        ASSERT_EQ(out[i], i < 882 ? 2880 : i < 1764 ? 5760 : 0) << "sample " << i;
    }
    EXPECT_EQ(player->playback.state.finished, 1);
    // On finishing, currentFrame returns to 0. Later calls return 0 and write silence.
    EXPECT_EQ(player->playback.state.currentFrame, 0);
    std::vector<int16_t> after(100, 99);
    EXPECT_EQ(player->renderSamples(after.data(), 100), 0);
    EXPECT_EQ(after, std::vector<int16_t>(100, 0));
}

TEST(TrackerRender, LoopingTuneRestartsAtRowZero) {
    const std::vector<std::vector<Cell>> rows = {{{0, 10 | kLoop, kOneBytePerSample}},
                                                 {{0xFF, 20 | kLoop, kOneBytePerSample}},
                                                 {{0xFF, 30 | kLoop, kOneBytePerSample}}};
    auto player = load(trackerImage(false, rows, {{constant(16, 200)}}), 1);
    // Set to show that the wrap goes to row 0 whatever loopFrame holds.
    player->tune.loopFrame = 2;  // not used by tracker mode
    const std::vector<int16_t> out = render(*player, 5 * 882);
    // With looping on, the last row sounds too, and the sequence wraps from row 2 back to row 0.
    const int volumes[] = {10, 20, 30, 10, 20};
    for (size_t i = 0; i < out.size(); ++i) {
        ASSERT_EQ(out[i], volumes[i / 882] * 288) << "sample " << i;
    }
    EXPECT_EQ(player->playback.state.finished, 0);
}

TEST(TrackerRender, RestartFinishesTheCurrentRowBeforeRowZero) {
    const std::vector<std::vector<Cell>> rows = {{{0, 10 | kLoop, kOneBytePerSample}},
                                                 {{0xFF, 20 | kLoop, kOneBytePerSample}},
                                                 {{0xFF, 30 | kLoop, kOneBytePerSample}}};
    auto player = load(trackerImage(false, rows, {{constant(16, 200)}}), 1);
    // 1000 = 882 samples of row 0 plus 118 of row 1, which leaves 882 - 118 = 764.
    render(*player, 1000);  // row 0, then 118 samples of row 1
    ASSERT_EQ(player->playback.state.trackerSamplesLeft, 764);
    player->restart();
    EXPECT_EQ(player->playback.state.currentFrame, 0);
    // restart resets currentFrame but not the countdown. Row 1 therefore plays out its remaining
    // 764 samples at volume 20 before row 0 starts again at volume 10.
    const std::vector<int16_t> out = render(*player, 764 + 882);
    for (size_t i = 0; i < out.size(); ++i) {
        ASSERT_EQ(out[i], (i < 764 ? 20 : 10) * 288) << "sample " << i;
    }
}

TEST(TrackerRender, FrequencyShiftOfYmt2MultipliesTheStep) {
    // Shift 1 doubles the step: 44100 then plays two bytes per sample.
    const Bytes sample = ramp(4000);
    auto player =
        load(trackerImage(true, {{{0, 63, kOneBytePerSample}}, {{0, 0, 0}}}, {{sample, 4000}}, 1));
    // The builder stores the shift in the top four bits of the attributes word (freqShift << 28),
    // and the loader reads it back from there.
    ASSERT_EQ(player->tune.trackerFreqShift, 1);
    const std::vector<int16_t> out = render(*player, 882);
    for (size_t j = 0; j < 882; ++j) {
        // The step is (44100 << 1 << 16) / 44100 = 0x20000, i.e. two bytes per sample. 882 samples
        // reach byte 1762, inside the 4000-byte ramp.
        ASSERT_EQ(out[j], tableValue(1, 63, sample[2 * j])) << "sample " << j;
    }
}

// mixTrackerVoice against a literal per-sample model of the mixing rule; a looping sample
// that passes its end more than once per step repeats the subtraction, and a loop without a
// tail ends the sample.
struct VoiceState {
    uint32_t position;
    int32_t active;
};

// Models one voice sample by sample. It adds the table level of the byte at the integer part of a
// 16.16 position, then advances. On reaching the end, it either stops the voice or steps back by
// the repeat length until the position is inside again.
VoiceState referenceMix(const int16_t* level, const Bytes& data, uint32_t repeat, bool loop,
                        uint32_t inc, uint32_t position, std::vector<int16_t>& out) {
    const uint32_t end = static_cast<uint32_t>(data.size()) << 16;
    const uint32_t back = repeat << 16;
    for (int16_t& sample : out) {
        // Adding as uint16_t makes the sum wrap modulo 65536 instead of saturating. data.at throws
        // std::out_of_range if the model itself would index past the sample.
        sample = static_cast<int16_t>(static_cast<uint16_t>(sample) +
                                      static_cast<uint16_t>(level[data.at(position >> 16)]));
        position += inc;
        if (position >= end) {
            // A voice that is not looping, or that loops with a zero repeat length, stops here.
            // The returned position is past the end and is ignored by the caller.
            if (!loop || back == 0) return {position, 0};
            while (position >= end) position -= back;
        }
    }
    return {position, 1};
}

TEST(TrackerMix, MatchesThePerSampleRuleAndNeverReadsOutsideTheSample) {
    struct Case {
        const char* name;
        uint32_t size, repeat;
        bool loop;
        int32_t frequency, shift;
        uint32_t startPosition;
        int32_t n;
    };
    const Case cases[] = {
        {"plain loop, fractional step", 100, 40, true, 33075, 0, 0, 882},
        {"repeat equals size", 64, 64, true, 50000, 0, 0, 882},
        {"step longer than the repeat length", 50, 3, true, 44100, 3, 0, 882},
        {"step longer than the whole sample", 10, 10, true, 60000, 4, 0, 882},
        {"loop without a tail ends", 30, 0, true, 44100, 0, 0, 882},
        {"no loop ends inside the block", 300, 300, false, 20000, 0, 0, 882},
        {"starting mid-sample", 1000, 500, true, 12345, 2, 999u << 16, 882},
        {"frequency 0 holds the byte", 10, 10, true, 0, 0, 5u << 16, 100},
        {"huge step wraps modulo 2^32", 65535, 65535, true, 65535, 15, 0, 882},
        {"one-byte sample", 1, 1, true, 30000, 0, 0, 500},
    };
    for (const Case& c : cases) {
        auto player = std::make_unique<MusicPlayer>(44100);
        // Two voices give a table step of 128. The shift is then written straight into the tune,
        // without loading an image.
        player->tune.voiceCount = 2;
        ASSERT_EQ(player->buildTrackerVolumeTable(100), 1);
        player->tune.trackerFreqShift = c.shift;
        Bytes data = ramp(c.size);
        TrackerVoice& voice = player->playback.state.voices[0];
        // Value-initialising the voice clears any fields this test does not set.
        voice = TrackerVoice{};
        voice.data = data.data();
        voice.size = static_cast<int32_t>(c.size);
        voice.repeatLength = static_cast<int32_t>(c.repeat);
        voice.position = c.startPosition;
        voice.volume = 45;
        voice.frequency = c.frequency;
        voice.loop = c.loop ? kLoop : 0;
        voice.active = 1;

        // Pre-filled with 100 so the test checks that mixing adds onto existing output instead of
        // overwriting it.
        std::vector<int16_t> out(static_cast<size_t>(c.n), 100);
        std::vector<int16_t> expected = out;
        // The increment is computed in 64 bits and truncated to 32. For example, 33075 gives 33075
        // * 65536 / 44100 = 49152, i.e. 0.75 byte per sample.
        const uint32_t inc =
            static_cast<uint32_t>(((static_cast<uint64_t>(c.frequency) << c.shift) << 16) / 44100);
        const VoiceState want = referenceMix(player->tune.trackerVolumeTable[45], data, c.repeat,
                                             c.loop, inc, c.startPosition, expected);
        player->mixTrackerVoice(voice, out.data(), c.n);
        EXPECT_EQ(out, expected) << c.name;
        EXPECT_EQ(voice.active, want.active) << c.name;
        // The position is compared only while the voice is still active, since the model leaves it
        // unspecified once the voice stops.
        if (want.active) {
            EXPECT_EQ(voice.position, want.position) << c.name;
        }
    }
}

TEST(TrackerMix, EmptySampleIsNeverRead) {
    // A YMT1 sample record of size 0 has no bytes; a row naming it leaves the voice silent.
    auto player =
        load(trackerImage(false, {{{0, 63, kOneBytePerSample}}, {{0, 0, 0}}}, {{Bytes{}}}));
    const std::vector<int16_t> out = render(*player, 882);
    EXPECT_EQ(out, std::vector<int16_t>(882, 0));
    // A zero-length sample record leaves the voice inactive from the row that names it.
    EXPECT_EQ(player->playback.state.voices[0].active, 0);
}

}  // namespace
