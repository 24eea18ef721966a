// Pattern delay: base times from the timing divisions (bad tempos count as 120 bpm, the result
// held to 20..1500 ms), mix 0 exact while the buffers keep recording, the feedback bound of the
// soft saturation, ducking depth and recovery, hard panning and the feedback-tap crossfade.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "fx/spatial/pattern.hpp"
#include "fx_test_support.hpp"
#include "studio_engine_support.hpp"
#include "support/internal_error.hpp"

namespace {

using Values = std::vector<double>;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Fully wet, one tap (C: factor 1, level 1, centre), no feedback, filters, ducking or trim.
Values single_tap_values() {
    // Each tap owns three values from index 14 on: time factor, level, pan. Only what a test needs
    // silent is overridden; the factor of tap C (v[20]) keeps its default.
    auto v = fx_test::default_values(fx::NodeKindCode::PatternDelay);
    v[0] = 1.0;
    v[3] = 0.0;
    for (std::size_t i : {6, 7, 8, 9, 10, 13}) v[i] = 0.0;
    // For tap 2 the level sits at 14 + 3 * 2 + 1 = 21 and its pan at 22; the other seven levels go
    // to 0, so an impulse gives one echo.
    for (std::size_t tap = 0; tap < 8; ++tap) v[14 + 3 * tap + 1] = tap == 2 ? 1.0 : 0.0;
    v[14 + 3 * 2 + 2] = 0.0;
    return v;
}

fx::PatternDelay make_delay(const Values& v, float fs = 48000.0f) {
    return fx::new_pattern_delay(*fx::pattern_delay_storage(fs), v);
}

// An impulse goes in at frame 0 and its single echo marks the delay in frames. Division 0 takes
// the base time from v[1]; the other divisions ignore it, which is why 360 appears beside
// expectations of 375 or 1500.
TEST(PatternDelay, DivisionsSetTheBaseTime) {
    struct Case { double division, tempo, base_time, want_ms; };
    const Case cases[] = {
        {2, 120.0, 360, 375}, {7, 40.0, 360, 375}, {1, 40.0, 360, 1500},
        {1, 30.0, 360, 1500},   // 2000 ms held to 1500
        {2, kNan, 360, 375}, {2, -10.0, 360, 375}, {2, 0.0, 360, 375}, {2, kInf, 360, 375},
        {0, 120.0, 360, 360}, {0, 120.0, 20, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "division " << c.division << " at " << c.tempo);
        auto v = single_tap_values();
        v[1] = c.base_time;
        v[2] = c.division;
        auto delay = make_delay(v);
        // At 48 kHz a millisecond is 48 frames: 375 ms gives 18000.
        const auto want = static_cast<std::size_t>(c.want_ms * 48);
        std::vector<float> out;
        // Ten frames past the target, so an echo that is slightly late still shows up with its
        // real position.
        for (std::size_t n = 0; n <= want + 10; ++n) {
            out.push_back(static_cast<float>(fx::process_pattern_delay_frame(delay, n == 0 ? 1.0 : 0.0, 0.0, c.tempo).first));
        }
        EXPECT_EQ(fx_test::first_nonzero(out), static_cast<long>(want));
        // Exact equality holds because factor, level and centre pan all leave the sample at unity.
        EXPECT_EQ(out[want], 1.0f);
    }
}

TEST(PatternDelay, MixZeroPassesTheInputWhileTheBuffersRecord) {
    auto v = single_tap_values();
    v[0] = 0.0;
    v[1] = 375.0;
    auto delay = make_delay(v);
    const auto x = fx_test::noise(30000, 0.8, 21);
    for (std::size_t n = 0; n < 24000; ++n) {
        const auto [l, r] = fx::process_pattern_delay_frame(delay, x[n], -x[n], 120.0);
        ASSERT_EQ(l, static_cast<double>(x[n]));
        ASSERT_EQ(r, -static_cast<double>(x[n]));
    }
    // Reconfiguring the same delay keeps its recorded history; a newly built one would have
    // nothing to echo.
    v[0] = 1.0;
    fx::configure_pattern_delay(delay, fx_test::block_of<fx::kPatternDelayParameters>(v));
    for (std::size_t n = 24000; n < x.size(); ++n) {
        const auto [l, r] = fx::process_pattern_delay_frame(delay, 0.0, 0.0, 120.0);
        // Frame 24000 must return x[6000], and the last frame, 29999, returns x[11999]: all of it
        // was recorded while the mix was 0. Equality from the first frame also means the new mix
        // applies at once.
        ASSERT_EQ(l, static_cast<double>(x[n - 18000])) << n;  // echoes of what was recorded at mix 0
        ASSERT_EQ(r, -static_cast<double>(x[n - 18000])) << n;
    }
}

TEST(PatternDelay, RecirculationStaysWithinTheSaturationBound) {
    auto v = fx_test::default_values(fx::NodeKindCode::PatternDelay);
    v[3] = 0.94;
    v[4] = 0.0;  // feedback from tap A, the shortest
    v[5] = 0.5;
    v[7] = 0.0;  // no feedback high cut
    auto delay = make_delay(v);
    // Noise far above full scale drives the loop hard into the saturation.
    const auto x = fx_test::noise(96000, 40.0, 22);
    const auto y = fx_test::noise(96000, 40.0, 23);
    double largest = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        fx::process_pattern_delay_frame(delay, x[n], y[n], 120.0);
        // Age 1 is the frame just written, left channel. Subtracting the input leaves only what
        // the feedback added.
        const double stored = fx::stereo_history_at(delay.history, 1)[0];
        largest = std::max(largest, std::abs(stored - static_cast<double>(x[n])));
    }
    // 1.88 is 2 * 0.94, the feedback amount times a saturation ceiling of 2. The 1e-5 covers float
    // rounding of stored values near 40.
    EXPECT_LE(largest, 1.88 + 1e-5);
    EXPECT_GT(largest, 1.5);  // the bound is reached, not avoided
}

TEST(PatternDelay, DuckingPullsTheWetDownAndRecovers) {
    auto v = single_tap_values();
    v[1] = 375.0;
    v[10] = 12.0;   // ducking depth
    v[11] = 190.0;  // recovery
    auto delay = make_delay(v);
    std::vector<double> out;
    // A constant 1.0 is the input, so each echoed frame reads out the ducking gain directly.
    for (int n = 0; n < 96000; ++n) out.push_back(fx::process_pattern_delay_frame(delay, n < 48000 ? 1.0 : 0.0, 0.0, 120.0).first);
    // The gain is 1 / (factor * envelope + 1). For 12 dB the factor is 3.981 - 1 = 2.981, and a
    // full envelope gives 1 / 3.981 = 0.251.
    const double factor = std::pow(10.0, 12.0 / 20.0) - 1.0;
    const double ducked = 1.0 / (factor + 1.0);
    EXPECT_NEAR(ducked, 0.25, 0.002);
    EXPECT_NEAR(out[18000 + 960], ducked, 1e-4);  // 20 ms after the echo starts
    EXPECT_NEAR(out[47999], ducked, 1e-4);
    // The input stops at 1 s; the echo of the last 375 ms plays on while the envelope recovers.
    for (const int ms : {50, 150, 300, 370}) {
        // After 50 ms the envelope is exp(-50 / 190) = 0.769, so the gain is 1 / (2.981 * 0.769 +
        // 1) = 0.304. The last point, 370 ms, stays inside the 375 ms of remaining echo.
        const double envelope = std::exp(-ms / 190.0);
        EXPECT_NEAR(out[48000 + ms * 48], 1.0 / (factor * envelope + 1.0), 0.01) << ms;
    }
}

TEST(PatternDelay, HardLeftPanSumsTheTapOntoTheLeft) {
    auto v = single_tap_values();
    v[1] = 100.0;
    v[14 + 3 * 2 + 2] = -1.0;
    auto delay = make_delay(v);
    std::pair<double, double> echo;
    // Only the final frame survives the loop: 4800, which is 100 ms. Both channels get an impulse,
    // 1.0 and 0.5, so the expected left value is 1.5 * 0.7071 = 1.0607.
    for (int n = 0; n <= 4800; ++n) echo = fx::process_pattern_delay_frame(delay, n == 0 ? 1.0 : 0.0, n == 0 ? 0.5 : 0.0, 120.0);
    EXPECT_NEAR(echo.first, 0.70710677 * 1.5, 1e-6);
    EXPECT_EQ(echo.second, 0.0);
}

TEST(PatternDelay, ChangingTheFeedbackTapCrossfadesOverTwentyFourMilliseconds) {
    auto v = fx_test::default_values(fx::NodeKindCode::PatternDelay);
    auto delay = make_delay(v);
    for (int n = 0; n < 100; ++n) fx::process_pattern_delay_frame(delay, 0.1, 0.1, 120.0);
    v[4] = 5.0;
    fx::configure_pattern_delay(delay, fx_test::block_of<fx::kPatternDelayParameters>(v));
    // The fade takes 0.024 * 48000 = 1152 frames. Both ends stay readable through its last frame,
    // so from still says 2, the default tap, after the fade is complete; idleness shows only as
    // step equal to steps.
    for (int n = 0; n < 1152; ++n) {
        fx::process_pattern_delay_frame(delay, 0.1, 0.1, 120.0);
        ASSERT_EQ(delay.feedback_tap.from, 2u);
        ASSERT_EQ(delay.feedback_tap.to, 5u);
        ASSERT_LE(delay.feedback_tap.step, delay.feedback_tap.steps);
    }
    EXPECT_EQ(delay.feedback_tap.steps, 1152u);  // 24 ms at 48 kHz
    EXPECT_EQ(delay.feedback_tap.step, delay.feedback_tap.steps);  // idle again
}

TEST(PatternDelay, StorageTooShortForItsRateIsABrokenInvariant) {
    auto storage = *fx::pattern_delay_storage(48000.0f);
    // Relabelling buffers made for 48 kHz as 96 kHz doubles the frames they would need, and
    // construction must refuse them.
    storage.sample_rate = 96000.0f;
    EXPECT_THROW(fx::new_pattern_delay(storage, single_tap_values()), support::InternalError);
}

}  // namespace
