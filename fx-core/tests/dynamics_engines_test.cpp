// Stereo expander and dynamic EQ: look-ahead delays, hysteresis and hold, stereo link, ratio 1,
// instant attack, the meters the runtime reads; the dynamic EQ's static bell, its bounded cut
// and boost, link and listen.
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "fx/dynamics/dynamic_eq.hpp"
#include "fx/gate/expander.hpp"
#include "fx_test_support.hpp"
#include "studio_engine_support.hpp"

namespace {

using Values = std::vector<double>;

double db_to_amplitude(double db) { return std::pow(10.0, db / 20.0); }

// Threshold -40 dBFS, ratio 3, hard knee, 30 dB floor, 4 dB hysteresis, instant attack, 25 ms
// hold, fast release, peak detector with 0.5 ms decay, no sidechain filters, full link.
Values expander_values() {
    auto v = fx_test::default_values(fx::NodeKindCode::Expander);
    v[2] = 0.0;   // knee
    v[5] = 0.0;   // attack
    v[7] = 5.0;   // release
    v[8] = 0.5;   // peak decay
    v[9] = 0.0;   // peak only
    v[11] = 0.0;  // sidechain low cut off
    return v;
}

TEST(StereoExpander, LookAheadDelaysByExactlyTheModeFrames) {
    const std::uint64_t delays[] = {0, 96, 240, 480};
    for (std::uint8_t mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(static_cast<int>(mode));
        auto v = expander_values();
        v[1] = 1.0;  // ratio 1: no reduction, so the impulse passes whole
        auto gate = fx::new_stereo_expander(48000.0f, mode, v);
        std::vector<float> left, right;
        for (int n = 0; n < 1000; ++n) {
            const auto [l, r] = fx::process_stereo_expander_frame(gate, n == 5 ? 0.75f : 0.0f, n == 5 ? -0.5f : 0.0f);
            left.push_back(l);
            right.push_back(r);
        }
        EXPECT_EQ(fx_test::first_nonzero(left), static_cast<long>(5 + delays[mode]));
        EXPECT_EQ(left[5 + delays[mode]], 0.75f);
        EXPECT_EQ(right[5 + delays[mode]], -0.5f);
    }
}

// Runs `frames` of DC at `dbfs` on both channels; returns the left reduction (dB) of each frame.
std::vector<double> run_level(fx::StereoExpander& gate, double dbfs, int frames) {
    std::vector<double> reductions;
    const auto x = static_cast<float>(db_to_amplitude(dbfs));
    for (int n = 0; n < frames; ++n) {
        fx::process_stereo_expander_frame(gate, x, x);
        reductions.push_back(fx::stereo_expander_reduction_meter(gate).first);
    }
    return reductions;
}

TEST(StereoExpander, HysteresisKeepsTheGateOpenThenTheHoldRunsOutWithTheLookAhead) {
    for (std::uint8_t mode : {std::uint8_t{0}, std::uint8_t{2}}) {
        SCOPED_TRACE(static_cast<int>(mode));
        auto gate = fx::new_stereo_expander(48000.0f, mode, expander_values());
        run_level(gate, -38.0, 4800);                    // opens
        const auto inside = run_level(gate, -43.0, 48000);  // above -44: stays open
        EXPECT_EQ(*std::max_element(inside.begin(), inside.end()), 0.0);
        const auto below = run_level(gate, -50.0, 48000);
        const auto hold = static_cast<std::size_t>(1200 + fx::expander_lookahead_frames(mode));  // 25 ms + look-ahead
        EXPECT_EQ(below[hold - 1], 0.0);
        EXPECT_GT(below[hold + 10], 0.0);
        EXPECT_NEAR(below.back(), 20.0, 1e-6);  // (3 - 1) * (-40 - -50)
    }
    // From closed, -43 dBFS is expanded against the threshold itself.
    auto closed = fx::new_stereo_expander(48000.0f, 0, expander_values());
    EXPECT_NEAR(run_level(closed, -43.0, 24000).back(), 6.0, 1e-6);
}

TEST(StereoExpander, StereoLinkChoosesLinkedOrOwnReduction) {
    for (const double link : {0.0, 1.0}) {
        SCOPED_TRACE(link);
        auto v = expander_values();
        v[13] = link;
        auto gate = fx::new_stereo_expander(48000.0f, 0, v);
        const auto loud = static_cast<float>(db_to_amplitude(-20.0)), quiet = static_cast<float>(db_to_amplitude(-60.0));
        std::pair<float, float> out;
        for (int n = 0; n < 24000; ++n) out = fx::process_stereo_expander_frame(gate, loud, quiet);
        const auto [left_db, right_db] = fx::stereo_expander_reduction_meter(gate);
        EXPECT_EQ(left_db, 0.0);
        EXPECT_NEAR(right_db, link == 1.0 ? 0.0 : 30.0, 1e-9);  // own: 40 dB asked, 30 at most
        EXPECT_NEAR(out.second, quiet * db_to_amplitude(-right_db), 1e-9);
    }
}

TEST(StereoExpander, RatioOneNeverReducesAndAttackZeroOpensInstantly) {
    auto v = expander_values();
    v[1] = 1.0;
    auto flat = fx::new_stereo_expander(48000.0f, 0, v);
    const auto r = run_level(flat, -90.0, 24000);
    EXPECT_EQ(*std::max_element(r.begin(), r.end()), 0.0);

    auto gate = fx::new_stereo_expander(48000.0f, 0, expander_values());
    EXPECT_NEAR(run_level(gate, -90.0, 24000).back(), 30.0, 1e-9);
    EXPECT_EQ(fx::process_stereo_expander_frame(gate, 0.5f, 0.5f), (std::pair{0.5f, 0.5f}));

    v = expander_values();
    v[5] = 10.0;  // a 10 ms attack takes its time
    auto slow = fx::new_stereo_expander(48000.0f, 0, v);
    run_level(slow, -90.0, 24000);
    EXPECT_LT(fx::process_stereo_expander_frame(slow, 0.5f, 0.5f).first, 0.05f);
}

TEST(StereoExpander, ListenPlaysTheFilteredSidechain) {
    auto v = expander_values();
    v[11] = 2000.0;  // sidechain low cut
    v[14] = 1.0;     // listen
    auto gate = fx::new_stereo_expander(48000.0f, 1, v);
    const auto x = fx_test::sine(24000, 100.0, 48000.0, 0.5);
    double peak = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        const float y = fx::process_stereo_expander_frame(gate, x[n], x[n]).first;
        if (n > 12000) peak = std::max(peak, static_cast<double>(std::abs(y)));
    }
    EXPECT_LT(peak, 0.5 * 0.06);  // 100 Hz through a 2 kHz first-order high-pass: about -26 dB
    EXPECT_GT(peak, 0.5 * 0.04);
}

// Dynamic EQ at 1 kHz, Q 2.
Values eq_values() {
    auto v = fx_test::default_values(fx::NodeKindCode::DynamicEq);
    v[0] = 1000.0;
    v[1] = 2.0;
    v[7] = 1.0;  // attack
    return v;
}

// Steady-state amplitude gains (left, right) for sines at f with the given amplitudes.
std::pair<double, double> eq_gains(fx::DynamicEq& node, double f, double amp_left, double amp_right) {
    const auto x = fx_test::sine(72000, f, 48000.0);
    std::complex<double> sum_l = 0.0, sum_r = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        const auto [l, r] = fx::process_dynamic_eq_frame(node, static_cast<float>(amp_left * x[n]),
                                                         static_cast<float>(amp_right * x[n]));
        if (n < 48000) continue;
        const auto w = std::polar(1.0, -2.0 * std::numbers::pi * f * n / 48000.0);
        sum_l += static_cast<double>(l) * w;
        sum_r += static_cast<double>(r) * w;
    }
    const double scale = 2.0 / 24000.0;
    return {std::abs(sum_l) * scale / amp_left, std::abs(sum_r) * scale / amp_right};
}

std::pair<double, double> eq_gains(const Values& v, double f, double amp_left, double amp_right) {
    auto node = fx::new_dynamic_eq(48000.0f, v);
    return eq_gains(node, f, amp_left, amp_right);
}

TEST(DynamicEq, GainAtTheBandCentre) {
    struct Case { const char* what; double ratio, range, static_gain, amplitude, want_db; };
    const Case cases[] = {
        {"ratio 1 is a static bell", 1.0, -6.0, 6.0, 0.5, 6.0},
        {"range 0 is a static bell", 2.5, 0.0, -6.0, 0.5, -6.0},
        {"a loud band is cut by the range at most", 2.5, -6.0, 0.0, 0.5, -6.0},
        {"a loud band is boosted by the range at most", 2.5, 6.0, 0.0, 0.5, 6.0},
        {"a quiet band is left alone", 2.5, -6.0, 0.0, 0.001, 0.0},
        {"static and dynamic gains add", 2.5, -6.0, 3.0, 0.5, -3.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto v = eq_values();
        v[2] = c.static_gain;
        v[3] = c.range;
        v[5] = c.ratio;
        EXPECT_NEAR(20.0 * std::log10(eq_gains(v, 1000.0, c.amplitude, c.amplitude).first), c.want_db, 0.05);
    }
}

TEST(DynamicEq, LinkMakesBothChannelsFollowTheLouderOne) {
    auto v = eq_values();
    v[3] = -6.0;
    for (const double link : {0.0, 1.0}) {
        SCOPED_TRACE(link);
        v[11] = link;
        fx::DynamicEq node = fx::new_dynamic_eq(48000.0f, v);
        const auto [left, right] = eq_gains(node, 1000.0, 0.5, 0.001);
        EXPECT_NEAR(20.0 * std::log10(left), -6.0, 0.05);
        EXPECT_NEAR(20.0 * std::log10(right), link == 1.0 ? -6.0 : 0.0, 0.05);
        EXPECT_NEAR(fx::dynamic_eq_reduction_meter(node), 6.0, 0.01);
    }
}

TEST(DynamicEq, ListenReturnsTheBandPassedDetectorSignal) {
    auto v = eq_values();
    v[12] = 1.0;
    fx::DynamicEq node = fx::new_dynamic_eq(48000.0f, v);
    EXPECT_NEAR(eq_gains(node, 1000.0, 0.5, 0.5).first, 1.0, 0.01);
    EXPECT_EQ(fx::dynamic_eq_reduction_meter(node), 0.0f);
    // A band-pass of Q 2 at a tenth of its centre: (0.1 / 2) / |1 - 0.01 + j 0.05|.
    EXPECT_NEAR(eq_gains(v, 100.0, 0.5, 0.5).first, 0.05 / std::abs(std::complex<double>(0.99, 0.05)), 0.002);
}

TEST(DynamicEq, BoostingRangeReadsNoCutOnTheMeter) {
    auto v = eq_values();
    v[3] = 6.0;
    fx::DynamicEq node = fx::new_dynamic_eq(48000.0f, v);
    eq_gains(node, 1000.0, 0.5, 0.5);
    EXPECT_EQ(fx::dynamic_eq_reduction_meter(node), 0.0f);
    EXPECT_GT(node.channels[0].amount, 5.9f);
}

TEST(DynamicEq, AnAttackTimeChangedAtRestShapesTheNextRise) {
    // One EQ rises with the old attack time, rests until every state is empty, takes the new
    // time and rises again: from then on it must play exactly as one that had the new time all
    // along. Frequency and Q move too, so the equaliser's design comes from the new values.
    struct Case { double before, after; };
    for (const auto c : {Case{0.5, 60.0}, Case{150.0, 2.0}}) {
        SCOPED_TRACE(testing::Message() << c.before << " ms -> " << c.after << " ms");
        auto v = fx_test::default_values(fx::NodeKindCode::DynamicEq);
        v[7] = c.after;
        fx::DynamicEq reference = fx::new_dynamic_eq(48000.0f, v);
        v[7] = c.before;
        fx::DynamicEq changed = fx::new_dynamic_eq(48000.0f, v);
        const auto tone = [](int n) { return 0.6f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 2800.0 * n / 48000.0)); };
        for (int n = 0; n < 4800; ++n) {
            fx::process_dynamic_eq_frame(changed, tone(n), tone(n));
            fx::process_dynamic_eq_frame(reference, tone(n), tone(n));
        }
        const auto empty = [](const fx::DynamicEq& eq) {
            for (const auto& ch : eq.channels) {
                if (ch.amount != 0.0f || ch.mean_square != 0.0 || ch.detector.s1 != 0.0 || ch.detector.s2 != 0.0 ||
                    ch.equaliser.s1 != 0.0 || ch.equaliser.s2 != 0.0) {
                    return false;
                }
            }
            return true;
        };
        for (int n = 0; n < 4000000 && !(empty(changed) && empty(reference)); ++n) {
            fx::process_dynamic_eq_frame(changed, 0.0f, 0.0f);
            fx::process_dynamic_eq_frame(reference, 0.0f, 0.0f);
        }
        ASSERT_TRUE(empty(changed) && empty(reference));

        v[7] = c.after;
        v[0] = 2500.0;
        v[1] = 3.0;
        fx::configure_dynamic_eq(changed, fx_test::block_of<fx::kDynamicEqParameters>(v));
        fx::configure_dynamic_eq(reference, fx_test::block_of<fx::kDynamicEqParameters>(v));
        for (int n = 0; n < 9600; ++n) {
            const float x = tone(n);
            ASSERT_EQ(fx::process_dynamic_eq_frame(changed, x, 0.5f * x), fx::process_dynamic_eq_frame(reference, x, 0.5f * x))
                << n;
        }
        EXPECT_GT(changed.channels[0].amount, 1.0f);
    }
}

}  // namespace
