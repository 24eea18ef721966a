/*
 * Tests the overdrive, exciter and tremolo modules by setting controls through
 * rack_test::configure and then either reading the derived values in state() or running a short
 * buffer, which the modules overwrite in place. The overdrive curve is also compared with the same
 * formulas written in double precision. Comparisons are exact where the output must equal the
 * input or a clamp limit, and use a tolerance where float rounding enters. Smoothed exciter
 * controls need a reset() after configure before they can be checked exactly.
 */
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "module_test_support.hpp"
#include "rack/modules/exciter.hpp"
#include "rack/modules/overdrive.hpp"
#include "rack/modules/tremolo.hpp"

namespace {

using rack::RackModuleKind;
constexpr double kPi = std::numbers::pi;

// The clipping curves written out in double precision.
double reference_curve(int circuit, bool asymmetric, double g, double x) {
    // The two halves differ: positive input is steeper and tops out at 0.92, negative input is
    // softer and reaches -1.05. Both give 0 at 0, so the joint has no jump.
    const auto a = [](double v) { return v >= 0 ? std::tanh(1.25 * v) * 0.92 : std::tanh(0.85 * v) * 1.05; };
    // Output of the curve for a silent input with this bias. Subtracting it below keeps 0 mapped
    // to 0 despite the offset.
    const auto idle = [&](double bias) { return a(bias); };
    switch (circuit) {
        case 0: {
            // The dry term is not bounded, so the clamp decides at high level: g 1 and x 5 with
            // asymmetry give y about 0.76, then (2.75 + 0.49) * 1.35, about 4.4, which becomes
            // 2.2.
            const double y = asymmetric ? a(1.55 * g * x + 0.14) - idle(0.14) : std::tanh(1.55 * g * x);
            return std::clamp((0.55 * x + 0.65 * y) * 1.35, -2.2, 2.2);
        }
        case 1: {
            const double y = asymmetric ? a(1.75 * g * x + 0.18) - idle(0.18) : std::tanh(1.75 * g * x);
            return std::clamp((0.5 * x + 0.72 * y) * 1.45, -2.2, 2.2);
        }
        case 2: return (0.46 * x + 0.64 * (a(1.25 * g * x + 0.12) - idle(0.12))) * 1.15;
        default: return std::tanh(2.8 * (a(2.1 * g * x + 0.28) - idle(0.28))) * 0.85;
    }
}

TEST(OverdriveModule, CurvesFollowTheirDefinitions) {
    for (int circuit = 0; circuit < 4; ++circuit) {
        for (bool asymmetric : {true, false}) {
            for (double x = -4.0; x <= 4.0; x += 0.0371) {
                const double want = reference_curve(circuit, asymmetric, 2.0, x);
                EXPECT_NEAR(rack::overdrive_curve(static_cast<std::uint8_t>(circuit), asymmetric, 2.0f, static_cast<float>(x)), want, 2e-6)
                    << circuit << " " << asymmetric << " " << x;
            }
        }
        // Silence stays silence.
        EXPECT_NEAR(rack::overdrive_curve(static_cast<std::uint8_t>(circuit), true, 5.0f, 0.0f), 0.0, 1e-7);
    }
    // Klon Gold and Muff Fuzz are always biased, and Klon Gold is not clamped.
    for (std::uint8_t circuit : {2, 3}) EXPECT_EQ(rack::overdrive_curve(circuit, true, 3.0f, 0.4f), rack::overdrive_curve(circuit, false, 3.0f, 0.4f));
    // For x 5 the unclamped sum is (2.3 + 0.50) * 1.15, about 3.2, whereas circuit 0 stops exactly
    // at the float 2.2.
    EXPECT_GT(rack::overdrive_curve(2, true, 1.0f, 5.0f), 2.2f);
    EXPECT_EQ(rack::overdrive_curve(0, true, 1.0f, 5.0f), 2.2f);
}

TEST(OverdriveModule, BlendZeroReturnsTheInputClamped) {
    rack::OverdriveModule drive(48000.0f);
    rack_test::configure(drive, RackModuleKind::Drive, {{"blend", 0.0f}, {"drive", 36.0f}});
    // Two samples lie beyond ±2.4 and show the output limit; the high drive would make any leakage
    // of the distorted path visible in the other three.
    std::vector<float> x{0.25f, -0.5f, 3.0f, -7.0f, 1.0f};
    drive.process_mono(x);
    EXPECT_EQ(x, (std::vector<float>{0.25f, -0.5f, 2.4f, -2.4f, 1.0f}));
}

TEST(OverdriveModule, CircuitChoiceAndFilterFrequencies) {
    struct Case { float rate; float circuit; float tone; float tight; std::uint8_t want; double tone_hz; double tight_hz; double mid_hz; };
    // The 3600 Hz in the second row is 0.45 * 8000, while the same figure in the third row is the
    // tone setting itself, as 0.45 * 48000 is far higher. Out-of-range circuits go to the nearest
    // end, and NaN counts as 0.
    const Case cases[] = {
        {44100.0f, 1.0f, 1.0f, 0.0f, 1, 7600.0, 92.0, 1400.0},
        {8000.0f, 1.0f, 1.0f, 1.0f, 1, 3600.0, 235.0, 1400.0},  // capped at 0.45 fs
        {48000.0f, 9.0f, 0.5f, 0.5f, 3, 3600.0, 95.0, 550.0},   // circuit 9 plays Muff Fuzz
        {48000.0f, -2.0f, 0.0f, 0.0f, 0, 2400.0, 68.0, 780.0},
        {48000.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f, 1.0f, 0, 2400.0, 185.0, 780.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.circuit);
        rack::OverdriveModule drive(c.rate);
        rack_test::configure(drive, RackModuleKind::Drive, {{"circuit", c.circuit}, {"tone", c.tone}, {"tight", c.tight}});
        EXPECT_EQ(drive.state().circuit, c.want);
        EXPECT_NEAR(drive.state().tone_hz, c.tone_hz, 1e-3);
        EXPECT_NEAR(drive.state().tight_hz, c.tight_hz, 1e-3);
        EXPECT_NEAR(drive.state().mid_hz, c.mid_hz, 1e-9);
    }
}

TEST(ExciterModule, MixZeroReturnsTheInputAndResetJumpsToTargets) {
    rack::ExciterModule exciter(48000.0f);
    rack_test::configure(exciter, RackModuleKind::Exciter, {{"mix", 0.0f}, {"amount", 1.0f}});
    exciter.reset();  // the smoothed mix jumps to 0
    std::vector<float> x{0.25f, -0.5f, 2.5f, -1.0f};
    exciter.process_mono(x);
    // 2.5 comes out as 1.8, so the output limit applies even with no effect mixed in.
    EXPECT_EQ(x, (std::vector<float>{0.25f, -0.5f, 1.8f, -1.0f}));

    rack_test::configure(exciter, RackModuleKind::Exciter, {{"mix", 0.9f}, {"amount", 0.5f}, {"voice", 1.0f}});
    exciter.reset();
    EXPECT_EQ(exciter.state().mix, 0.9f);
    EXPECT_EQ(exciter.state().amount, 0.5f);  // Bright's amount scale is 1
}

TEST(ExciterModule, HighPassFollowsVoiceAndToneUnderTheRateLimit) {
    struct Case { float rate; float voice; float tone; float hz; };
    // 3360 Hz is 0.42 * 8000. It lies below the 3800 Hz that voice 1 has at tone 0 with 48 kHz, so
    // the rate sets it, not the voice.
    const Case cases[] = {{8000.0f, 1.0f, 1.0f, 3360.0f}, {48000.0f, 0.0f, 0.5f, 4500.0f}, {48000.0f, 2.0f, 1.0f, 4600.0f}, {48000.0f, 1.0f, 0.0f, 3800.0f}};
    for (const Case& c : cases) {
        rack::ExciterModule exciter(c.rate);
        rack_test::configure(exciter, RackModuleKind::Exciter, {{"voice", c.voice}, {"tone", c.tone}});
        EXPECT_NEAR(exciter.state().high_pass_hz, c.hz, 1e-2) << c.rate << " " << c.voice;
    }
}

TEST(TremoloModule, WaveShapesAndGains) {
    struct Case { std::int32_t shape; float phase; double want; };
    // Shape 1 matches (1 - cos(phase)) / 2, which is 0.5 at a quarter cycle; shape 0 raises that
    // to the power 1.45, about 0.37, and shape 2 pushes it through tanh, about 0.73. The unknown
    // shape 7 gives the value of shape 1.
    const Case cases[] = {{1, 0.0f, 0.0}, {1, float(kPi), 1.0}, {1, float(kPi / 2), 0.5}, {0, float(kPi / 2), std::pow(0.5, 1.45)},
                          {0, float(kPi), 1.0}, {2, float(kPi / 2), 0.5 * std::tanh(0.5) + 0.5}, {2, 0.0f, 0.5 * std::tanh(-2.5) + 0.5},
                          {7, float(kPi / 2), 0.5}};
    for (const Case& c : cases) EXPECT_NEAR(rack::tremolo_wave(c.shape, c.phase), c.want, 1e-6) << c.shape << " " << c.phase;

    // Depth 1, Sine, no pan, rate 1 Hz at 8 kHz: untouched at phase 0, silent half a cycle later.
    rack::TremoloModule trem(8000.0f);
    rack_test::configure(trem, RackModuleKind::Tremolo, {{"depth", 1.0f}, {"shape", 1.0f}, {"rate", 1.0f}});
    std::vector<float> l(8000, 1.0f), r(8000, 1.0f);
    trem.process_stereo(l, r);
    EXPECT_EQ(l[0], 1.0f);
    EXPECT_NEAR(l[4000], 0.0f, 1e-6f);
    EXPECT_EQ(l, r);

    // With pan on, the right channel is at its minimum while the left is untouched.
    rack::TremoloModule pan(8000.0f);
    rack_test::configure(pan, RackModuleKind::Tremolo, {{"depth", 1.0f}, {"shape", 1.0f}, {"rate", 1.0f}, {"stereo", 1.0f}});
    std::fill(l.begin(), l.end(), 1.0f);
    std::fill(r.begin(), r.end(), 1.0f);
    pan.process_stereo(l, r);
    EXPECT_EQ(l[0], 1.0f);
    EXPECT_NEAR(r[0], 0.0f, 1e-6f);
    EXPECT_NEAR(r[4000], 1.0f, 1e-5f);
    EXPECT_NEAR(l[4000], 0.0f, 1e-5f);
    pan.reset();
    EXPECT_EQ(pan.state().phase, 0.0f);
}

TEST(TremoloModule, ControlsClampAndShapeSaturates) {
    rack::TremoloModule trem(48000.0f);
    // Converting 1e12 or NaN straight to a 32-bit integer is undefined in C++, so the module has
    // to saturate the first and map the second to 0.
    rack_test::configure(trem, RackModuleKind::Tremolo, {{"rate", 40.0f}, {"depth", -1.0f}, {"shape", 1.0e12f}});
    EXPECT_EQ(trem.state().speed, 16.0f);
    EXPECT_EQ(trem.state().depth, 0.0f);
    EXPECT_EQ(trem.state().shape, INT32_MAX);
    rack_test::configure(trem, RackModuleKind::Tremolo, {{"rate", 0.0f}, {"shape", std::numeric_limits<float>::quiet_NaN()}});
    EXPECT_EQ(trem.state().speed, 0.2f);
    EXPECT_EQ(trem.state().shape, 0);
}

}  // namespace
