// The band-limited step table: built without anything that can throw, every row summing to
// one whole unit of level (2^16) and every slope to 0, and its values those of the formula as
// first built (a 64-bit FNV-1a hash over every base and slope value, little-endian bytes):
// any change to the table changes every hi-fi render and its stored checksums.
#include <gtest/gtest.h>

#include <cstdint>

#include "chip/HifiStepTable.h"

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

}  // namespace
