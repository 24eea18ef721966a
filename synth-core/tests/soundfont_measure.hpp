// Measurements the SoundFont tests make on rendered audio: RMS level, the strongest spectral peak
// and a tone's purity (through FFTW, independent of the synthesizer's own arithmetic) and 10 ms
// loudness contours.
#pragma once
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

namespace synth::testing {

inline double rms(std::span<const float> x) {
    double sum = 0;
    for (float v : x) sum += double{v} * v;
    return x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
}

inline double to_db(double amplitude) { return 20.0 * std::log10(amplitude + 1e-12); }

// Frequency of the strongest spectral peak within [low, high] Hz (Hann window, parabolic refinement).
inline double peak_frequency(std::span<const float> x, double rate, double low, double high) {
    const int n = static_cast<int>(x.size());
    std::vector<double> in(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (n - 1));
        in[static_cast<std::size_t>(i)] = x[static_cast<std::size_t>(i)] * w;
    }
    std::vector<fftw_complex> out(static_cast<std::size_t>(n / 2 + 1));
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in.data(), out.data(), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    auto mag = [&](int k) { return std::hypot(out[static_cast<std::size_t>(k)][0], out[static_cast<std::size_t>(k)][1]); };
    int lo = std::max(1, static_cast<int>(low * n / rate));
    int hi = std::min(n / 2 - 1, static_cast<int>(high * n / rate) + 1);
    int best = lo;
    for (int k = lo; k <= hi; ++k) {
        if (mag(k) > mag(best)) best = k;
    }
    double a = std::log(mag(best - 1) + 1e-30), b = std::log(mag(best) + 1e-30), c = std::log(mag(best + 1) + 1e-30);
    double shift = 0.5 * (a - c) / (a - 2 * b + c);
    return (best + shift) * rate / n;
}

// How far (dB) everything outside `guard_hz` around `tone_hz` lies below the tone: a Hann
// window (whose leakage has fallen below -130 dB beyond 50 bins) and FFTW's power spectrum.
inline double tone_purity_db(std::span<const float> x, double rate, double tone_hz, double guard_hz) {
    const int n = static_cast<int>(x.size());
    std::vector<double> in(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        in[static_cast<std::size_t>(i)] = x[static_cast<std::size_t>(i)] * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / n));
    }
    std::vector<fftw_complex> out(static_cast<std::size_t>(n / 2 + 1));
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in.data(), out.data(), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    double tone = 0, rest = 1e-300;
    for (int k = 1; k <= n / 2; ++k) {
        const auto& c = out[static_cast<std::size_t>(k)];
        const double power = c[0] * c[0] + c[1] * c[1];
        (std::abs(k * rate / n - tone_hz) <= guard_hz ? tone : rest) += power;
    }
    return 10.0 * std::log10(tone / rest);
}

// Level in dB of consecutive windows of `window` frames (left and right together).
inline std::vector<double> loudness_contour(std::span<const float> left, std::span<const float> right,
                                            std::size_t window) {
    std::vector<double> db;
    for (std::size_t w = 0; w + window <= left.size(); w += window) {
        double l = rms(left.subspan(w, window)), r = rms(right.subspan(w, window));
        db.push_back(to_db(std::sqrt((l * l + r * r) / 2.0)));
    }
    return db;
}

}  // namespace synth::testing
