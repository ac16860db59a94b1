// Tunes in LZH archives of every header level and method (tests/fixtures/archives/, made by
// make_archives.py there): each loads as packed, names its member, method and level, and renders
// sample for sample like the bare tune; an unload forgets the member again. Archives of
// several members: loadFromMemory takes the first file member whatever it holds, as the intro
// does; loadTuneFromMemory counts the members that hold tunes and loads the one asked for.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "music/MusicPlayer.h"
#include "tests/music/FixtureFile.h"

using namespace tarnwhistle;  // the engine's names

namespace {

constexpr int32_t kRate = 44100;
// 2205 samples is a twentieth of 44100, so the kCalls calls cover exactly 44100 samples; at the 50
// frames a second of ym2_small.ym, its 40 frames end after 0.8 s.
constexpr int32_t kCallSamples = 2205;  // the intro's call size
constexpr int kCalls = 20;              // one second, past the 40-frame tune's end

// Every sample of kCalls calls, looping (each player starts with a clear filter history).
std::vector<int16_t> render(MusicPlayer& player) {
    // Looping keeps the player from finishing at the tune's end, so every call past the 40th frame
    // still returns 1 and keeps producing samples.
    player.setLooping(1);
    // The multiplication runs in size_t: 2205 * 20 gives 44100 samples.
    std::vector<int16_t> out(static_cast<size_t>(kCallSamples) * kCalls);
    for (int i = 0; i < kCalls; ++i) {
        // Call i writes its own slice starting at i * kCallSamples. A failed check is recorded and
        // the remaining calls still run.
        EXPECT_EQ(
            player.renderSamples(out.data() + static_cast<size_t>(i) * kCallSamples, kCallSamples),
            1);
    }
    return out;
}

// Returns the player even when the load fails, so callers check tune.loaded themselves. lastError
// is guarded because it may still be null.
std::unique_ptr<MusicPlayer> load(const std::string& file) {
    std::vector<uint8_t> image = readFixture(file);
    EXPECT_FALSE(image.empty()) << file;
    auto player = std::make_unique<MusicPlayer>(kRate);
    EXPECT_EQ(player->loadFromMemory(image.data(), static_cast<uint32_t>(image.size())), 1)
        << file << ": " << (player->lastError != nullptr ? player->lastError : "");
    return player;
}

// One expected archive load: the fixture path, the member name the player reports, the method tag
// such as "-lh5-", and the header level.
struct ArchiveCase {
    std::string file;
    std::string member;
    std::string method;
    int32_t level;
};

// Sixteen cases come from levels 0 to 3 times methods 0, 5, 6 and 7. For example, level 2 with
// method 7 gives archives/l2_lh7.lzh, member tune.ym, method "-lh7-" and level 2. Three
// hand-written cases follow.
std::vector<ArchiveCase> archiveCases() {
    std::vector<ArchiveCase> cases;
    for (int level = 0; level <= 3; ++level) {
        for (int method : {0, 5, 6, 7}) {
            const std::string lh = "lh" + std::to_string(method);
            cases.push_back({"archives/l" + std::to_string(level) + "_" + lh + ".lzh", "tune.ym",
                             "-" + lh + "-", level});
        }
    }
    // The member name keeps its directory part, so a directory entry ahead of the tune is passed
    // over.
    cases.push_back({"archives/dir_first.lzh", "tunes/tune.ym", "-lh5-", 2});
    // Of the several members, the first file, tune.ym, is the one taken.
    cases.push_back({"archives/several.lzh", "tune.ym", "-lh7-", 1});
    cases.push_back({"ym2_small.lzh", "tune.ym", "-lh5-", 0});
    return cases;
}

// The bare tune is loaded first and gives both the empty archive fields and the reference samples.
TEST(Archives, EachLoadsAndRendersLikeTheBareTune) {
    auto bare = load("ym2_small.ym");
    EXPECT_EQ(bare->tune.packed, 0);
    EXPECT_STREQ(bare->tune.archiveMember, "");
    // This compares pointers, not text: an unpacked tune's member name is the shared empty text
    // itself, not a copy of it.
    EXPECT_EQ(bare->tune.archiveMember, MusicPlayer::sharedEmptyText);
    EXPECT_STREQ(bare->tune.archiveMethod, "");
    EXPECT_EQ(bare->tune.archiveLevel, -1);
    const std::vector<int16_t> expected = render(*bare);

    for (const ArchiveCase& c : archiveCases()) {
        SCOPED_TRACE(c.file);
        auto player = load(c.file);
        ASSERT_EQ(player->tune.loaded, 1);
        EXPECT_EQ(player->tune.packed, 1);
        EXPECT_STREQ(player->tune.archiveMember, c.member.c_str());
        EXPECT_STREQ(player->tune.archiveMethod, c.method.c_str());
        EXPECT_EQ(player->tune.archiveLevel, c.level);
        // fileSize is the size after unpacking, so every archive reports the bare file's size.
        EXPECT_EQ(player->tune.fileSize, bare->tune.fileSize);
        EXPECT_EQ(player->tune.frameCount, bare->tune.frameCount);
        // Comparing with EXPECT_TRUE keeps a mismatch from printing all 44100 samples.
        EXPECT_TRUE(render(*player) == expected) << "renders differently from the bare tune";
    }
}

TEST(Archives, UnloadAndPlainOrFailedLoadsForgetTheMember) {
    std::vector<uint8_t> packed = readFixture("archives/l2_lh7.lzh");
    std::vector<uint8_t> plain = readFixture("ym2_small.ym");
    std::vector<uint8_t> refused = readFixture("archives/bad_header_crc.lzh");
    MusicPlayer player(kRate);
    // Loads the level-2 -lh7- archive and checks that its member name is set, so each later step
    // starts from a packed tune.
    auto loadPacked = [&]() {
        ASSERT_EQ(player.loadFromMemory(packed.data(), static_cast<uint32_t>(packed.size())), 1);
        ASSERT_STREQ(player.tune.archiveMember, "tune.ym");
    };
    // A forgotten member is the shared empty pointer again, with an empty method and level -1.
    auto expectForgotten = [&]() {
        EXPECT_EQ(player.tune.archiveMember, MusicPlayer::sharedEmptyText);
        EXPECT_STREQ(player.tune.archiveMethod, "");
        EXPECT_EQ(player.tune.archiveLevel, -1);
    };
    loadPacked();
    player.unload();
    expectForgotten();
    player.unload();  // twice is harmless
    expectForgotten();

    loadPacked();
    // A successful plain load replaces the packed tune and clears its archive fields.
    ASSERT_EQ(player.loadFromMemory(plain.data(), static_cast<uint32_t>(plain.size())), 1);
    EXPECT_EQ(player.tune.packed, 0);
    expectForgotten();

    loadPacked();
    // A refused load also clears them, even though the tune before it was packed.
    ASSERT_EQ(player.loadFromMemory(refused.data(), static_cast<uint32_t>(refused.size())), 0);
    EXPECT_STREQ(player.lastError, "LHARC Header CRC error !");
    EXPECT_EQ(player.tune.packed, 0);
    expectForgotten();

    // The member's name is the player's own copy: the caller's bytes may go at once.
    loadPacked();
    // The caller's buffer is overwritten with 0xAA. The member name still reads "tune.ym", so it
    // does not point into these bytes.
    packed.assign(packed.size(), 0xAA);
    EXPECT_STREQ(player.tune.archiveMember, "tune.ym");
}

TEST(Archives, LoadFromMemoryStillTakesTheFirstFileMember) {
    const std::vector<uint8_t> archive = readFixture("archives/text_then_tunes.lzh");
    MusicPlayer player(kRate);
    // loadFromMemory takes readme.txt, the archive's first file member, and fails on it as a tune.
    EXPECT_EQ(player.loadFromMemory(archive.data(), static_cast<uint32_t>(archive.size())), 0);
    EXPECT_STREQ(player.lastError, "Unknow YM format !");  // readme.txt is no tune
}

TEST(Archives, TuneMembersAreCountedAndChosen) {
    auto bareFirst = load("ym2_small.ym");
    auto bareSecond = load("ym3b_loop.ym");
    const std::vector<int16_t> first = render(*bareFirst);
    const std::vector<int16_t> second = render(*bareSecond);
    // A null error means the load must succeed with the given name, samples and tune count. The
    // defaults fill the failure rows.
    struct Case {
        const char* file;
        int32_t member;
        const char* error;  // null: loads
        const char* name = "";
        const std::vector<int16_t>* samples = nullptr;
        int32_t tunes = 0;
    };
    // Member indexes count only tune members. In text_then_tunes.lzh, index 0 is first.ym even
    // though readme.txt comes first, and index 2 is past its two tunes. A plain .ym file counts as
    // one tune with an empty name.
    const Case cases[] = {
        {"archives/text_then_tunes.lzh", 0, nullptr, "first.ym", &first, 2},
        {"archives/text_then_tunes.lzh", 1, nullptr, "second.ym", &second, 2},
        {"archives/text_then_tunes.lzh", 2, "member is past the archive's last tune"},
        {"archives/damaged_second_tune.lzh", 0, nullptr, "first.ym", &first, 1},
        {"archives/damaged_second_tune.lzh", 1, "LH5 Depacking Error !"},
        {"archives/several.lzh", 1, nullptr, "other.ym", &second, 2},
        {"archives/no_tune.lzh", 0, "LHARC archive holds no tune !"},
        {"archives/only_dir.lzh", 0, "LHARC archive holds no file !"},
        {"archives/method_lh1.lzh", 0, "LHARC method -lh1- not supported !"},
        {"archives/bad_header_crc.lzh", 0, "LHARC Header CRC error !"},
        {"ym2_small.ym", 0, nullptr, "", &first, 1},
        {"ym2_small.ym", 1, "member is past the archive's last tune"},
        {"unknown.ym", 0, "Unknow YM format !"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " member " + std::to_string(c.member));
        const std::vector<uint8_t> image = readFixture(c.file);
        MusicPlayer player(kRate);
        int32_t tunes = -7;
        const int loaded = player.loadTuneFromMemory(
            image.data(), static_cast<uint32_t>(image.size()), c.member, &tunes);
        // On any refusal the player holds no tune and no member name.
        if (c.error != nullptr) {
            EXPECT_EQ(loaded, 0);
            EXPECT_STREQ(player.lastError, c.error);
            EXPECT_EQ(player.tune.loaded, 0);
            EXPECT_EQ(player.tune.archiveMember, MusicPlayer::sharedEmptyText);
            continue;
        }
        ASSERT_EQ(loaded, 1) << player.lastError;
        EXPECT_EQ(tunes, c.tunes);
        EXPECT_STREQ(player.tune.archiveMember, c.name);
        // packed is expected to be 1 exactly when a member name is reported; only the plain
        // ym2_small.ym row expects 0.
        EXPECT_EQ(player.tune.packed, c.name[0] != 0 ? 1 : 0);
        EXPECT_TRUE(render(player) == *c.samples) << "renders differently from the bare tune";
    }
    MusicPlayer player(kRate);
    const std::vector<uint8_t> image = readFixture("ym2_small.ym");
    // A four-byte image with member -1 and no count pointer must be refused with 0.
    EXPECT_EQ(player.loadTuneFromMemory(image.data(), 4, -1, nullptr), 0);
}

}  // namespace
