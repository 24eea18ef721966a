/*
 * Checks the chorus at three levels: the single-channel voice bank, the stereo engine and the rack
 * wrapper that fades between a base frame and the chorus. The tests feed impulses, noise or
 * constant frames and compare delays, sanitised settings and exact bypass. Several depend on
 * whether a frame has run yet, because settings jump before the first frame and glide after it.
 */
#include "fx/modulation/chorus_voices.hpp"
#include "fx/spatial/stereo_chorus.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "fx_test_support.hpp"
#include "support/internal_error.hpp"

namespace {

std::vector<float> impulse(std::size_t frames) {
    std::vector<float> x(frames, 0.0f);
    x[0] = 1.0f;
    return x;
}

TEST(ChorusVoiceBank, MixZeroIsTheInputAndMixOneTheVoicesAlone) {
    const auto input = fx_test::noise(3000, 0.8, 1);
    auto dry_bank = fx::new_chorus_channel_voices(48000.f, {.voices = 3, .mix = 0.0f});
    auto dry = input;
    fx::process_chorus_channel_voices(dry_bank, dry);
    // Exact equality is intended: at mix 0 not even rounding may alter the samples.
    EXPECT_EQ(dry, input);

    // Depth 0 and one voice: a plain delay of the base time, nothing of the dry signal.
    auto wet_bank = fx::new_chorus_channel_voices(48000.f, {.voices = 1, .depth = 0.0f, .mix = 1.0f, .base_delay = 10.0f});
    auto wet = impulse(1000);
    fx::process_chorus_channel_voices(wet_bank, wet);
    // 10 ms at 48 kHz is 480 samples.
    EXPECT_EQ(fx_test::first_nonzero(wet), 480);
    EXPECT_FLOAT_EQ(wet[480], 1.0f);
}

TEST(ChorusVoiceBank, DepthZeroVoicesSitAtFixedMultiplesOfTheBaseDelay) {
    auto bank = fx::new_chorus_channel_voices(48000.f, {.voices = 4, .depth = 0.0f, .mix = 1.0f, .base_delay = 10.0f});
    auto y = impulse(1500);
    fx::process_chorus_channel_voices(bank, y);
    // 10, 12.7, 15.4 and 18.1 ms at 48 kHz, each voice a quarter of the sum.
    for (std::size_t at : {480u, 610u, 739u, 869u}) {
        float around = 0.0f;
        // 12.7 ms is 609.6 samples, and a fractional delay spreads the impulse over neighbouring
        // samples. Summing five of them collects the whole pulse.
        for (std::size_t i = at - 2; i <= at + 2; ++i) around += y[i];
        EXPECT_NEAR(around, 0.25f, 0.02f) << at;
    }
}

TEST(ChorusVoiceBank, SettingsAreSanitised) {
    auto bank = fx::new_chorus_channel_voices(48000.f, {.voices = 0});
    EXPECT_EQ(bank.settings.voices, 1u);
    fx::sanitize_chorus_voice_settings(bank, {.voices = 9, .rate = std::numeric_limits<float>::quiet_NaN(),
                                              .base_delay = 50.0f, .max_excursion = 20.0f});
    // Nine voices, 50 ms and 20 ms are cut to their maxima of 4, 30 and 12, and the NaN rate
    // becomes 0.8. The other fields were not given and keep their defaults.
    EXPECT_EQ(bank.settings, (fx::ChorusVoiceSettings{4, 0.8f, 0.5f, 0.7f, 0.35f, 30.0f, 12.0f}));
    // 60 ms at 48 kHz is 2880 samples, plus 8 spare.
    EXPECT_EQ(bank.ring.samples.size(), 2880u + 8);
    EXPECT_EQ(fx::new_chorus_channel_voices(10.f, {}).fs, 1000.0f);
}

TEST(ChorusVoiceBank, GraphFormTakesItsPlannedStorage) {
    const float fs = 44100.f;
    // The storage is filled with 7 so that the check for zeros below proves the constructor clears
    // it.
    auto bank = fx::new_chorus_channel_voices_in_storage(std::vector<float>(fx::chorus_voice_buffer_length(fs), 7.0f), fs,
                                                         {.voices = 2});
    EXPECT_EQ(bank.ring.samples.size(), 2646u + 8);
    EXPECT_EQ(bank.ring.samples, std::vector<float>(2654, 0.0f));
    // Storage of the wrong length must be refused, not resized.
    EXPECT_THROW((void)fx::new_chorus_channel_voices_in_storage(std::vector<float>(100), fs, {}), support::InternalError);
}

TEST(ChorusVoiceBank, TheLongestVoiceIsHeldInsideTheBuffer) {
    // Base 30 ms, four voices, 12 ms excursion: voice 3 would reach 66.3 ms; it is held at L - 4.
    auto bank = fx::new_chorus_channel_voices(48000.f, {.voices = 4, .rate = 16.0f, .depth = 1.0f, .mix = 1.0f,
                                                        .base_delay = 30.0f, .max_excursion = 12.0f});
    // 66.3 ms is about 3182 samples, more than the 2888 in the ring, so this setting exercises the
    // hold. Only finite output is asserted.
    auto y = fx_test::noise(48000, 1.0, 4);
    fx::process_chorus_channel_voices(bank, y);
    for (float v : y) ASSERT_TRUE(std::isfinite(v));
}

TEST(StereoChorus, MixZeroOrInactiveReturnsTheInput) {
    auto chorus = fx::build_standalone_stereo_chorus(48000.f, {});
    for (int i = 0; i < 100; ++i) {
        const float l = 0.01f * i, r = -0.02f * i;
        // The last argument marks the chorus inactive, which must pass both channels through
        // unchanged even at the default mix.
        EXPECT_EQ(fx::run_stereo_chorus_frame(chorus, l, r, false), (std::pair<float, float>{l, r}));
    }
    fx::StereoChorusSettings s;
    s.mix = 0.0;
    auto silent_mix = fx::build_standalone_stereo_chorus(48000.f, s);
    EXPECT_EQ(fx::run_stereo_chorus_frame(silent_mix, 0.3f, 0.1f, true), (std::pair<float, float>{0.3f, 0.1f}));
}

TEST(StereoChorus, TempoSynchronisedRateAndIgnoredTempos) {
    fx::StereoChorusSettings s;
    s.cycle_beats = 4.0;
    auto chorus = fx::build_standalone_stereo_chorus(48000.f, s);
    // Four beats at the default 120 bpm last two seconds, which is 0.5 Hz.
    EXPECT_DOUBLE_EQ(fx::stereo_chorus_rate_hz(chorus), 0.5);
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        // A zero, negative or NaN tempo must leave the previous one in place.
        fx::set_stereo_chorus_tempo(chorus, bad);
        EXPECT_EQ(chorus.tempo_bpm, 120.0);
    }
    s.cycle_beats = 0.05;
    fx::configure_stereo_chorus(chorus, s);
    fx::set_stereo_chorus_tempo(chorus, 260.0);
    // 260 bpm over 0.05 beats would be about 87 Hz, so the cap of 12 Hz applies.
    EXPECT_DOUBLE_EQ(fx::stereo_chorus_rate_hz(chorus), 12.0);
    // No frame has run, so the increment jumps to its target instead of gliding.
    EXPECT_DOUBLE_EQ(chorus.rate_increment.current, 12.0 / 48000.0);
}

TEST(StereoChorus, SettingsAreSanitisedAndVoicesGated) {
    fx::StereoChorusSettings s;
    s.voices = 0;
    s.base_delay = std::numeric_limits<double>::infinity();
    s.wet_gain = -30.0;
    auto chorus = fx::build_standalone_stereo_chorus(48000.f, s);
    EXPECT_EQ(chorus.settings.voices, 1);
    // Infinity is replaced by the default of 9 ms, not clamped to the nearest limit.
    EXPECT_EQ(chorus.settings.base_delay, 9.0);
    EXPECT_EQ(chorus.settings.wet_gain, -18.0);
    // -18 dB is a linear gain of about 0.126.
    EXPECT_NEAR(chorus.wet_gain.current, 0.126, 0.001);
    // One gate per voice: a single voice opens the first and leaves the second shut.
    EXPECT_EQ(chorus.gates[0].current, 1.0);
    EXPECT_EQ(chorus.gates[1].current, 0.0);
    s.voices = 6;
    fx::configure_stereo_chorus(chorus, s);
    EXPECT_EQ(chorus.settings.voices, 4);
    EXPECT_EQ(chorus.gates[3].current, 1.0);  // not running yet: jumps
    EXPECT_EQ(chorus.buffers[0].length, 3744u + 3);
}

TEST(StereoChorus, BaseDelayChangesWhileRunningCrossfadeOver24Milliseconds) {
    auto chorus = fx::build_standalone_stereo_chorus(48000.f, {});
    // 24 ms at 48 kHz is 1152 steps.
    EXPECT_EQ(chorus.taps.steps, 1152u);
    // These frames put the chorus in its running state; without them the new delay would jump and
    // there would be no ramp to observe.
    for (int i = 0; i < 10; ++i) fx::run_stereo_chorus_frame(chorus, 0.1f, 0.1f, true);
    fx::StereoChorusSettings s;
    s.base_delay = 20.0;
    fx::configure_stereo_chorus(chorus, s);
    EXPECT_EQ(chorus.taps.to.first, 9.0 * 48.0);  // the ramp starts with the next frame
    fx::run_stereo_chorus_frame(chorus, 0.1f, 0.1f, true);
    EXPECT_EQ(chorus.taps.from.first, 9.0 * 48.0);
    EXPECT_EQ(chorus.taps.to.first, 20.0 * 48.0);
    // Together with the frame above this makes 1152, exactly the length of the ramp.
    for (int i = 0; i < 1151; ++i) fx::run_stereo_chorus_frame(chorus, 0.1f, 0.1f, true);
    EXPECT_EQ(chorus.taps.step, chorus.taps.steps);
}

TEST(RackStereoChorus, ReturnsTheBaseFrameUntilTheMixRisesAndFadesBackExactly) {
    auto wrapper = fx::new_stereo_chorus(48000.f);
    for (int i = 0; i < 200; ++i) {
        // The first pair is the chorus input and the second the base frame, which must come back
        // untouched while the mix is zero.
        EXPECT_EQ(fx::process_stereo_chorus_frame(wrapper, 0.5f, -0.5f, 0.125f, 0.25f),
                  (std::pair<float, float>{0.125f, 0.25f}));
    }
    wrapper.mix.target = 1.0;
    // 576 frames are 12 ms, one time constant of the mix smoother, so it should have covered 1 -
    // 1/e, about 63 %, of the way.
    for (int i = 0; i < 576; ++i) fx::process_stereo_chorus_frame(wrapper, 0.5f, -0.5f, 0.125f, 0.25f);
    EXPECT_NEAR(wrapper.mix.current, 1.0 - std::exp(-1.0), 1e-3);
    wrapper.mix.target = 0.0;
    std::pair<float, float> out;
    for (int i = 0; i < 48000; ++i) out = fx::process_stereo_chorus_frame(wrapper, 0.5f, -0.5f, 0.125f, 0.25f);
    // Exponential decay alone would still leave a tiny remainder after one second, so this needs
    // the smoother to land on its target. Only then is the base frame returned exactly.
    EXPECT_EQ(wrapper.mix.current, 0.0);
    EXPECT_EQ(out, (std::pair<float, float>{0.125f, 0.25f}));
}

TEST(RackStereoChorus, ClampsItsSampleRate) {
    // NaN falls back to 48 kHz, while a finite rate that is too low is raised to 8 kHz.
    EXPECT_EQ(fx::new_stereo_chorus(std::numeric_limits<float>::quiet_NaN()).engine.fs, 48000.0);
    EXPECT_EQ(fx::new_stereo_chorus(4000.f).engine.fs, 8000.0);
}

}  // namespace
