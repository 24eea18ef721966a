// Helpers shared by the fx-core tests: signals and an independent 4x true-peak measurement.
#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <random>
#include <vector>

namespace fx_test {

// Builds mono float buffers for tests to feed through effects, and measures buffers that come
// back: interpolated peak, first non-zero frame, strongest frequency. Signals are computed in
// double and narrowed to float at the end. The functions share no state, apart from the
// interpolation kernel that oversampled_peak builds on its first call and then keeps.
inline std::vector<float> sine(std::size_t frames, double frequency, double fs, double amplitude = 1.0,
                               double phase = 0.0) {
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * i / fs + phase));
    }
    return out;
}

// A given seed repeats the same signal on one toolchain. The engine's sequence is fixed by the C++
// standard, but the distribution's mapping is left to the library, so don't hard-code sample
// values.
inline std::vector<float> noise(std::size_t frames, double amplitude, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> dist(-amplitude, amplitude);
    std::vector<float> out(frames);
    for (auto& v : out) v = static_cast<float>(dist(rng));
    return out;
}

// Starts on the positive half. With a period of 4, frames 0 and 1 are positive and 2 and 3
// negative; a period of 5 gives three positive, then two negative.
inline std::vector<float> square(std::size_t frames, double period, double amplitude) {
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        out[i] = static_cast<float>(std::fmod(static_cast<double>(i), period) < period / 2 ? amplitude : -amplitude);
    }
    return out;
}

// 4x oversampled peak through a 2 x 64-tap Blackman-windowed sinc in double precision.
inline double oversampled_peak(const std::vector<float>& x) {
    constexpr int kHalf = 64;
    static const auto kernel = [] {
        std::vector<std::vector<double>> k(4, std::vector<double>(2 * kHalf));
        // Phase 0 stays zero because those points are the samples themselves, read directly below.
        // For phases 1 to 3, t is never a whole number, so the sinc never divides by zero.
        for (int phase = 1; phase < 4; ++phase) {
            for (int m = 0; m < 2 * kHalf; ++m) {
                const double t = (m - kHalf + 1) - phase / 4.0;  // distance from the interpolation point
                const double sinc = std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
                const double u = (t + kHalf) / (2.0 * kHalf);
                k[phase][m] = sinc * (0.42 - 0.5 * std::cos(2 * std::numbers::pi * u) + 0.08 * std::cos(4 * std::numbers::pi * u));
            }
        }
        return k;
    }();
    double peak = 0.0;
    const auto n = static_cast<long>(x.size());
    for (long i = 0; i < n; ++i) {
        peak = std::max(peak, std::abs(static_cast<double>(x[i])));
        for (int phase = 1; phase < 4; ++phase) {
            double sum = 0.0;
            for (int m = 0; m < 2 * kHalf; ++m) {
                const long j = i + m - kHalf + 1;
                // Samples beyond either end count as silence, so a signal that starts or stops
                // abruptly can show a peak at its edge.
                if (j >= 0 && j < n) sum += x[j] * kernel[phase][m];
            }
            peak = std::max(peak, std::abs(sum));
        }
    }
    return peak;
}

inline long first_nonzero(const std::vector<float>& x) {
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i] != 0.0f) return static_cast<long>(i);
    }
    return -1;
}

// Dominant frequency by a fine DFT scan over [lo, hi] (Hann-windowed).
inline double dominant_frequency(const std::vector<float>& x, double fs, double lo, double hi, double step) {
    // Starting below any real power lets the first frequency win even for silence, so a silent
    // signal returns lo. Ties keep the lower frequency.
    double best = lo, best_power = -1.0;
    const std::size_t n = x.size();
    for (double f = lo; f <= hi; f += step) {
        double re = 0.0, im = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (n - 1));
            const double a = 2 * std::numbers::pi * f * i / fs;
            re += x[i] * w * std::cos(a);
            im -= x[i] * w * std::sin(a);
        }
        const double power = re * re + im * im;
        if (power > best_power) {
            best_power = power;
            best = f;
        }
    }
    return best;
}

}  // namespace fx_test
