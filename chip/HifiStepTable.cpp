/*
 * Building the band-limited step table (see HifiStepTable.h). The impulse is
 *   h(x) = sin(2 pi fc x) / (pi x) * I0(beta sqrt(1 - (x / w)^2)) / I0(beta),  |x| <= w,
 * with fc = kStepCutoff and w = kStepHalfWidth; the step B(x) is its integral from -w to x
 * divided by the whole integral, found with Simpson's rule on a grid of 1/256 sample (the
 * phase spacing) with 4 panels per grid step. Values come from the formula alone.
 *
 * Nothing here allocates or throws: the grid lives in static storage used only during the one
 * build, and the table itself is a static object initialised on first use.
 */
#include "chip/HifiStepTable.h"

#include <cmath>
#include <cstddef>

namespace tarnwhistle {

namespace {

constexpr int kGridPerSample = kStepPhases;  // grid points per sample: one per phase
constexpr int kPanels = 4;                   // Simpson panels per grid step (even)

// Modified Bessel function of the first kind, order 0 (power series).
double besselI0(double x) noexcept {
    double sum = 1.0, term = 1.0;
    const double quarter = x * x / 4.0;
    for (int k = 1; k < 200; ++k) {
        term *= quarter / (double(k) * k);
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

double impulse(double x) noexcept {
    const double r = x / kStepHalfWidth;
    if (r <= -1.0 || r >= 1.0) return 0.0;
    const double window =
        besselI0(kStepKaiserBeta * std::sqrt(1.0 - r * r)) / besselI0(kStepKaiserBeta);
    const double pi = 3.14159265358979323846;
    const double sinc =
        x == 0.0 ? 2.0 * kStepCutoff : std::sin(2.0 * pi * kStepCutoff * x) / (pi * x);
    return sinc * window;
}

// Grid points from -w to w, one per phase: 2 w 256 + 1.
constexpr int kGridPoints = static_cast<int>(2.0 * kStepHalfWidth * kGridPerSample) + 1;
using Grid = double[kGridPoints];

// B at grid points x_i = -w + i / 256, i = 0 .. 2 w 256, normalised to end at 1.
void stepOnGrid(Grid& b) noexcept {
    b[0] = 0.0;
    const double h = 1.0 / (double(kGridPerSample) * kPanels);
    for (int i = 1; i < kGridPoints; ++i) {
        const double x0 = -kStepHalfWidth + double(i - 1) / kGridPerSample;
        double sum = impulse(x0) + impulse(x0 + kPanels * h);
        for (int k = 1; k < kPanels; ++k) sum += (k % 2 ? 4.0 : 2.0) * impulse(x0 + k * h);
        b[i] = b[i - 1] + sum * h / 3.0;
    }
    const double total = b[kGridPoints - 1];
    for (double& v : b) v /= total;
}

// The step's value at output-sample boundary k (0..kStepTaps) for phase p (0..256), scaled
// to 2^16: B(k - p / 256 - delay). Boundary 0 is before the window (0), boundary kStepTaps
// after it (2^16): both exactly, so every row sums to 2^16.
int64_t scaledStep(const Grid& grid, int k, int p) noexcept {
    if (k == 0) return 0;
    if (k == kStepTaps) return int64_t{1} << kStepScaleBits;
    // Grid index of x = k - p / 256 - delay, counted from -w.
    const double x = double(k) - double(p) / kStepPhases - kStepDelay;
    const long i = std::lround((x + kStepHalfWidth) * kGridPerSample);
    if (i <= 0) return 0;
    if (i >= kGridPoints - 1) return int64_t{1} << kStepScaleBits;
    return std::llround(grid[i] * double(int64_t{1} << kStepScaleBits));
}

// Fills `table` from the formula. Runs once, under the guard of stepTable's static.
void buildTable(StepTable& table) noexcept {
    static Grid grid;  // only this one build uses it
    stepOnGrid(grid);
    int32_t next[kStepTaps];
    auto rowOf = [](int p, int32_t* taps) noexcept {
        for (int j = 0; j < kStepTaps; ++j) {
            taps[j] = static_cast<int32_t>(scaledStep(grid, j + 1, p) - scaledStep(grid, j, p));
        }
    };
    for (int p = 0; p < kStepPhases; ++p) {
        StepRow& row = table.rows[p];
        rowOf(p, row.base);
        rowOf(p + 1, next);  // phase 256 is phase 0 one sample later
        for (int j = 0; j < kStepTaps; ++j) row.slope[j] = next[j] - row.base[j];
    }
}

// The table's one instance, filled by its constructor.
struct BuiltStepTable {
    StepTable table;
    BuiltStepTable() noexcept { buildTable(table); }
};

// Packs `table` into 16-bit pairs; usable stays false if a value does not fit.
void packTable(const StepTable& table, PackedStepTable& packed) noexcept {
    for (int p = 0; p < kStepPhases; ++p) {
        const StepRow& row = table.rows[p];
        PackedStepRow& out = packed.rows[p];
        for (int j = 0; j < kStepTaps; ++j) {
            const int32_t base = row.base[j];
            const int32_t slope = row.slope[j];
            if (base < -32768 || base > 98303 || slope < -32768 || slope > 32767) return;
            const bool wraps = base > 32767;
            out.pairs[2 * j] = static_cast<int16_t>(wraps ? base - 65536 : base);
            out.pairs[2 * j + 1] = static_cast<int16_t>(slope);
            if (wraps) out.wrapped |= uint32_t{1} << j;
        }
    }
    packed.usable = true;
}

struct BuiltPackedStepTable {
    PackedStepTable table;
    BuiltPackedStepTable() noexcept { packTable(stepTable(), table); }
};

}  // namespace

const PackedStepTable& packedStepTable() noexcept {
    static const BuiltPackedStepTable built;  // built once on first use, thread-safe
    return built.table;
}

const StepTable& stepTable() noexcept {
    static const BuiltStepTable built;  // built once on first use, thread-safe
    return built.table;
}

}  // namespace tarnwhistle
