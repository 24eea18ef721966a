/*
 * Checks one-pole style smoothing and the stereo cut filter that glides its enable amount with it.
 * The smoothing tests set a target, advance frame by frame and count the frames until a level is
 * reached. The filter tests set the cutoffs first, then run single stages and compare their
 * output, gain or fields. The last argument of the cutoff setter decides whether enable jumps to
 * its target at once (false) or moves there as frames are processed (true).
 */
#include "dsp/smoothing.hpp"
#include "fx/smoothing.hpp"
#include "fx/cut_filter.hpp"

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(SmoothedValue, ReachesSixtyThreePercentOfAStepAfterOneTimeConstant) {
    struct Case { double time_ms, sample_rate, from, to; };
    const Case cases[] = {{12.0, 48000.0, 0.25, 1.25}, {18.0, 44100.0, 1.0, 0.0}, {5.0, 96000.0, -2.0, 3.0},
                          {25.0, 8000.0, 0.0, 1.0}};
    // At 12 ms and 48000 Hz the time constant is 576 frames, so the loop should stop within one
    // frame of 576.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.time_ms << " ms at " << c.sample_rate);
        auto v = fx::new_smoothed_value(c.from, c.time_ms, c.sample_rate);
        EXPECT_EQ(v.current, c.from);
        v.target = c.to;
        const double time_constant = c.time_ms * c.sample_rate / 1000.0;
        int frames = 0;
        // Measuring the distance travelled from the start lets rising and falling steps share one
        // condition. The frame cap turns a value that never moves into a failure instead of a
        // hang.
        while (std::abs(v.current - c.from) < (1.0 - std::exp(-1.0)) * std::abs(c.to - c.from) && frames < 1000000) {
            fx::advance_smoothed_value(v);
            ++frames;
        }
        EXPECT_NEAR(frames, time_constant, 1.0);
    }

    // A NaN start becomes 0, and a zero or infinite time gives coefficient 1, which reaches the
    // target on the first advance.
    EXPECT_EQ(fx::new_smoothed_value(kNan, 12.0, 48000.0).current, 0.0);
    EXPECT_EQ(fx::new_smoothed_value(1.0, 0.0, 48000.0).coefficient, 1.0);
    EXPECT_EQ(fx::new_smoothed_value(1.0, kInf, 48000.0).coefficient, 1.0);
    auto instant = fx::new_smoothed_value(0.0, 0.0, 48000.0);
    instant.target = 3.0;
    EXPECT_EQ(fx::advance_smoothed_value(instant), 3.0);
}

TEST(SmoothedValue, SettlesExactlyOnTheTargetAndStaysThere) {
    struct Case { double from, to; };
    const Case cases[] = {{0.25, 1.0}, {1.0, 0.3}, {0.0, -2.0}, {1.2, 1.0}, {0.5, 1e-9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        auto v = fx::new_smoothed_value(c.from, 12.0, 48000.0);
        v.target = c.to;
        int frames = 0;
        // The comparison is exact on purpose: merely coming close to the target would run into the
        // cap and fail.
        while (v.current != c.to && frames < 1000000) {
            fx::advance_smoothed_value(v);
            ++frames;
        }
        EXPECT_EQ(v.current, c.to);
        EXPECT_LT(frames, 48000);  // well within a second of 12 ms smoothing
        EXPECT_EQ(fx::advance_smoothed_value(v), c.to);
    }
    // The single-precision form settles the same way.
    fx::SmoothedValue<float> f{0.0f, 0.7f, dsp::smoothing_coefficient_seconds(0.018f, 48000.0f)};
    int frames = 0;
    while (f.current != 0.7f && frames < 1000000) {
        fx::advance_smoothed_value(f);
        ++frames;
    }
    EXPECT_EQ(f.current, 0.7f);
    EXPECT_LT(frames, 48000);
}

// |H| at f of one filter, from the DFT of its impulse response.
double response_db(fx::CutFilterStage filter, bool high_pass, double f, double fs) {
    std::complex<double> sum{};
    // The stage is passed by value, so feeding it 32768 frames leaves the caller's state
    // untouched. Only the left channel gets the impulse, and only y[0] is summed.
    for (int i = 0; i < 1 << 15; ++i) {
        const auto y = fx::process_cut_filter_stage(filter, {i == 0 ? 1.0 : 0.0, 0.0}, high_pass);
        sum += y[0] * std::polar(1.0, -2.0 * std::numbers::pi * f * i / fs);
    }
    return 20.0 * std::log10(std::abs(sum));
}

TEST(StereoCutFilter, CutsAreThreeDecibelsDownAtTheirCorners) {
    for (double fs : {8000.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(fs);
        auto pair = fx::new_stereo_cut_filter(fs);
        fx::set_cut_filter_frequencies(pair, 200.0, 2000.0, false);
        // Enable must already be 1 here, or the stage would still be changing during the measured
        // impulse response.
        EXPECT_EQ(pair.low_cut.enable, 1.0);
        EXPECT_NEAR(response_db(pair.low_cut, true, 200.0, fs), -3.0103, 0.01);
        EXPECT_NEAR(response_db(pair.high_cut, false, 2000.0, fs), -3.0103, 0.01);
    }
}

TEST(StereoCutFilter, NonPositiveCutoffsBypassAndHighCutoffsClamp) {
    auto pair = fx::new_stereo_cut_filter(48000.0);
    fx::set_cut_filter_frequencies(pair, 0.0, kNan, false);
    EXPECT_EQ(pair.low_cut.enable_target, 0.0);
    EXPECT_EQ(pair.high_cut.enable_target, 0.0);
    const fx::StereoFrame frame{0.3, -0.7};
    EXPECT_EQ(fx::process_cut_filter_stage(pair.low_cut, frame, true), frame);
    EXPECT_EQ(fx::process_cut_filter_stage(pair.high_cut, frame, false), frame);

    // 40000 Hz is held at 0.45 of the sample rate, 21600 Hz, giving k of about 6.314 and a
    // coefficient of about 0.863.
    fx::set_cut_filter_frequencies(pair, -5.0, 40000.0, false);
    const double k = std::tan(std::numbers::pi * (0.45 * 48000.0) / 48000.0);
    EXPECT_EQ(pair.high_cut.coefficient, k / (1.0 + k));
    EXPECT_EQ(pair.low_cut.enable, 0.0);
}

TEST(StereoCutFilter, GlidesOnceStartedAndFallsBackToBypassCleanly) {
    auto pair = fx::new_stereo_cut_filter(48000.0);
    fx::set_cut_filter_frequencies(pair, 100.0, 0.0, true);
    EXPECT_EQ(pair.low_cut.enable, 0.0);  // glides in
    // 576 frames are 12 ms at 48 kHz, one time constant, so enable has covered about 63 % of its
    // way to 1.
    for (int i = 0; i < 576; ++i) fx::process_cut_filter_stage(pair.low_cut, {0.5, 0.5}, true);
    EXPECT_NEAR(pair.low_cut.enable, 1.0 - std::exp(-1.0), 1e-3);
    fx::set_cut_filter_frequencies(pair, 0.0, 0.0, true);
    fx::StereoFrame out{};
    for (int i = 0; i < 48000 && pair.low_cut.enable != 0.0; ++i) out = fx::process_cut_filter_stage(pair.low_cut, {0.5, 0.5}, true);
    EXPECT_EQ(pair.low_cut.enable, 0.0);
    // Reaching bypass also clears the state, so no remainder of the old signal is left in the
    // stage.
    EXPECT_EQ(pair.low_cut.state, (std::array<double, 2>{0.0, 0.0}));
    EXPECT_EQ(fx::process_cut_filter_stage(pair.low_cut, {0.5, 0.25}, true), (fx::StereoFrame{0.5, 0.25}));
}

}  // namespace
