// The bar path table is data; recompute it from its formula and check the stated landmarks.
#include <gtest/gtest.h>

#include <cmath>

#include "shell/SineTable.h"

namespace {

// Nearest integer with halves away from zero. 85 * sin hits +-42.5 exactly in theory, but the
// floating-point sine lands a hair short, so nudge by 1e-9 away from zero before rounding.
int32_t roundHalfAway(double v) {
    return int32_t(std::lround(v + std::copysign(1e-9, v)));
}

TEST(SineTable, MatchesItsFormula) {
    for (int i = 0; i < kSineTableSize; ++i) {
        const double s = std::sin(2.0 * M_PI * i / 180.0);
        EXPECT_EQ(sineTable[i], 190 + 2 * roundHalfAway(85.0 * s)) << "entry " << i;
        EXPECT_EQ(sineTable[i] % 2, 0) << "entry " << i;
    }
}

TEST(SineTable, Landmarks) {
    const int32_t first[] = {190, 196, 202, 208, 214, 220, 226, 232, 236, 242};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(sineTable[i], first[i]) << "entry " << i;
    struct Case {
        int index;
        int32_t value;
    };
    // The exact halves round away from zero: 42.5 -> 43, -42.5 -> -43.
    const Case cases[] = {{15, 276}, {75, 276}, {105, 104}, {165, 104},
                          {42, 360}, {48, 360}, {132, 20},  {138, 20}};
    for (const Case& c : cases) EXPECT_EQ(sineTable[c.index], c.value) << "entry " << c.index;
    int32_t lo = sineTable[0], hi = sineTable[0];
    for (int32_t v : sineTable) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_EQ(lo, 20);
    EXPECT_EQ(hi, 360);
}

}  // namespace
