// Resources by number, the full path of a directory, message boxes and debug output.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "PlatformSession.h"
#include "platform/Resource.h"

namespace {

// The same number, 103, is used with two types, so a lookup must match on type as well as number.
const uint8_t kTuneBytes[] = {'Y', 'M', '3', '!', 1, 2, 3};
const uint8_t kBitmapBytes[] = {40, 0, 0, 0};
const ResourceEntry kEntries[] = {
    {103, kResourceRawData, kTuneBytes, sizeof(kTuneBytes), "103-test.ym"},
    {103, kResourceBitmap, kBitmapBytes, sizeof(kBitmapBytes), "103-test.bmp"},
};
// The count of 2 matches the two entries in kEntries.
const Module kTestModule{kEntries, 2};

TEST(Resources, FoundByNumberAndTypeInAModule) {
    struct Case {
        const char* name;
        ResourceName resource;
        uint32_t type;
        const uint8_t* expected;  // null: not found
    };
    // Text names are "#" followed by decimal digits, and a leading zero is accepted. A missing
    // "#", a bare "#", a non-digit, a number too large, null text and a negative integer all find
    // nothing.
    const Case cases[] = {
        {"#103 raw", ResourceName("#103"), kResourceRawData, kTuneBytes},
        {"#103 bitmap", ResourceName("#103"), kResourceBitmap, kBitmapBytes},
        {"103 as integer", ResourceName(103), kResourceRawData, kTuneBytes},
        {"#0103 leading zero", ResourceName("#0103"), kResourceRawData, kTuneBytes},
        {"missing number", ResourceName("#106"), kResourceRawData, nullptr},
        {"no hash", ResourceName("103"), kResourceRawData, nullptr},
        {"hash only", ResourceName("#"), kResourceRawData, nullptr},
        {"not a number", ResourceName("#10a"), kResourceRawData, nullptr},
        {"huge number", ResourceName("#99999999999"), kResourceRawData, nullptr},
        {"null text", ResourceName(static_cast<const char*>(nullptr)), kResourceRawData, nullptr},
        {"negative integer", ResourceName(-1), kResourceRawData, nullptr},
    };
    for (const Case& c : cases) {
        ResourceHandle found = findResource(&kTestModule, c.resource, c.type);
        if (c.expected == nullptr) {
            EXPECT_EQ(found, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(found, nullptr) << c.name;
        ResourceData loaded = loadResource(&kTestModule, found);
        ASSERT_NE(loaded, nullptr) << c.name;
        EXPECT_EQ(lockResource(loaded), c.expected) << c.name;
        EXPECT_GT(sizeofResource(&kTestModule, found), 0u) << c.name;
        // freeResource returns 0 for a loaded resource.
        EXPECT_EQ(freeResource(loaded), 0) << c.name;
    }
    // A null handle gives size 0, and locking null gives null.
    EXPECT_EQ(sizeofResource(&kTestModule, nullptr), 0u);
    EXPECT_EQ(lockResource(nullptr), nullptr);
}

TEST(Resources, TheProgramModuleHoldsTheAssets) {
    // A null name gives the program's own module, and an unknown name gives null.
    const Module* program = getModuleHandle(nullptr);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(getModuleHandle("other"), nullptr);
    // Bitmaps are stored from their info header on (the 14-byte file header is dropped).
    for (int number : {101, 105}) {
        ResourceHandle bitmap = findResource(program, number, kResourceBitmap);
        ASSERT_NE(bitmap, nullptr) << number;
        const uint8_t* bytes =
            static_cast<const uint8_t*>(lockResource(loadResource(program, bitmap)));
        // The first four bytes, read little-endian, are the info header's own size field, 40.
        EXPECT_EQ(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24, 40) << number;
        EXPECT_EQ(findResource(program, number, kResourceRawData), nullptr) << number;
    }
    // The tunes are raw data, when the assets are there.
    if (ResourceHandle tune = findResource(nullptr, "#106", kResourceRawData)) {
        const char* bytes = static_cast<const char*>(lockResource(loadResource(nullptr, tune)));
        EXPECT_EQ(std::string(bytes, 4), "YM6!");
    }
}

TEST(System, FullPathOfTheCurrentDirectoryFitsOrFails) {
    char expected[4096];
    ASSERT_NE(getcwd(expected, sizeof(expected)), nullptr);
    uint32_t length = static_cast<uint32_t>(std::strlen(expected));
    char buffer[4096];
    // The result is the length without the terminator. A buffer of length + 1 bytes fits, while
    // one of exactly length bytes gets 0 and an empty string.
    EXPECT_EQ(getFullPathName(".", buffer, sizeof(buffer)), length);
    EXPECT_STREQ(buffer, expected);
    EXPECT_EQ(getFullPathName(".", buffer, length + 1), length);  // exactly fits
    EXPECT_EQ(getFullPathName(".", buffer, length), 0u);          // one byte short
    EXPECT_STREQ(buffer, "");
    // A folder that does not exist, or a null buffer, gives 0.
    EXPECT_EQ(getFullPathName("/no/such/folder/here", buffer, sizeof(buffer)), 0u);
    EXPECT_EQ(getFullPathName(".", nullptr, 10), 0u);
}

TEST(System, MessageBoxAlwaysWritesStandardError) {
    PlatformSession session;
    testing::internal::CaptureStderr();
    // Even with the headless backend the message box returns IDOK and prints the caption, a colon
    // and the text on standard error.
    EXPECT_EQ(messageBox(nullptr, "Invalid path", "tarnwhistle", MB_OK), IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tarnwhistle: Invalid path\n");
}

TEST(System, DebugOutputOnlyWhenAskedFor) {
    struct Case {
        const char* value;  // null: unset
        std::string expected;
    };
    const Case cases[] = {{nullptr, ""}, {"0", ""}, {"1", "handle is null\n"}};
    // The variable changes between calls with no new session, so debugOutput checks it at each
    // call. Only "1" prints; "0" and unset stay silent.
    for (const Case& c : cases) {
        if (c.value) {
            setenv("TARNWHISTLE_DEBUG", c.value, 1);
        } else {
            unsetenv("TARNWHISTLE_DEBUG");
        }
        testing::internal::CaptureStderr();
        debugOutput("handle is null\n");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected)
            << (c.value ? c.value : "unset");
    }
    unsetenv("TARNWHISTLE_DEBUG");
}

TEST(System, HeadlessTickCountWrapsFromItsStart) {
    PlatformConfig config = PlatformSession::headless();
    // The start is set 256 ticks below the 32-bit limit.
    config.headlessTickStart = 0xFFFFFF00u;
    PlatformSession session(config);
    EXPECT_EQ(getTickCount(), 0xFFFFFF00u);
    // 30 frames advance the clock by 500 ms, as 60 flips advanced it by 1000 in the display test.
    platformAdvanceFrames(30);                      // 500 ms
    // 0xFFFFFF00 is 2^32 - 256, so adding 500 wraps to 244, and the unsigned subtraction on the
    // next line still gives 500.
    EXPECT_EQ(getTickCount(), 0xFFFFFF00u + 500u);  // wrapped mod 2^32
    EXPECT_EQ(getTickCount() - 0xFFFFFF00u, 500u);
    EXPECT_EQ(platformBackend(), PlatformBackend::Headless);
    EXPECT_STREQ(platformBackendName(), "headless");
}

}  // namespace
