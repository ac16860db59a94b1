/*
 * The decoder against members packed by an independent archiver (jlha) with -lh5-, -lh6-
 * and -lh7-: the committed fixtures (made by fixtures/make_fixtures.py), fresh round trips
 * when jlha is installed, a changed stored CRC, truncated members, and the CRC-16 itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "lh5/Lh5Crc16.h"
#include "lh5/Lh5Decode.h"
#include "tests/lh5/Lh5Reference.h"
#include "tests/lh5/Lh5TestData.h"

using namespace tarnwhistle;  // the engine's names

namespace {

using lh5test::Member;

// One whitespace-separated line of manifest.txt: the member's file name, its unpacked size and the
// FNV-1a 64-bit hash of the unpacked bytes, written in hex.
struct ManifestLine {
    std::string name;
    uint32_t size;
    uint64_t hash;
};

// Reads name, size and hash triples until extraction fails. A missing manifest gives an empty
// list, which the ten-entry assertion in the fixture test then reports.
std::vector<ManifestLine> readManifest() {
    std::vector<ManifestLine> lines;
    std::ifstream in(std::string(LH5_FIXTURE_DIR) + "/manifest.txt");
    std::string name, hash;
    uint32_t size;
    while (in >> name >> size >> hash)
        lines.push_back({name, size, std::stoull(hash, nullptr, 16)});
    return lines;
}

// A missing or unparsable file is reported through EXPECT, and a default Member is returned so the
// caller's own checks report what follows.
Member loadMember(const std::string& name) {
    auto file = lh5test::readFile(std::string(LH5_FIXTURE_DIR) + "/" + name);
    EXPECT_TRUE(file.has_value()) << name;
    auto member = lh5test::parseLevel0(file.value_or(std::vector<uint8_t>{}));
    EXPECT_TRUE(member.has_value()) << name;
    return member.value_or(Member{});
}

// Decodes with the library and the reference; both must agree on result and bytes.
int decodeBoth(const std::vector<uint8_t>& record, uint32_t size, std::vector<uint8_t>& out,
               int method = kLzhLh5) {
    // The 0xA5 fill means any byte the library never writes differs from the reference, which
    // zero-fills its output, so skipped bytes show up as a mismatch.
    out.assign(size, 0xA5);
    const int result = lh5test::decodeRecord(record.data(), record.size(), out.data(), method);
    std::vector<uint8_t> ref;
    const int refResult =
        lh5ref::decodeRecord(record.data(), static_cast<uint32_t>(record.size()), ref, method);
    EXPECT_EQ(result, refResult);
    // Bytes are compared only when both results are -1 or above (success or CRC mismatch). Only
    // then does the reference promise identical output.
    if (result >= -1 && refResult >= -1) {
        EXPECT_TRUE(out == ref) << "output differs from reference";
    }
    return result;
}

// Each manifest member must decode to success, match the recorded hash and the member's stored
// CRC, and equal its .bin original when that file exists.
TEST(Lh5Fixtures, DecodeLikeTheArchiver) {
    const auto manifest = readManifest();
    ASSERT_GE(manifest.size(), 10u);
    for (const ManifestLine& line : manifest) {
        SCOPED_TRACE(line.name);
        const Member m = loadMember(line.name);
        ASSERT_EQ(m.unpackedSize, line.size);
        std::vector<uint8_t> out;
        EXPECT_EQ(decodeBoth(m.record, m.unpackedSize, out, m.method), kLh5Ok);
        EXPECT_EQ(lh5test::fnv1a64(out.data(), out.size()), line.hash);
        EXPECT_EQ(lh5Crc16(out.data(), out.size()), m.crc);
        // Drops the four-character ".lzh" suffix, so "text-6000.lzh" is compared against
        // "text-6000.bin".
        const std::string original = line.name.substr(0, line.name.size() - 4) + ".bin";
        if (auto bytes = lh5test::readFile(std::string(LH5_FIXTURE_DIR) + "/" + original)) {
            EXPECT_TRUE(out == *bytes) << "differs from " << original;
        }
    }
}

// The intro's own packed tune (a YM2 image of 261104 bytes when this was written).
TEST(Lh5Fixtures, PackedTuneOfTheIntroDecodes) {
    // The asset lives outside the fixture directory, so its absence skips the test instead of
    // failing it.
    auto file = lh5test::readFile(std::string(LH5_ASSET_DIR) + "/103-tune.lzh");
    if (!file) GTEST_SKIP() << "assets/103-tune.lzh not present";
    auto m = lh5test::parseLevel0(*file);
    ASSERT_TRUE(m.has_value());
    std::vector<uint8_t> out;
    EXPECT_EQ(decodeBoth(m->record, m->unpackedSize, out), kLh5Ok);
    EXPECT_EQ(lh5Crc16(out.data(), out.size()), m->crc);
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 4), "YM2!");
}

TEST(Lh5Fixtures, ChangedStoredCrcGivesMismatchWithAllBytesWritten) {
    const Member m = loadMember("regdump-21400.lzh");
    std::vector<uint8_t> good(m.unpackedSize);
    ASSERT_EQ(lh5test::decodeRecord(m.record.data(), m.record.size(), good.data()), kLh5Ok);
    for (int bit : {0, 7, 8, 15}) {
        SCOPED_TRACE(bit);
        std::vector<uint8_t> record = m.record;
        // Bytes 4 and 5 of a record hold the stored CRC, little-endian. Bit 0 flips the low bit of
        // record[4] and bit 15 flips the top bit of record[5]. Only the check value changes, so
        // every output byte must still equal the good decode.
        record[4 + bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        std::vector<uint8_t> out;
        EXPECT_EQ(decodeBoth(record, m.unpackedSize, out), kLh5CrcMismatch);
        EXPECT_TRUE(out == good);
    }
}

// A member cut short: the decoder reads zero bits past the cut and must stay inside its
// buffers; the result is -1 or -2 and agrees with the reference.
TEST(Lh5Fixtures, TruncatedMembersStayInBounds) {
    for (const char* name : {"text-6000.lzh", "skewed-16000.lzh", "regdump-21400.lzh"}) {
        const Member m = loadMember(name);
        // The size of the packed bit stream, after the 6-byte header of u32 size and u16 CRC.
        const size_t packed = m.record.size() - 6;
        // The cuts range from no packed bytes at all, through one byte and a partial header, to
        // all but the last byte.
        for (size_t keep : {size_t{0}, size_t{1}, size_t{5}, packed / 3, packed / 2, packed - 1}) {
            SCOPED_TRACE(std::string(name) + " keep " + std::to_string(keep));
            std::vector<uint8_t> record(m.record.begin(), m.record.begin() + 6 + keep);
            std::vector<uint8_t> out;
            const int result = decodeBoth(record, m.unpackedSize, out, m.method);
            // A cut stream may never report success; it must end in either a CRC mismatch or a
            // corrupt-stream result.
            EXPECT_TRUE(result == kLh5CrcMismatch || result == kLh5CorruptStream) << result;
        }
    }
}

TEST(Lh5Fixtures, RoundTripThroughJlha) {
    if (!lh5test::jlhaAvailable())
        GTEST_SKIP() << "jlha not installed (apt-get install jlha-utils)";
    struct Case {
        const char* kind;
        size_t size;
    };
    const Case cases[] = {{"regdump", 14}, {"regdump", 261104}, {"regdump", 65543},  {"text", 777},
                          {"text", 40000}, {"bytes", 50000},    {"regdump", 1000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.size));
        std::vector<uint8_t> data;
        if (std::string(c.kind) == "regdump") {
            data = lh5test::registerDump(c.size, static_cast<uint32_t>(c.size));
        } else {
            // Seeding with size | 1 makes each case's data differ and keeps the seed odd. v is the
            // top 8 bits of the state.
            uint32_t s = static_cast<uint32_t>(c.size) | 1u;  // LCG state, wraps mod 2^32
            for (size_t i = 0; i < c.size; ++i) {
                s = s * 1664525u + 1013904223u;
                const unsigned v = s >> 24;
                // For text, v % 21 indexes the 21-character phrase. For bytes, v = 0xC5 gives
                // (0xC5 & 0x3F) * (0xC5 >> 6) = 5 * 3 = 15, so values stay at most 63 * 3 = 189.
                data.push_back(static_cast<uint8_t>(std::string(c.kind) == "text"
                                                        ? "the quick brown fox  "[v % 21]
                                                        : (v & 0x3F) * (v >> 6)));
            }
        }
        for (int method : {kLzhLh5, kLzhLh6, kLzhLh7}) {
            SCOPED_TRACE(method);
            auto file = lh5test::packWithJlha(data, method);
            ASSERT_TRUE(file.has_value());
            auto m = lh5test::parseLevel0(*file);
            // parseLevel0 yields nothing for a stored member. Bytes 2 to 6 of the file name the
            // method, which confirms that this is the reason.
            if (!m) {
                // jlha stores input it cannot shrink as -lh0-; nothing to decode then.
                ASSERT_EQ(std::string(file->begin() + 2, file->begin() + 7), "-lh0-");
                continue;
            }
            ASSERT_EQ(m->method, method);
            ASSERT_EQ(m->unpackedSize, data.size());
            std::vector<uint8_t> out;
            EXPECT_EQ(decodeBoth(m->record, m->unpackedSize, out, m->method), kLh5Ok);
            EXPECT_TRUE(out == data);
        }
    }
}

TEST(Lh5Crc16, KnownValuesAndSlicedPathMatchesBitwise) {
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // 0xBB3D is the standard CRC-16/ARC value for the ASCII digits 1 to 9.
    EXPECT_EQ(lh5Crc16(check, sizeof check), 0xBB3D);  // the CRC-16/ARC check value
    // With the initial value 0 and no bytes to process, the CRC stays 0.
    EXPECT_EQ(lh5Crc16(nullptr, 0), 0);
    std::vector<uint8_t> data(5000);
    uint32_t s = 99;  // LCG state, wraps mod 2^32
    for (uint8_t& b : data) {
        s = s * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(s >> 24);
    }
    // Unaligned starts and lengths on either side of 8, 16, 64, 80 and 128 make the fast path's
    // block boundaries and leftover tails meet the bitwise reference. The largest reach, 7 + 4990,
    // stays inside the 5000 bytes.
    for (size_t start : {0, 1, 3, 7}) {
        for (size_t n :
             {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 79, 80, 127, 128, 129, 255, 290, 4099, 4990}) {
            EXPECT_EQ(lh5Crc16(data.data() + start, n),
                      lh5ref::crc16Bitwise(data.data() + start, n))
                << start << " " << n;
        }
    }
    // Continuing a CRC over a second piece equals the CRC of both pieces at once.
    for (size_t split : {0, 1, 16, 63, 64, 100, 2048, 4990}) {
        // A split at 0 continues from a head of 0. A split at 4990 leaves ten bytes for the update
        // call.
        const uint16_t head = lh5Crc16(data.data(), split);
        EXPECT_EQ(lh5Crc16Update(head, data.data() + split, data.size() - split),
                  lh5ref::crc16Bitwise(data.data(), data.size()))
            << split;
    }
}

}  // namespace
