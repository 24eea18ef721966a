/*
 * Drives the stereo wet stage through its free functions and reads its public fields directly, so
 * smoothing and filter state are checked as well as output. Each test builds its own stage,
 * applies settings, then runs frames; that order matters because the first processed frame
 * separates settings that snap from settings that glide.
 */
#include "fx/spatial/wet_tone.hpp"

#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

namespace {

TEST(WetToneStage, ZeroCutoffsBypassAndWidthIsMidSide) {
    struct Case { double width; float left, right; };
    // Input 0.8, -0.2 has mid 0.3 and side 0.5; width scales the side alone, so 2.0 gives 0.3 ±
    // 1.0, or 1.3 and -0.7.
    const Case cases[] = {{1.0, 0.8f, -0.2f}, {0.0, 0.3f, 0.3f}, {2.0, 1.3f, -0.7f}, {1.5, 1.05f, -0.45f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        auto stage = fx::new_wet_tone_stage(48000.f);
        fx::set_wet_tone_stage(stage, 0.0, 0.0, c.width);
        const auto [l, r] = fx::process_wet_tone_frame(stage, 0.8f, -0.2f);
        EXPECT_FLOAT_EQ(l, c.left);
        EXPECT_FLOAT_EQ(r, c.right);
    }
}

TEST(WetToneStage, SettingsBeforeTheFirstFrameApplyAtOnceAndGlideAfterwards) {
    auto stage = fx::new_wet_tone_stage(48000.f);
    fx::set_wet_tone_stage(stage, 300.0, 30000.0, 0.5);
    EXPECT_EQ(stage.width.current, 0.5);
    EXPECT_EQ(stage.filters.low_cut.enable, 1.0);
    // 30000 Hz exceeds 0.45 of the sample rate, so the expected coefficient uses 21600 Hz.
    const double k = std::tan(std::numbers::pi * (0.45 * 48000.0) / 48000.0);
    EXPECT_EQ(stage.filters.high_cut.coefficient, k / (1.0 + k));  // clamped, not bypassed
    // One frame marks the stage as running, so the next width change moves only the target.
    fx::process_wet_tone_frame(stage, 0.1f, 0.1f);
    fx::set_wet_tone_stage(stage, 0.0, 0.0, 2.0);
    EXPECT_EQ(stage.width.target, 2.0);
    EXPECT_LT(stage.width.current, 0.6);
    // A NaN width must leave the earlier target in place.
    fx::set_wet_tone_stage(stage, 0.0, 0.0, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(stage.width.target, 2.0);
}

TEST(WetToneStage, ResetClearsStateAndSnapsSmoothers) {
    auto stage = fx::new_wet_tone_stage(std::numeric_limits<float>::infinity());
    EXPECT_EQ(stage.filters.sample_rate, 48000.0);
    fx::set_wet_tone_stage(stage, 200.0, 5000.0, 1.0);
    for (int i = 0; i < 100; ++i) fx::process_wet_tone_frame(stage, 0.5f, -0.5f);
    // Leaves the width mid-glide, giving the reset something to snap.
    fx::set_wet_tone_stage(stage, 200.0, 5000.0, 0.0);
    fx::reset_wet_tone_stage(stage);
    EXPECT_FALSE(stage.started);
    EXPECT_EQ(stage.width.current, 0.0);
    EXPECT_EQ(stage.filters.low_cut.state, (std::array<double, 2>{0.0, 0.0}));
    const auto [l, r] = fx::process_wet_tone_frame(stage, 0.0f, 0.0f);
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(r, 0.0f);
}

}  // namespace
