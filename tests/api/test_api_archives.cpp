// Archives of several members through the public API, and the texts it hands out: the
// tune opened is the first member that holds one (a text file first is skipped) or the one
// tw_settings.member picks; member_count counts them; "member" and "method" describe the
// one opened; a damaged member is refused by name. Texts are UTF-8 converted from the Atari
// ST character set, and texts_from_file says whether the format carries its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/api/api_support.h"

namespace {

using namespace api_test;

// Both the archive member and its bare reference are rendered with this length and the same
// 4096-frame block, so comparing the two sample vectors compares the whole tunes.
constexpr int64_t kFrames = 44100;  // one second, past the ends of the small tunes

// Opens the image with the test settings and the given member. A failed open is recorded as a
// non-fatal failure and yields empty Samples, so every comparison against that reference then
// fails instead of the test stopping.
Samples renderTune(const Bytes& image, int member = 0) {
    tw_settings s = settings();
    s.member = member;
    auto t = open(image, s);
    EXPECT_NE(t, nullptr);
    return t != nullptr ? renderAll(t.get(), kFrames, 4096) : Samples{};
}

// Each opened member must render exactly like one of these bare tunes, which shows that the right
// tune was picked, not just that some tune opened.
TEST(LibraryArchives, MembersAreChosenAmongTheTunes) {
    const Samples first = renderTune(fixture("ym2_small.ym"));
    const Samples second = renderTune(fixture("ym3b_loop.ym"));
    // The defaults serve the refusal cases. A level of -1 means the image is not packed, and count
    // is the expected member_count.
    struct Case {
        const char* file;
        int member;
        int error;            // TW_OK: opens
        const char* message;  // the refusal, for a failure
        const char* name = "";
        const char* method = "";
        int level = -1;
        int count = 0;
        const Samples* samples = nullptr;
    };
    // text_then_tunes holds a text file before two tunes, so member 0 is first.ym and member 2 is
    // already past the end. damaged_second_tune opens member 0 with a count of 1, but asking for
    // member 1 gets the depacking message rather than the past-the-end one.
    const Case cases[] = {
        {"archives/text_then_tunes.lzh", 0, TW_OK, nullptr, "first.ym", "-lh5-", 2, 2, &first},
        {"archives/text_then_tunes.lzh", 1, TW_OK, nullptr, "second.ym", "-lh5-", 2, 2, &second},
        {"archives/text_then_tunes.lzh", 2, TW_ERROR_ARGUMENT,
         "member is past the archive's last tune"},
        {"archives/text_then_tunes.lzh", 1000000, TW_ERROR_ARGUMENT,
         "member is past the archive's last tune"},
        {"archives/text_then_tunes.lzh", -1, TW_ERROR_ARGUMENT, "member must be 0 or more"},
        {"archives/damaged_second_tune.lzh", 0, TW_OK, nullptr, "first.ym", "-lh5-", 2, 1, &first},
        {"archives/damaged_second_tune.lzh", 1, TW_ERROR_REFUSED, "LH5 Depacking Error !"},
        {"archives/several.lzh", 0, TW_OK, nullptr, "tune.ym", "-lh7-", 1, 2, &first},
        {"archives/several.lzh", 1, TW_OK, nullptr, "other.ym", "-lh7-", 1, 2, &second},
        {"archives/dir_first.lzh", 0, TW_OK, nullptr, "tunes/tune.ym", "-lh5-", 2, 1, &first},
        {"archives/no_tune.lzh", 0, TW_ERROR_REFUSED, "LHARC archive holds no tune !"},
        {"archives/only_dir.lzh", 0, TW_ERROR_REFUSED, "LHARC archive holds no file !"},
        {"ym2_small.ym", 0, TW_OK, nullptr, "", "", -1, 1, &first},
        {"ym2_small.ym", 1, TW_ERROR_ARGUMENT, "member is past the archive's last tune"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " member " + std::to_string(c.member));
        const Bytes image = fixture(c.file);
        tw_settings s = settings();
        s.member = c.member;
        int error = -1;
        const char* message = nullptr;
        // TunePtr owns the tune, so it is closed even when a later EXPECT fails.
        TunePtr t(tw_open_memory(image.data(), image.size(), &s, &error, &message));
        EXPECT_EQ(error, c.error);
        // A refusal must return no tune and exactly the expected message text.
        if (c.error != TW_OK) {
            EXPECT_EQ(t, nullptr);
            ASSERT_NE(message, nullptr);
            EXPECT_STREQ(message, c.message);
            continue;
        }
        ASSERT_NE(t, nullptr) << message;
        tw_info info{};
        info.struct_size = sizeof info;
        ASSERT_EQ(tw_get_info(t.get(), &info), TW_OK);
        EXPECT_EQ(info.member_count, c.count);
        // packed follows from the level: level 2 expects packed 1, level -1 expects 0.
        EXPECT_EQ(info.packed, c.level >= 0 ? 1 : 0);
        EXPECT_EQ(info.archive_level, c.level);
        EXPECT_STREQ(tw_get_text(t.get(), "member"), c.name);
        EXPECT_STREQ(tw_get_text(t.get(), "method"), c.method);
        tw_settings effective{};
        effective.struct_size = sizeof effective;
        ASSERT_EQ(tw_get_settings(t.get(), &effective), TW_OK);
        // The settings read back report the member that was asked for.
        EXPECT_EQ(effective.member, c.member);
        EXPECT_TRUE(renderAll(t.get(), kFrames, 4096) == *c.samples)
            << "renders differently from the bare tune";
    }
}

// Every prefix of the multi-member archives: opened or refused with a message, never a
// read past the bytes (the sanitizer build watches the exactly sized copies).
TEST(LibraryArchives, EveryPrefixIsOpenedOrRefused) {
    // Each length from 0 (an empty image) up to the full size is tried, for both members.
    for (const char* file : {"archives/text_then_tunes.lzh", "archives/damaged_second_tune.lzh"}) {
        const Bytes archive = fixture(file);
        for (size_t n = 0; n <= archive.size(); ++n) {
            for (int member : {0, 1}) {
                SCOPED_TRACE(std::string(file) + " cut to " + std::to_string(n) + ", member " +
                             std::to_string(member));
                // Each cut is its own exactly sized vector, so any read past n bytes lands outside
                // the allocation.
                const Bytes cut(archive.begin(), archive.begin() + static_cast<long>(n));
                tw_settings s = settings();
                s.member = member;
                int error = -1;
                const char* message = nullptr;
                TunePtr t(tw_open_memory(cut.data(), cut.size(), &s, &error, &message));
                if (t != nullptr) {
                    EXPECT_EQ(error, TW_OK);
                    tw_info info{};
                    info.struct_size = sizeof info;
                    ASSERT_EQ(tw_get_info(t.get(), &info), TW_OK);
                    // A cut that still opens must hold the member asked for. Member 1 needs a
                    // member_count of at least 2.
                    EXPECT_GE(info.member_count, member + 1);
                } else {
                    // A refusal must still carry an error code and a message.
                    EXPECT_NE(error, TW_OK);
                    EXPECT_NE(message, nullptr);
                }
            }
        }
    }
}

TEST(LibraryTexts, TextsFromFileForEveryFormat) {
    struct Case {
        const char* file;
        int fromFile;
        const char* title;
        const char* author;
        const char* comment;
        const char* format;
    };
    const Case cases[] = {
        {"ym2_small.ym", 0, "", "Unkonwn", "Converted by Quenlar.", "YM 2"},
        {"ym3_leftover.ym", 0, "", "Unkonwn", "", "YM 3"},
        {"ym3b_loop.ym", 0, "", "Unkonwn", "", "YM 3b (loop)"},
        {"ym5_4bit.ym", 1, "Test tune", "Tester", "Made by make_fixtures.py", "YM 5"},
        {"ym6_effects.ym", 1, "Test tune", "Tester", "Made by make_fixtures.py", "YM 6"},
        {"ymt1.ym", 1, "Tracker", "Tester", "Rows", "YM-T1"},
        {"ymt2.ym", 1, "Tracker", "Tester", "Rows", "YM-T2"},
        {"mix1_signed.ym", 1, "Mix", "Mixer", "Blocks", "MIX1"},
        {"ym2_small.lzh", 0, "", "Unkonwn", "Converted by Quenlar.", "YM 2"},
        {"ym6_effects.lzh", 1, "Test tune", "Tester", "Made by make_fixtures.py", "YM 6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto t = open(fixture(c.file), settings());
        ASSERT_NE(t, nullptr);
        tw_info info{};
        info.struct_size = sizeof info;
        ASSERT_EQ(tw_get_info(t.get(), &info), TW_OK);
        EXPECT_EQ(info.texts_from_file, c.fromFile);
        EXPECT_STREQ(tw_get_text(t.get(), "title"), c.title);
        EXPECT_STREQ(tw_get_text(t.get(), "author"), c.author);
        EXPECT_STREQ(tw_get_text(t.get(), "comment"), c.comment);
        EXPECT_STREQ(tw_get_text(t.get(), "format"), c.format);
    }
}

// Each non-ASCII character here comes from an Atari ST byte in the fixture and must come out as
// its UTF-8 form.
TEST(LibraryTexts, AtariBytesComeOutAsUtf8) {
    auto t = open(fixture("ym6_st_text.ym"), settings());
    ASSERT_NE(t, nullptr);
    const char* title = tw_get_text(t.get(), "title");
    EXPECT_STREQ(title, "M\u00fcller \u00e4\u00f6 \u00c4\u00d6\u00dc \u00df \u00c7");
    // Tab, DEL and 0x01 become spaces.
    EXPECT_STREQ(tw_get_text(t.get(), "author"), "Tab here  end");
    EXPECT_STREQ(tw_get_text(t.get(), "comment"), "\u03b1\u03b2 \u00b0 \u00af");
    EXPECT_STREQ(tw_get_text(t.get(), "driver"), "YM-Chip driver.");
    // An unknown key, a null key and a null tune all yield an empty string, never null, so callers
    // can print the result directly.
    EXPECT_STREQ(tw_get_text(t.get(), "no such key"), "");
    EXPECT_STREQ(tw_get_text(t.get(), nullptr), "");
    EXPECT_STREQ(tw_get_text(nullptr, "title"), "");
    // Converted once: the same text, at the same place, after rendering and seeking.
    std::vector<int16_t> buffer(4096);
    tw_render(t.get(), buffer.data(), buffer.size());
    tw_seek(t.get(), 100);
    // This compares pointers, not contents: the same address shows the text was converted once and
    // kept for the tune's lifetime.
    EXPECT_EQ(tw_get_text(t.get(), "title"), title);
}

}  // namespace
