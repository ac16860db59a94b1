// Loading every tune format from the fixture files: the fields each format leaves, the frame
// order after de-interleaving, packed against plain loads, and every refusal with its text.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "music/MusicPlayer.h"
#include "tests/music/FixtureFile.h"

using namespace tarnwhistle;  // the engine's names

namespace {

// Every field one fixture must leave after loading. The strings are compared by content.
struct FormatCase {
    const char* file;
    const char* formatName;
    const char* driverName;
    int32_t songType;
    int32_t frameCount;
    int32_t frameRate;
    int32_t loopFrame;
    int32_t frameStride;
    int32_t drumCount;
    uint32_t attributes;
    const char* title;
    const char* author;
    const char* comment;
    int32_t packed;
    int32_t fileSize;
    uint32_t masterClock;
};

// Each .lzh row matches its .ym twin except for packed = 1; fileSize is the unpacked size in both.
// ym3b_loop_past_end.ym expects loop frame 0. Register dumps of YM2 and YM3 have a stride of 14
// bytes; YM5, YM6 and the tracker formats have 16.
const FormatCase kFormats[] = {
    {"ym2_small.ym", "YM 2", "YM-Chip driver.", 0, 40, 50, 0, 14, 0, 8, "", "Unkonwn",
     "Converted by Quenlar.", 0, 564, 2000000},
    {"ym2_small.lzh", "YM 2", "YM-Chip driver.", 0, 40, 50, 0, 14, 0, 8, "", "Unkonwn",
     "Converted by Quenlar.", 1, 564, 2000000},
    {"ym3_leftover.ym", "YM 3", "YM-Chip driver.", 1, 100, 50, 0, 14, 0, 8, "", "Unkonwn", "", 0,
     1409, 2000000},
    {"ym3b_loop.ym", "YM 3b (loop)", "YM-Chip driver.", 1, 20, 50, 16, 14, 0, 8, "", "Unkonwn", "",
     0, 288, 2000000},
    {"ym3b_loop_past_end.ym", "YM 3b (loop)", "YM-Chip driver.", 1, 8, 50, 0, 14, 0, 8, "",
     "Unkonwn", "", 0, 120, 2000000},
    {"ym5_4bit.ym", "YM 5", "YM-Chip driver.", 3, 24, 50, 0, 16, 3, 8, "Test tune", "Tester",
     "Made by make_fixtures.py", 0, 494, 2000000},
    {"ym6_effects.ym", "YM 6", "YM-Chip driver.", 4, 64, 50, 8, 16, 2, 8, "Test tune", "Tester",
     "Made by make_fixtures.py", 0, 1612, 2000000},
    {"ym6_effects.lzh", "YM 6", "YM-Chip driver.", 4, 64, 50, 8, 16, 2, 8, "Test tune", "Tester",
     "Made by make_fixtures.py", 1, 1612, 2000000},
    {"ymt1.ym", "YM-T1", "Universal Tracker", 32, 12, 50, 0, 16, 2, 8, "Tracker", "Tester", "Rows",
     0, 1150, 2000000},
    {"ymt2.ym", "YM-T2", "Universal Tracker", 32, 10, 50, 0, 16, 2, 8, "Tracker", "Tester", "Rows",
     0, 782, 2000000},
};

// Names the case by its file in test listings instead of a byte dump of the record.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.file; }

// One instance per kFormats row, fed through GetParam.
class FormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTest, LeavesTheFieldsOfItsFormat) {
    const FormatCase& c = GetParam();
    std::vector<uint8_t> image = readFixture(c.file);
    ASSERT_FALSE(image.empty());
    auto player = std::make_unique<MusicPlayer>(44100);
    ASSERT_EQ(player->loadFromMemory(image.data(), static_cast<uint32_t>(image.size())), 1)
        << player->lastError;
    // After this overwrite, any loaded pointer into the image would read 0xAA bytes and fail the
    // string checks below.
    image.assign(image.size(), 0xAA);  // nothing loaded may point into the caller's bytes
    EXPECT_EQ(player->tune.loaded, 1);
    // A fresh load starts at frame 0, with no mix block chosen (-1) and not finished.
    EXPECT_EQ(player->playback.state.finished, 0);
    EXPECT_EQ(player->playback.state.currentFrame, 0);
    EXPECT_EQ(player->playback.state.currentMixBlock, -1);
    EXPECT_STREQ(player->tune.formatName, c.formatName);
    EXPECT_STREQ(player->tune.driverName, c.driverName);
    EXPECT_EQ(player->tune.songType, c.songType);
    EXPECT_EQ(player->tune.frameCount, c.frameCount);
    EXPECT_EQ(player->tune.frameRate, c.frameRate);
    EXPECT_EQ(player->tune.loopFrame, c.loopFrame);
    EXPECT_EQ(player->tune.frameStride, c.frameStride);
    EXPECT_EQ(player->tune.drumCount, c.drumCount);
    EXPECT_EQ(player->tune.attributes, c.attributes);
    EXPECT_STREQ(player->tune.title, c.title);
    EXPECT_STREQ(player->tune.author, c.author);
    EXPECT_STREQ(player->tune.comment, c.comment);
    EXPECT_EQ(player->tune.packed, c.packed);
    EXPECT_EQ(player->tune.fileSize, c.fileSize);
    EXPECT_EQ(player->tune.masterClock, c.masterClock);
    // The chip takes its master clock from the loaded tune.
    EXPECT_EQ(player->playback.state.chip.masterClock, c.masterClock);
    if (c.songType < kSongTracker) {
        // Register dumps keep only their frames: fileData is the frame buffer.
        EXPECT_EQ(player->tune.fileData, player->tune.frameData);
    }
    // For YM2 and YM3, which have no title, the title points at the shared empty text itself.
    if (c.songType <= kSongYm3) {
        EXPECT_EQ(player->tune.title, MusicPlayer::sharedEmptyText);
    }
}

// Test names may hold only letters, digits and underscores, so "ym2_small.ym" becomes
// "ym2_small_ym".
INSTANTIATE_TEST_SUITE_P(Fixtures, FormatTest, ::testing::ValuesIn(kFormats), [](const auto& info) {
    std::string name = info.param.file;
    for (char& ch : name)
        if (ch == '.') ch = '_';
    return name;
});

// Register streams are stored column by column: byte j of frame i at j * frameCount + i of
// the stream. After loading, frame i starts i * frameStride bytes after frameData.
struct OrderCase {
    const char* file;
    size_t streamOffset;  // in the plain file
    int32_t frames;
    int32_t stride;
};

// For YM2 and YM3 the stream follows the 4-byte magic. For YM6 it is the last 64 * 16 bytes before
// a 4-byte trailer: 1612 - 4 - 1024 = 584.
const OrderCase kOrders[] = {
    {"ym2_small.ym", 4, 40, 14},
    {"ym3_leftover.ym", 4, 100, 14},
    {"ym6_effects.ym", 1612 - 4 - 64 * 16, 64, 16},
};

// Every byte is traced. For example, byte 2 of frame 1 in ym2_small.ym comes from 4 + 2 * 40 + 1 =
// 85 of the file and must sit at frameData[1 * 14 + 2] = frameData[16].
TEST(Loader, PutsInterleavedFramesIntoFrameOrder) {
    for (const OrderCase& c : kOrders) {
        SCOPED_TRACE(c.file);
        std::vector<uint8_t> image = readFixture(c.file);
        MusicPlayer player(44100);
        ASSERT_EQ(player.loadFromMemory(image.data(), static_cast<uint32_t>(image.size())), 1);
        for (int32_t i = 0; i < c.frames; ++i) {
            for (int32_t j = 0; j < c.stride; ++j) {
                ASSERT_EQ(player.tune.frameData[i * c.stride + j],
                          image[c.streamOffset + static_cast<size_t>(j) * c.frames + i])
                    << "frame " << i << " byte " << j;
            }
        }
    }
}

TEST(Loader, PackedAndPlainGiveTheSameFrames) {
    for (const char* base : {"ym2_small", "ym6_effects"}) {
        SCOPED_TRACE(base);
        std::vector<uint8_t> plain = readFixture(std::string(base) + ".ym");
        std::vector<uint8_t> packed = readFixture(std::string(base) + ".lzh");
        MusicPlayer a(44100), b(44100);
        ASSERT_EQ(a.loadFromMemory(plain.data(), static_cast<uint32_t>(plain.size())), 1);
        ASSERT_EQ(b.loadFromMemory(packed.data(), static_cast<uint32_t>(packed.size())), 1);
        ASSERT_EQ(a.tune.frameCount, b.tune.frameCount);
        // The whole buffer is compared: frameCount * frameStride bytes, 40 * 14 = 560 for
        // ym2_small.
        EXPECT_EQ(std::memcmp(a.tune.frameData, b.tune.frameData,
                              static_cast<size_t>(a.tune.frameCount) * a.tune.frameStride),
                  0);
    }
}

// ym5_4bit.ym holds three drum records: a 5-byte drum, an empty one and a 3-byte one.
TEST(Loader, ExpandsFourBitDrumsAndKeepsEmptyRecords) {
    std::vector<uint8_t> image = readFixture("ym5_4bit.ym");
    MusicPlayer player(44100);
    ASSERT_EQ(player.loadFromMemory(image.data(), static_cast<uint32_t>(image.size())), 1);
    ASSERT_EQ(player.tune.drumCount, 3);
    // F3 -> level 3 (377 >> 7 = 2); 0F and FF -> 255; 00 -> 0; 38 -> level 8 (2260 >> 7).
    const std::vector<uint8_t> first = {2, 255, 255, 0, 17};
    ASSERT_EQ(player.tune.drums[0].size, first.size());
    EXPECT_EQ(std::vector<uint8_t>(player.tune.drums[0].data, player.tune.drums[0].data + 5),
              first);
    // The empty record stays in the table with size 0 and no data, so drumCount still counts it.
    EXPECT_EQ(player.tune.drums[1].size, 0u);
    EXPECT_EQ(player.tune.drums[1].data, nullptr);
    ASSERT_EQ(player.tune.drums[2].size, 3u);
    // Only the first byte of the third drum is checked.
    EXPECT_EQ(player.tune.drums[2].data[0], 1);  // 0x11 -> level 1 (161 >> 7)
}

TEST(Loader, TrackerSamplesShiftAndRowOrder) {
    struct Case {
        const char* file;
        int32_t shift;
        int32_t voices;
        uint32_t size0, repeat0, size1, repeat1;
    };
    const Case cases[] = {
        {"ymt1.ym", 0, 2, 600, 600, 400, 400},  // YMT1: repeat length = size
        {"ymt2.ym", 3, 3, 100, 100, 500, 200},  // YMT2: 300 clamped to the size 100
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<uint8_t> image = readFixture(c.file);
        MusicPlayer player(44100);
        ASSERT_EQ(player.loadFromMemory(image.data(), static_cast<uint32_t>(image.size())), 1);
        // ymt1 expects shift 0 and ymt2 expects 3; the repeat lengths follow the rules in the case
        // comments.
        EXPECT_EQ(player.tune.trackerFreqShift, c.shift);
        EXPECT_EQ(player.tune.voiceCount, c.voices);
        EXPECT_EQ(player.tune.drums[0].size, c.size0);
        EXPECT_EQ(player.tune.drums[0].repeatLength, c.repeat0);
        EXPECT_EQ(player.tune.drums[1].size, c.size1);
        EXPECT_EQ(player.tune.drums[1].repeatLength, c.repeat1);
        // Loading leaves every tracker voice idle and no samples pending until the first row
        // plays.
        for (const TrackerVoice& voice : player.playback.state.voices) EXPECT_EQ(voice.active, 0);
        EXPECT_EQ(player.playback.state.trackerSamplesLeft, 0);
        // Row 0 starts a sample on each voice with the loop bit; row 1 holds 0xFF keeps.
        const int32_t rowBytes = c.voices * 4;
        for (int32_t v = 0; v < c.voices; ++v) {
            EXPECT_EQ(player.tune.frameData[v * 4], v % 2) << "voice " << v;
            // Byte 1 of a voice holds bit 0x40 with 63 - 8v in the low bits; voice 2 gives 0x40 |
            // 47 = 0x6F.
            EXPECT_EQ(player.tune.frameData[v * 4 + 1], 0x40 | (63 - v * 8));
            EXPECT_EQ(player.tune.frameData[rowBytes + v * 4], 0xFF);
        }
        // Volume table with the voice count's step: [63][0] = 63 * step * -128 / 64.
        const int32_t step = 256 / c.voices;
        EXPECT_EQ(player.tune.trackerVolumeTable[63][0], 63 * step * -128 / 64);
    }
}

TEST(Loader, MixSamplesAreSigned) {
    struct Case {
        const char* file;
        std::vector<uint8_t> samples;
        int32_t blocks;
    };
    // The two fixtures' first four loaded sample bytes differ by 0x80 each (0x00 against 0x80,
    // 0x7F against 0xFF), and the files hold 2 and 1 blocks.
    const Case cases[] = {
        {"mix1_unsigned.ym", {0x00, 0x80, 0x7F, 0xFF}, 2},
        {"mix1_signed.ym", {0x80, 0x00, 0xFF, 0x7F}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<uint8_t> image = readFixture(c.file);
        MusicPlayer player(44100);
        ASSERT_EQ(player.loadFromMemory(image.data(), static_cast<uint32_t>(image.size())), 1);
        EXPECT_EQ(player.tune.songType, kSongMix);
        EXPECT_EQ(player.tune.attributes, 2u);
        EXPECT_STREQ(player.tune.formatName, "MIX1");
        EXPECT_STREQ(player.tune.driverName, "Digi-Mix driver.");
        EXPECT_STREQ(player.tune.title, "Mix");
        // A MIX1 load also starts with no block chosen.
        EXPECT_EQ(player.playback.state.currentMixBlock, -1);
        EXPECT_EQ(std::vector<uint8_t>(player.tune.mixSamples, player.tune.mixSamples + 4),
                  c.samples);
        ASSERT_EQ(player.tune.mixBlockCount, c.blocks);
        EXPECT_EQ(player.tune.drumCount, 0);
    }
    std::vector<uint8_t> image = readFixture("mix1_unsigned.ym");
    MusicPlayer player(44100);
    ASSERT_EQ(player.loadFromMemory(image.data(), static_cast<uint32_t>(image.size())), 1);
    // Block 1 of the unsigned fixture covers sample bytes 2 and 3 and carries info values 3 and 4.
    EXPECT_EQ(player.tune.mixBlocks[1].start, 2u);
    EXPECT_EQ(player.tune.mixBlocks[1].length, 2u);
    EXPECT_EQ(player.tune.mixBlocks[1].info1, 3);
    EXPECT_EQ(player.tune.mixBlocks[1].info2, 4);
}

struct RefusalCase {
    const char* file;
    const char* message;
};

// Each fixture's message is compared verbatim. bad_crc.lzh and relabelled_lh6.lzh fail with the
// same depacking text.
const RefusalCase kRefusals[] = {
    {"ym4.ym", "No more YM4! support. Use YM5! format."},
    {"bad_check.ym", "Not a valid YM format !"},
    {"unknown.ym", "Unknow YM format !"},
    {"bad_crc.lzh", "LH5 Depacking Error !"},
    {"archives/relabelled_level1.lzh", "LHARC Header damaged !"},
    {"archives/relabelled_lh6.lzh", "LH5 Depacking Error !"},
    {"archives/only_dir.lzh", "LHARC archive holds no file !"},
    {"archives/bad_header_crc.lzh", "LHARC Header CRC error !"},
    {"archives/extended_past_header.lzh", "LHARC Header damaged !"},
    {"archives/cut_extended.lzh", "LHARC Header truncated !"},
    {"archives/method_lh1.lzh", "LHARC method -lh1- not supported !"},
    {"archives/method_lzs.lzh", "LHARC method -lzs- not supported !"},
    {"archives/level4.lzh", "LHARC Header level must be 0 to 3 !"},
    {"truncated_ym6.ym", "File truncated !"},
    {"zero_rate.ym", "Invalid frame rate !"},
    {"no_voices.ym", "Invalid voice count !"},
    {"fuzz_huge_unpacked.lzh", "File too large !"},
};

TEST(Loader, RefusesWithItsMessage) {
    for (const RefusalCase& c : kRefusals) {
        SCOPED_TRACE(c.file);
        std::vector<uint8_t> image = readFixture(c.file);
        ASSERT_FALSE(image.empty());
        MusicPlayer player(44100);
        // Each refusal uses a fresh player, so the null fields show that a failed load leaves
        // nothing behind.
        EXPECT_EQ(player.loadFromMemory(image.data(), static_cast<uint32_t>(image.size())), 0);
        EXPECT_STREQ(player.lastError, c.message);
        EXPECT_EQ(player.tune.loaded, 0);
        EXPECT_EQ(player.tune.fileData, nullptr);
        EXPECT_EQ(player.tune.drums, nullptr);
        EXPECT_EQ(player.tune.author, nullptr);
    }
}

}  // namespace
