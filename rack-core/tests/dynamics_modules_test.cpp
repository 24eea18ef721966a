/*
 * Tests the gate and the compressor by applying controls through rack_test::configure, running
 * synthetic signals in place and reading state, meters or the compressor's engine. The gate tests
 * check how controls become thresholds, hold and release, then show that a level between the two
 * thresholds leaves the gate in whichever state it had. The compressor tests check what the module
 * hands to its fx engine, and then the resulting signal through the blend control. Modules keep
 * their state between process calls, so a test that needs a fresh start builds a new module or
 * calls reset().
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "module_test_support.hpp"
#include "rack/modules/compressor.hpp"
#include "rack/modules/gate.hpp"

namespace {

using rack::RackModuleKind;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kFs = 48000.0f;

TEST(GateModule, ModeChoiceRoundsAndOddValuesPlayHardChug) {
    struct Case { float value; rack::GateMode mode; };
    // Rounding comes first, so 0.49 is Classic; NaN also counts as 0. The other values tried end
    // up as HardChug, including -3, so the control is not clamped to the nearest mode.
    const Case cases[] = {{0.0f, rack::GateMode::Classic}, {kNaN, rack::GateMode::Classic}, {0.49f, rack::GateMode::Classic},
                          {1.0f, rack::GateMode::Tight},   {2.0f, rack::GateMode::HardChug}, {7.3f, rack::GateMode::HardChug},
                          {-3.0f, rack::GateMode::HardChug}};
    for (const Case& c : cases) {
        rack::GateModule gate(kFs);
        rack_test::configure(gate, RackModuleKind::Gate, {{"mode", c.value}});
        EXPECT_EQ(gate.state().mode, c.mode) << c.value;
    }
}

TEST(GateModule, HoldReleaseAndRangeLimits) {
    rack::GateModule gate(kFs);
    rack_test::configure(gate, RackModuleKind::Gate, {{"hold", 0.0f}, {"release", 8.0f}, {"mode", 2.0f}, {"range", 120.0f}});
    EXPECT_EQ(gate.state().hold_samples, 1u);  // 0 ms still holds one sample
    // 8 ms x 0.48 = 3.84 ms is raised to 4 ms.
    EXPECT_NEAR(gate.state().release_coef, std::exp(-1.0 / (0.004 * kFs)), 1e-7);
    // floor_gain is linear, so it is turned back into decibels; the requested range of 120 dB
    // stops at 96.
    EXPECT_NEAR(20.0 * std::log10(gate.state().floor_gain), -96.0, 1e-4);
    // Thresholds: open at the control, close the mode's hysteresis below it.
    rack_test::configure(gate, RackModuleKind::Gate, {{"threshold", -40.0f}, {"mode", 1.0f}});
    // Tight closes 3.5 dB lower than it opens: -40 dB is a gain of 0.01 and -43.5 dB about 0.0067.
    EXPECT_NEAR(gate.state().open_threshold, std::pow(10.0, -40.0 / 20), 1e-7);
    EXPECT_NEAR(gate.state().close_threshold, std::pow(10.0, -43.5 / 20), 1e-7);
}

TEST(GateModule, ASteadyToneBetweenTheThresholdsKeepsTheGateAsItWas) {
    // Threshold -30 dB, Classic (5 dB hysteresis): a 2 kHz tone at -32 dB peak sits between the
    // close (-35 dB) and open (-30 dB) levels once the follower has settled.
    const std::vector<float> between = rack_test::sine(48000, 2000.0, kFs, std::pow(10.0f, -32.0f / 20.0f));
    // A peak of 0.5 is about -6 dB, far above the open threshold, so this burst opens the gate.
    const std::vector<float> loud = rack_test::sine(4800, 2000.0, kFs, 0.5f);

    rack::GateModule closed(kFs);
    rack_test::configure(closed, RackModuleKind::Gate, {{"threshold", -30.0f}, {"hpf", 40.0f}});
    std::vector<float> x = between;
    closed.process_mono(x);
    EXPECT_FALSE(closed.state().open);
    // The meter reads 1 when the gate is fully closed and near 0 when it is open, the reverse of
    // the gain.
    EXPECT_GT(closed.gate_meter(), 0.99f);

    rack::GateModule open(kFs);
    rack_test::configure(open, RackModuleKind::Gate, {{"threshold", -30.0f}, {"hpf", 40.0f}});
    std::vector<float> burst = loud;
    open.process_mono(burst);
    // The hysteresis check below means nothing unless the burst really opened the gate, hence
    // ASSERT.
    ASSERT_TRUE(open.state().open);
    x = between;
    open.process_mono(x);
    EXPECT_TRUE(open.state().open);
    EXPECT_LT(open.gate_meter(), 0.01f);

    // Silence then closes it after the hold and release; a reset closes it at once.
    std::vector<float> silence(48000, 0.0f);
    open.process_mono(silence);
    EXPECT_FALSE(open.state().open);
    open.reset();
    EXPECT_EQ(open.gate_meter(), 1.0f);
    EXPECT_EQ(open.state().gain, 0.0f);
}

TEST(CompressorModule, BlendZeroPassesTheInputUnchanged) {
    rack::CompressorModule comp(kFs);
    rack_test::configure(comp, RackModuleKind::Comp, {{"blend", 0.0f}, {"threshold", -45.0f}, {"makeup", 18.0f}});
    const std::vector<float> input = rack_test::noise(4096, 0.9f, 1);
    std::vector<float> x = input;
    comp.process_mono(x);
    // With 18 dB of makeup even a small wet share would alter the samples, so exact equality is
    // demanded.
    EXPECT_EQ(x, input);
    EXPECT_GT(comp.reduction_meter(), 1.0f);  // it still measures its reduction
}

TEST(CompressorModule, MapsCircuitsKneeAndTimesOntoTheEngine) {
    struct Case { float circuit; rack::CompressorCircuit want; float knee; float attack; float release; };
    // attack 14 ms, release 130 ms, knee scale 1 at the catalogue defaults.
    const Case cases[] = {{0.0f, rack::CompressorCircuit::Opto, 8.0f, 14.0f * 1.35f, 130.0f * 1.3f},
                          {1.0f, rack::CompressorCircuit::Vca, 4.5f, 14.0f * 0.9f, 130.0f * 0.95f},
                          {2.0f, rack::CompressorCircuit::Fet, 2.5f, 14.0f * 0.45f, 130.0f * 0.65f},
                          {5.0f, rack::CompressorCircuit::Vca, 4.5f, 14.0f * 0.9f, 130.0f * 0.95f}};
    // Circuit 5 falls back to Vca, not to the last entry: 14 * 0.9 = 12.6 ms attack and 130 * 0.95
    // = 123.5 ms release. Threshold, ratio and makeup reach the engine the same for each circuit.
    for (const Case& c : cases) {
        rack::CompressorModule comp(kFs);
        rack_test::configure(comp, RackModuleKind::Comp, {{"circuit", c.circuit}});
        EXPECT_EQ(comp.circuit(), c.want);
        const fx::CompressorCurve& curve = comp.engine().linked.curve;
        EXPECT_FLOAT_EQ(curve.knee, c.knee);
        EXPECT_FLOAT_EQ(curve.attack, c.attack);
        EXPECT_FLOAT_EQ(curve.release, c.release);
        EXPECT_FLOAT_EQ(curve.threshold, -22.0f);
        EXPECT_FLOAT_EQ(curve.ratio, 2.6f);
        EXPECT_FLOAT_EQ(curve.makeup, 2.0f);
    }
    rack::CompressorModule hard(kFs);
    // No circuit is named, and the expected factors 1.35 and 1.3 are those of Opto, the default.
    rack_test::configure(hard, RackModuleKind::Comp, {{"knee_scale", 0.0f}, {"attack", 80.0f}, {"release", 500.0f}});
    EXPECT_EQ(hard.engine().linked.curve.knee, 0.0f);
    EXPECT_FLOAT_EQ(hard.engine().linked.curve.attack, 108.0f);   // 80 x 1.35
    EXPECT_FLOAT_EQ(hard.engine().linked.curve.release, 650.0f);  // 500 x 1.3
}

TEST(CompressorModule, DetectorSettingsArriveAsStoredWithDefaultsOff) {
    rack::CompressorModule comp(kFs);
    rack_test::configure(comp, RackModuleKind::Comp);
    // Held by reference so that the checks after the second configure read the new values.
    const fx::CompressorParameters& p = comp.engine().last_parameters;
    EXPECT_EQ(p.range_db, 0.0f);      // range 48 is the default that stands for off
    EXPECT_EQ(p.high_pass_hz, 0.0f);  // key filters at their defaults are off
    EXPECT_EQ(p.low_pass_hz, 0.0f);
    EXPECT_EQ(p.adaptive_release, 0.0f);
    EXPECT_EQ(p.rms_window_ms, 12.0f);
    EXPECT_EQ(p.link, 1.0f);
    EXPECT_EQ(p.listen, 0);
    rack_test::configure(comp, RackModuleKind::Comp, {{"range", 12.0f}, {"key_hp", 150.0f}, {"program", 0.5f}, {"listen", 1.0f}});
    EXPECT_EQ(p.range_db, 12.0f);
    EXPECT_EQ(p.high_pass_hz, 150.0f);
    EXPECT_EQ(p.adaptive_release, 0.5f);
    EXPECT_EQ(p.listen, 1);
}

TEST(CompressorModule, TheStereoSwitchSetsTheDetectorWidthAtOnceUntilStarted) {
    rack::CompressorModule comp(kFs);
    rack_test::configure(comp, RackModuleKind::Comp, {{"channels", 0.0f}});
    EXPECT_EQ(comp.engine().detector_width.target, 0.0);
    EXPECT_EQ(comp.engine().detector_width.current, 0.0);
    std::vector<float> l(64, 0.1f), r(64, -0.1f);
    // Running this block marks the engine as started; from then on a width change glides instead
    // of jumping, until a reset.
    comp.process_stereo(l, r);
    rack_test::configure(comp, RackModuleKind::Comp, {{"channels", 1.0f}});
    EXPECT_EQ(comp.engine().detector_width.target, 1.0);
    EXPECT_LT(comp.engine().detector_width.current, 0.5);  // glides once the engine runs
    comp.reset();
    EXPECT_EQ(comp.engine().detector_width.current, 1.0);
}

TEST(CompressorModule, CompressesALoudToneAndBlendsInParallel) {
    const std::vector<float> tone = rack_test::sine(48000, 220.0, kFs, 0.9f);
    // Looks only at the last 4800 samples, 22 cycles of the 220 Hz tone, when the compressor has
    // settled.
    const auto peak_tail = [](const std::vector<float>& v) {
        float p = 0.0f;
        for (std::size_t i = v.size() - 4800; i < v.size(); ++i) p = std::max(p, std::abs(v[i]));
        return p;
    };
    rack::CompressorModule wet(kFs), half(kFs);
    rack_test::configure(wet, RackModuleKind::Comp, {{"blend", 1.0f}, {"makeup", 0.0f}, {"threshold", -30.0f}, {"ratio", 12.0f}});
    rack_test::configure(half, RackModuleKind::Comp, {{"blend", 0.5f}, {"makeup", 0.0f}, {"threshold", -30.0f}, {"ratio", 12.0f}});
    std::vector<float> a = tone, b = tone;
    wet.process_mono(a);
    half.process_mono(b);
    const float reduction = wet.reduction_meter();
    EXPECT_GT(reduction, 15.0f);
    // The meter gives positive decibels, so the sign is flipped: a reduction of 20 dB would be a
    // gain of 0.1, making the wet peak 0.09 and the half blend 0.9 * 0.55 = 0.495.
    const float g = std::pow(10.0f, -reduction / 20.0f);
    EXPECT_NEAR(peak_tail(a), 0.9f * g, 0.05f);
    EXPECT_NEAR(peak_tail(b), 0.9f * (0.5f + 0.5f * g), 0.05f);
}

}  // namespace
