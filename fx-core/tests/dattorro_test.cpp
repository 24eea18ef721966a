/*
 * Checks the plate reverb through its output and through the state it exposes. Most tests build a
 * reverb, set its fields or call its setters, then drive it frame by frame. Timing is read from an
 * impulse response: with the mix at 1 no dry signal hides the first wet sample, so its index is
 * the delay in frames. Other tests compare the modulation offsets, damping, diffusion and planned
 * buffer lengths with values worked out by hand. A reverb carries its state from frame to frame,
 * so each test, and each rate within a test, starts with a new one.
 */
#include "fx/reverb/dattorro.hpp"

#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "fx_test_support.hpp"

namespace {

struct Impulse {
    std::vector<float> left, right;
};

// Feeds one unit sample to both channels at frame 0 and silence afterwards, so an index in the
// result is a delay in frames. The reverb is advanced in place, so whatever it already holds would
// mix into the response.
Impulse impulse_response(fx::PlateReverb& reverb, std::size_t frames) {
    Impulse out{std::vector<float>(frames), std::vector<float>(frames)};
    for (std::size_t i = 0; i < frames; ++i) {
        const float x = i == 0 ? 1.0f : 0.0f;
        std::tie(out.left[i], out.right[i]) = fx::process_dattorro_frame(reverb, x, x);
    }
    return out;
}

TEST(PlateReverb, FirstOutputsComeFromTankLinesZeroAndTwo) {
    auto reverb = fx::new_dattorro_reverb(48000.f);
    reverb.mix = 1.0f;
    reverb.predelay_ms = 0.0f;
    const auto ir = impulse_response(reverb, 4000);
    EXPECT_EQ(fx_test::first_nonzero(ir.left), 672);
    EXPECT_EQ(fx_test::first_nonzero(ir.right), 1800);
}

TEST(PlateReverb, PredelayShiftsTheResponse) {
    auto reverb = fx::new_dattorro_reverb(48000.f);
    reverb.mix = 1.0f;
    // 10 ms at 48 kHz is 480 frames, so the first left output moves from 672 to 1152, well inside
    // the 2000 frames recorded.
    reverb.predelay_ms = 10.0f;
    EXPECT_EQ(fx_test::first_nonzero(impulse_response(reverb, 2000).left), 672 + 480);
}

TEST(PlateReverb, PredelayChangesWhileRunningTakeEffect) {
    auto reverb = fx::new_dattorro_reverb(48000.f);
    reverb.mix = 1.0f;
    reverb.predelay_ms = 0.0f;
    // The silent frames put the reverb in its running state without leaving signal in the lines,
    // so the impulse that follows still gives a clean reading of the new predelay.
    for (int i = 0; i < 100; ++i) fx::process_dattorro_frame(reverb, 0.0f, 0.0f);
    reverb.predelay_ms = 10.0f;
    EXPECT_EQ(fx_test::first_nonzero(impulse_response(reverb, 2000).left), 672 + 480);
}

// The tank offsets are only recomputed near a change; every frame they must still equal the
// rounded sine of the phase the frame used, across phase wraps and at low and high rates.
TEST(PlateReverb, TankModulationOffsetsFollowTheSineEveryFrame) {
    for (float fs : {8000.0f, 48000.0f, 96000.0f}) {
        SCOPED_TRACE(fs);
        auto reverb = fx::new_dattorro_reverb(fs);
        const float depth = static_cast<float>(reverb.modulation_depth);
        const int frames = static_cast<int>(fs * 0.6f) + 30000;  // each line wraps at least once
        int mismatches = 0;
        for (int i = 0; i < frames && mismatches < 5; ++i) {
            // Copied before the frame is processed, because processing moves the phases on and the
            // offsets must be compared with the phase that frame used.
            const auto phases = reverb.lfo_phases;
            fx::process_dattorro_frame(reverb, 0.0f, 0.0f);
            for (int k = 0; k < 4; ++k) {
                // Maps the sine from [-1, 1] to [0, depth]; adding 0.5 before the truncating cast
                // rounds to nearest. With depth 4, a sine of 1 gives 4.5 and so 4, and a sine of 0
                // gives 2.5 and so 2. The minimum keeps the result from exceeding the depth.
                const auto expected = std::min<std::uint64_t>(
                    static_cast<std::uint64_t>((std::sin(phases[k]) + 1.0f) * 0.5f * depth + 0.5f),
                    reverb.modulation_depth);
                if (reverb.lfo_offsets[k] != expected) {
                    ADD_FAILURE() << "frame " << i << " line " << k << ": " << reverb.lfo_offsets[k] << " != " << expected;
                    ++mismatches;
                }
            }
        }
    }
}

TEST(PlateReverb, DampingMapsToItsCornerAndIgnoresNonFiniteValues) {
    auto reverb = fx::new_dattorro_reverb(48000.f);
    struct Case { float damping, corner; };
    // The corner falls linearly as 11000 - 9500 * damping: 0.4 gives 7200 and 0.999 gives 1509.5.
    // An input of 2 lands on the same corner as 0.999, the upper limit. The 0.4 case must stay
    // last, because the NaN check below expects that value to be kept.
    const Case cases[] = {{0.999f, 1509.5f}, {0.0f, 11000.0f}, {2.0f, 1509.5f}, {0.4f, 7200.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damping);
        fx::set_reverb_damping(reverb, c.damping);
        EXPECT_FLOAT_EQ(fx::reverb_damping_corner(reverb.damping), c.corner);
        EXPECT_FLOAT_EQ(reverb.damping_coeff, 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * c.corner / 48000.0f));
    }
    fx::set_reverb_damping(reverb, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(reverb.damping, 0.4f);
}

TEST(PlateReverb, LayoutScalesWithTheSampleRate) {
    const auto at48 = fx::plan_reverb_layout(48000.f);
    const auto at96 = fx::plan_reverb_layout(96000.f);
    ASSERT_TRUE(at48 && at96);
    EXPECT_EQ(at48->tank_delay_lengths, (std::array<std::uint64_t, 4>{672, 4453, 1800, 3720}));
    EXPECT_EQ(at96->tank_delay_lengths, (std::array<std::uint64_t, 4>{1344, 8906, 3600, 7440}));
    EXPECT_EQ(at96->input_allpass_lengths[0], 294u);
    EXPECT_EQ(at48->input_allpass_lengths, (std::array<std::uint64_t, 4>{147, 112, 384, 282}));
    EXPECT_EQ(at48->modulation_depth, 4u);
    EXPECT_EQ(at96->modulation_depth, 8u);
    // Base length 142, plus the modulation depth of 4, plus one more sample. The byte total below
    // adds the same 5 samples to each of the four tank allpasses.
    EXPECT_EQ(at48->tank_allpass_lengths[0], 142u + 4 + 1);
    EXPECT_EQ(at48->predelay_length, 3072u + 9600);
    EXPECT_EQ(at48->output_allpass_lengths, (std::array<std::uint64_t, 2>{677, 913}));
    EXPECT_FLOAT_EQ(at96->lfo_increments[0], 0.00053f / 2);
    // A NaN rate falls back to 48 kHz, while a rate that is too high is held at 384 kHz; in both
    // cases a layout is still returned.
    EXPECT_EQ(fx::plan_reverb_layout(std::numeric_limits<float>::quiet_NaN())->sample_rate, 48000.0f);
    EXPECT_EQ(fx::plan_reverb_layout(1e7f)->sample_rate, 384000.0f);
    const std::uint64_t samples = 12672 + 147 + 112 + 384 + 282 + (142 + 107 + 379 + 277 + 4 * 5) + 672 + 4453 + 1800 + 3720 +
                                  2 * (677 + 913);
    // Four bytes a sample: 28,347 samples make 113,388 bytes. The output allpass pair is counted
    // twice in the sum.
    EXPECT_EQ(at48->total_bytes, 4 * samples);
    EXPECT_EQ(fx::reverb_storage_bytes(48000.f), at48->total_bytes);
}

TEST(PlateReverb, ZeroDecayPassesTheTankOnce) {
    auto reverb = fx::new_dattorro_reverb(48000.f);
    reverb.mix = 1.0f;
    reverb.predelay_ms = 0.0f;
    reverb.decay = 0.0f;
    const auto ir = impulse_response(reverb, 48000);
    // Without recirculation the tail ends once the longest line and the allpass chains have run.
    double late = 0.0, early = 0.0;
    for (std::size_t i = 0; i < 12000; ++i) early += std::abs(ir.left[i]);
    for (std::size_t i = 24000; i < 48000; ++i) late += std::abs(ir.left[i]);
    // The early sum must be clearly audible for the ratio below to mean anything. The late limit
    // is relative, since allpass feedback dies away gradually even when the tank does not
    // recirculate.
    EXPECT_GT(early, 0.1);
    EXPECT_LT(late, 1e-6 * early);
}

// Before the first frame the setter writes the current value directly; after it, only the target
// moves at once and the current value follows gradually. An amount of 2 is held at 1, and NaN
// leaves the earlier target in place.
TEST(PlateReverb, DiffusionJumpsBeforeRunningAndGlidesAfterwards) {
    auto reverb = fx::new_dattorro_reverb(48000.f);
    fx::set_reverb_diffusion(reverb, 0.5f, 2.0f);
    EXPECT_EQ(reverb.input_diffusion.current, 0.5f);
    EXPECT_EQ(reverb.tank_diffusion.current, 1.0f);
    fx::process_dattorro_frame(reverb, 0.0f, 0.0f);
    fx::set_reverb_diffusion(reverb, 0.0f, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(reverb.input_diffusion.target, 0.0f);
    EXPECT_GT(reverb.input_diffusion.current, 0.49f);
    EXPECT_EQ(reverb.tank_diffusion.target, 1.0f);
}

}  // namespace

namespace {

// The tank offsets are held while provably unchanged; recomputing them on every frame (no hold)
// must give the same output bit for bit on random material at several rates.
TEST(PlateReverb, ModulationHoldChangesNothing) {
    for (float fs : {22050.0f, 48000.0f, 96000.0f}) {
        SCOPED_TRACE(fs);
        auto held = fx::new_dattorro_reverb(fs);
        held.mix = 1.0f;
        auto every_frame = fx::new_dattorro_reverb(fs);
        every_frame.mix = 1.0f;
        const auto left = fx_test::noise(30000, 0.8, 3), right = fx_test::noise(30000, 0.8, 4);
        for (std::size_t i = 0; i < left.size(); ++i) {
            // Clearing the hold counters before each frame forces this copy to recompute its
            // offsets, while the other copy keeps its holds. Both get the same input, so a hold
            // that lasts one frame too long shows up as a difference.
            every_frame.lfo_holds.fill(0);
            const auto a = fx::process_dattorro_frame(held, left[i], right[i]);
            const auto b = fx::process_dattorro_frame(every_frame, left[i], right[i]);
            ASSERT_EQ(a, b) << i;
        }
    }
}

}  // namespace
