/*
 * ST bytes to UTF-8 (see AtariText.h), and the owned texts of one tune.
 */
#include "api/AtariText.h"

#include <cstdlib>
#include <cstring>

namespace tarnwhistle_api {

namespace {

// Control bytes turn into a space, which is one UTF-8 byte, so atariTextUtf8Bytes counts 1 for
// each of them.
constexpr char32_t kControlReplacement = U' ';

// The order here must match the Key enum, because get maps the name at position k to texts_[k];
// for example, "comment" reads texts_[kComment].
const char* const kKeyNames[TuneTexts::kKeyCount] = {"title",  "author", "comment", "format",
                                                     "driver", "member", "method"};

// UTF-8 bytes of a code point below U+10000 (the table holds none above).
size_t utf8Bytes(char32_t c) {
    // The thresholds must agree with putUtf8's branches so that the size counted here equals the
    // bytes written there: U+0041 takes 1 byte, U+00E9 takes 2 and U+2020 takes 3.
    return c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
}

char* putUtf8(char* out, char32_t c) {
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

}  // namespace

char32_t atariCodePoint(unsigned char byte) {
    if (byte < 0x20 || byte == 0x7F) return kControlReplacement;
    if (byte < 0x80) return byte;
    // Bytes 0x80..0xFF index the table from 0, so 0x80 reads entry 0 and 0xFF reads entry 127.
    return kAtariHighCodePoints[byte - 0x80];
}

size_t atariTextUtf8Bytes(const char* text) {
    size_t bytes = 0;
    if (text == nullptr) return 0;
    for (const char* p = text; *p != 0; ++p) {
        bytes += utf8Bytes(atariCodePoint(static_cast<unsigned char>(*p)));
    }
    return bytes;
}

char* copyAtariTextAsUtf8(const char* text) {
    const size_t bytes = atariTextUtf8Bytes(text);
    // The extra byte holds the terminating NUL, so a null or empty text yields a one-byte block
    // holding "".
    char* copy = static_cast<char*>(std::malloc(bytes + 1));
    if (copy == nullptr) return nullptr;
    char* out = copy;
    if (text != nullptr) {
        for (const char* p = text; *p != 0; ++p) {
            out = putUtf8(out, atariCodePoint(static_cast<unsigned char>(*p)));
        }
    }
    *out = 0;
    return copy;
}

TuneTexts::~TuneTexts() {
    for (char*& text : texts_) {
        std::free(text);
        text = nullptr;
    }
}

bool TuneTexts::set(Key key, const char* text) {
    // The old copy is freed before converting. If memory runs out, the slot is left null and get
    // then returns "".
    std::free(texts_[key]);
    texts_[key] = copyAtariTextAsUtf8(text);
    return texts_[key] != nullptr;
}

const char* TuneTexts::get(const char* name) const {
    if (name == nullptr) return "";
    for (int k = 0; k < kKeyCount; ++k) {
        // A key that is known but was never set, or whose set failed, reads as "" instead of null.
        if (std::strcmp(name, kKeyNames[k]) == 0) return texts_[k] != nullptr ? texts_[k] : "";
    }
    return "";
}

}  // namespace tarnwhistle_api
