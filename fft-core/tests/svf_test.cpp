/*
 * Measures the state variable filter through its impulse response and checks how its setters treat
 * their arguments. The response helper steps a copy of the filter, so one state can be measured
 * several times. The remaining tests read the state directly or compare its bytes.
 */
#include "fft/svf.hpp"

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace {

enum class Output { Low, Band, High, Bell };

// Magnitude in dB at `frequency` of one SVF output, from the DFT of its impulse response.
double response_db(fft::SvfState s, Output output, double frequency, double bell_factor = 0.0) {
    std::complex<double> sum{};
    // The sum stands for the whole response only if the filter has died away within these 32768
    // samples, about 0.68 s at 48000 Hz.
    for (int i = 0; i < 1 << 15; ++i) {
        const double x = i == 0 ? 1.0 : 0.0;
        const auto o = fft::step_svf(s, x);
        double y = o.low;
        if (output == Output::Band) y = s.k * o.band;
        if (output == Output::High) y = o.high;
        // At the centre k * band equals the input, so the bell's level there is 1 + (a * a - 1) =
        // a * a, the linear gain.
        if (output == Output::Bell) y = x + bell_factor * s.k * o.band;
        sum += y * std::polar(1.0, -2.0 * std::numbers::pi * frequency * i / s.sample_rate);
    }
    return 20.0 * std::log10(std::abs(sum));
}

TEST(StateVariableFilter, OutputsHaveTheirTextbookLevelsAtTheCutoff) {
    auto s = fft::new_svf(48000.f);
    fft::set_svf(s, 1200.0, 0.7071);
    EXPECT_NEAR(response_db(s, Output::Low, 1200.0), -3.0103, 0.01);
    EXPECT_NEAR(response_db(s, Output::High, 1200.0), -3.0103, 0.01);
    EXPECT_NEAR(response_db(s, Output::Band, 1200.0), 0.0, 0.01);
    EXPECT_NEAR(response_db(s, Output::Low, 10.0), 0.0, 0.01);
    for (double gain : {-9.0, 6.0}) {
        const double factor = fft::set_svf_bell(s, 2500.0, 1.5, gain);
        EXPECT_NEAR(response_db(s, Output::Bell, 2500.0, factor), gain, 0.01);
    }
}

TEST(StateVariableFilter, ConstructionAndSettersClampTheirInputs) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto s = fft::new_svf(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(s.sample_rate, 48000.0);
    EXPECT_EQ(s.frequency, 1000.0);
    EXPECT_EQ(s.k, 1.0);
    EXPECT_EQ(fft::new_svf(100.f).sample_rate, 8000.0);
    // The construction sets a lower limit on the rate but lets this high one through.
    EXPECT_EQ(fft::new_svf(700000.f).sample_rate, 700000.0);

    struct Case { double f, q, want_f, want_k; };
    // The expected k is the inverse of the clamped Q: 100 stops at 32 and gives 1/32, while 0.1
    // rises to 0.25 and gives 4.
    const Case cases[] = {{1000, 100, 1000, 1.0 / 32}, {1000, 0.1, 1000, 4}, {10, 1, 20, 1},
                          {30000, 1, 21600, 1},        {nan, nan, 1000, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.f << " " << c.q);
        auto t = fft::new_svf(48000.f);
        fft::set_svf(t, 500, 2);  // move away first so every case designs
        fft::set_svf(t, c.f, c.q);
        EXPECT_EQ(t.frequency, c.want_f);
        EXPECT_EQ(t.k, c.want_k);
        EXPECT_DOUBLE_EQ(t.g, std::tan(std::numbers::pi * c.want_f / 48000));
    }

    auto b = fft::new_svf(48000.f);
    // A gain of 60 dB is limited to 48, and 0.025 * 48 = 1.2.
    const double a = std::pow(10.0, 1.2);
    EXPECT_NEAR(fft::set_svf_bell(b, 1000, 1, 60), a * a - 1, 1e-12 * a * a);
    EXPECT_NEAR(b.k, 1.0 / a, 1e-15);
}

TEST(StateVariableFilter, SettingCurrentValuesChangesNothing) {
    auto s = fft::new_svf(48000.f);
    fft::set_svf(s, 800, 2);
    // Puts signal into the filter's memory, so a setter that cleared it would be noticed.
    for (int i = 0; i < 10; ++i) fft::step_svf(s, 0.3);
    const auto before = s;
    fft::set_svf(s, 800, 2);
    EXPECT_EQ(std::memcmp(&before, &s, sizeof s), 0);
    const double factor = fft::set_svf_bell(s, 900, 2, 6);
    const auto bell = s;
    EXPECT_EQ(fft::set_svf_bell(s, 900, 2, 6), factor);
    EXPECT_EQ(std::memcmp(&bell, &s, sizeof s), 0);
}

}  // namespace
