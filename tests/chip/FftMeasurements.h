/*
 * Frequency measurements for the chip tests, as with an audio analyser: a Kaiser-windowed FFT
 * (FFTW, double precision) of one second of output, the strongest line that is not a
 * harmonic of a given pitch, tone levels, zero-crossing pitch and the null in the noise.
 */
#pragma once

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace fft_measure {

constexpr double kKaiserBeta = 20.0;  // side lobes far below -150 dB, main lobe +-7 bins
constexpr int kLobeBins = 8;          // bins summed as one line

inline double besselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 300; ++k) {
        term *= x * x / (4.0 * k * k);
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

// Power per FFT bin of Kaiser-windowed samples; bin k is k * rate / size Hz.
struct PowerLines {
    double binHz = 1.0;
    std::vector<double> power;  // |X_k|^2, k = 0 .. size / 2
    double scale = 1.0;         // amplitude of a sine = sqrt(scale * line power)

    // Power of the line around bin k (the main lobe, +-kLobeBins).
    double linePower(long k) const {
        double sum = 0.0;
        const long last = static_cast<long>(power.size()) - 1;
        for (long i = std::max(0L, k - kLobeBins); i <= std::min(last, k + kLobeBins); ++i) {
            sum += power[static_cast<size_t>(i)];
        }
        return sum;
    }
    long binOf(double hz) const { return std::lround(hz / binHz); }
    // The strongest bin within +-`bins` of `hz`.
    long peakNear(double hz, long bins) const {
        const long centre = binOf(hz);
        long best = centre;
        for (long i = std::max(0L, centre - bins);
             i <= std::min(static_cast<long>(power.size()) - 1, centre + bins); ++i) {
            if (power[static_cast<size_t>(i)] > power[static_cast<size_t>(best)]) best = i;
        }
        return best;
    }
    // Frequency of the line near `hz`: the power-weighted mean bin of its main lobe.
    double lineHz(double hz) const {
        const long k = peakNear(hz, 3);
        double sum = 0.0, moment = 0.0;
        for (long i = k - kLobeBins; i <= k + kLobeBins; ++i) {
            sum += power[static_cast<size_t>(i)];
            moment += double(i) * power[static_cast<size_t>(i)];
        }
        return moment / sum * binHz;
    }
    // Amplitude in output steps of the sine near `hz`.
    double amplitudeNear(double hz) const { return std::sqrt(scale * linePower(peakNear(hz, 3))); }
};

template <typename Sample>
PowerLines powerLinesOf(const std::vector<Sample>& samples, int32_t rateHz) {
    const size_t n = samples.size();
    double* in = fftw_alloc_real(n);
    fftw_complex* out = fftw_alloc_complex(n / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), in, out, FFTW_ESTIMATE);
    double windowSquares = 0.0;
    const double i0Beta = besselI0(kKaiserBeta);
    for (size_t i = 0; i < n; ++i) {
        const double r = 2.0 * double(i) / double(n - 1) - 1.0;
        const double w = besselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0Beta;
        in[i] = w * double(samples[i]);
        windowSquares += w * w;
    }
    fftw_execute(plan);
    PowerLines s;
    s.binHz = double(rateHz) / double(n);
    s.power.resize(n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k) s.power[k] = out[k][0] * out[k][0] + out[k][1] * out[k][1];
    // A sine of amplitude A puts N A^2 / 4 * sum(w^2) into its positive-frequency lobe.
    s.scale = 4.0 / (double(n) * windowSquares);
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
    return s;
}

// The strongest line (in dB relative to the line at `pitchHz`) that is neither DC nor a
// harmonic of `pitchHz`, among the bins below `belowHz`.
inline double strongestAliasDbc(const PowerLines& s, double pitchHz, double belowHz) {
    const long fundamental = s.peakNear(pitchHz, 3);
    const long guard = kLobeBins + 2;
    long best = -1;
    const long last = std::min(static_cast<long>(s.power.size()) - 1, s.binOf(belowHz));
    for (long k = 2 * guard; k <= last; ++k) {
        const double harmonic = std::round(double(k) * s.binHz / pitchHz);
        if (harmonic >= 1.0 && std::abs(double(k) - s.binOf(harmonic * pitchHz)) <= guard) {
            continue;
        }
        if (best < 0 || s.power[static_cast<size_t>(k)] > s.power[static_cast<size_t>(best)]) {
            best = k;
        }
    }
    if (best < 0) return -300.0;
    return 10.0 * std::log10(s.linePower(best) / s.linePower(fundamental));
}

// Pitch in Hz from the rising crossings of the middle level, placed between samples by linear
// interpolation: (crossings - 1) cycles between the first and the last. A crossing counts only
// after the signal has fallen 10 % of its range below the middle (a staircase wiggles).
template <typename Sample>
double crossingPitchHz(const std::vector<Sample>& x, int32_t rateHz) {
    double mean = 0.0;
    for (Sample v : x) mean += double(v);
    mean /= double(x.size());
    const auto [low, high] = std::minmax_element(x.begin(), x.end());
    const double rearm = mean - 0.1 * (double(*high) - double(*low));
    double first = -1.0, last = -1.0;
    long count = 0;
    bool armed = false;
    for (size_t i = 1; i < x.size(); ++i) {
        const double a = double(x[i - 1]) - mean, b = double(x[i]) - mean;
        if (double(x[i]) < rearm) armed = true;
        if (armed && a < 0.0 && b >= 0.0) {
            const double at = double(i - 1) + a / (a - b);
            if (first < 0.0) first = at;
            last = at;
            ++count;
            armed = false;
        }
    }
    if (count < 2) return 0.0;
    return double(count - 1) * rateHz / (last - first);
}

// The frequency of the deepest point of the power lines between lowHz and highHz, after
// averaging `halfWidth` bins on each side (for the nulls of a noise signal).
inline double deepestNullHz(const PowerLines& s, double lowHz, double highHz, long halfWidth) {
    double bestPower = -1.0;
    long bestBin = 0;
    for (long k = s.binOf(lowHz); k <= s.binOf(highHz); ++k) {
        double sum = 0.0;
        for (long i = k - halfWidth; i <= k + halfWidth; ++i)
            sum += s.power[static_cast<size_t>(i)];
        if (bestPower < 0.0 || sum < bestPower) {
            bestPower = sum;
            bestBin = k;
        }
    }
    return double(bestBin) * s.binHz;
}

// Mean power over +-halfWidth bins around `hz`, in dB (for comparing parts of the power lines).
inline double bandDb(const PowerLines& s, double hz, long halfWidth) {
    double sum = 0.0;
    const long k = s.binOf(hz);
    for (long i = k - halfWidth; i <= k + halfWidth; ++i) sum += s.power[static_cast<size_t>(i)];
    return 10.0 * std::log10(sum / double(2 * halfWidth + 1));
}

}  // namespace fft_measure
