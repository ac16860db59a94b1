/*
 * The archive reader: the tune fixture packed by jlha at every header level and method
 * (tests/fixtures/archives/, made by make_archives.py there) extracts byte for byte; archives of
 * other shapes are taken or refused with their texts; hand-made headers hit each size check;
 * every prefix of every archive is read inside its bytes (the copies are exactly sized, so
 * the sanitizer build sees any read past them). Walks over archives of several members give
 * each member in turn, with its refusal where it cannot be extracted.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lh5/Lh5Decode.h"
#include "lh5/LzhArchive.h"
#include "tests/lh5/Lh5TestData.h"

namespace {

// Reads a file from the fixture directory. A missing file fails the test through EXPECT and yields
// an empty vector.
std::vector<uint8_t> tuneFixture(const std::string& name) {
    auto bytes = lh5test::readFile(std::string(TUNE_FIXTURE_DIR) + "/" + name);
    EXPECT_TRUE(bytes.has_value()) << name;
    return bytes.value_or(std::vector<uint8_t>{});
}

// An exactly sized heap copy of `bytes` (the sanitizer reports a read one byte past it).
std::unique_ptr<uint8_t[]> exactCopy(const std::vector<uint8_t>& bytes) {
    // An empty input still gets a one-byte block, while the size passed on stays 0.
    auto copy = std::make_unique<uint8_t[]>(bytes.size() + (bytes.empty() ? 1 : 0));
    if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
    return copy;
}

// What one lzhExtractFirstMember call gives: its result (1 when a member was extracted), the
// image, the member's info, its path and the refusal text.
struct Extracted {
    int result = 0;
    std::vector<uint8_t> image;
    LzhMemberInfo info;
    std::string path;
    const char* message = nullptr;
};

// Extracts the first member from an exactly sized copy, keeps the image and path on success, and
// checks that a refusal hands back no image.
Extracted extract(const std::vector<uint8_t>& archive) {
    auto copy = exactCopy(archive);
    Extracted e;
    uint8_t* image = nullptr;
    size_t imageSize = 0;
    e.result =
        lzhExtractFirstMember(copy.get(), archive.size(), &image, &imageSize, &e.info, &e.message);
    if (e.result == 1) {
        e.image.assign(image, image + imageSize);
        // lzhCopyMemberPath returns a new string that is released here with std::free; a null
        // return is shown as "(no memory)".
        char* path = lzhCopyMemberPath(e.info);
        e.path = path != nullptr ? path : "(no memory)";
        std::free(path);
    } else {
        // A refusal must leave the image pointer null and its size 0.
        EXPECT_EQ(image, nullptr);
        EXPECT_EQ(imageSize, 0u);
    }
    // Reached on both branches; on a refusal the image is null here.
    std::free(image);
    return e;
}

TEST(LzhArchive, EveryLevelAndMethodExtractsTheTune) {
    // Every archive in this test holds this tune under the name tune.ym.
    const std::vector<uint8_t> tune = tuneFixture("ym2_small.ym");
    ASSERT_FALSE(tune.empty());
    // Levels 0-3 times the four methods make 16 archives, named like archives/l2_lh5.lzh.
    for (int level = 0; level <= 3; ++level) {
        for (int method : {kLzhStored, kLzhLh5, kLzhLh6, kLzhLh7}) {
            const std::string methodName = "-lh" + std::to_string(method) + "-";
            const std::string file =
                "archives/l" + std::to_string(level) + "_lh" + std::to_string(method) + ".lzh";
            SCOPED_TRACE(file);
            const Extracted e = extract(tuneFixture(file));
            ASSERT_EQ(e.result, 1) << e.message;
            EXPECT_TRUE(e.image == tune);
            EXPECT_STREQ(e.info.method, methodName.c_str());
            EXPECT_EQ(e.info.methodCode, method);
            EXPECT_EQ(e.info.level, level);
            EXPECT_EQ(e.path, "tune.ym");
            EXPECT_EQ(e.info.unpackedBytes, tune.size());
            EXPECT_EQ(e.info.crc, lh5Crc16(tune.data(), tune.size()));
            // jlha writes a header CRC at levels 1 and 2; the level-3 copies carry it too.
            EXPECT_EQ(e.info.headerCrcChecked, level >= 1 ? 1 : 0);
            // The member starts at the archive's first byte.
            EXPECT_EQ(e.info.headerOffset, 0u);
        }
    }
}

struct ShapeCase {
    const char* file;
    int result;
    const char* expected;  // the member path when taken, else the message
};

// The first two archives are taken (a directory entry before the tune, several members); the rest
// are refused with the listed text.
const ShapeCase kShapes[] = {
    {"archives/dir_first.lzh", 1, "tunes/tune.ym"},
    {"archives/several.lzh", 1, "tune.ym"},
    {"archives/only_dir.lzh", 0, "LHARC archive holds no file !"},
    {"archives/bad_header_crc.lzh", 0, "LHARC Header CRC error !"},
    {"archives/extended_past_header.lzh", 0, "LHARC Header damaged !"},
    {"archives/cut_extended.lzh", 0, "LHARC Header truncated !"},
    {"archives/method_lh1.lzh", 0, "LHARC method -lh1- not supported !"},
    {"archives/method_lzs.lzh", 0, "LHARC method -lzs- not supported !"},
    {"archives/level4.lzh", 0, "LHARC Header level must be 0 to 3 !"},
    {"archives/relabelled_level1.lzh", 0, "LHARC Header damaged !"},
    {"archives/relabelled_lh6.lzh", 0, "LH5 Depacking Error !"},
    {"bad_crc.lzh", 0, "LH5 Depacking Error !"},
    {"ym2_small.ym", 0, "Not an LZH archive !"},
    {"fuzz_huge_unpacked.lzh", 0, "File too large !"},
};

TEST(LzhArchive, ShapesAreTakenOrRefusedWithTheirTexts) {
    const std::vector<uint8_t> tune = tuneFixture("ym2_small.ym");
    for (const ShapeCase& c : kShapes) {
        SCOPED_TRACE(c.file);
        const Extracted e = extract(tuneFixture(c.file));
        ASSERT_EQ(e.result, c.result) << (e.message != nullptr ? e.message : "");
        if (c.result == 1) {
            EXPECT_EQ(e.path, c.expected);
            EXPECT_TRUE(e.image == tune);
        } else {
            EXPECT_STREQ(e.message, c.expected);
        }
    }
}

// Little-endian header builder for hand-made members.
struct Header {
    // The bytes built so far; each method appends and returns the builder, so calls chain.
    std::vector<uint8_t> v;
    Header& u8(unsigned x) {
        v.push_back(static_cast<uint8_t>(x));
        return *this;
    }
    // Low byte first.
    Header& le16(unsigned x) { return u8(x & 0xFF).u8(x >> 8); }
    Header& le32(uint32_t x) { return le16(x & 0xFFFF).le16(x >> 16); }
    Header& str(const std::string& s) {
        v.insert(v.end(), s.begin(), s.end());
        return *this;
    }
};

const std::string kData = "hello";  // stored (-lh0-) member data of the hand-made headers
// The CRC-16 of kData, written into each hand-made header.
const uint16_t kDataCrc = lh5Crc16(reinterpret_cast<const uint8_t*>(kData.data()), kData.size());

// Level 0, -lh0-, name `name`, the header size byte as given (22 + n when -1).
Header level0(const std::string& name, int headerSize = -1, const char* method = "-lh0-",
              uint32_t unpacked = 5) {
    Header h;
    // Layout: a header size byte counting the bytes after the first two, a byte written as 0, the
    // method, packed size 5, the unpacked size, time 0, attribute 0x20, level 0, the name length
    // and name, then the data CRC, 24 + n bytes in all.
    h.u8(headerSize < 0 ? 22 + name.size() : headerSize).u8(0).str(method);
    h.le32(static_cast<uint32_t>(kData.size())).le32(unpacked).le32(0).u8(0x20).u8(0);
    h.u8(name.size()).str(name).le16(kDataCrc);
    return h;
}

// Level 2 header fields before the extended headers, -lh0-, whole size `whole`.
Header level2(unsigned whole, unsigned firstExtended, uint32_t packed = 5,
              const char* method = "-lh0-") {
    // Fixed part: 16-bit whole size, method, packed size, unpacked size 5, time, attribute, level
    // 2, data CRC, OS byte 'U' and the first extended size. That is 26 bytes, the smallest whole
    // size.
    Header h;
    h.le16(whole).str(method).le32(packed).le32(5).le32(0).u8(0x20).u8(2);
    return h.le16(kDataCrc).u8('U').le16(firstExtended);
}

// Level 3 header fields before the extended headers.
Header level3(unsigned wordSize, uint32_t whole, uint32_t firstExtended) {
    // The level-2 fields with a 16-bit word size first and 32-bit whole and first-extended sizes:
    // 32 bytes fixed.
    Header h;
    h.le16(wordSize).str("-lh0-").le32(5).le32(5).le32(0).u8(0x20).u8(3);
    return h.le16(kDataCrc).u8('U').le32(whole).le32(firstExtended);
}

Header level1(const std::string& name, uint32_t skip, unsigned firstExtended) {
    // Header size byte 25 + n over 27 + n bytes. The skip size covers the extended headers and the
    // data, and the fixed fields end with the name, CRC, 'U' and the first extended size.
    Header h;
    h.u8(25 + name.size()).u8(0).str("-lh0-").le32(skip).le32(5).le32(0).u8(0x20).u8(1);
    return h.u8(name.size()).str(name).le16(kDataCrc).u8('U').le16(firstExtended);
}

struct HandCase {
    const char* name;
    std::vector<uint8_t> archive;
    int result;
    const char* expected;  // member path when taken, else the message
};

std::vector<HandCase> handCases() {
    // with appends a tail to a header's bytes, bytes keeps embedded NULs by taking an explicit
    // length, and cut keeps the first n bytes.
    auto with = [](Header h, const std::string& tail) { return h.str(tail).v; };
    auto bytes = [](const char* text, size_t n) { return std::string(text, n); };
    auto cut = [](Header h, size_t n) {
        return std::vector<uint8_t>(h.v.begin(), h.v.begin() + long(n));
    };
    // A level-2 member with a name, a directory ending in 0xFF and a skipped extended header.
    Header dir = level2(26 + 7 + 7 + 3, 7);
    // Type 1 holds the name "a.ym", type 2 the directory with 0xFF separators, and type 0x50 has
    // no body and is skipped. Sizes 7, 7 and 3 each count the type byte, the body and the next
    // 16-bit size, and 0 ends the list: 26 + 17 = 43.
    dir.u8(1).str("a.ym").le16(7).u8(2).str("x\xffy\xff").le16(3).u8(0x50).le16(0);
    Header dirLevel3 = level3(4, 32 + 9 + 8 + 5, 9);
    // Level 3 uses 32-bit sizes: 1 + 4 + 4 = 9, 1 + 3 + 4 = 8 and 1 + 4 = 5. The directory has no
    // trailing 0xFF.
    dirLevel3.u8(1).str("a.ym").le32(8).u8(2).str("x\xffy").le32(5).u8(0x50).le32(0);
    Header crcShort = level2(26 + 4, 4);
    crcShort.u8(0).u8(0).le16(0);  // header CRC extended header with a 1-byte body
    Header extTooSmall = level2(26 + 2, 2);
    // Size 2 leaves no room for a type byte beside the 2-byte next size.
    extTooSmall.le16(0);
    // Type 0x42 holds two 64-bit sizes, packed 5 and unpacked with high word 1; 19 = 1 + 16 + 2.
    Header large = level2(26 + 19, 19);
    large.u8(0x42).le32(5).le32(0).le32(0).le32(1).le16(0);  // 2^32 bytes unpacked
    // The same type with a 9-byte body, too short for two 64-bit sizes.
    Header largeShort = level2(26 + 12, 12);
    largeShort.u8(0x42).le32(5).le32(0).u8(0).le16(0);
    // Skip size 5 + 8: the data plus one 8-byte directory extended header (type 2, "dir/" and a 0
    // byte, next size 0).
    Header level1Ext = level1("b.ym", 5 + 8, 8);
    level1Ext.u8(2).str("dir/").u8(0).le16(0);
    Header level1Sum = level1("b.ym", 3, 8);  // skip size below the extended headers' 8 bytes
    level1Sum.u8(2).str("dir/").u8(0).le16(0);
    Header padded = level2(26 + 7 + 1, 7);  // one padding byte after the extended headers
    padded.u8(1).str("p.ym").le16(0).u8(0);
    // A -lhd- directory entry with unpacked size 0; v[7] is the low byte of the packed size.
    Header dirEntry = level0("d/", -1, "-lhd-", 0);
    dirEntry.v[7] = 0;  // packed size 0
    Header dirPast = level0("d/", -1, "-lhd-", 0);
    dirPast.v[7] = 100;  // packed size past the end
    // Name length 9, with a NUL after "n.ym".
    Header nulName = level0(std::string("n.ym\0junk", 9));
    const Header member = level0("d/t.ym");
    // A complete member header as text, placed after the directory entry.
    const std::string inDir(member.v.begin(), member.v.end());
    // Header size 29 leaves 3 bytes after the CRC, and 25 is below the 26 that the name "t.ym"
    // needs. A first byte 0 reads as not an archive, while a 0 after a directory entry ends the
    // archive.
    return {
        {"level 0, stored", with(level0("t.ym"), kData), 1, "t.ym"},
        {"level 0 extension area after the CRC", with(level0("t.ym", 29), "EXT" + kData), 1,
         "t.ym"},
        {"level 0 header size below its name", with(level0("t.ym", 25), kData), 0,
         "LHARC Header damaged !"},
        {"level 0 header size past the end", with(level0("t.ym", 200), kData), 0,
         "LHARC Header truncated !"},
        {"level 0 name NUL ends the path", with(nulName, kData), 1, "n.ym"},
        {"level 0 data cut short", with(level0("t.ym"), "hel"), 0, "LH5 Depacking Error !"},
        {"level 0 unpacked size 0", with(level0("t.ym", -1, "-lh0-", 0), kData), 0,
         "LH5 unpacked size is 0 !"},
        {"level 0 -lh4-", with(level0("t.ym", -1, "-lh4-"), kData), 0,
         "LHARC method -lh4- not supported !"},
        {"level 0 -ab1-", with(level0("t.ym", -1, "-ab1-"), kData), 0,
         "LHARC method not supported !"},
        {"directory entry then member", with(dirEntry, inDir + kData), 1, "d/t.ym"},
        {"directory entry then end", with(dirEntry, std::string(1, '\0')), 0,
         "LHARC archive holds no file !"},
        {"directory entry then no end", with(dirEntry, ""), 0, "LHARC archive holds no file !"},
        {"directory entry then junk", with(dirEntry, "junk junk junk junk junk"), 0,
         "LHARC Header damaged !"},
        {"directory entry then a cut header", with(dirEntry, bytes("\x20\x00-lh0-", 7)), 0,
         "LHARC Header truncated !"},
        {"directory data past the end", with(dirPast, ""), 0, "LHARC Header truncated !"},
        {"level 1 directory extended header", with(level1Ext, kData), 1, "dir/b.ym"},
        {"level 1 skip size below its extended headers", with(level1Sum, kData), 0,
         "LHARC Header damaged !"},
        {"level 2 name and 0xFF directory", with(dir, kData), 1, "x/y/a.ym"},
        {"level 2 padding byte", with(padded, kData), 1, "p.ym"},
        {"level 2 whole size below 26", with(level2(25, 0), kData), 0, "LHARC Header damaged !"},
        {"level 2 whole size past the end", with(level2(400, 0), kData), 0,
         "LHARC Header truncated !"},
        {"level 2 fixed part cut", cut(level2(26, 0), 24), 0, "LHARC Header truncated !"},
        {"extended header smaller than its fields", with(extTooSmall, kData), 0,
         "LHARC Header damaged !"},
        {"header CRC extended header too short", with(crcShort, kData), 0,
         "LHARC Header damaged !"},
        {"64-bit sizes too large", with(large, kData), 0, "File too large !"},
        {"64-bit sizes extended header too short", with(largeShort, kData), 0,
         "LHARC Header damaged !"},
        {"level 3 directory without separator at its end", with(dirLevel3, kData), 1, "x/y/a.ym"},
        {"level 3 word size not 4", with(level3(2, 32, 0), kData), 0, "LHARC Header damaged !"},
        {"level 3 whole size below 32", with(level3(4, 31, 0), kData), 0, "LHARC Header damaged !"},
        {"level 3 whole size past the end", with(level3(4, 1u << 31, 0), kData), 0,
         "LHARC Header truncated !"},
        {"first byte 0", with(level0("t.ym", 0), kData), 0, "Not an LZH archive !"},
        {"no method shape", Header().str(bytes("\x16\x00-LH5-xxxxxxxxxxxxxxxxxx", 25)).v, 0,
         "Not an LZH archive !"},
        {"six bytes", Header().str(bytes("\x16\x00-lh0", 6)).v, 0, "Not an LZH archive !"},
        {"method then end", Header().str(bytes("\x16\x00-lh0-", 7)).v, 0,
         "LHARC Header truncated !"},
    };
}

TEST(LzhArchive, HandMadeHeadersMeetEachCheck) {
    for (const HandCase& c : handCases()) {
        SCOPED_TRACE(c.name);
        const Extracted e = extract(c.archive);
        ASSERT_EQ(e.result, c.result) << (e.message != nullptr ? e.message : "");
        if (c.result == 1) {
            EXPECT_EQ(e.path, c.expected);
            // Every taken hand-made member is the stored "hello".
            EXPECT_EQ(std::string(e.image.begin(), e.image.end()), kData);
        } else {
            EXPECT_STREQ(e.message, c.expected);
        }
    }
}

TEST(LzhArchive, NullArgumentsAreRefused) {
    const std::vector<uint8_t> archive = tuneFixture("archives/l2_lh5.lzh");
    uint8_t* image = nullptr;
    size_t size = 0;
    const char* message = nullptr;
    LzhMemberInfo info;
    // A null image pointer is refused with the argument text.
    EXPECT_EQ(
        lzhExtractFirstMember(archive.data(), archive.size(), nullptr, &size, &info, &message), 0);
    EXPECT_STREQ(message, kLzhMsgArgument);
    // A null archive of 0 bytes reads as not an archive, even with null info.
    EXPECT_EQ(lzhExtractFirstMember(nullptr, 0, &image, &size, nullptr, &message), 0);
    EXPECT_STREQ(message, kLzhMsgNotArchive);
    // lzhFindFirstMember refuses null info.
    EXPECT_EQ(lzhFindFirstMember(archive.data(), archive.size(), nullptr, &message), 0);
    // Neither info nor message is needed for an extraction.
    ASSERT_EQ(
        lzhExtractFirstMember(archive.data(), archive.size(), &image, &size, nullptr, nullptr), 1);
    std::free(image);
    // A null pointer is not taken as an archive, even with a nonzero size.
    EXPECT_EQ(lzhLooksLikeArchive(nullptr, 10), 0);
}

// Every prefix of every archive: taken (only when nothing it needs was cut) or refused with
// a text, never a read past the copy.
TEST(LzhArchive, EveryPrefixStaysInsideItsBytes) {
    const std::vector<uint8_t> tune = tuneFixture("ym2_small.ym");
    std::vector<std::string> files;
    for (int level = 0; level <= 3; ++level) {
        for (int method : {0, 5, 6, 7}) {
            files.push_back("archives/l" + std::to_string(level) + "_lh" + std::to_string(method) +
                            ".lzh");
        }
    }
    for (const char* more :
         {"archives/dir_first.lzh", "archives/several.lzh", "archives/only_dir.lzh"})
        files.push_back(more);
    for (const std::string& file : files) {
        const std::vector<uint8_t> archive = tuneFixture(file);
        // n stops one short of the size, so every cut drops at least the last byte. A cut may
        // still be taken when the bytes it lacks are not needed for the first member.
        for (size_t n = 0; n < archive.size(); ++n) {
            SCOPED_TRACE(file + " cut to " + std::to_string(n));
            const Extracted e =
                extract(std::vector<uint8_t>(archive.begin(), archive.begin() + long(n)));
            if (e.result == 1) {
                EXPECT_TRUE(e.image == tune);
            } else {
                // A refusal must always come with a text.
                ASSERT_NE(e.message, nullptr);
            }
        }
    }
}

// One step of a walk, as seen from outside.
struct Step {
    int walk;
    std::string path;  // the member's path (found or refused), else ""
    const char* message;
    int extracted;  // lzhExtractMember's result for a found member, else -1
    std::vector<uint8_t> image;
};

// Walks the archive member by member from offset 0 over an exactly sized copy, extracting each
// found member.
std::vector<Step> walkAll(const std::vector<uint8_t>& archive) {
    auto copy = exactCopy(archive);
    std::vector<Step> steps;
    size_t pos = 0;
    // At most 64 steps, so a walk that never reports its end or damage still stops.
    for (int guard = 0; guard < 64; ++guard) {
        LzhMemberInfo info;
        const char* message = nullptr;
        const size_t before = pos;
        // Braced initializers are evaluated left to right, so message is read after lzhNextMember
        // has set it.
        Step step{lzhNextMember(copy.get(), archive.size(), &pos, &info, &message), "", message,
                  -1, {}};
        // A found or refused member must move the position forward and stay inside the archive.
        if (step.walk == kLzhWalkFound || step.walk == kLzhWalkRefused) {
            EXPECT_GT(pos, before);
            EXPECT_LE(pos, archive.size());
            char* path = lzhCopyMemberPath(info);
            step.path = path != nullptr ? path : "(no memory)";
            std::free(path);
        } else {
            EXPECT_GE(pos, before);  // past the directories skipped
            EXPECT_LE(pos, archive.size());
        }
        if (step.walk == kLzhWalkFound) {
            uint8_t* image = nullptr;
            // The extraction's message replaces the walk's.
            step.extracted = lzhExtractMember(info, &image, &step.message);
            if (step.extracted == 1) {
                // The image holds info.unpackedBytes bytes.
                step.image.assign(image, image + info.unpackedBytes);
            } else {
                EXPECT_EQ(image, nullptr);
            }
            std::free(image);
        }
        steps.push_back(step);
        if (step.walk == kLzhWalkEnd || step.walk == kLzhWalkDamaged) break;
    }
    return steps;
}

TEST(LzhArchive, WalkGivesEveryMemberInTurn) {
    // The readme member's exact bytes, with CR LF line ends.
    const std::vector<uint8_t> readme = {'T', 'w', 'o', ' ', 't', 'u', 'n', 'e', 's', ' ', 'f',
                                         'o', 'r', ' ', 't', 'h', 'e', ' ', 't', 'e', 's', 't',
                                         's', '.', '\r', '\n', 'M', 0x81, 'l', 'l', 'e', 'r',
                                         '\r', '\n'};
    const std::vector<uint8_t> first = tuneFixture("ym2_small.ym");
    const std::vector<uint8_t> second = tuneFixture("ym3b_loop.ym");
    const std::vector<uint8_t> none;
    struct Expected {
        int walk;
        const char* path;
        const char* message;  // of the walk, or of the extraction of a found member
        const std::vector<uint8_t>* image;
    };
    struct Case {
        const char* file;
        std::vector<Expected> steps;
    };
    // In damaged_second_tune the walk still finds second.ym and goes on to the end; only its
    // extraction fails, with kLzhMsgDepack.
    const Case cases[] = {
        {"archives/text_then_tunes.lzh",
         {{kLzhWalkFound, "readme.txt", nullptr, &readme},
          {kLzhWalkFound, "first.ym", nullptr, &first},
          {kLzhWalkFound, "second.ym", nullptr, &second},
          {kLzhWalkEnd, "", nullptr, nullptr}}},
        {"archives/damaged_second_tune.lzh",
         {{kLzhWalkFound, "readme.txt", nullptr, &readme},
          {kLzhWalkFound, "first.ym", nullptr, &first},
          {kLzhWalkFound, "second.ym", kLzhMsgDepack, nullptr},
          {kLzhWalkEnd, "", nullptr, nullptr}}},
        {"archives/no_tune.lzh",
         {{kLzhWalkFound, "readme.txt", nullptr, &readme},
          {kLzhWalkRefused, "empty.txt", kLzhMsgEmpty, nullptr},
          {kLzhWalkEnd, "", nullptr, nullptr}}},
        {"archives/dir_first.lzh",
         {{kLzhWalkFound, "tunes/tune.ym", nullptr, &first}, {kLzhWalkEnd, "", nullptr, nullptr}}},
        {"archives/method_lh1.lzh",
         {{kLzhWalkRefused, "tune.ym", "LHARC method -lh1- not supported !", nullptr},
          {kLzhWalkEnd, "", nullptr, nullptr}}},
        {"archives/level4.lzh", {{kLzhWalkDamaged, "", kLzhMsgLevel, nullptr}}},
        {"archives/only_dir.lzh", {{kLzhWalkEnd, "", nullptr, nullptr}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<Step> steps = walkAll(tuneFixture(c.file));
        ASSERT_EQ(steps.size(), c.steps.size());
        for (size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const Expected& want = c.steps[i];
            EXPECT_EQ(steps[i].walk, want.walk);
            EXPECT_EQ(steps[i].path, want.path);
            if (want.message == nullptr) {
                EXPECT_EQ(steps[i].message, nullptr);
            } else {
                ASSERT_NE(steps[i].message, nullptr);
                EXPECT_STREQ(steps[i].message, want.message);
            }
            if (want.walk == kLzhWalkFound) {
                // A found member extracts (1) when an image is expected, and fails (0) otherwise.
                EXPECT_EQ(steps[i].extracted, want.image != nullptr ? 1 : 0);
                if (want.image != nullptr) {
                    EXPECT_TRUE(steps[i].image == *want.image);
                }
            }
        }
    }
}

// Every prefix of the archives of several members: each step stays inside the copy; a
// member is extracted only when its bytes are all there, a cut header ends the walk.
TEST(LzhArchive, EveryPrefixOfAWalkStaysInsideItsBytes) {
    const std::vector<uint8_t> first = tuneFixture("ym2_small.ym");
    const std::vector<uint8_t> second = tuneFixture("ym3b_loop.ym");
    for (const char* file : {"archives/text_then_tunes.lzh", "archives/damaged_second_tune.lzh",
                             "archives/no_tune.lzh", "archives/several.lzh"}) {
        const std::vector<uint8_t> archive = tuneFixture(file);
        for (size_t n = 0; n < archive.size(); ++n) {
            SCOPED_TRACE(std::string(file) + " cut to " + std::to_string(n));
            const std::vector<Step> steps =
                walkAll(std::vector<uint8_t>(archive.begin(), archive.begin() + long(n)));
            // Even an empty prefix gives at least one step.
            ASSERT_FALSE(steps.empty());
            for (const Step& step : steps) {
                if (step.walk != kLzhWalkEnd) {
                    // Except at the end, a step has a message exactly when no member was
                    // extracted. Refused and damaged steps keep extracted at -1, and found ones
                    // carry the extraction's text when it fails.
                    EXPECT_NE(step.message == nullptr, step.extracted != 1);
                }
                // Only .ym members are compared with the tunes, so the readme and other members
                // are skipped here.
                if (step.extracted == 1 && step.path.ends_with(".ym")) {
                    EXPECT_TRUE(step.image == first || step.image == second);
                }
            }
        }
    }
}

TEST(LzhArchive, WalkRefusesNullArguments) {
    const std::vector<uint8_t> archive = tuneFixture("archives/l0_lh5.lzh");
    LzhMemberInfo info;
    size_t pos = 0;
    const char* message = nullptr;
    // A null archive is damaged, with the argument text.
    EXPECT_EQ(lzhNextMember(nullptr, archive.size(), &pos, &info, &message), kLzhWalkDamaged);
    EXPECT_STREQ(message, kLzhMsgArgument);
    // A null position or null info is also reported as damaged.
    EXPECT_EQ(lzhNextMember(archive.data(), archive.size(), nullptr, &info, nullptr),
              kLzhWalkDamaged);
    EXPECT_EQ(lzhNextMember(archive.data(), archive.size(), &pos, nullptr, nullptr),
              kLzhWalkDamaged);
    // Default info is not a found member. Extracting it with a null image pointer gives 0.
    EXPECT_EQ(lzhExtractMember(LzhMemberInfo{}, nullptr, &message), 0);
    uint8_t* image = nullptr;
    EXPECT_EQ(lzhExtractMember(LzhMemberInfo{}, &image, &message), 0);  // not a found member
    EXPECT_EQ(image, nullptr);
    EXPECT_STREQ(message, kLzhMsgArgument);
}

}  // namespace
