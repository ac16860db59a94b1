// The band-limited step table: built without anything that can throw, every row summing to
// one whole unit of level (2^16) and every slope to 0, and its values those of the formula as
// first built (a 64-bit FNV-1a hash over every base and slope value, little-endian bytes):
// any change to the table changes every hi-fi render and its stored checksums.
#include <gtest/gtest.h>

#include <cstdint>

#include "chip/HifiStepTable.h"

using namespace tarnwhistle;  // the engine's names

namespace {

static_assert(noexcept(stepTable()), "the table is had without a throwing call");

constexpr uint64_t kTableHash = 0x264b00b13dc54948ull;

uint64_t hashOf(const StepTable& table) {
    uint64_t hash = 0xcbf29ce484222325ull;
    auto add = [&hash](int32_t value) {
        const uint32_t bits = static_cast<uint32_t>(value);
        for (int b = 0; b < 4; ++b) {
            hash ^= (bits >> (8 * b)) & 0xFFu;
            hash *= 0x100000001b3ull;
        }
    };
    for (const StepRow& row : table.rows) {
        for (int j = 0; j < kStepTaps; ++j) {
            add(row.base[j]);
            add(row.slope[j]);
        }
    }
    return hash;
}

TEST(HifiStepTable, RowsSumToOneUnitAndSlopesToZero) {
    const StepTable& table = stepTable();
    for (int p = 0; p < kStepPhases; ++p) {
        int64_t base = 0, slope = 0;
        for (int j = 0; j < kStepTaps; ++j) {
            base += table.rows[p].base[j];
            slope += table.rows[p].slope[j];
        }
        EXPECT_EQ(base, int64_t{1} << kStepScaleBits) << "phase " << p;
        EXPECT_EQ(slope, 0) << "phase " << p;
    }
}

TEST(HifiStepTable, ValuesAreThoseOfTheFormula) {
    EXPECT_EQ(hashOf(stepTable()), kTableHash);
    EXPECT_EQ(&stepTable(), &stepTable());  // one shared instance
}

// The 16-bit pairs give every tap the addition of the 32-bit row, for the extreme steps and
// phases: d * low + e * slope (what one pair multiply-add gives, mod 2^32), plus d * 2^16 at
// the wrapped taps, equals d * base + e * slope mod 2^32.
TEST(HifiStepTable, PackedPairsGiveTheSameAdditions) {
    const StepTable& table = stepTable();
    const PackedStepTable& packed = packedStepTable();
    ASSERT_TRUE(packed.usable);
    EXPECT_EQ(&packed, &packedStepTable());  // one shared instance
    const int32_t deltas[] = {-32768, -32767, -10922, -1, 1, 255, 10922, 32767};
    const int32_t betweens[] = {0, 1, 127, 128, 255};
    for (int p = 0; p < kStepPhases; ++p) {
        const StepRow& row = table.rows[p];
        const PackedStepRow& pairs = packed.rows[p];
        for (int j = 0; j < kStepTaps; ++j) {
            const bool wrapped = (pairs.wrapped >> j) & 1;
            ASSERT_EQ(pairs.pairs[2 * j] + (wrapped ? 65536 : 0), row.base[j]) << p << " " << j;
            ASSERT_EQ(pairs.pairs[2 * j + 1], row.slope[j]) << p << " " << j;
            for (int32_t d : deltas) {
                for (int32_t between : betweens) {
                    const int32_t e = (d * between) >> 8;
                    const uint32_t want =
                        static_cast<uint32_t>(d) * static_cast<uint32_t>(row.base[j]) +
                        static_cast<uint32_t>(e) * static_cast<uint32_t>(row.slope[j]);
                    const uint32_t got =
                        static_cast<uint32_t>(d * pairs.pairs[2 * j] + e * pairs.pairs[2 * j + 1]) +
                        (wrapped ? static_cast<uint32_t>(d) << 16 : 0u);
                    ASSERT_EQ(got, want) << "phase " << p << " tap " << j << " delta " << d;
                }
            }
        }
    }
}

}  // namespace
