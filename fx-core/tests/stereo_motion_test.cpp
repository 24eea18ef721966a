// Stereo motion and harmonic tremolo: waveform shape, tempo-synchronised rates with their
// limits (a NaN tempo counting as 120 bpm), the transport-jump crossfade and pick protection.
#include <cmath>
#include <limits>
#include <numbers>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "fx/modulation/stereo_motion.hpp"
#include "fx/tempo.hpp"
#include "fx/tremolo/harmonic.hpp"
#include "studio_engine_support.hpp"
#include "support/internal_error.hpp"

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Mean distance in frames between upward crossings of `level`.
double period_frames(std::span<const float> x, float level) {
    std::vector<double> crossings;
    for (std::size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < level && x[i] >= level) {
            crossings.push_back(static_cast<double>(i - 1) + (level - x[i - 1]) / (x[i] - x[i - 1]));
        }
    }
    if (crossings.size() < 2) return 0.0;
    return (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
}

TEST(TimingDivisions, LengthsFollowTheNoteValues) {
    // (note value in quarters, dotted, triplet) per index 1..7: "1/4", "1/8D", "1/4T", "1/8",
    // "1/16D", "1/8T", "1/16".
    struct Note { double quarters; bool dotted, triplet; };
    const Note notes[] = {{1, false, false}, {0.5, true, false}, {1, false, true}, {0.5, false, false},
                          {0.25, true, false}, {0.5, false, true}, {0.25, false, false}};
    EXPECT_EQ(fx::timing_division_beats(0), 0.0);
    for (std::size_t i = 0; i < 7; ++i) {
        const double beats = notes[i].quarters * (notes[i].dotted ? 1.5 : 1.0) * (notes[i].triplet ? 2.0 / 3.0 : 1.0);
        EXPECT_DOUBLE_EQ(fx::timing_division_beats(i + 1), beats) << i + 1;
    }
    EXPECT_THROW(fx::timing_division_beats(8), support::InternalError);
}

TEST(StereoMotion, WaveformSymmetryAndShape) {
    struct Case { double symmetry, shape, phase, want; };
    const Case cases[] = {
        {0.5, 0.0, 0.0, 1.0}, {0.5, 0.0, 0.25, 0.0}, {0.5, 0.0, 0.5, -1.0}, {0.5, 0.0, 0.125, std::cos(std::numbers::pi / 4)},
        {0.1, 0.0, 0.1, -1.0},  // the first half-cycle takes 10 % of the period
        {0.1, 0.0, 0.05, 0.0}, {0.1, 0.0, 0.55, 0.0},
        {0.5, 1.0, 0.0, 1.0}, {0.5, 1.0, 1.0 / 6.0, 0.875},  // v = 0.5 rounds to 3.5 / 4
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.symmetry << " " << c.shape << " " << c.phase);
        EXPECT_NEAR(fx::motion_waveform(c.symmetry, c.shape, c.phase), c.want, 1e-12);
    }
    EXPECT_FLOAT_EQ(fx::tremolo_gain(0.5, 0.0, 0.6, 0.5), 0.4f);
}

TEST(StereoMotion, AutoPanAtCentreWithoutDepthIsUnity) {
    auto v = fx_test::default_values(fx::NodeKindCode::StereoMotionAutoPan);
    v[1] = 0.0;
    auto pan = fx::new_stereo_motion(48000.0f, fx::kMotionAutoPan, v);
    for (int i = 0; i < 1000; ++i) {
        const float x = 0.001f * static_cast<float>(i) - 0.3f;
        EXPECT_EQ(fx::process_stereo_motion_frame(pan, x, -x, 120.0), (std::pair{x, -x}));
    }
    v[4] = 1.0;  // balance hard right: the left channel is silent
    auto right = fx::new_stereo_motion(48000.0f, fx::kMotionAutoPan, v);
    const auto [l, r] = fx::process_stereo_motion_frame(right, 0.5f, 0.5f, 120.0);
    EXPECT_EQ(l, 0.0f);
    EXPECT_FLOAT_EQ(r, 0.5f * std::sqrt(2.0f));
}

TEST(StereoMotion, TempoSyncedRatesAndTheirLimits) {
    struct Case { double beats, tempo, hz; float fs; };
    const Case cases[] = {
        {1.0, 120.0, 2.0, 48000.0f}, {1.0, kNan, 2.0, 48000.0f}, {0.5, 90.0, 3.0, 48000.0f},
        {0.01, 480.0, 30.0, 48000.0f},  // 800 Hz asked, held to 30
        {8.0, 0.5, 0.02, 8000.0f},      // 0.00104 Hz asked, held to 0.02
        {8.0, -100.0, 0.02, 8000.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.beats << " beats at " << c.tempo);
        auto v = fx_test::default_values(fx::NodeKindCode::StereoMotionTremolo);
        v[1] = 1.0;  // depth: the gain runs 0..1
        v[6] = c.beats;
        auto trem = fx::new_stereo_motion(c.fs, fx::kMotionTremolo, v);
        const auto frames = static_cast<std::size_t>(c.fs * 2.5 / c.hz);
        std::vector<float> out(frames);
        for (auto& y : out) y = fx::process_stereo_motion_frame(trem, 1.0f, 1.0f, c.tempo).first;
        EXPECT_NEAR(period_frames(out, 0.5f), c.fs / c.hz, 1.0);
    }
}

TEST(StereoMotion, RightPhaseOffsetsTheRightChannel) {
    auto v = fx_test::default_values(fx::NodeKindCode::StereoMotionTremolo);
    v[1] = 1.0;
    v[4] = 180.0;
    auto trem = fx::new_stereo_motion(48000.0f, fx::kMotionTremolo, v);
    for (int i = 0; i < 48000; ++i) {
        const auto [l, r] = fx::process_stereo_motion_frame(trem, 1.0f, 1.0f, 120.0);
        ASSERT_NEAR(l + r, 1.0f, 1e-6f);  // (1 + cos) / 2 + (1 - cos) / 2
    }
}

// Harmonic tremolo with a DC input of 1: the low band carries it all, pick protection sees no
// attack once settled, and with optical response 0 the output is (1 + waveform) / 2.
std::vector<double> plain_tremolo_values(double division) {
    auto v = fx_test::default_values(fx::NodeKindCode::HarmonicTremolo);
    v[1] = v[2] = 1.0;  // depths
    v[4] = division;
    v[5] = 0.0;         // cosine
    v[7] = 0.0;         // optical response: instant
    v[8] = v[9] = 0.0;  // bands and channels in phase
    v[14] = 0.0;        // no pick protection
    return v;
}

TEST(HarmonicTremolo, DivisionRatesFollowTheClampedTempo) {
    struct Case { double division, tempo, hz; };
    const Case cases[] = {
        {7.0, 120.0, 8.0}, {7.0, kNan, 8.0}, {3.0, 120.0, 3.0}, {0.0, 120.0, 3.2},
        {1.0, 10.0, 20.0 / 60.0},   // held to 20 bpm
        {7.0, 1000.0, 32.0},        // held to 480 bpm
        {6.9, 120.0, 6.0},          // the index truncates: "1/8T"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "division " << c.division << " at " << c.tempo);
        auto trem = fx::new_harmonic_tremolo(48000.0f, plain_tremolo_values(c.division));
        const auto frames = static_cast<std::size_t>(48000.0 * 3.5 / c.hz) + 4800;
        std::vector<float> out(frames);
        for (auto& y : out) y = fx::process_harmonic_tremolo_frame(trem, 1.0f, 1.0f, c.tempo).first;
        // after the crossover has settled
        EXPECT_NEAR(period_frames(std::span<const float>(out).subspan(4800), 0.5f), 48000.0 / c.hz, 1.0);
    }
}

TEST(HarmonicTremolo, ATransportJumpCrossfadesOverEightMilliseconds) {
    auto trem = fx::new_harmonic_tremolo(48000.0f, plain_tremolo_values(1.0));  // one beat: 2 Hz at 120
    const double beats_per_frame = 2.0 / 48000.0;
    std::vector<float> out;
    const int jump_at = 12000;  // a trough; the jump lands on a crest
    for (int n = 0; n < jump_at + 2000; ++n) {
        const double position = n * beats_per_frame + (n >= jump_at ? 0.5 : 0.0);  // half a cycle ahead
        fx::sync_harmonic_tremolo(trem, true, position);
        out.push_back(fx::process_harmonic_tremolo_frame(trem, 1.0f, 1.0f, 120.0).first);
    }
    const auto expected = [&](int n) {
        const double position = n * beats_per_frame + (n >= jump_at ? 0.5 : 0.0);
        return 0.5 * (1.0 + std::cos(2.0 * std::numbers::pi * position));
    };
    EXPECT_NEAR(out[jump_at - 1], expected(jump_at - 1), 1e-4);
    EXPECT_NEAR(out[jump_at], out[jump_at - 1], 1e-3);  // no click: the old value holds at first
    float largest_step = 0.0f;
    for (int n = jump_at; n < jump_at + 384; ++n) largest_step = std::max(largest_step, std::abs(out[n] - out[n - 1]));
    EXPECT_LT(largest_step, 0.01f);
    EXPECT_GT(std::abs(expected(jump_at) - expected(jump_at - 1)), 0.9);  // what an unsmoothed jump would do
    for (int n = jump_at + 385; n < jump_at + 2000; ++n) ASSERT_NEAR(out[n], expected(n), 1e-4) << n;
}

TEST(HarmonicTremolo, AHardPickLowersTheDepthUntilItRecovers) {
    // Rate 1 Hz: the gain's trough is at frame 24000. A step from silence there is an attack.
    auto values = plain_tremolo_values(0.0);
    values[0] = 1.0;
    const auto trough_output = [&](double protection) {
        values[14] = protection;
        auto trem = fx::new_harmonic_tremolo(48000.0f, values);
        for (int n = 0; n < 24000; ++n) fx::process_harmonic_tremolo_frame(trem, 0.0f, 0.0f, 120.0);
        float first = 0.0f;
        for (int n = 0; n < 48; ++n) first = std::max(first, fx::process_harmonic_tremolo_frame(trem, 0.5f, 0.5f, 120.0).first);
        float later_min = 1.0f;  // two seconds on, at the next troughs
        for (int n = 0; n < 96000; ++n) later_min = std::min(later_min, fx::process_harmonic_tremolo_frame(trem, 0.5f, 0.5f, 120.0).first);
        return std::pair{first, later_min};
    };
    const auto [protected_peak, protected_later] = trough_output(1.0);
    const auto [bare_peak, bare_later] = trough_output(0.0);
    EXPECT_LT(bare_peak, 0.01f);        // the trough silences the attack without protection
    EXPECT_GT(protected_peak, 0.45f);   // with it the attack passes almost whole
    EXPECT_LT(protected_later, 0.01f);  // the depth has recovered
    EXPECT_LT(bare_later, 0.01f);
}

TEST(HarmonicTremolo, PickFloorAndRecoveryChangedDuringSilenceApplyToTheNextPick) {
    // One tremolo plays picks with the old value (protection off, so the outputs agree), rests
    // until its detector is empty, takes the new value and protection, and picks again: from
    // then on it must play exactly as one that had the new value all along.
    struct Case { std::size_t index; double before, after; };
    const Case cases[] = {{15, -60.0, -20.0}, {15, -12.0, -50.0}, {16, 12.0, 300.0}, {16, 300.0, 20.0}};
    const auto pick = [](int n) {
        return 0.8f * std::exp(-static_cast<float>(n % 2400) / 300.0f) * (n % 7 < 3 ? 1.0f : -1.0f);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.index << ": " << c.before << " -> " << c.after);
        auto values = fx_test::default_values(fx::NodeKindCode::HarmonicTremolo);
        values[14] = 0.0;
        values[c.index] = c.after;
        auto reference = fx::new_harmonic_tremolo(48000.0f, values);
        values[c.index] = c.before;
        auto changed = fx::new_harmonic_tremolo(48000.0f, values);
        const auto both = [&](float x) {
            const auto a = fx::process_harmonic_tremolo_frame(changed, x, x, 120.0);
            const auto b = fx::process_harmonic_tremolo_frame(reference, x, x, 120.0);
            return a == b;
        };
        for (int n = 0; n < 4800; ++n) ASSERT_TRUE(both(pick(n))) << n;
        const auto empty = [](const fx::HarmonicTremolo& t) {
            return t.pick_peak == 0.0 && t.pick_average == 0.0 && t.pick_envelope == 0.0;
        };
        for (int n = 0; n < 2000000 && !(empty(changed) && empty(reference)); ++n) ASSERT_TRUE(both(0.0f));
        ASSERT_TRUE(empty(changed) && empty(reference));

        values[14] = 1.0;
        values[c.index] = c.after;
        fx::configure_harmonic_tremolo(changed, fx_test::block_of<fx::kHarmonicTremoloParameters>(values));
        fx::configure_harmonic_tremolo(reference, fx_test::block_of<fx::kHarmonicTremoloParameters>(values));
        bool picked = false;
        for (int n = 0; n < 24000; ++n) {
            ASSERT_TRUE(both(pick(n))) << n;
            picked = picked || changed.pick_envelope > 0.0;
        }
        EXPECT_TRUE(picked);
    }
}

TEST(HarmonicTremolo, MixZeroIsExactAndNaNPositionsAreIgnored) {
    auto values = plain_tremolo_values(1.0);
    auto trem = fx::new_harmonic_tremolo(48000.0f, values);
    fx::sync_harmonic_tremolo(trem, true, kNan);
    EXPECT_FALSE(trem.sync_pending);
    values[3] = 0.0;
    fx::configure_harmonic_tremolo(trem, fx_test::block_of<fx::kHarmonicTremoloParameters>(values));
    EXPECT_EQ(fx::process_harmonic_tremolo_frame(trem, 0.25f, -0.5f, 120.0), (std::pair{0.25f, -0.5f}));
}

}  // namespace
