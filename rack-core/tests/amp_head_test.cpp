/*
 * Checks the amp head through its public state: the model chosen, the corner frequencies and gains
 * its filters were designed with, the drive meter and the level follower. Most tests configure a
 * fresh module, run a buffer through it in place and then read the state back. Noise comes from
 * fixed seeds, which lets outputs be compared exactly.
 */
#include "rack/modules/amp_head.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "module_test_support.hpp"

namespace {

using rack::AmpFilter;
using rack::RackModuleKind;

std::size_t index(AmpFilter f) { return static_cast<std::size_t>(f); }

// Which preamp stages ran, read from the one-pole states that stages 2, 3 and 4 keep.
int stages_run(const rack::AmpHeadState& s) {
    // Tested from the last stage down, because a model that runs four stages also leaves values in
    // the states of the earlier ones.
    if (s.one_pole[4] != 0.0f || s.one_pole[5] != 0.0f) return 4;
    if (s.one_pole[2] != 0.0f || s.one_pole[3] != 0.0f) return 3;
    if (s.one_pole[0] != 0.0f || s.one_pole[1] != 0.0f) return 2;
    return 1;
}

TEST(AmpHeadModule, ModelsRunTheirNumberOfStagesAndOddModelsPlayAcousticAir) {
    struct Case { float model; std::uint8_t want; int stages; };
    // Each row is the requested model, the model stored and the stages run. 6.6 rounds to 7, while
    // 9 and -1 lie outside the range and also end at model 7, the only one here with a single
    // stage.
    const Case cases[] = {{0, 0, 2}, {1, 1, 2}, {2, 2, 3}, {3, 3, 4}, {6, 6, 4}, {7, 7, 1}, {9, 7, 1}, {-1, 7, 1}, {6.6f, 7, 1}};
    const std::vector<float> input = rack_test::noise(1024, 0.5f, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        rack::AmpHeadModule amp(48000.0f);
        rack_test::configure(amp, RackModuleKind::Amp, {{"model", c.model}, {"gain", 6.0f}});
        EXPECT_EQ(amp.state().model, c.want);
        std::vector<float> x = input;
        amp.process_mono(x);
        EXPECT_EQ(stages_run(amp.state()), c.stages);
    }
}

TEST(AmpHeadModule, GainAndMasterNeverRedesignButTightMovesTheInputFilters) {
    rack::AmpHeadModule amp(48000.0f);
    rack_test::configure(amp, RackModuleKind::Amp, {{"model", 3.0f}});
    // Counted after the first configuration, which does design filters, so that the later
    // comparisons see only what a control change adds.
    const std::uint64_t designs = amp.design_count();
    const double input_hz = amp.state().design_hz[index(AmpFilter::InputHighPass)];
    const double voice_db = amp.state().design_db[index(AmpFilter::VoicePeak)];
    EXPECT_NEAR(input_hz, 108.0, 1e-9);
    EXPECT_NEAR(voice_db, 2.0, 1e-6);

    rack_test::configure(amp, RackModuleKind::Amp, {{"model", 3.0f}, {"gain", 9.0f}, {"master", -6.0f}});
    // Gain and master are plain factors in the state, so turning them must leave the count alone;
    // -6 dB is a factor of about 0.501.
    EXPECT_EQ(amp.design_count(), designs);
    EXPECT_FLOAT_EQ(amp.state().gain, 9.0f);
    EXPECT_NEAR(amp.state().master_gain, std::pow(10.0, -6.0 / 20.0), 1e-6);

    rack_test::configure(amp, RackModuleKind::Amp, {{"model", 3.0f}, {"gain", 9.0f}, {"master", -6.0f}, {"tight", 1.0f}});
    EXPECT_GT(amp.design_count(), designs);
    // Full tight lifts the corner by 32 Hz, from 108 to 140, and the voice peak by 0.8 dB, from
    // 2.0 to 2.8.
    EXPECT_NEAR(amp.state().design_hz[index(AmpFilter::InputHighPass)], 140.0, 1e-9);
    EXPECT_NEAR(amp.state().design_db[index(AmpFilter::VoicePeak)], 2.8, 1e-6);

    // The tight input corner is capped at 200 Hz: model 4 (124 Hz) + 32 stays below, and at
    // 8 kHz the voice peak at 2350 Hz stays below 0.45 fs.
    rack::AmpHeadModule low(8000.0f);
    rack_test::configure(low, RackModuleKind::Amp, {{"model", 4.0f}, {"tight", 1.0f}});
    EXPECT_NEAR(low.state().design_hz[index(AmpFilter::InputHighPass)], 156.0, 1e-9);
    // 3600 Hz is 0.45 x 8000, the highest corner allowed at this rate; the presence shelf at 3400
    // Hz lies under it and is not moved.
    EXPECT_NEAR(low.state().design_hz[index(AmpFilter::BrightShelf)], 3600.0, 1e-9);
    EXPECT_NEAR(low.state().design_hz[index(AmpFilter::PresenceShelf)], 3400.0, 1e-9);
    rack::AmpHeadModule tiny(8000.0f);
    rack_test::configure(tiny, RackModuleKind::Amp, {{"model", 7.0f}});
    EXPECT_NEAR(tiny.state().design_hz[index(AmpFilter::VoicePeak)], 3600.0, 1e-9);  // 4800 capped
}

TEST(AmpHeadModule, ToneControlsClampIntoTheirFilters) {
    rack::AmpHeadModule amp(48000.0f);
    rack_test::configure(amp, RackModuleKind::Amp, {{"bass", 12.0f}, {"presence", 12.0f}, {"depth", 12.0f}, {"bright", 1.0f}});
    EXPECT_NEAR(amp.state().design_db[index(AmpFilter::BassShelf)], 12.0, 1e-6);
    EXPECT_NEAR(amp.state().design_db[index(AmpFilter::PresenceShelf)], 7.8, 1e-5);  // 0.65 x 12
    EXPECT_NEAR(amp.state().design_db[index(AmpFilter::DepthPeak)], 5.4, 1e-5);      // 0.45 x 12
    EXPECT_NEAR(amp.state().design_db[index(AmpFilter::BrightShelf)], 3.2, 1e-9);
    // A value beyond the catalogue (as a raw caller could pass) still meets the filters' limits.
    rack::ModuleValues values = rack_test::defaults(RackModuleKind::Amp);
    rack_test::set(values, RackModuleKind::Amp, "presence", 40.0f);
    rack_test::set(values, RackModuleKind::Amp, "depth", -40.0f);
    rack_test::set(values, RackModuleKind::Amp, "treble", 40.0f);
    amp.apply_controls(values, rack::rack_module(RackModuleKind::Amp));
    // Scaling comes before the limit: 0.65 x 40 = 26 is held at 9, and below 0.45 x -40 = -18 is
    // held at -6.
    EXPECT_NEAR(amp.state().design_db[index(AmpFilter::PresenceShelf)], 9.0, 1e-6);
    EXPECT_NEAR(amp.state().design_db[index(AmpFilter::DepthPeak)], -6.0, 1e-6);
    EXPECT_NEAR(amp.state().design_db[index(AmpFilter::TrebleShelf)], 12.0, 1e-6);
}

TEST(AmpHeadModule, SilenceStaysSilentAtEveryModel) {
    for (float model = 0; model < 8; ++model) {
        rack::AmpHeadModule amp(48000.0f);
        // Gain and master are set high so that a constant offset left by a model's curve would be
        // amplified and show up. The buffer lasts 0.2 seconds, which gives slow filters time to
        // drift.
        rack_test::configure(amp, RackModuleKind::Amp, {{"model", model}, {"gain", 10.0f}, {"master", 12.0f}});
        std::vector<float> x(9600, 0.0f);
        amp.process_mono(x);
        for (float v : x) ASSERT_LE(std::abs(v), 1e-6f) << model;
    }
}

TEST(AmpHeadModule, DriveMeterAndOutputLimit) {
    rack::AmpHeadModule amp(48000.0f);
    rack_test::configure(amp, RackModuleKind::Amp, {{"gain", 0.0f}});
    // Even an empty buffer moves the meter one step, so it advances per call and not per sample.
    amp.process_mono({});
    EXPECT_FLOAT_EQ(amp.drive_meter(), 0.045f);  // a quarter of the way to 0.18

    rack_test::configure(amp, RackModuleKind::Amp, {{"gain", 10.0f}, {"master", 12.0f}, {"model", 7.0f}});
    std::vector<float> x = rack_test::noise(4800, 1.0f, 3);
    amp.process_mono(x);
    float peak = 0.0f;
    for (float v : x) peak = std::max(peak, std::abs(v));
    EXPECT_LE(peak, 1.8f);
    // Exact equality is intended: the limit is a hard stop, so the loudest sample sits right on
    // it.
    EXPECT_EQ(peak, 1.8f);  // this hot setting does reach the limit
    // The meter goes on from the 0.045 left by the empty call. One step towards 1 adds 0.955 x
    // 0.25, giving about 0.284, however long the buffer is.
    EXPECT_FLOAT_EQ(amp.drive_meter(), 0.045f + (1.0f - 0.045f) * 0.25f);  // the power stage saturates: target 1

    // A non-finite master counts as unity.
    rack_test::configure(amp, RackModuleKind::Amp, {{"master", std::numeric_limits<float>::infinity()}});
    EXPECT_EQ(amp.state().master_gain, 1.0f);
}

TEST(AmpHeadModule, ResetClearsHistoryButKeepsSettingsAndMeter) {
    rack::AmpHeadModule amp(48000.0f);
    rack_test::configure(amp, RackModuleKind::Amp, {{"model", 3.0f}, {"gain", 8.0f}});
    const std::vector<float> input = rack_test::noise(2048, 0.4f, 8);
    std::vector<float> first = input;
    amp.process_mono(first);
    // Taken before the reset, since the second run further down would move the meter again.
    const float meter = amp.drive_meter();
    const auto coefficients = amp.state().coefficients;
    amp.reset();
    EXPECT_EQ(amp.state().oversampler, rack::HalfbandOversampler{});
    EXPECT_EQ(amp.state().sag, 0.0f);
    EXPECT_EQ(amp.drive_meter(), meter);
    EXPECT_EQ(amp.state().coefficients, coefficients);
    // From a cleared history the same input gives the same output.
    std::vector<float> second = input;
    amp.process_mono(second);
    // Compared bit for bit, so any filter, oversampler or sag history that survived the reset
    // would fail here.
    EXPECT_EQ(first, second);
}

}  // namespace

namespace {

// A sample large enough to overflow the preamp's input gain must not leave the level follower
// infinite or NaN: once the input is silent again it falls back like after any loud passage.
TEST(AmpHeadModule, LevelFollowerRecoversFromAnOverflowingInput) {
    // Just under the largest float, about 3.4e38, so the samples themselves are finite and only
    // the gain stage overflows. Both signs are tried.
    for (const float huge : {3.0e38f, -3.0e38f}) {
        rack::AmpHeadModule amp(48000.0f);
        rack_test::configure(amp, RackModuleKind::Amp, {{"gain", 10.0f}});
        std::vector<float> x(64, huge);
        amp.process_mono(x);
        std::vector<float> silence(96000, 0.0f);  // two seconds
        amp.process_mono(silence);
        EXPECT_TRUE(std::isfinite(amp.state().envelope)) << huge;
        // A follower stuck at infinity or NaN could never decay, as each new value is built on the
        // last. Falling below 0.001 shows that it really recovers and isn't merely finite.
        EXPECT_LT(amp.state().envelope, 1e-3f) << huge;
        for (float v : silence) ASSERT_TRUE(std::isfinite(v)) << huge;
    }
}

}  // namespace
