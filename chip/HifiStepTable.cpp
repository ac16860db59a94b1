/*
 * Building the band-limited step table (see HifiStepTable.h). The impulse is
 *   h(x) = sin(2 pi fc x) / (pi x) * I0(beta sqrt(1 - (x / w)^2)) / I0(beta),  |x| <= w,
 * with fc = kStepCutoff and w = kStepHalfWidth; the step B(x) is its integral from -w to x
 * divided by the whole integral, found with Simpson's rule on a grid of 1/256 sample (the
 * phase spacing) with 4 panels per grid step. Values come from the formula alone.
 */
#include "chip/HifiStepTable.h"

#include <cmath>
#include <memory>
#include <vector>

namespace tarnwhistle {

namespace {

constexpr int kGridPerSample = kStepPhases;  // grid points per sample: one per phase
constexpr int kPanels = 4;                   // Simpson panels per grid step (even)

// Modified Bessel function of the first kind, order 0 (power series).
double besselI0(double x) {
    double sum = 1.0, term = 1.0;
    const double quarter = x * x / 4.0;
    for (int k = 1; k < 200; ++k) {
        term *= quarter / (double(k) * k);
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

double impulse(double x) {
    const double r = x / kStepHalfWidth;
    if (r <= -1.0 || r >= 1.0) return 0.0;
    const double window =
        besselI0(kStepKaiserBeta * std::sqrt(1.0 - r * r)) / besselI0(kStepKaiserBeta);
    const double pi = 3.14159265358979323846;
    const double sinc =
        x == 0.0 ? 2.0 * kStepCutoff : std::sin(2.0 * pi * kStepCutoff * x) / (pi * x);
    return sinc * window;
}

// B at grid points x_i = -w + i / 256, i = 0 .. 2 w 256, normalised to end at 1.
std::vector<double> stepOnGrid() {
    const int points = static_cast<int>(2.0 * kStepHalfWidth * kGridPerSample) + 1;
    std::vector<double> b(static_cast<size_t>(points), 0.0);
    const double h = 1.0 / (double(kGridPerSample) * kPanels);
    for (int i = 1; i < points; ++i) {
        const double x0 = -kStepHalfWidth + double(i - 1) / kGridPerSample;
        double sum = impulse(x0) + impulse(x0 + kPanels * h);
        for (int k = 1; k < kPanels; ++k) sum += (k % 2 ? 4.0 : 2.0) * impulse(x0 + k * h);
        b[static_cast<size_t>(i)] = b[static_cast<size_t>(i - 1)] + sum * h / 3.0;
    }
    const double total = b.back();
    for (double& v : b) v /= total;
    return b;
}

// The step's value at output-sample boundary k (0..kStepTaps) for phase p (0..256), scaled
// to 2^16: B(k - p / 256 - delay). Boundary 0 is before the window (0), boundary kStepTaps
// after it (2^16): both exactly, so every row sums to 2^16.
int64_t scaledStep(const std::vector<double>& grid, int k, int p) {
    if (k == 0) return 0;
    if (k == kStepTaps) return int64_t{1} << kStepScaleBits;
    // Grid index of x = k - p / 256 - delay, counted from -w.
    const double x = double(k) - double(p) / kStepPhases - kStepDelay;
    const long i = std::lround((x + kStepHalfWidth) * kGridPerSample);
    if (i <= 0) return 0;
    if (i >= static_cast<long>(grid.size()) - 1) return int64_t{1} << kStepScaleBits;
    return std::llround(grid[static_cast<size_t>(i)] * double(int64_t{1} << kStepScaleBits));
}

std::unique_ptr<StepTable> buildTable() {
    const std::vector<double> grid = stepOnGrid();
    auto table = std::make_unique<StepTable>();
    int32_t next[kStepTaps];
    auto rowOf = [&grid](int p, int32_t* taps) {
        for (int j = 0; j < kStepTaps; ++j) {
            taps[j] = static_cast<int32_t>(scaledStep(grid, j + 1, p) - scaledStep(grid, j, p));
        }
    };
    for (int p = 0; p < kStepPhases; ++p) {
        StepRow& row = table->rows[p];
        rowOf(p, row.base);
        rowOf(p + 1, next);  // phase 256 is phase 0 one sample later
        for (int j = 0; j < kStepTaps; ++j) row.slope[j] = next[j] - row.base[j];
    }
    return table;
}

}  // namespace

const StepTable& stepTable() {
    static const std::unique_ptr<StepTable> table = buildTable();  // built once, thread-safe
    return *table;
}

}  // namespace tarnwhistle
