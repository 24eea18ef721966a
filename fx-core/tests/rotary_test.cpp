// Rotary speaker and its Linkwitz-Riley crossover: Doppler side-bands (through an FFT-built
// analytic signal), band balance, the stop mode, reset, and the crossover against the
// fourth-order Linkwitz-Riley magnitude.
#include <bit>
#include <cmath>
#include <cstdint>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include <fftw3.h>
#include <gtest/gtest.h>

#include "fx/multiband/crossover.hpp"
#include "fx/spatial/rotary.hpp"
#include "fx_test_support.hpp"
#include "studio_engine_support.hpp"
#include "support/internal_error.hpp"

namespace {

using Values = std::vector<double>;
constexpr double kFs = 48000.0;

Values rotary_values() { return fx_test::default_values(fx::NodeKindCode::RotarySpeaker); }

fx::RotarySpeaker make_rotary(const Values& v, float fs = 48000.0f) {
    return fx::new_rotary_speaker(fs, *fx::plan_rotary_storage(fs), v);
}

// The analytic signal of x through FFTW (negative frequencies removed).
std::vector<std::complex<double>> analytic(const std::vector<double>& x) {
    const int n = static_cast<int>(x.size());
    std::vector<std::complex<double>> spectrum(x.size()), out(x.size());
    std::vector<std::complex<double>> in(x.begin(), x.end());
    auto* fwd = fftw_plan_dft_1d(n, reinterpret_cast<fftw_complex*>(in.data()),
                                 reinterpret_cast<fftw_complex*>(spectrum.data()), FFTW_FORWARD, FFTW_ESTIMATE);
    fftw_execute(fwd);
    fftw_destroy_plan(fwd);
    for (int k = 1; k < n / 2; ++k) spectrum[k] *= 2.0;
    for (int k = n / 2 + 1; k < n; ++k) spectrum[k] = 0.0;
    auto* inv = fftw_plan_dft_1d(n, reinterpret_cast<fftw_complex*>(spectrum.data()),
                                 reinterpret_cast<fftw_complex*>(out.data()), FFTW_BACKWARD, FFTW_ESTIMATE);
    fftw_execute(inv);
    fftw_destroy_plan(inv);
    for (auto& v : out) v /= static_cast<double>(n);
    return out;
}

// Share of the power of u's spectrum (Hann window, FFTW) that lies outside +-band Hz of f.
double power_outside(const std::vector<std::complex<double>>& u, double f, double band) {
    const int n = static_cast<int>(u.size());
    std::vector<std::complex<double>> in(u.size()), spectrum(u.size());
    for (int i = 0; i < n; ++i) in[i] = u[i] * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (n - 1)));
    auto* plan = fftw_plan_dft_1d(n, reinterpret_cast<fftw_complex*>(in.data()),
                                  reinterpret_cast<fftw_complex*>(spectrum.data()), FFTW_FORWARD, FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    double inside = 0.0, total = 0.0;
    for (int k = 0; k < n; ++k) {
        const double hz = (k <= n / 2 ? k : k - n) * kFs / n;
        const double p = std::norm(spectrum[k]);
        total += p;
        if (std::abs(hz - f) <= band) inside += p;
    }
    return (total - inside) / total;
}

// The horn alone on a 1 kHz tone, spinning fast, directivity off: the only level change left is
// distance. Dividing the analytic signal by its magnitude removes that; what remains off the
// carrier is the Doppler shift.
double doppler_sideband_share(double doppler) {
    auto v = rotary_values();
    v[0] = 1.0;   // fast
    v[1] = 1.0;   // horn only
    v[2] = doppler;
    v[15] = 0.0;  // directivity
    auto rotary = make_rotary(v);
    fx::reset_rotary_speaker(rotary);  // rotors at speed
    const auto x = fx_test::sine(48000 + 65536, 1000.0, kFs, 0.5);
    std::vector<double> y;
    for (std::size_t n = 0; n < x.size(); ++n) {
        const float out = fx::process_rotary_frame(rotary, x[n], x[n]).first;
        if (n >= 48000) y.push_back(out);
    }
    auto z = analytic(y);
    std::vector<std::complex<double>> unit(z.begin() + 4096, z.end() - 4096);  // away from the FFT's wrap-around
    for (auto& s : unit) s /= std::abs(s);
    return power_outside(unit, 1000.0, 3.0);
}

TEST(RotarySpeaker, DopplerSidebandsArePresentOnlyWithDoppler) {
    const double with = doppler_sideband_share(1.0);
    const double without = doppler_sideband_share(0.0);
    EXPECT_GT(with, 0.5);       // the horn's +-0.5 ms swing moves a 1 kHz tone by several radians
    EXPECT_LT(without, 1e-3);
}

double band_energy(double balance, double frequency) {
    auto v = rotary_values();
    v[1] = balance;
    auto rotary = make_rotary(v);
    const auto x = fx_test::sine(24000, frequency, kFs, 0.5);
    double energy = 0.0;
    for (std::size_t n = 12000; n < x.size(); ++n) {
        const auto [l, r] = fx::process_rotary_frame(rotary, x[n - 12000], x[n - 12000]);
        energy += static_cast<double>(l) * l + static_cast<double>(r) * r;
    }
    return energy;
}

TEST(RotarySpeaker, BalanceSilencesOneRotor) {
    // 80 Hz lies in the drum band, 6 kHz in the horn band (crossover 800 Hz).
    EXPECT_LT(band_energy(1.0, 80.0), 1e-4 * band_energy(-1.0, 80.0));
    EXPECT_LT(band_energy(-1.0, 6000.0), 1e-4 * band_energy(1.0, 6000.0));
}

TEST(RotarySpeaker, StopModeGlidesToAStandstillWithAFixedDelayAndGain) {
    auto v = rotary_values();
    v[0] = 2.0;  // stop
    auto rotary = make_rotary(v);
    v[0] = 0.0;
    fx::configure_rotary_speaker(rotary, fx_test::block_of<fx::kRotaryParameters>(v));
    for (int n = 0; n < 48000; ++n) fx::process_rotary_frame(rotary, 0.0f, 0.0f);
    EXPECT_GT(rotary.rotors[1].speed, 0.5);
    v[0] = 2.0;
    fx::configure_rotary_speaker(rotary, fx_test::block_of<fx::kRotaryParameters>(v));
    // The drum's 1900 ms deceleration takes the gap tenfold down per 1.9 s: 1e-8 Hz in 20 s.
    for (int n = 0; n < 20 * 48000; ++n) fx::process_rotary_frame(rotary, 0.0f, 0.0f);
    EXPECT_EQ(rotary.rotors[0].speed, 0.0);
    EXPECT_EQ(rotary.rotors[1].speed, 0.0);
    const auto x = fx_test::sine(96000, 500.0, kFs, 0.5);
    std::vector<float> y;
    for (float s : x) y.push_back(fx::process_rotary_frame(rotary, s, s).first);
    double low = 1e9, high = 0.0;
    for (std::size_t start = 24000; start + 96 <= y.size(); start += 96) {  // 500 Hz: 96 frames a cycle
        double peak = 0.0;
        for (std::size_t n = start; n < start + 96; ++n) peak = std::max(peak, std::abs(static_cast<double>(y[n])));
        low = std::min(low, peak);
        high = std::max(high, peak);
    }
    EXPECT_GT(low, 0.05);
    EXPECT_LT(high - low, 1e-3 * high);
}

TEST(RotarySpeaker, ResetRestartsTheRotorsAtTheirTargetSpeeds) {
    auto v = rotary_values();
    v[0] = 1.0;
    auto rotary = make_rotary(v);
    EXPECT_EQ(rotary.rotors[1].speed, 0.0);  // built at rest, spinning up
    for (int n = 0; n < 1000; ++n) fx::process_rotary_frame(rotary, 0.3f, 0.3f);
    fx::reset_rotary_speaker(rotary);
    EXPECT_EQ(rotary.rotors[0].speed, v[9]);
    EXPECT_EQ(rotary.rotors[1].speed, v[5]);
    EXPECT_EQ(rotary.rotors[0].phase, 0.0);
    EXPECT_EQ(rotary.rotors[1].phase, 0.0);
}

// The angle rings hold, bit for bit, the floats of the C library's cos and sin of each rotor
// angle: at random phases over whole turns, and while both rotors spin up and down.
TEST(RotarySpeaker, AngleRingsHoldTheLibrarysCosAndSinExactly) {
    auto v = rotary_values();
    auto rotary = make_rotary(v);
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> turn(0.0, 1.0);
    const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
    const auto expected = [](double x) {
        const auto f = static_cast<float>(x);
        return std::abs(f) < 0x1p-126f ? 0.0f : f;  // the rings store subnormals as 0
    };
    std::size_t mismatches = 0;
    for (int n = 0; n < 1'200'000; ++n) {
        if (n < 1'000'000) {
            for (auto& rotor : rotary.rotors) rotor.phase = turn(random);
        } else if (n % 100'000 == 0) {
            v[0] = v[0] == 1.0 ? 0.0 : 1.0;  // fast, slow, fast: both rotors glide
            fx::configure_rotary_speaker(rotary, fx_test::block_of<fx::kRotaryParameters>(v));
        }
        std::array<double, 2> angles;
        for (std::size_t r = 0; r < 2; ++r) {
            angles[r] = (rotary.rotors[r].phase + rotary.rotors[r].phase_offset) * rotary.rotors[r].direction;
        }
        fx::process_rotary_frame(rotary, 0.1f, -0.1f);
        for (std::size_t r = 0; r < 2; ++r) {
            mismatches += bits(fx::history_at(rotary.angles[2 * r], 1)) != bits(expected(std::cos(angles[r])));
            mismatches += bits(fx::history_at(rotary.angles[2 * r + 1], 1)) != bits(expected(std::sin(angles[r])));
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(RotarySpeaker, APlanTooShortForTheRateIsABrokenInvariant) {
    EXPECT_THROW(fx::new_rotary_speaker(96000.0f, *fx::plan_rotary_storage(48000.0f), rotary_values()),
                 support::InternalError);
}

TEST(LinkwitzRileyCrossover, BandsFollowTheFourthOrderResponseAndSumToAnAllPass) {
    constexpr double fc = 800.0;
    auto xo = fx::new_crossover(static_cast<float>(kFs));
    fx::set_crossover_frequency(xo, fc);
    for (const double f : {100.0, 400.0, 800.0, 1600.0, 5000.0}) {
        SCOPED_TRACE(f);
        fx::reset_crossover(xo);
        const auto x = fx_test::sine(48000, f, kFs);
        std::complex<double> low = 0.0, high = 0.0, sum = 0.0;
        for (std::size_t n = 0; n < x.size(); ++n) {
            const auto [l, h] = fx::split_crossover(xo, x[n]);
            if (n < 24000) continue;
            const auto w = std::polar(1.0, -2.0 * std::numbers::pi * f * n / kFs);
            low += l * w;
            high += h * w;
            sum += (l + h) * w;
        }
        const double scale = 2.0 / 24000.0;
        // Butterworth squared, with the filter's tan() frequency warping.
        const double ratio = std::tan(std::numbers::pi * f / kFs) / std::tan(std::numbers::pi * fc / kFs);
        const double r4 = std::pow(ratio, 4);
        EXPECT_NEAR(std::abs(low) * scale, 1.0 / (1.0 + r4), 2e-3);
        EXPECT_NEAR(std::abs(high) * scale, r4 / (1.0 + r4), 2e-3);
        EXPECT_NEAR(std::abs(sum) * scale, 1.0, 2e-3);
    }
}

}  // namespace
