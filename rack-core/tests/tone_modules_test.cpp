/*
 * Checks how the rack's tone modules turn control values into derived state and samples. Most
 * tests build a module at a chosen sample rate, apply a set of controls and read the resulting
 * gains, band levels or coefficients from state(), while the curve and limiter checks call the
 * free functions directly. Two larger tests cover behaviour across calls: one counts filter
 * designs as a control drifts, the other compares the tape circuit exactly with a loop assembled
 * from its separate stages. Controls are applied before state is read or samples are processed,
 * because the derived values come from them.
 */
#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "module_test_support.hpp"
#include "rack/modules/amp_head.hpp"
#include "rack/modules/boost.hpp"
#include "rack/modules/capture.hpp"
#include "rack/modules/eq.hpp"
#include "rack/modules/exciter.hpp"
#include "rack/modules/gate.hpp"
#include "rack/modules/overdrive.hpp"

namespace {

using rack::RackModuleKind;
using K = RackModuleKind;

TEST(CaptureModule, MixZeroReturnsTheInputClamped) {
    rack::CaptureModule capture(48000.0f);
    // The high gain is deliberate: with mix at 0 none of the driven signal may reach the output,
    // so only the final limit of +-2 may change a sample.
    rack_test::configure(capture, K::Capture, {{"mix", 0.0f}, {"gain", 36.0f}});
    std::vector<float> x{0.25f, -0.5f, 2.5f, -3.0f};
    capture.process_mono(x);
    EXPECT_EQ(x, (std::vector<float>{0.25f, -0.5f, 2.0f, -2.0f}));
}

TEST(CaptureModule, CircuitChoiceAndFilters) {
    struct Case { float circuit; rack::CaptureCircuit want; double hp; double shelf; };
    // Fractions go to the nearest circuit (0.4 to 0, 2.6 to 3 or beyond). Values outside the known
    // numbers, negative ones included, end at TrebleBoost instead of being clamped to the nearest
    // valid choice.
    const Case cases[] = {{0.4f, rack::CaptureCircuit::TapeWarmth, 60, 2600}, {1.0f, rack::CaptureCircuit::TubeGrit, 120, 2400},
                          {2.6f, rack::CaptureCircuit::TrebleBoost, 240, 3200}, {7.0f, rack::CaptureCircuit::TrebleBoost, 240, 3200},
                          {-1.0f, rack::CaptureCircuit::TrebleBoost, 240, 3200}};
    for (const Case& c : cases) {
        rack::CaptureModule capture(48000.0f);
        rack_test::configure(capture, K::Capture, {{"circuit", c.circuit}, {"tone", 1.0f}});
        EXPECT_EQ(capture.state().circuit, c.want) << c.circuit;
        EXPECT_EQ(capture.state().high_pass_hz, c.hp);
        EXPECT_EQ(capture.state().shelf_hz, c.shelf);
    }
    rack::CaptureModule treble(48000.0f);
    rack_test::configure(treble, K::Capture, {{"circuit", 2.0f}, {"tone", 0.0f}});
    EXPECT_NEAR(treble.state().shelf_db, 3.0, 1e-9);
    // The same module is reused with tone unchanged, so the new circuit alone has to move the
    // shelf gain from +3 to -6 dB.
    rack_test::configure(treble, K::Capture, {{"circuit", 1.0f}, {"tone", 0.0f}});
    EXPECT_NEAR(treble.state().shelf_db, -6.0, 1e-9);
}

TEST(CaptureModule, CurvesFollowTheirDefinitions) {
    float tape = 0.0f;
    // Treble Boost: 5 clips to 1.8 and gives 1.8 - 1.8^3 / 9.72 = 1.2.
    EXPECT_NEAR(rack::capture_curve(rack::CaptureCircuit::TrebleBoost, {5.0, -5.0, 0.5, 0.0}, tape)[0], 1.2, 1e-6);
    // The curve is biased by 0.18 and has a steeper side above the bias point: 1.0 becomes 1.18
    // times 1.2, while -1.0 becomes -0.82 times 0.85. Subtracting tanh(0.216), where 0.216 is 0.18
    // times 1.2, brings silence back to 0.
    const auto grit = rack::capture_curve(rack::CaptureCircuit::TubeGrit, {0.0, 1.0, -1.0, -0.18}, tape);
    EXPECT_NEAR(grit[0], 0.0, 1e-7);
    EXPECT_NEAR(grit[1], std::tanh(1.2 * 1.18) - std::tanh(0.216), 1e-6);
    EXPECT_NEAR(grit[2], std::tanh(0.85 * -0.82) - std::tanh(0.216), 1e-6);
    // Tape: each value feeds 0.14 of itself into the next, and the last one into the next call.
    tape = 0.5f;
    const auto warm = rack::capture_curve(rack::CaptureCircuit::TapeWarmth, {0.1, 0.2, 0.3, 0.4}, tape);
    double previous = 0.5;
    for (int i = 0; i < 4; ++i) {
        // Starting from 0.5, the first value is tanh(0.1 + 0.07), about 0.168, and that result,
        // not the input, feeds the second.
        previous = std::tanh(0.1 * (i + 1) + 0.14 * previous);
        EXPECT_NEAR(warm[i], previous, 1e-6);
    }
    EXPECT_NEAR(tape, previous, 1e-6);
}

TEST(BoostModule, TargetGainAndSoftLimit) {
    rack::BoostModule boost(48000.0f);
    rack_test::configure(boost, K::Boost, {{"gain", 18.0f}, {"level", 12.0f}});
    // Both controls are in decibels and add up: 18 + 12 = 30 dB, and 10^(30/20) = 10^1.5, about
    // 31.6.
    EXPECT_NEAR(boost.state().target_gain, std::pow(10.0, 1.5), 1e-3);
    // Above 2.0 the output bends towards 2.4, so 4.0 gives about 2.386. The curve is symmetric,
    // and values up to and including 2.0 must come back exactly unchanged.
    EXPECT_FLOAT_EQ(rack::boost_soft_limit(4.0f), 2.0f + 0.4f * std::tanh(2.0f));
    EXPECT_FLOAT_EQ(rack::boost_soft_limit(-4.0f), -(2.0f + 0.4f * std::tanh(2.0f)));
    EXPECT_EQ(rack::boost_soft_limit(1.5f), 1.5f);
    EXPECT_EQ(rack::boost_soft_limit(2.0f), 2.0f);
    // Reset jumps the smoothed gain to its target.
    boost.reset();
    EXPECT_EQ(boost.state().gain, boost.state().target_gain);
}

TEST(EqModule, BandsAboveTheRatePassThrough) {
    rack::EqModule eq(16000.0f);
    rack_test::configure(eq, K::Eq, {{"b10k", 6.0f}, {"b5k", 6.0f}});
    // 7200 is 0.45 of the 16 kHz rate. Default coefficients mark a band that is left out, while
    // the 5 kHz band below the limit is still designed.
    EXPECT_EQ(eq.state().band_coefficients[7], fft::BiquadCoefficientsF32{});  // 10000 > 7200
    EXPECT_NE(eq.state().band_coefficients[6], fft::BiquadCoefficientsF32{});
    EXPECT_EQ(eq.state().band_db[6], 6.0);
}

TEST(EqModule, VoicingsOffsetTheBandGains) {
    struct Case { float curve; std::size_t band; double db; };
    // Each expected value is 12 dB plus the voicing's offset for that band: curve 2 adds 1.2 to
    // band 0 and takes 1.6 from band 3. Curve 5 is unknown and behaves like curve 0, with no
    // offset.
    const Case cases[] = {{2.0f, 0, 13.2}, {2.0f, 3, 10.4}, {1.0f, 0, 12.6}, {1.0f, 7, 11.0}, {0.0f, 0, 12.0}, {5.0f, 3, 12.0}};
    for (const Case& c : cases) {
        rack::EqModule eq(48000.0f);
        rack::ModuleValues values = rack_test::defaults(K::Eq);
        // The eight band gains are the first eight controls, in band order, so they can be set by
        // index.
        for (std::size_t j = 0; j < 8; ++j) values[j] = 12.0f;
        rack_test::set(values, K::Eq, "curve", c.curve);
        eq.apply_controls(values, rack::rack_module(K::Eq));
        EXPECT_NEAR(eq.state().band_db[c.band], c.db, 1e-6) << c.curve << " band " << c.band;
    }
    // Gains beyond +-14 dB after the offset are held there.
    rack::EqModule eq(48000.0f);
    rack::ModuleValues values = rack_test::defaults(K::Eq);
    values[0] = 40.0f;
    rack_test::set(values, K::Eq, "curve", 2.0f);
    eq.apply_controls(values, rack::rack_module(K::Eq));
    // 40 comes out as 12 + 1.2: the control value is limited to 12 before curve 2 adds its offset,
    // so the result stays below 14.
    EXPECT_EQ(eq.state().band_db[0], 13.2);
}

// Each module redesigns its filters only when a control moved by more than its tolerance; a
// counter of designer calls shows whether it did.
TEST(RackModuleRedesign, TolerancesPerModule) {
    struct Case {
        RackModuleKind kind;
        std::string_view control;
        float base, inside, outside;
    };
    // Inside lies within the tolerance of base and outside beyond it; selectors that repeat base
    // as inside have no drift to try. For the exciter, 0.004 of tone is 12 Hz and 0.006 is 18 Hz,
    // either side of 15. Capture's circuit is compared as a raw number: 0.2 still selects the tape
    // circuit but must cause a redesign.
    const Case cases[] = {
        {K::Gate, "hpf", 110.0f, 110.8f, 111.5f},
        {K::Drive, "tone", 0.5f, 0.50005f, 0.5002f},
        {K::Drive, "tight", 0.5f, 0.50009f, 0.5002f},
        {K::Drive, "circuit", 1.0f, 1.0f, 2.0f},
        {K::Amp, "bass", 1.0f, 1.00009f, 1.0002f},
        {K::Amp, "presence", 1.0f, 1.00009f, 1.0002f},
        {K::Amp, "model", 2.0f, 2.0f, 3.0f},
        {K::Exciter, "tone", 0.5f, 0.504f, 0.506f},  // Silk: 3000 Hz per unit of tone, 15 Hz tolerance
        {K::Capture, "tone", 0.5f, 0.5005f, 0.502f},
        {K::Capture, "circuit", 0.0f, 0.09f, 0.2f},
        {K::Boost, "tight", 110.0f, 110.4f, 110.6f},
        {K::Boost, "mid_push", 2.0f, 2.015f, 2.03f},
        {K::Eq, "b320", 1.0f, 1.015f, 1.03f},
        {K::Eq, "hpf", 72.0f, 72.015f, 72.03f},
    };
    // The counter is read through the concrete type, which the returned base pointer no longer
    // shows. Moving the unique_ptr leaves the module where it is, so p stays valid, but only while
    // the returned owner lives.
    const auto make = [](RackModuleKind kind) -> std::pair<std::unique_ptr<rack::RackModuleProcessor>, std::function<std::uint64_t()>> {
        switch (kind) {
            case K::Gate: { auto m = std::make_unique<rack::GateModule>(48000.0f); auto* p = m.get(); return {std::move(m), [p] { return p->design_count(); }}; }
            case K::Drive: { auto m = std::make_unique<rack::OverdriveModule>(48000.0f); auto* p = m.get(); return {std::move(m), [p] { return p->design_count(); }}; }
            case K::Amp: { auto m = std::make_unique<rack::AmpHeadModule>(48000.0f); auto* p = m.get(); return {std::move(m), [p] { return p->design_count(); }}; }
            case K::Exciter: { auto m = std::make_unique<rack::ExciterModule>(48000.0f); auto* p = m.get(); return {std::move(m), [p] { return p->design_count(); }}; }
            case K::Capture: { auto m = std::make_unique<rack::CaptureModule>(48000.0f); auto* p = m.get(); return {std::move(m), [p] { return p->design_count(); }}; }
            case K::Boost: { auto m = std::make_unique<rack::BoostModule>(48000.0f); auto* p = m.get(); return {std::move(m), [p] { return p->design_count(); }}; }
            // Stands for K::Eq, the one kind in the table without its own case. A new kind in the
            // table needs a case here, or it would be tested on an EqModule.
            default: { auto m = std::make_unique<rack::EqModule>(48000.0f); auto* p = m.get(); return {std::move(m), [p] { return p->design_count(); }}; }
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.kind) << " " << c.control);
        auto [module, designs] = make(c.kind);
        rack::ModuleValues values = rack_test::defaults(c.kind);
        rack_test::set(values, c.kind, c.control, c.base);
        const rack::RackModuleSpec& row = rack::rack_module(c.kind);
        module->apply_controls(values, row);
        // Counted after the first application, so that the initial designs are not mistaken for a
        // redesign.
        const std::uint64_t before = designs();
        module->apply_controls(values, row);
        EXPECT_EQ(designs(), before);
        rack_test::set(values, c.kind, c.control, c.inside);
        module->apply_controls(values, row);
        EXPECT_EQ(designs(), before);
        // The module must compare with the value it last designed for, not the last one it saw.
        // The gate shows this: 111.5 is only 0.7 from 110.8, less than the 0.8 just accepted, but
        // 1.5 from 110. Otherwise a slow sweep would never trigger a redesign.
        rack_test::set(values, c.kind, c.control, c.outside);
        module->apply_controls(values, row);
        EXPECT_GT(designs(), before);
    }
}

}  // namespace

namespace {

// The tape circuit runs its own sample-at-a-time loop; it must give exactly what the path's
// pieces give one sample at a time: input high-pass, the oversampler, the curve, the tone shelf
// and the dry mix. Blocks of odd lengths cross the loop's chunk boundaries; the noise carries
// NaN and infinity bursts.
TEST(CaptureModule, TapeMatchesThePathBuiltFromItsPieces) {
    for (const float gain : {0.0f, 20.0f, 36.0f}) {
        rack::CaptureModule capture(44100.0f);
        rack_test::configure(capture, K::Capture, {{"circuit", 0.0f}, {"gain", gain}, {"mix", 0.7f}, {"tone", 0.8f}});
        // A reference to the live state. The loop below takes only gains, mix and coefficients
        // from it and keeps its own filter, oversampler and tape memory, starting from rest like
        // the new module.
        const rack::CaptureState& s = capture.state();
        const std::vector<float> input = rack_test::noise_with_bursts(3000, 21);

        rack::HalfbandOversampler os;
        rack::BiquadState hp, shelf;
        float tape = 0.0f;
        // Makeup gain that falls as drive rises: a drive_gain of 4 gives 1.4 / 2 = 0.7. Keep the
        // order of operations here, since another rounding could break the exact comparison.
        const float scale = 1.4f * (1.0f / (0.25f * s.drive_gain + 1.0f));
        std::vector<float> want(input.size());
        for (std::size_t i = 0; i < input.size(); ++i) {
            // Non-finite samples become 0 before both the filter and the dry path; a NaN let into
            // the recursive filter would stay in its state.
            const float x = std::isfinite(input[i]) ? input[i] : 0.0f;
            const auto up = rack::upsample_four(os, rack::process_biquad_sample(hp, x, s.high_pass_coefficients));
            std::array<double, 4> v;
            // The narrowing to float before each gain is part of the expected result, as the
            // samples are compared for equality.
            for (std::size_t j = 0; j < 4; ++j) v[j] = static_cast<float>(up[j]) * s.drive_gain;
            auto shaped = rack::capture_curve(rack::CaptureCircuit::TapeWarmth, v, tape);
            for (double& t : shaped) t = static_cast<float>(t) * scale;
            const float d = static_cast<float>(rack::downsample_four(os, shaped));
            const float y = rack::process_biquad_sample(shelf, d, s.shelf_coefficients);
            want[i] = std::clamp(y * s.level_gain * s.mix + x * (1.0f - s.mix), -2.0f, 2.0f);
        }

        std::vector<float> got = input;
        // Block lengths run 1, 4, 13, 40, 121, 154, 41 and so on, never above 211; min trims the
        // last one to the samples left.
        for (std::size_t start = 0, n = 1; start < got.size(); start += n, n = n * 3 % 211 + 1)
            capture.process_mono(std::span(got).subspan(start, std::min(n, got.size() - start)));
        for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "gain " << gain << " sample " << i;
        // Equal memory at the end matters as well as equal output, since a difference here would
        // surface only in later blocks.
        EXPECT_EQ(capture.state().oversampler, os);
        EXPECT_EQ(capture.state().tape, tape);
    }
}

}  // namespace
