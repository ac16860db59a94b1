/*
 * The band-limited step of the hi-fi chip: how one change of the output level, placed at a
 * fractional sample time, spreads over the output samples around it.
 *
 * The step is the running integral of a Kaiser-windowed sinc (cut-off kStepCutoff of the
 * output rate, window half-width kStepHalfWidth samples), centred kStepDelay samples after
 * the change, so every output sample depends only on changes before it (the output runs
 * kStepDelay samples late). A change at time t (in samples) adds to the kStepTaps output
 * samples floor(t) + 1 .. floor(t) + kStepTaps; the row of the phase p = the first 8 bits of
 * the fraction of t holds those additions per unit of level, scaled by 2^kStepScaleBits, and
 * the row's slope (the next phase's row minus this one) interpolates linearly between phases.
 * Every row sums to exactly 2^kStepScaleBits and every slope to exactly 0, so a step of d
 * adds exactly d * 2^16 to the running sum, however it is placed.
 */
#pragma once

#include <cstdint>

namespace tarnwhistle {

constexpr int kStepTaps = 32;      // output samples one step touches
constexpr int kStepPhaseBits = 8;  // sub-sample phases: 256
constexpr int kStepPhases = 1 << kStepPhaseBits;
constexpr int kStepScaleBits = 16;       // a full step adds 2^16 per unit of level
constexpr double kStepHalfWidth = 15.5;  // window half-width in output samples
constexpr double kStepDelay = 15.5;      // output delay in samples (the step's centre)
constexpr double kStepCutoff = 0.42;     // sinc cut-off, fraction of the output rate
constexpr double kStepKaiserBeta = 9.0;  // Kaiser window shape

struct StepRow {
    int32_t base[kStepTaps];   // additions at this phase, 2^16 = one unit of level
    int32_t slope[kStepTaps];  // next phase's additions minus these
};

struct StepTable {
    StepRow rows[kStepPhases];
};

// The table, built on first use (thread-safe) and shared by every chip; never changes.
// Building it allocates nothing and cannot throw.
const StepTable& stepTable() noexcept;

// The same table in 16-bit pairs, for processors that multiply two pairs of 16-bit numbers
// and add the products in one instruction (WebAssembly's i32x4.dot_i16x8_s). A step of d
// with nudge e adds, mod 2^32, d * base + e * slope = d * low + e * slope, plus d * 2^16 at
// the taps in `wrapped`, where low is base wrapped into 16 signed bits (base = low + 2^16).
struct PackedStepRow {
    int16_t pairs[2 * kStepTaps];  // tap j: pairs[2 j] = low, pairs[2 j + 1] = slope
    uint32_t wrapped = 0;          // bit j: tap j's base is low + 2^16
};

struct PackedStepTable {
    PackedStepRow rows[kStepPhases];
    bool usable = false;  // every base within -2^15 .. 3 * 2^15 - 1, every slope in 16 bits
};

// The packed table, built from stepTable() on first use (thread-safe); never changes.
const PackedStepTable& packedStepTable() noexcept;

}  // namespace tarnwhistle
