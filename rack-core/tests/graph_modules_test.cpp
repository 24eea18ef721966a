#include "rack/modules/graph_backed.hpp"
#include "rack/modules/phaser.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "module_test_support.hpp"

namespace {

using K = rack::RackModuleKind;

std::vector<float> run_stereo(rack::RackModuleProcessor& module, std::vector<float> left, std::vector<float> right,
                              std::vector<float>* right_out = nullptr) {
    for (std::size_t start = 0; start < left.size(); start += 512) {
        const std::size_t n = std::min<std::size_t>(512, left.size() - start);
        module.process_stereo(std::span(left).subspan(start, n), std::span(right).subspan(start, n));
    }
    if (right_out != nullptr) *right_out = right;
    return left;
}

float peak(std::span<const float> v) {
    float p = 0.0f;
    for (float x : v) p = std::max(p, std::abs(x));
    return p;
}

// The expander's key filters are off at their defaults, although the node's own side-chain low
// cut defaults to 80 Hz: the rack's default-is-off rule must reach the node as 0.
TEST(GraphBackedModules, ExpanderHandsDefaultKeyFiltersToTheNodeAsOff) {
    rack::ExpanderModule expander(48000.0f);
    rack_test::configure(expander, K::Expander, {{"threshold", -30.0f}});
    const auto& controls = expander.graph().controls;
    EXPECT_EQ(controls[0], -30.0f);
    EXPECT_EQ(controls[11], 0.0f);  // key_hp at 20 Hz
    EXPECT_EQ(controls[12], 0.0f);  // key_lp at 20 kHz
    rack_test::configure(expander, K::Expander, {{"key_hp", 150.0f}});
    EXPECT_EQ(expander.graph().controls[11], 150.0f);
}

TEST(GraphBackedModules, MonoIsTheLeftOfTheGraphFedTheSampleTwice) {
    for (K kind : {K::Expander, K::DynamicEq}) {
        SCOPED_TRACE(static_cast<int>(kind));
        auto module = rack::create_rack_module_processor(kind, 44100.0f, 1024);
        rack_test::configure(*module, kind, {{"threshold", -30.0f}});
        // Loud, then quiet: the dynamic EQ cuts the first half, the expander the second.
        std::vector<float> x = rack_test::sine(6000, 2500.0, 44100.0, 0.7f);
        for (std::size_t i = 3000; i < x.size(); ++i) x[i] *= 0.003f;
        std::vector<float> mono = x;
        module->process_mono(std::span(mono).first(1500));
        module->process_mono(std::span(mono).subspan(1500));

        auto twin = rack::create_rack_module_processor(kind, 44100.0f, 1024);
        rack_test::configure(*twin, kind, {{"threshold", -30.0f}});
        std::vector<float> right;
        const std::vector<float> left = run_stereo(*twin, x, x, &right);
        EXPECT_EQ(mono, left);
        EXPECT_NE(mono, x);
    }
}

TEST(GraphBackedModules, PatternDelayKeepsItsTempoOnInvalidValues) {
    rack::PatternDelayModule delay(48000.0f);
    delay.set_tempo(90.0);
    for (double bad : {0.0, -120.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        delay.set_tempo(bad);
        EXPECT_EQ(delay.graph().runtime.tempo_bpm(), 90.0) << bad;
    }
}

// A change made just before `reset` takes effect fully on the next frame: the module must give
// what it gives once the glide has long settled and the state was cleared.
TEST(GraphBackedModules, ResetLeavesNoGlidePending) {
    const std::pair<K, std::string_view> cases[] = {
        {K::DynamicEq, "gain"}, {K::Expander, "mix"}, {K::Rotary, "mix"}, {K::PatternDelay, "mix"},
        {K::HarmonicTremolo, "mix"}, {K::Phaser, "mix"},
    };
    const std::vector<float> x = rack_test::noise(2048, 0.5f, 21);
    for (const auto& [kind, id] : cases) {
        SCOPED_TRACE(static_cast<int>(kind));
        const float changed = id == "gain" ? -9.0f : 0.55f;
        auto fresh = rack::create_rack_module_processor(kind, 48000.0f, 1024);
        auto settled = rack::create_rack_module_processor(kind, 48000.0f, 1024);
        for (auto* m : {fresh.get(), settled.get()}) {
            rack_test::configure(*m, kind);
            run_stereo(*m, x, x);
            rack_test::configure(*m, kind, {{id, changed}});
        }
        run_stereo(*settled, std::vector<float>(96000, 0.0f), std::vector<float>(96000, 0.0f));
        fresh->reset();
        settled->reset();
        std::vector<float> fresh_right, settled_right;
        EXPECT_EQ(run_stereo(*fresh, x, x, &fresh_right), run_stereo(*settled, x, x, &settled_right));
        EXPECT_EQ(fresh_right, settled_right);
    }
}

// Settings made before the first block apply without gliding from the defaults: the first block
// equals what the same settings give after a reset.
TEST(GraphBackedModules, HarmonicTremoloSnapsItsFirstSettings) {
    rack::HarmonicTremoloModule first(48000.0f), snapped(48000.0f);
    rack_test::configure(first, K::HarmonicTremolo, {{"mix", 0.4f}});
    rack_test::configure(snapped, K::HarmonicTremolo, {{"mix", 0.4f}});
    snapped.reset();
    const std::vector<float> x = rack_test::noise(1024, 0.5f, 22);
    EXPECT_EQ(run_stereo(first, x, x), run_stereo(snapped, x, x));
}

TEST(GraphBackedModules, ExpanderMeterShowsAttenuationOfQuietInput) {
    rack::ExpanderModule expander(48000.0f);
    rack_test::configure(expander, K::Expander);
    EXPECT_EQ(expander.reduction_meter(), 0.0f);
    run_stereo(expander, rack_test::noise(9600, 0.001f, 23), rack_test::noise(9600, 0.001f, 24));
    EXPECT_GT(expander.reduction_meter(), 3.0f);
    EXPECT_LE(expander.reduction_meter(), 30.5f);  // the "range" control
    run_stereo(expander, rack_test::noise(48000, 0.9f, 25), rack_test::noise(48000, 0.9f, 26));
    EXPECT_LT(expander.reduction_meter(), 0.5f);
}

// ---- Phaser ----------------------------------------------------------------------------------

TEST(PhaserModule, StagesFeedbackAndPolarity) {
    const std::pair<float, int> stages[] = {{0.0f, 4}, {1.0f, 6}, {2.0f, 8}, {3.0f, 12}, {-1.0f, 12},
                                            {std::numeric_limits<float>::quiet_NaN(), 4}};
    for (const auto& [value, count] : stages) {
        rack::PhaserModule phaser(48000.0f);
        rack_test::configure(phaser, K::Phaser, {{"stages", value}});
        EXPECT_EQ(phaser.stage_count(), count) << value;
    }
    rack::PhaserModule phaser(48000.0f);
    rack_test::configure(phaser, K::Phaser, {{"feedback", 0.95f}, {"polarity", 1.0f}});
    EXPECT_EQ(phaser.feedback(), 0.88f);
    EXPECT_EQ(phaser.studio().controls[2], -0.88f);

    // The classic engine always feeds back positively.
    rack::PhaserModule positive(48000.0f);
    rack_test::configure(positive, K::Phaser, {{"feedback", 0.95f}});
    const std::vector<float> x = rack_test::noise(4096, 0.5f, 31);
    EXPECT_EQ(run_stereo(phaser, x, x), run_stereo(positive, x, x));
}

// At depth 0 the sweep stands at 220 * exp(2.737903 * 0.15) on both channels. Each first-order
// all-pass turns the phase by -2 atan(tan(w/2) / tan(w0/2)); with four sections and an even
// wet/dry blend the output cancels where each section turns by 45 degrees, and passes whole at
// the centre, where the four turn a full circle.
TEST(PhaserModule, DepthZeroStandsStillAtTheSweepBottom) {
    const double fs = 48000.0;
    const double f0 = 220.0 * std::exp(2.737903 * 0.15);
    const double notch = fs / std::numbers::pi * std::atan(std::tan(std::numbers::pi * f0 / fs) * std::tan(std::numbers::pi / 8.0));
    const auto level = [&](double hz) {
        rack::PhaserModule phaser(static_cast<float>(fs));
        rack_test::configure(phaser, K::Phaser, {{"depth", 0.0f}, {"feedback", 0.0f}, {"mix", 1.0f}, {"stages", 0.0f}});
        std::vector<float> right;
        const std::vector<float> x = rack_test::sine(48000, hz, fs, 0.5f);
        const std::vector<float> left = run_stereo(phaser, x, x, &right);
        return std::pair{peak(std::span(left).subspan(24000)), peak(std::span(right).subspan(24000))};
    };
    const auto [notch_l, notch_r] = level(notch);
    EXPECT_LT(notch_l, 0.005f);
    EXPECT_LT(notch_r, 0.005f);
    const auto [centre_l, centre_r] = level(f0);
    EXPECT_NEAR(centre_l, 0.5f, 0.005f);
    EXPECT_NEAR(centre_r, 0.5f, 0.005f);
}

// The classic engine against the sweep written out in double precision, at full depth and a
// fast rate so that the sweep crosses its whole range, at rates where the band limit does and
// does not hold the top of the sweep.
TEST(PhaserModule, ClassicEngineFollowsTheSweepInDoublePrecision) {
    for (const double fs : {8000.0, 44100.0, 96000.0}) {
        SCOPED_TRACE(fs);
        rack::PhaserModule phaser(static_cast<float>(fs));
        rack_test::configure(phaser, K::Phaser, {{"depth", 1.0f}, {"rate", 8.0f}, {"feedback", 0.6f}, {"mix", 1.0f}});
        const std::vector<float> a = rack_test::noise(24000, 0.5f, 61), b = rack_test::noise(24000, 0.5f, 62);
        std::vector<float> got_r;
        const std::vector<float> got_l = run_stereo(phaser, a, b, &got_r);

        const int stages = phaser.stage_count();
        std::array<std::array<double, 2>, 12> left{}, right{};  // each section's last input and output
        double feedback_l = 0.0, feedback_r = 0.0, phase = 0.0;
        const auto coefficient = [&](double u) {
            const double f = std::min(0.42 * fs, 220.0 * std::exp(2.737903 * (0.15 + 0.85 * u)));
            const double t = std::tan(std::numbers::pi * f / fs);
            return (t - 1.0) / (t + 1.0);
        };
        const auto run = [&](std::array<std::array<double, 2>, 12>& sections, double c, double x) {
            for (int k = 0; k < stages; ++k) {
                const double y = c * (x - sections[k][1]) + sections[k][0];
                sections[k] = {x, y};
                x = y;
            }
            return x;
        };
        double worst = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const double cl = coefficient(0.5 + 0.5 * std::sin(phase)), cr = coefficient(0.5 + 0.5 * std::sin(phase + 1.1));
            phase = std::fmod(phase + 2.0 * std::numbers::pi * 8.0 / fs, 2.0 * std::numbers::pi);
            feedback_l = run(left, cl, std::clamp(a[i] + 0.6 * feedback_l, -1.8, 1.8));
            feedback_r = run(right, cr, std::clamp(b[i] + 0.6 * feedback_r, -1.8, 1.8));
            worst = std::max({worst, std::abs(got_l[i] - (0.5 * feedback_l + 0.5 * a[i])),
                              std::abs(got_r[i] - (0.5 * feedback_r + 0.5 * b[i]))});
        }
        EXPECT_LT(worst, 5e-5);
    }
}

TEST(PhaserModule, EngineChangeFadesOver24Milliseconds) {
    const std::vector<float> zeros(1, 0.0f);
    // Before the first block the studio engine takes over at once.
    rack::PhaserModule early(48000.0f);
    rack_test::configure(early, K::Phaser, {{"engine", 1.0f}});
    EXPECT_EQ(early.crossfade(), 1.0f);

    // From a running classic state: half way after 12 ms, whole after 24 ms.
    rack::PhaserModule phaser(48000.0f);
    rack_test::configure(phaser, K::Phaser);
    run_stereo(phaser, rack_test::noise(1000, 0.3f, 41), rack_test::noise(1000, 0.3f, 42));
    rack_test::configure(phaser, K::Phaser, {{"engine", 1.0f}});
    EXPECT_EQ(phaser.crossfade(), 0.0f);
    run_stereo(phaser, std::vector<float>(576, 0.0f), std::vector<float>(576, 0.0f));
    EXPECT_NEAR(phaser.crossfade(), 0.5f, 1e-3f);
    run_stereo(phaser, std::vector<float>(600, 0.0f), std::vector<float>(600, 0.0f));
    EXPECT_EQ(phaser.crossfade(), 1.0f);
}

// Fading back in from a pure classic state clears the studio engine first: the result is the
// same as a phaser that never ran its studio engine before.
TEST(PhaserModule, FadingInClearsTheStudioEngine) {
    const std::vector<float> a = rack_test::noise(8192, 0.5f, 51), b = rack_test::noise(8192, 0.5f, 52);
    rack::PhaserModule used(48000.0f), never(48000.0f);
    rack_test::configure(used, K::Phaser, {{"engine", 1.0f}, {"feedback", 0.8f}});
    rack_test::configure(never, K::Phaser, {{"feedback", 0.8f}});
    run_stereo(used, a, b);
    run_stereo(never, a, b);
    rack_test::configure(used, K::Phaser, {{"feedback", 0.8f}});  // fades out over 1152 frames
    run_stereo(used, a, b);
    run_stereo(never, a, b);
    ASSERT_EQ(used.crossfade(), 0.0f);
    for (auto* m : {&used, &never}) rack_test::configure(*m, K::Phaser, {{"engine", 1.0f}, {"feedback", 0.8f}});
    std::vector<float> used_r, never_r;
    EXPECT_EQ(run_stereo(used, a, b, &used_r), run_stereo(never, a, b, &never_r));
    EXPECT_EQ(used_r, never_r);
}

}  // namespace
