// The true-peak limiter and the rack output stage in true-peak mode, checked against an
// independent band-limited interpolator (FFTW zero-padding, 16x), and the limiter checked bit for
// bit against a plain per-frame reference that runs the exact estimate on every frame.
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "fx/loudness/limiter.hpp"
#include "fx/loudness/reconstruction.hpp"
#include "fx/outputdynamics/rack.hpp"
#include "fx_test_support.hpp"
#include "limiter_reference.hpp"

namespace {

constexpr double kFs = 48000.0;

// Spectrum of x padded with `pad` zeros on each side (the ends then meet in silence, so the
// periodic extension adds no edge).
struct Spectrum {
    std::size_t n = 0;
    std::vector<std::complex<double>> bins;
};

Spectrum spectrum_of(const std::vector<float>& x, std::size_t pad) {
    Spectrum s;
    s.n = x.size() + 2 * pad;
    s.n += s.n % 2;
    std::vector<double> in(s.n, 0.0);
    for (std::size_t i = 0; i < x.size(); ++i) in[pad + i] = x[i];
    s.bins.resize(s.n / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(s.n), in.data(),
                                          reinterpret_cast<fftw_complex*>(s.bins.data()), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    return s;
}

std::vector<double> inverse(const Spectrum& s, std::size_t factor) {
    const std::size_t m = s.n * factor;
    std::vector<std::complex<double>> bins(m / 2 + 1);
    std::copy(s.bins.begin(), s.bins.end(), bins.begin());
    bins[s.n / 2] *= 0.5;  // the Nyquist bin of the short transform splits into two of the long one
    std::vector<double> out(m);
    fftw_plan plan = fftw_plan_dft_c2r_1d(static_cast<int>(m), reinterpret_cast<fftw_complex*>(bins.data()),
                                          out.data(), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    for (double& v : out) v /= static_cast<double>(s.n);
    return out;
}

// Largest magnitude of the ideal band-limited reconstruction of x, 16x oversampled.
double upsampled_peak(const std::vector<float>& x) {
    double peak = 0.0;
    for (double v : inverse(spectrum_of(x, 2048), 16)) peak = std::max(peak, std::abs(v));
    return peak;
}

// x with everything at or above `fraction` of the rate removed, scaled to the sample peak `peak`.
std::vector<float> band_limited(const std::vector<float>& x, double fraction, double peak) {
    Spectrum s = spectrum_of(x, 0);
    for (std::size_t k = 0; k < s.bins.size(); ++k) {
        if (static_cast<double>(k) >= fraction * static_cast<double>(s.n)) s.bins[k] = 0.0;
    }
    const auto y = inverse(s, 1);
    double largest = 0.0;
    for (double v : y) largest = std::max(largest, std::abs(v));
    std::vector<float> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) out[i] = static_cast<float>(y[i] * peak / largest);
    return out;
}

double db(double gain) { return 20.0 * std::log10(gain); }

struct Material {
    std::string name;
    std::vector<float> left, right;
};

std::vector<float> clicks(std::size_t frames, std::initializer_list<std::size_t> at) {
    std::vector<float> x(frames, 0.0f);
    for (std::size_t i : at) x[i] = 1.0f;
    return x;
}

// Plucked-string-like strums: six decaying harmonic tones per strum, onsets 12 ms apart.
std::vector<float> strums(std::size_t frames, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> phase(0.0, 2.0 * std::numbers::pi);
    const double notes[] = {82.41, 110.0, 146.83, 196.0, 246.94, 329.63};
    std::vector<double> y(frames, 0.0);
    for (std::size_t strum = 0; strum * 12000 < frames; ++strum) {
        for (int s = 0; s < 6; ++s) {
            const std::size_t onset = strum * 12000 + static_cast<std::size_t>(s) * 576;
            for (int h = 1; h <= 12; ++h) {
                const double f = notes[s] * h, p = phase(rng);
                for (std::size_t i = onset; i < frames; ++i) {
                    const double t = static_cast<double>(i - onset) / kFs;
                    y[i] += std::exp(-t * (3.0 + h)) / h * std::sin(2.0 * std::numbers::pi * f * t + p);
                }
            }
        }
    }
    return std::vector<float>(y.begin(), y.end());
}

// Every input is band-limited to 0.49 fs, then scaled; 3000 frames of silence follow so that
// the lookahead is flushed before the output is measured.
std::vector<Material> materials() {
    constexpr std::size_t n = 24000;
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> phase(0.0, 2.0 * std::numbers::pi);
    std::vector<Material> m = {
        {"clicks", clicks(n, {3000, 9100, 9300, 15000 + 127}), clicks(n, {6000 + 64, 20000})},
        {"loud noise", fx_test::noise(n, 1.0, 11), fx_test::noise(n, 1.0, 12)},
        {"full-scale squares", fx_test::square(n, 110.0, 1.0), fx_test::square(n, 96.0, 1.0)},
        {"sine near fs/4", fx_test::sine(n, 11990.0, kFs, 1.0, phase(rng)), fx_test::sine(n, 12010.0, kFs, 1.0, phase(rng))},
        {"sine near fs/2", fx_test::sine(n, 23300.0, kFs, 1.0, phase(rng)), fx_test::sine(n, 23500.0, kFs, 1.0, phase(rng))},
        {"strums at +6 dBFS", strums(n, 1), strums(n, 2)},
    };
    const double peaks[] = {1.0, 4.0, 1.0, 1.5, 1.5, 2.0};
    for (std::size_t i = 0; i < m.size(); ++i) {
        for (auto* x : {&m[i].left, &m[i].right}) {
            *x = band_limited(*x, 0.49, peaks[i]);
            x->resize(n + 3000, 0.0f);
        }
    }
    return m;
}

const std::vector<Material>& shared_materials() {
    static const std::vector<Material> m = materials();
    return m;
}

constexpr double kToleranceDb = 0.05;

TEST(TruePeakOracle, LimiterKeepsTheReconstructedPeakUnderTheCeiling) {
    for (float release : {5.0f, 60.0f, 75.0f}) {
        for (const auto& material : shared_materials()) {
            SCOPED_TRACE(material.name + " at release " + std::to_string(release));
            fx::LimiterSettings settings;
            settings.release_ms = release;
            auto limiter = fx::new_true_peak_limiter(kFs, settings);
            std::vector<float> l(material.left.size()), r(l.size());
            for (std::size_t i = 0; i < l.size(); ++i) {
                std::tie(l[i], r[i]) = fx::process_true_peak_limiter_frame(*limiter, material.left[i], material.right[i]);
            }
            EXPECT_LE(db(upsampled_peak(l)), -1.0 + kToleranceDb);
            EXPECT_LE(db(upsampled_peak(r)), -1.0 + kToleranceDb);
        }
    }
}

TEST(TruePeakOracle, OutputStageInTruePeakModeKeepsTheCeiling) {
    for (const auto& material : shared_materials()) {
        SCOPED_TRACE(material.name);
        auto stage = fx::new_rack_output_stage(kFs);
        fx::PeakGuardSettings s;
        s.mode = fx::PeakGuardMode::TruePeak;
        fx::configure_rack_output_stage(stage, 1.0f, 1, s);
        auto l = material.left, r = material.right;
        for (std::size_t at = 0; at < l.size(); at += 512) {
            const std::size_t count = std::min<std::size_t>(512, l.size() - at);
            fx::process_rack_output_stage(stage, std::span(l).subspan(at, count), std::span(r).subspan(at, count), false);
        }
        EXPECT_LE(db(upsampled_peak(l)), fx::kDefaultCeilingDb + kToleranceDb);
        EXPECT_LE(db(upsampled_peak(r)), fx::kDefaultCeilingDb + kToleranceDb);
    }
}

TEST(TruePeakOracle, SteadySinesSettleOnTheLimitersTarget) {
    for (double frequency : {100.0, 997.0, 5000.0}) {
        SCOPED_TRACE(frequency);
        auto limiter = fx::new_true_peak_limiter(kFs, {});
        const auto x = fx_test::sine(48000, frequency, kFs, 2.0, 0.3);
        std::vector<float> out(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) out[i] = fx::process_true_peak_limiter_frame(*limiter, x[i], x[i]).first;
        // A steady stretch with raised-cosine ends, so that the oracle sees no step at its edges.
        std::vector<float> settled(out.end() - 9600, out.end());
        for (std::size_t i = 0; i < 512; ++i) {
            const float taper = static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * (i + 0.5) / 512.0));
            settled[i] *= taper;
            settled[settled.size() - 1 - i] *= taper;
        }
        EXPECT_NEAR(db(upsampled_peak(settled)), db(limiter->ceiling_gain), 0.1);
    }
}

TEST(TruePeakOracle, OracleReadsTheInterSamplePeakOfAKnownSine) {
    // A sine at fs/4 with a 45 degree phase: samples peak at 1/sqrt(2), the signal at 1.
    const auto x = fx_test::sine(4096, 12000.0, kFs, 1.0, std::numbers::pi / 4);
    std::vector<float> windowed(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        windowed[i] = static_cast<float>(x[i] * std::pow(std::sin(std::numbers::pi * (i + 0.5) / x.size()), 2.0));
    }
    EXPECT_NEAR(upsampled_peak(windowed), 1.0, 2e-3);
}

// The limiter with its fast-bound and settled-gain skips against the reference that estimates
// every frame exactly: identical output, frame for frame.
TEST(TruePeakOracle, LimiterShortcutsChangeNothing) {
    std::mt19937_64 rng(2024);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int trial = 0; trial < 12; ++trial) {
        SCOPED_TRACE(trial);
        fx::LimiterSettings settings;
        settings.ceiling_db = -12.0f * unit(rng);
        settings.release_ms = 5.0f + 200.0f * unit(rng);
        settings.hold_ms = trial % 3 == 0 ? 20.0f * unit(rng) : 0.0f;
        settings.transient_link = unit(rng);
        settings.release_link = unit(rng);
        settings.gain_contour = unit(rng);
        settings.input_trim_db = 12.0f * unit(rng) - 6.0f;
        auto limiter = fx::new_true_peak_limiter(kFs, settings);
        limiter_reference::Limiter reference(kFs, settings);
        // Bursts of level from whisper to +12 dB, with silences, so that every skip is taken.
        float level = 0.0f;
        std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
        for (int n = 0; n < 20000; ++n) {
            if (n % 700 == 0) level = unit(rng) < 0.2f ? 0.0f : std::pow(10.0f, (unit(rng) * 36.0f - 24.0f) / 20.0f);
            const float l = level * sample(rng), r = level * sample(rng) * 0.7f;
            const auto fast = fx::process_true_peak_limiter_frame(*limiter, l, r);
            const auto slow = reference.process(l, r);
            ASSERT_EQ(fast.first, slow.first) << n;
            ASSERT_EQ(fast.second, slow.second) << n;
        }
    }
}

}  // namespace
