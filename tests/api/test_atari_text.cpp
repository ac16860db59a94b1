// The Atari ST character set to UTF-8: single bytes against their glyphs (table of cases),
// every byte giving one well-formed code point, whole texts, and the owned texts by key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "api/AtariText.h"

namespace {

using namespace tarnwhistle_api;

// Runs one conversion and returns it as a std::string. A null result records a failure and reads
// as empty. The buffer from copyAtariTextAsUtf8 is released with std::free, so each call here
// frees its own copy.
std::string convert(const std::string& text) {
    char* copy = copyAtariTextAsUtf8(text.c_str());
    EXPECT_NE(copy, nullptr);
    std::string out = copy != nullptr ? copy : "";
    std::free(copy);
    return out;
}

// Converts each byte alone and compares it with its expected UTF-8 text. The control bytes
// 0x01–0x1F and 0x7F are each expected to come out as a single space.
TEST(AtariText, BytesBecomeTheirGlyphs) {
    struct Case {
        unsigned char byte;
        const char* utf8;
    };
    const Case cases[] = {
        {0x20, " "},        {0x41, "A"},        {0x7E, "~"},        {0x80, "\u00c7"},  // Ç
        {0x81, "\u00fc"},   {0x82, "\u00e9"},   {0x84, "\u00e4"},   {0x8E, "\u00c4"},
        {0x94, "\u00f6"},   {0x99, "\u00d6"},   {0x9A, "\u00dc"},   {0x9E, "\u00df"},  // ß
        {0x9F, "\u0192"},   {0xA9, "\u2310"},   {0xB4, "\u0153"},   {0xBF, "\u2122"},
        {0xC0, "\u0133"},   {0xC2, "\u05d0"},   {0xDC, "\u05e5"},   {0xDD, "\u00a7"},
        {0xDF, "\u221e"},   {0xE0, "\u03b1"},   {0xE1, "\u03b2"},   {0xE6, "\u00b5"},
        {0xF8, "\u00b0"},   {0xFB, "\u221a"},   {0xFE, "\u00b3"},   {0xFF, "\u00af"},
        // Control characters: spaces.
        {0x01, " "},        {0x09, " "},        {0x0A, " "},        {0x0D, " "},
        {0x1B, " "},        {0x1F, " "},        {0x7F, " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        EXPECT_EQ(convert(std::string(1, static_cast<char>(c.byte))), c.utf8);
    }
}

// Byte 0 is skipped because it would end the C string before conversion. Every other byte must map
// to a printable, non-surrogate code point, encoded in the shortest UTF-8 form.
TEST(AtariText, EveryByteIsOneWellFormedCodePoint) {
    std::set<char32_t> high;
    for (int b = 1; b < 256; ++b) {
        SCOPED_TRACE(b);
        const char32_t c = atariCodePoint(static_cast<unsigned char>(b));
        EXPECT_TRUE(c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0)) << "control code point";
        EXPECT_FALSE(c >= 0xD800 && c < 0xE000);
        if (b >= 0x80) high.insert(c);
        const std::string utf8 = convert(std::string(1, static_cast<char>(b)));
        // atariTextUtf8Bytes must predict the converted length exactly, without a terminator.
        EXPECT_EQ(utf8.size(), atariTextUtf8Bytes(std::string(1, static_cast<char>(b)).c_str()));
        // Decode it back: the lead byte gives the length, the rest are continuation bytes.
        const auto lead = static_cast<unsigned char>(utf8[0]);
        // Only one- to three-byte encodings are expected, so a code point above 0xFFFF fails the
        // size check that follows.
        const size_t length = lead < 0x80 ? 1 : lead >= 0xE0 ? 3 : 2;
        ASSERT_EQ(utf8.size(), length);
        char32_t decoded = length == 1 ? lead : length == 2 ? lead & 0x1F : lead & 0x0F;
        for (size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(utf8[i]);
            EXPECT_EQ(next & 0xC0, 0x80);
            // The decode works like this: U+00FC is encoded as C3 BC, so (0xC3 & 0x1F) << 6 |
            // (0xBC & 0x3F) gives 3 << 6 | 0x3C = 0xFC.
            decoded = decoded << 6 | (next & 0x3F);
        }
        EXPECT_EQ(decoded, c);
        EXPECT_GE(c, length == 1 ? 0u : length == 2 ? 0x80u : 0x800u);  // shortest form
    }
    // The 128 high bytes must give 128 distinct code points, so no glyph is reached by two bytes.
    EXPECT_EQ(high.size(), 128u) << "two ST bytes share a glyph";
}

TEST(AtariText, WholeTexts) {
    EXPECT_EQ(convert(""), "");
    EXPECT_EQ(convert("M\x81ller"), "M\u00fcller");
    EXPECT_EQ(convert("line\r\nnext\x1b[31m"), "line  next [31m");
    char* none = copyAtariTextAsUtf8(nullptr);
    ASSERT_NE(none, nullptr);
    EXPECT_STREQ(none, "");
    std::free(none);
    // Byte 0xC2 becomes the two-byte U+05D0 and 0xDF the three-byte U+221E (see the table above),
    // and 'A' is one byte, for a total of 6.
    EXPECT_EQ(atariTextUtf8Bytes("\xc2\xdf\x41"), 2u + 3u + 1u);
}

// Texts are converted when they are set. Unknown or null keys, keys that differ only in case, and
// values set to null all read back as an empty string.
TEST(AtariText, TuneTextsByKey) {
    TuneTexts texts;
    EXPECT_STREQ(texts.get("title"), "");  // not set
    ASSERT_TRUE(texts.set(TuneTexts::kTitle, "\x9a" "ber"));
    ASSERT_TRUE(texts.set(TuneTexts::kMethod, "-lh5-"));
    ASSERT_TRUE(texts.set(TuneTexts::kMember, nullptr));
    EXPECT_STREQ(texts.get("title"), "\u00dcber");
    EXPECT_STREQ(texts.get("method"), "-lh5-");
    EXPECT_STREQ(texts.get("member"), "");
    EXPECT_STREQ(texts.get("Title"), "");
    EXPECT_STREQ(texts.get(nullptr), "");
}

}  // namespace
