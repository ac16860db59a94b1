// Re-checks the generated built-in drum table against its stated properties.
#include <gtest/gtest.h>

#include <algorithm>

#include "music/BuiltinDrums.h"

using namespace tarnwhistle;  // the engine's names

namespace {

// Expected byte length of each built-in drum, listed by index. The sum of these lengths is checked
// against 24757.
const uint32_t kLengths[kBuiltinDrumCount] = {631, 631,  490, 490, 699, 505,  727, 480, 2108, 4231,
                                              378, 1527, 258, 258, 451, 1795, 271, 633, 1379, 147,
                                              139, 85,   150, 507, 230, 120,  271, 293, 391,  391,
                                              391, 407,  407, 407, 317, 407,  311, 459, 329,  656};

// lo and hi are the smallest and largest byte the entry must contain.
struct Span {
    int entry, source, lo, hi;  // source -1: not a quieter copy
};

// Quieter copies and the entries that do not reach 0; every other entry spans 0..255.
const Span kSpans[] = {
    {1, 0, 88, 167},   {3, 2, 88, 167},   {13, 12, 64, 191}, {29, 28, 48, 207}, {30, 28, 77, 178},
    {32, 31, 48, 207}, {33, 31, 87, 168}, {22, -1, 34, 221}, {25, -1, 34, 252}, {23, -1, 6, 255},
};

TEST(BuiltinDrums, LengthsAndTotal) {
    uint32_t total = 0;
    for (int d = 0; d < kBuiltinDrumCount; ++d) {
        EXPECT_EQ(builtinDrumSize[d], kLengths[d]) << d;
        total += builtinDrumSize[d];
    }
    EXPECT_EQ(total, 24757u);
}

TEST(BuiltinDrums, EachEndsOnTheZeroLine) {
    for (int d = 0; d < kBuiltinDrumCount; ++d) {
        const uint8_t* s = builtinDrumData[d];
        uint32_t n = builtinDrumSize[d];
        // The last seven bytes of every drum must be 128, the middle of the unsigned 8-bit range.
        // The shortest drum, 85 bytes, leaves n - 7 positive.
        for (uint32_t k = n - 7; k < n; ++k) ASSERT_EQ(s[k], 128) << d << " at " << k;
    }
}

TEST(BuiltinDrums, RangesAndQuieterCopies) {
    for (int d = 0; d < kBuiltinDrumCount; ++d) {
        const uint8_t* s = builtinDrumData[d];
        const auto [mn, mx] = std::minmax_element(s, s + builtinDrumSize[d]);
        // Entries that are not listed must reach both ends, 0 and 255.
        int lo = 0, hi = 255;
        const Span* span = nullptr;
        for (const Span& sp : kSpans)
            if (sp.entry == d) span = &sp;
        if (span != nullptr) {
            lo = span->lo;
            hi = span->hi;
        }
        EXPECT_EQ(*mn, lo) << d;
        EXPECT_EQ(*mx, hi) << d;
        // Entries with source -1 (22, 23 and 25) only have their range checked.
        if (span == nullptr || span->source < 0) continue;
        // A quieter copy: same length, same side of the zero line, smaller swing.
        const uint8_t* src = builtinDrumData[span->source];
        ASSERT_EQ(builtinDrumSize[d], builtinDrumSize[span->source]);
        for (uint32_t k = 0; k < builtinDrumSize[d]; ++k) {
            // Offsets from 128 let the check compare sign and size. For example, a source byte of
            // 200 (b = 72) allows a copy byte of 150 (a = 22) but not 100 (a = -28).
            int a = s[k] - 128, b = src[k] - 128;
            ASSERT_TRUE((a == 0 || (a > 0) == (b > 0)) && std::abs(a) <= std::abs(b))
                << d << " at " << k;
        }
    }
}

}  // namespace
