/*
 * Texts of tune files (title, author, comment; archive member names) are bytes of the Atari
 * ST character set: 0x20..0x7E as in ASCII, 0x80..0xFF the ST's own glyphs
 * (kAtariHighCodePoints). The library hands them out as UTF-8: each byte becomes one code
 * point, 1 to 3 UTF-8 bytes. Control characters (0x01..0x1F and 0x7F: tabs, line breaks,
 * terminal escapes) become a space, so a program can print any text as it is; a text ends
 * at its NUL. Nothing here throws; the copies are malloc blocks.
 */
#pragma once

#include <cstddef>

namespace tarnwhistle_api {

// Unicode code point of each byte 0x80..0xFF (index byte - 0x80). AtariCharset.cpp.
extern const char32_t kAtariHighCodePoints[128];

// Code point an ST byte stands for in a printable text: a space for a control character.
char32_t atariCodePoint(unsigned char byte);

// Bytes of the UTF-8 form of the NUL-terminated ST text, without a terminating NUL.
size_t atariTextUtf8Bytes(const char* text);

// The UTF-8 form of the NUL-terminated ST text as a new malloc'ed, NUL-terminated text; null
// when memory cannot be had. A null `text` converts as "".
char* copyAtariTextAsUtf8(const char* text);

// The texts of one open tune by key ("title", "author", ...), converted once and owned.
class TuneTexts {
  public:
    enum Key { kTitle, kAuthor, kComment, kFormat, kDriver, kMember, kMethod, kKeyCount };

    TuneTexts() = default;
    ~TuneTexts();
    TuneTexts(const TuneTexts&) = delete;
    TuneTexts& operator=(const TuneTexts&) = delete;

    // Converts `text` (null converts as "") and keeps it under `key`; false when memory
    // cannot be had (the key then reads as "").
    bool set(Key key, const char* text);
    // The text under the key name, "" for an unknown name or a text not set; never null.
    const char* get(const char* name) const;

  private:
    char* texts_[kKeyCount] = {};  // owned UTF-8 copies, or null
};

}  // namespace tarnwhistle_api
