// Loads of short, oversized or out-of-limit images: each is refused with its message and
// nothing reads past the image (meaningful under AddressSanitizer). Images are built here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "music/MusicPlayer.h"
#include "tests/music/FixtureFile.h"

using namespace tarnwhistle;  // the engine's names

namespace {

// Little image builder: big-endian fields as the tune headers store them.
struct Bytes {
    // The image bytes. Each builder appends to them and returns *this, so calls chain.
    std::vector<uint8_t> v;
    Bytes& str(const std::string& s) {
        v.insert(v.end(), s.begin(), s.end());
        return *this;
    }
    // Texts are NUL-terminated, as the tune headers store them.
    Bytes& text(const std::string& s) {
        str(s);
        v.push_back(0);
        return *this;
    }
    // Only the low 16 bits are written, high byte first: be16(0x12345) appends 23 45.
    Bytes& be16(uint32_t x) {
        v.push_back(uint8_t(x >> 8));
        v.push_back(uint8_t(x));
        return *this;
    }
    Bytes& be32(uint32_t x) {
        // The high half goes first: 0x01020304 becomes 01 02 03 04.
        be16(x >> 16);
        return be16(x & 0xFFFF);
    }
    // The LZH header's sizes are little-endian: 0x01020304 becomes 04 03 02 01.
    Bytes& le32(uint32_t x) {
        for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
        return *this;
    }
    Bytes& fill(size_t n, uint8_t b = 0) {
        v.insert(v.end(), n, b);
        return *this;
    }
};

// A YM6! header: frames, attributes 0, drums, clock 2 MHz, rate, loop 0, no extra data.
Bytes ym6Head(uint32_t frames, uint32_t drums, uint32_t rate) {
    Bytes b;
    // The header is 34 bytes: 12 of magic and check string, then frames, attributes, drums, clock,
    // rate, loop frame and the extra-data size, in that order.
    b.str("YM6!QuEnLaR!").be32(frames).be32(0).be16(drums).be32(2000000).be16(rate);
    return b.be32(0).be16(0);
}

Bytes ym6(uint32_t frames, uint32_t rate) {
    // Three one-letter texts and a zeroed stream of frames * 16 bytes follow the header; nothing
    // comes after the stream.
    return ym6Head(frames, 0, rate).text("t").text("a").text("c").fill(frames * 16);
}

Bytes ymt(uint32_t voices, uint32_t frames) {
    Bytes b;
    b.str("YMT1QuEnLaR!").be16(voices).be16(50).be32(frames).be32(0).be16(0).be32(0);
    // size_t{voices} makes voices * 4 * frames run in size_t. For example, 8 voices and 2 rows
    // give 64 stream bytes.
    return b.text("t").text("a").text("c").fill(size_t{voices} * 4 * frames);
}

// An LZH level-0 member header with method -lh5-, name length n and the given sizes.
Bytes lzhHead(uint32_t unpacked, uint8_t nameLength) {
    Bytes b;
    // The first byte is 22 + nameLength and the sixth through tenth bytes spell the method. The
    // packed size is 0 and the unpacked size is given. The name bytes themselves are not appended.
    b.fill(1, uint8_t(22 + nameLength)).fill(1).str("-lh5-").le32(0).le32(unpacked);
    return b.le32(0).fill(1, 0x20).fill(1, 0).fill(1, nameLength);
}

// Takes the builder by value and drops its last byte, making an image exactly one byte short.
std::vector<uint8_t> cut(Bytes b) {
    b.v.pop_back();
    return b.v;
}

struct BoundsCase {
    const char* name;
    std::vector<uint8_t> image;
    int result;
    const char* message;  // when result is 0
};

std::vector<BoundsCase> boundsCases() {
    Bytes noNul = ym6Head(1, 0, 50);
    noNul.str("title without end");
    Bytes hugeDrum = ym6Head(1, 1, 50);
    // One drum whose stated size, 0xFFFFFFF0, is near 2^32 and far beyond the 8 bytes that follow.
    hugeDrum.be32(0xFFFFFFF0u).fill(8);
    Bytes mixBlocks;
    // A block count of 0x40000000 with only 24 bytes after it.
    mixBlocks.str("MIX1QuEnLaR!").be32(0).be32(0).be32(0x40000000u).fill(24);
    Bytes mixSamples;
    // A sample size of 0xFFFFFFFF with only 16 bytes after the texts.
    mixSamples.str("MIX1QuEnLaR!").be32(0).be32(0xFFFFFFFFu).be32(0).text("t").text("a");
    mixSamples.text("c").fill(16);
    Bytes zeroFirst = lzhHead(100, 1).fill(40);
    // A zero first byte keeps the image from being taken as an LZH header, so it falls through to
    // the format check.
    zeroFirst.v[0] = 0;
    // The name length is 200, with only 10 bytes after the header.
    Bytes shortName = lzhHead(100, 200).fill(10);
    Bytes trackerSamples;
    // The 16-bit field after the rate, frame count and 32-bit zero is set to 60000, with 30 bytes
    // after the texts.
    trackerSamples.str("YMT2QuEnLaR!").be16(1).be16(50).be32(1).be32(0).be16(60000).be32(0);
    trackerSamples.text("t").text("a").text("c").fill(30);
    // The limit cases bracket their edges: a frame rate of 44100 loads and 44101 does not, 8
    // tracker voices load and 9 do not, and 64 MiB plus one byte unpacked is refused.
    return {
        {"empty", {}, 0, "File too short !"},
        {"three bytes", {'Y', 'M', '2'}, 0, "File too short !"},
        {"magic alone", Bytes().str("YM2!").v, 0, "No frames in file !"},
        {"under one frame", Bytes().str("YM3!").fill(13).v, 0, "No frames in file !"},
        {"one YM3b frame", Bytes().str("YM3b").fill(14).v, 1, nullptr},
        {"check string cut", Bytes().str("YM6!QuEn").v, 0, "File truncated !"},
        {"header cut", Bytes().str("YM6!QuEnLaR!").be32(1).v, 0, "File truncated !"},
        {"frame count overflow", ym6Head(0xFFFFFFFFu, 0, 50).text("").text("").text("").v, 0,
         "File truncated !"},
        {"drum count past end", ym6Head(1, 65535, 50).fill(20).v, 0, "File truncated !"},
        {"drum size past end", hugeDrum.v, 0, "File truncated !"},
        {"text without NUL", noNul.v, 0, "File truncated !"},
        {"stream one byte short", cut(ym6(3, 50)), 0, "File truncated !"},
        {"frame rate 0", ym6(2, 0).v, 0, "Invalid frame rate !"},
        {"frame rate 44100", ym6(2, 44100).v, 1, nullptr},
        {"frame rate 44101", ym6(2, 44101).v, 0, "Invalid frame rate !"},
        {"no frames", ym6(0, 50).v, 0, "No frames in file !"},
        {"tracker 9 voices", ymt(9, 2).v, 0, "Invalid voice count !"},
        {"tracker 8 voices", ymt(8, 2).v, 1, nullptr},
        {"tracker no rows", ymt(2, 0).v, 0, "No frames in file !"},
        {"tracker rows cut", cut(ymt(2, 4)), 0, "File truncated !"},
        {"tracker sample past end", trackerSamples.v, 0, "File truncated !"},
        {"mix blocks past end", mixBlocks.v, 0, "File truncated !"},
        {"mix samples past end", mixSamples.v, 0, "File truncated !"},
        {"lzh header cut", lzhHead(100, 1).v, 0, "LHARC Header truncated !"},
        {"lzh name past end", shortName.v, 0, "LHARC Header truncated !"},
        {"lzh unpacked size 0", lzhHead(0, 1).fill(40).v, 0, "LH5 unpacked size is 0 !"},
        {"lzh unpacked size 64 MiB + 1", lzhHead((64u << 20) + 1, 1).fill(40).v, 0,
         "File too large !"},
        {"lzh unpacked size 2 GiB", lzhHead(0x80000000u, 1).fill(40).v, 0, "File too large !"},
        {"first byte 0 is not packed", zeroFirst.v, 0, "Unknow YM format !"},
    };
}

TEST(LoaderBounds, RefusesWhatRunsPastTheImage) {
    for (BoundsCase& c : boundsCases()) {
        SCOPED_TRACE(c.name);
        // Exactly sized heap copy, so a read one byte past it is caught by the sanitizer.
        std::vector<uint8_t> image(c.image);
        image.shrink_to_fit();
        MusicPlayer player(44100);
        // An empty image is passed as a null pointer with size 0.
        EXPECT_EQ(player.loadFromMemory(image.empty() ? nullptr : image.data(),
                                        static_cast<uint32_t>(image.size())),
                  c.result);
        if (c.result == 0) {
            EXPECT_STREQ(player.lastError, c.message);
            EXPECT_EQ(player.tune.loaded, 0);
            EXPECT_EQ(player.tune.fileData, nullptr);
        }
    }
}

TEST(LoaderBounds, YM3bLoopPastTheEndLoopsToFrameZero) {
    Bytes b;
    // The loop frame, 3, equals the frame count, so it cannot name a frame.
    b.str("YM3b").fill(14 * 3).le32(3);  // three frames, loop frame 3
    MusicPlayer player(44100);
    ASSERT_EQ(player.loadFromMemory(b.v.data(), static_cast<uint32_t>(b.v.size())), 1);
    EXPECT_EQ(player.tune.frameCount, 3);
    EXPECT_EQ(player.tune.loopFrame, 0);
}

// Every prefix of every fixture loads or is refused with a message; none reads past its end.
TEST(LoaderBounds, EveryPrefixOfEveryFixture) {
    const char* files[] = {"ym2_small.ym", "ym2_small.lzh",  "ym3b_loop.ym",
                           "ym5_4bit.ym",  "ym6_effects.ym", "ym6_effects.lzh",
                           "ymt1.ym",      "ymt2.ym",        "mix1_unsigned.ym"};
    // One player takes every load, so each load starts from whatever the previous success or
    // refusal left.
    MusicPlayer player(44100);
    for (const char* file : files) {
        std::vector<uint8_t> whole = readFixture(file);
        ASSERT_FALSE(whole.empty()) << file;
        // n runs from 0 up to and including the whole size.
        for (size_t n = 0; n <= whole.size(); ++n) {
            std::vector<uint8_t> prefix(whole.begin(), whole.begin() + static_cast<long>(n));
            prefix.shrink_to_fit();
            int result = player.loadFromMemory(prefix.data(), static_cast<uint32_t>(n));
            if (result == 0) {
                ASSERT_NE(player.lastError, nullptr) << file << " at " << n;
                ASSERT_EQ(player.tune.loaded, 0);
            } else {
                // Any prefix that loads must also render 256 samples without reading past its
                // data.
                int16_t out[256];
                player.renderSamples(out, 256);
            }
        }
        // After all the prefixes, the whole file must still load into the same player.
        ASSERT_EQ(player.loadFromMemory(whole.data(), static_cast<uint32_t>(whole.size())), 1)
            << file;
    }
}

}  // namespace
