// Memory that cannot be had while a tune opens: the test program puts its own malloc,
// calloc and realloc in front of the C library's and makes exactly the N-th allocation after
// arming fail, for every N until an open needs no more. Each such open must fail with
// TW_ERROR_MEMORY (never a refusal of the data, never an exception) or, where the library
// can do without that block, open a tune whose texts are all there.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "tests/api/api_support.h"

extern "C" void* __libc_malloc(size_t bytes);
extern "C" void* __libc_calloc(size_t count, size_t bytes);
extern "C" void* __libc_realloc(void* block, size_t bytes);

namespace {

long gFailAt = -1;  // allocation (counted from arming) that fails; -1 none
long gCount = 0;    // allocations since arming

bool failThisOne() {
    if (gFailAt < 0) return false;
    return gCount++ == gFailAt;
}

}  // namespace

extern "C" void* malloc(size_t bytes) {
    return failThisOne() ? nullptr : __libc_malloc(bytes);
}

extern "C" void* calloc(size_t count, size_t bytes) {
    return failThisOne() ? nullptr : __libc_calloc(count, bytes);
}

extern "C" void* realloc(void* block, size_t bytes) {
    return failThisOne() ? nullptr : __libc_realloc(block, bytes);
}

namespace {

using namespace api_test;

TEST(LibraryMemory, EveryFailedAllocationIsReportedAsMemory) {
    struct Case {
        const char* file;
        int member;
        int quality;
    };
    const Case cases[] = {
        {"ym2_small.ym", 0, 0},      {"ym2_small.lzh", 0, 1},
        {"ym6_effects.ym", 0, 1},    {"ym5_4bit.ym", 0, 0},
        {"ymt1.ym", 0, 0},           {"ymt2.ym", 0, 1},
        {"mix1_unsigned.ym", 0, 0},  {"archives/text_then_tunes.lzh", 1, 1},
        {"archives/damaged_second_tune.lzh", 0, 0},
    };
    for (const Case& c : cases) {
        const Bytes image = fixture(c.file);
        tw_settings s = settings();
        s.member = c.member;
        s.quality = c.quality;
        bool exhausted = false;
        for (long n = 0; n < 1000 && !exhausted; ++n) {
            SCOPED_TRACE(std::string(c.file) + ", allocation " + std::to_string(n) + " fails");
            int error = -1;
            const char* message = nullptr;
            gCount = 0;
            gFailAt = n;
            tw_tune* t = tw_open_memory(image.data(), image.size(), &s, &error, &message);
            exhausted = gCount <= n;  // the open made no N-th allocation: nothing failed
            gFailAt = -1;
            if (t == nullptr) {
                EXPECT_FALSE(exhausted) << message;
                EXPECT_EQ(error, TW_ERROR_MEMORY) << message;
                continue;
            }
            EXPECT_EQ(error, TW_OK);
            for (const char* key : {"title", "author", "comment", "format", "driver"}) {
                EXPECT_NE(tw_get_text(t, key), nullptr);
            }
            tw_info info{};
            info.struct_size = sizeof info;
            EXPECT_EQ(tw_get_info(t, &info), TW_OK);
            if (info.song_type != 64) {  // MIX1 has no synthesis here
                EXPECT_GT(tw_length(t), 0);
            }
            tw_close(t);
        }
        EXPECT_TRUE(exhausted) << c.file;
    }
}

}  // namespace
