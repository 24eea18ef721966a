/*
 * Checks the stereo imager, which splits each frame into mid and side, shapes the two, and
 * rebuilds left as mid plus side and right as mid minus side. Settings arrive as a list of numbers
 * by position, are sanitised, and apply at once on construction but fade in when an existing
 * imager is reconfigured. The tests cover fixed gains, the length of those fades, the
 * low-frequency side removal and the limits put on the settings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fx/spatial/imager.hpp"

namespace {

// Positions: width, cutoff, slope, mid trim, shelf Hz, shelf dB, monitor, output trim.
std::vector<double> imager_values(std::initializer_list<std::pair<std::size_t, double>> changes) {
    std::vector<double> v = {1, 0, 0, 0, 3500, 0, 0, 0};
    // Each pair is a position and its new value; positions not named keep the defaults above.
    for (const auto& [i, x] : changes) v[i] = x;
    return v;
}

TEST(StereoImager, DefaultsPassAndWidthAndMonitorsShapeTheImage) {
    struct Case {
        const char* name;
        std::vector<double> values;
        double want_left, want_right;  // for input (0.75, 0.25): mid 0.5, side 0.25
    };
    const Case cases[] = {
        {"defaults", imager_values({}), 0.75, 0.25},
        {"width 0", imager_values({{0, 0.0}}), 0.5, 0.5},
        {"width 2", imager_values({{0, 2.0}}), 1.0, 0.0},
        {"monitor mid", imager_values({{6, 1.0}}), 0.5, 0.5},
        {"monitor side", imager_values({{6, 2.0}}), 0.25, 0.25},
        {"monitor mid, mid trim -6 dB", imager_values({{6, 1.0}, {3, -6.0}}), 0.5 * std::pow(10.0, -0.3), 0.5 * std::pow(10.0, -0.3)},
        {"monitor side, width 2, output +6 dB", imager_values({{6, 2.0}, {0, 2.0}, {7, 6.0}}), 0.5 * std::pow(10.0, 0.3),
         0.5 * std::pow(10.0, 0.3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto imager = fx::new_stereo_imager(48000.0f, c.values);
        // Three frames, all held to the same target, show that a new imager starts at its settings
        // instead of fading towards them.
        for (int i = 0; i < 3; ++i) {
            const auto [l, r] = fx::process_stereo_imager_frame(imager, 0.75f, 0.25f);
            EXPECT_NEAR(l, c.want_left, 1e-6);
            EXPECT_NEAR(r, c.want_right, 1e-6);
        }
    }
    auto imager = fx::new_stereo_imager(48000.0f, imager_values({}));
    // With the NaN taken as 0, mid is 0.25 and side is -0.25, which rebuild to 0 and 0.5; the good
    // channel passes unharmed.
    const auto [l, r] = fx::process_stereo_imager_frame(imager, NAN, 0.5f);
    EXPECT_FLOAT_EQ(l, 0.0f);  // NaN counts as 0
    EXPECT_FLOAT_EQ(r, 0.5f);
}

TEST(StereoImager, ModeSwitchesCrossFadeOverEightMilliseconds) {
    auto imager = fx::new_stereo_imager(48000.0f, imager_values({}));
    fx::configure_stereo_imager(imager, imager_values({{6, 2.0}}));  // full image -> side
    std::vector<float> left;
    for (int i = 0; i < 400; ++i) left.push_back(fx::process_stereo_imager_frame(imager, 0.75f, 0.25f).first);
    // The fade moves on the very first frame: left goes from 0.75 to 0.25, so one step is 0.5 /
    // 384.
    EXPECT_NEAR(left[0], 0.75 - 0.5 / 384.0, 1e-6);  // one step of 384
    EXPECT_GT(left[382], 0.25f);
    EXPECT_FLOAT_EQ(left[383], 0.25f);  // arrived after exactly 384 frames
    EXPECT_FLOAT_EQ(left[399], 0.25f);

    // Bass mono on at 44.1 kHz fades over 353 frames; off again clears the filters on arrival.
    auto bass = fx::new_stereo_imager(44100.0f, imager_values({}));
    fx::configure_stereo_imager(bass, imager_values({{1, 120.0}}));
    // 8 ms at 44.1 kHz is 352.8 frames, rounded to 353.
    EXPECT_EQ(bass.bass_amount.steps, 353u);
    // Opposite channels give a pure side signal, so the filters have something to store.
    for (int i = 0; i < 353; ++i) fx::process_stereo_imager_frame(bass, 0.9f, -0.9f);
    EXPECT_EQ(bass.bass_amount.current, 1.0);
    EXPECT_NE(bass.bass[0].ic1, 0.0);
    fx::configure_stereo_imager(bass, imager_values({{1, 0.0}}));
    // One frame short of the fade the filters must still hold their state, because their output is
    // still being mixed in; clearing them early would cut the fade off.
    for (int i = 0; i < 352; ++i) fx::process_stereo_imager_frame(bass, 0.9f, -0.9f);
    EXPECT_NE(bass.bass[0].ic1, 0.0);
    fx::process_stereo_imager_frame(bass, 0.9f, -0.9f);
    EXPECT_EQ(bass.bass_amount.current, 0.0);
    for (const auto& s : bass.bass) EXPECT_EQ(s.ic1, 0.0);
}

TEST(StereoImager, BassMonoRemovesLowSideAndKeepsHighSide) {
    auto imager = fx::new_stereo_imager(48000.0f, imager_values({{1, 200.0}, {2, 1.0}}));
    const auto side_energy = [&](double hz) {
        // Both measurements use one imager, so the state left by the first tone must not leak into
        // the second.
        fx::reset_stereo_imager(imager);
        double e = 0.0;
        for (int i = 0; i < 48000; ++i) {
            const float s = 0.5f * static_cast<float>(std::sin(2.0 * 3.141592653589793 * hz * i / 48000.0));
            const auto [l, r] = fx::process_stereo_imager_frame(imager, s, -s);
            // Only the second half second is summed, after the filters have settled. With l = s
            // and r = -s the term is s squared, whose mean for amplitude 0.5 is 0.125.
            if (i > 24000) e += (l - r) * (l - r) / 4.0;
        }
        return e / 24000.0;
    };
    EXPECT_LT(side_energy(30.0), 0.125 * 1e-3);     // 24 dB/oct, 2.7 octaves down: > 30 dB less
    EXPECT_NEAR(side_energy(5000.0), 0.125, 0.002);  // passes
}

TEST(StereoImager, SanitisesItsSettings) {
    struct Case {
        float rate;
        std::vector<double> values;
        double cutoff, shelf_hz, mid_trim;
    };
    // Out-of-range values go to the nearest limit and non-finite ones to the default. The cutoff
    // has two low cases: a vanishing value means off, while 0.1 is raised to 0.25. The shelf limit
    // also follows the rate: at 8 kHz it is 3600, or 0.45 of the rate, instead of 12000.
    const Case cases[] = {
        {48000.0f, imager_values({{1, 0.0000001}}), 0.0, 3500.0, 0.0},
        {48000.0f, imager_values({{1, 700.0}}), 600.0, 3500.0, 0.0},
        {48000.0f, imager_values({{4, 15000.0}}), 0.0, 12000.0, 0.0},
        {8000.0f, imager_values({{4, 15000.0}}), 0.0, 3600.0, 0.0},
        {48000.0f, imager_values({{1, NAN}, {4, NAN}, {3, INFINITY}}), 0.0, 3500.0, 0.0},
        {48000.0f, imager_values({{3, -40.0}, {1, 0.1}}), 0.25, 3500.0, -24.0},
        {48000.0f, {2.0}, 0.0, 3500.0, 0.0},  // short lists take the defaults
    };
    for (const Case& c : cases) {
        const auto s = fx::sanitize_imager_settings(c.rate, c.values);
        EXPECT_EQ(s.cutoff, c.cutoff);
        EXPECT_EQ(s.shelf_hz, c.shelf_hz);
        EXPECT_EQ(s.mid_trim_db, c.mid_trim);
    }
    EXPECT_EQ(fx::sanitize_imager_settings(48000.0f, imager_values({{6, 1.5}})).side_gain, 1.0);  // 1.5 rounds to 2
}

}  // namespace
