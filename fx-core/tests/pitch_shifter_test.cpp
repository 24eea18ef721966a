/*
 * Checks a mono pitch shifter from its window sizing to the frequency it produces. The sample rate
 * fixes window and buffer at construction; the semitone setter then derives the ratio and the
 * phase step that per-sample processing uses.
 */
#include "fx/stretch/pitch_shifter.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "fx_test_support.hpp"

namespace {

TEST(PitchShifter, WindowFollowsTheSampleRate) {
    struct Case { float fs; std::uint64_t window; };
    // The window is 60 ms: 48000 * 0.06 = 2880. It is held to 480..4096 samples, and a NaN rate
    // counts as 48 kHz.
    const Case cases[] = {{8000.f, 480}, {48000.f, 2880}, {96000.f, 4096}, {1000.f, 480},
                          {std::numeric_limits<float>::quiet_NaN(), 2880}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fs);
        const auto s = fx::new_pitch_shifter(c.fs);
        EXPECT_EQ(s.window, c.window);
        EXPECT_EQ(s.buffer.size(), 4 * c.window);
    }
}

TEST(PitchShifter, ZeroSemitonesIsTheClampedInputWithoutLatency) {
    auto s = fx::new_pitch_shifter(48000.f);
    for (float x : {0.25f, -0.5f, 1.5f, -3.0f}) EXPECT_EQ(fx::process_pitch_shifter_sample(s, x), std::clamp(x, -1.0f, 1.0f));
}

TEST(PitchShifter, ShiftsASineByTheRequestedInterval) {
    struct Case { float semitones; double input_hz; };
    const Case cases[] = {{12.0f, 440.0}, {12.0f, 1000.0}, {7.0f, 300.0}, {-5.0f, 500.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.semitones);
        auto s = fx::new_pitch_shifter(48000.f);
        fx::set_pitch_shift_semitones(s, c.semitones);
        const auto x = fx_test::sine(4 * s.window + 16000, c.input_hz, 48000.0, 0.5);
        std::vector<float> y;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const float out = fx::process_pitch_shifter_sample(s, x[i]);
            // Skips four windows, one full buffer, so the start-up stays out of the measurement.
            if (i >= 4 * s.window) y.push_back(out);
        }
        const double want = c.input_hz * std::pow(2.0, c.semitones / 12.0);
        // The search spans 10 percent either side in 0.1 percent steps, finer than the 1 percent
        // tolerance.
        const double got = fx_test::dominant_frequency(y, 48000.0, want * 0.9, want * 1.1, want * 0.001);
        EXPECT_NEAR(got, want, want * 0.01);
    }
}

TEST(PitchShifter, SemitonesAreClampedAndSmallChangesIgnored) {
    auto s = fx::new_pitch_shifter(48000.f);
    fx::set_pitch_shift_semitones(s, -30.0f);
    EXPECT_EQ(s.semitones, -24.0f);
    EXPECT_EQ(s.ratio, 0.25f);
    // The step is (1 - ratio) / window, here (1 - 0.25) / 2880.
    EXPECT_FLOAT_EQ(s.step, 0.75f / 2880.0f);
    fx::set_pitch_shift_semitones(s, 7.0f);
    const float ratio = s.ratio;
    fx::set_pitch_shift_semitones(s, 7.0005f);
    EXPECT_EQ(s.semitones, 7.0f);
    EXPECT_EQ(s.ratio, ratio);
    // Moves the phase off zero, so the check after the NaN proves that it was put back.
    for (int i = 0; i < 100; ++i) fx::process_pitch_shifter_sample(s, 0.1f);
    fx::set_pitch_shift_semitones(s, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(s.semitones, 0.0f);
    EXPECT_EQ(s.step, 0.0f);
    EXPECT_EQ(s.phase, 0.0f);
}

}  // namespace
