// The flanger engine: the sweep never brings the tap closer than 2 samples, inversion flips the
// wet polarity whatever the feedback, and the right channel's sweep is offset in phase.
#include <algorithm>
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "fx/spatial/flanger.hpp"
#include "fx_test_support.hpp"
#include "studio_engine_support.hpp"

namespace {

using fx::NodeKindCode;
enum : std::size_t { kRate, kBase, kDepth, kFeedback, kLowpass, kRightPhase, kInvert, kMix };

fx::Flanger make_flanger(float fs, const std::vector<double>& values) {
    return fx::new_flanger(fs, *fx::plan_flanger_storage(fs), values);
}

// Feeding the frame index makes the output the read position: wet = n - delay (the cubic reader
// is exact on a straight line).
std::pair<double, double> swept_delay_range(fx::Flanger& node, std::size_t frames, bool right) {
    double lo = 1e9, hi = -1e9;
    for (std::size_t n = 0; n < frames; ++n) {
        const auto x = static_cast<float>(n);
        const auto [l, r] = fx::process_flanger_frame(node, x, x);
        if (n < 200) continue;
        const double d = static_cast<double>(n) - (right ? r : l);
        lo = std::min(lo, d);
        hi = std::max(hi, d);
    }
    return {lo, hi};
}

TEST(Flanger, SweepDepthIsLimitedToTwoSamplesShortOfTheBase) {
    struct Case {
        float fs;
        double base_ms, depth_ms, lo, hi;
    };
    const Case cases[] = {
        {48000.0f, 0.4, 8.0, 2.0, 36.4},   // base 19.2 samples: depth held at 17.2
        {48000.0f, 3.8, 2.9, 43.2, 321.6}, // base 182.4 +- 139.2: within reach
        {8000.0f, 0.4, 8.0, 2.0, 4.4},     // base 3.2 samples: depth 1.2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.base_ms << " ms at " << c.fs);
        auto v = fx_test::default_values(NodeKindCode::Flanger);
        v[kRate] = 8.0;
        v[kBase] = c.base_ms;
        v[kDepth] = c.depth_ms;
        v[kFeedback] = 0.0;
        v[kMix] = 1.0;
        auto node = make_flanger(c.fs, v);
        const auto [lo, hi] = swept_delay_range(node, static_cast<std::size_t>(c.fs / 4), false);
        EXPECT_NEAR(lo, c.lo, 5e-3);
        EXPECT_NEAR(hi, c.hi, 5e-3);
    }
}

TEST(Flanger, RightSweepRunsAheadByItsPhase) {
    auto v = fx_test::default_values(NodeKindCode::Flanger);
    v[kRate] = 1.0;
    v[kFeedback] = 0.0;
    v[kMix] = 1.0;
    v[kRightPhase] = 90.0;
    auto node = make_flanger(48000.0f, v);
    // At frame 0 the left LFO is sin 0 = 0 (the base delay), the right cos 0 = 1 (the deepest).
    for (std::size_t n = 0; n < 1000; ++n) fx::process_flanger_frame(node, static_cast<float>(n), static_cast<float>(n));
    fx::reset_flanger(node);
    std::vector<std::pair<float, float>> out;
    for (std::size_t n = 0; n < 600; ++n) out.push_back(fx::process_flanger_frame(node, static_cast<float>(n), static_cast<float>(n)));
    // After the reset the LFO starts from phase 0 again.
    const double base = 3.8 * 48.0, depth = 2.9 * 48.0;
    const double step = 2.0 * std::numbers::pi / 48000.0;
    for (const std::size_t n : {400u, 500u, 599u}) {
        SCOPED_TRACE(n);
        EXPECT_NEAR(static_cast<double>(n) - out[n].first, base + depth * std::sin(step * n), 2e-3);
        EXPECT_NEAR(static_cast<double>(n) - out[n].second, base + depth * std::cos(step * n), 2e-3);
    }
}

TEST(Flanger, InversionFlipsTheWetSignalWithEitherFeedbackSign) {
    const auto in = fx_test::noise(24000, 0.8, 31);
    for (const double feedback : {-0.8, 0.8}) {
        SCOPED_TRACE(feedback);
        auto v = fx_test::default_values(NodeKindCode::Flanger);
        v[kFeedback] = feedback;
        v[kMix] = 1.0;
        auto plain = make_flanger(48000.0f, v);
        v[kInvert] = 1.0;
        auto inverted = make_flanger(48000.0f, v);
        double energy = 0.0;
        for (const float x : in) {
            const float a = fx::process_flanger_frame(plain, x, x).first;
            ASSERT_EQ(fx::process_flanger_frame(inverted, x, x).first, -a);
            energy += a * a;
        }
        EXPECT_GT(energy, 1.0);
    }
}

}  // namespace
