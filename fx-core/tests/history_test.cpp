/*
 * Checks the delay lines from sizing to reading: a plan turns sample rate and delays into ring
 * lengths, buffers take pushed samples, and the readers fetch them at whole, fractional, modulated
 * or crossfaded delays. Every ring follows one convention: delay 1 is the newest pushed sample and
 * delay n, in a ring of n, the oldest. The fixture fills its ring with a straight line so that
 * expected reads can be worked out by hand, while the cubic readers are also held to the
 * written-out formula on uneven data.
 */
#include "fx/history/buffer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "support/internal_error.hpp"

namespace {

TEST(HistoryPlan, RingLengthsAreCeilOfTheLongestDelayPlusThree) {
    struct Case { double fs, ms; std::uint64_t length; };
    // 2006 ms at 48 kHz is 96288 samples, plus 3 gives 96291; 1 ms at 44.1 kHz is 44.1, rounded up
    // to 45, plus 3 gives 48. Zero, negative and NaN delays all count as no delay and leave just
    // the 3.
    const Case cases[] = {{48000, 2006, 96291}, {48000, 0, 3}, {44100, 1.0, 48}, {48000, -4, 3},
                          {48000, std::numeric_limits<double>::quiet_NaN(), 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fs << " " << c.ms);
        const auto plan = fx::plan_history_bank<2>(c.fs, {c.ms, c.ms});
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->rings[0].length, c.length);
        EXPECT_EQ(plan->rings[1].bytes, 4 * c.length);
        // Two rings of 4-byte samples make 8 bytes per unit of length, in two allocations.
        EXPECT_EQ(plan->total, (fx::StorageSize{8 * c.length, 2}));
    }
    const auto bank = fx::plan_history_bank<4>(48000, {1, 2, 3, 0});
    ASSERT_TRUE(bank);
    EXPECT_EQ(bank->total.allocations, 4u);
    // A delay too long to be sized comes back as an error in the plan, before anything is
    // allocated.
    EXPECT_EQ(fx::plan_history_bank<2>(48000, {1e300, 1}).error(),
              fx::storage_error(fx::StorageErrorKind::CapacityOverflow));
    // Each ring is sized by its own delay: 5 ms at 8 kHz is 40 samples, plus 3.
    EXPECT_EQ(fx::new_history_bank<8>(*fx::plan_history_bank<8>(8000, {1, 1, 1, 1, 1, 1, 1, 5}))[7].length, 43u);
}

TEST(HistoryBuffer, PushFlushesSubnormalsAndCountsNonZeroSamples) {
    auto ring = fx::new_history_buffer(4);
    fx::push_history_sample(ring, 1e-40f);
    EXPECT_EQ(ring.samples[0], 0.0f);
    // The count must see the flushed value, not the input, or a ring holding only zeros would not
    // count as empty.
    EXPECT_EQ(ring.nonzero_count, 0u);
    for (float x : {0.5f, -0.25f, 0.0f, 1.0f}) fx::push_history_sample(ring, x);  // wraps over index 0
    EXPECT_EQ(ring.nonzero_count, 3u);
    // Five pushes into four slots: the fifth lands on index 0, so the next write goes to index 1,
    // which now holds the oldest sample, 0.5.
    EXPECT_EQ(ring.write_pos, 1u);
    EXPECT_EQ(fx::history_at(ring, 1), 1.0f);
    EXPECT_EQ(fx::history_at(ring, 4), 0.5f);
    fx::clear_history(ring);
    EXPECT_EQ(ring.nonzero_count, 0u);
    EXPECT_EQ(ring.write_pos, 0u);
    EXPECT_EQ(ring.samples, std::vector<float>(4, 0.0f));
}

class HistoryReaders : public testing::Test {
protected:
    // Sample pushed k pushes ago holds 10 * k, so delay d reads 10 * d exactly on a line.
    void SetUp() override {
        // The loop runs downwards because the last push is the newest: 150 goes in first and 10
        // last, at delay 1.
        for (int k = 15; k >= 1; --k) fx::push_history_sample(ring, 10.0f * static_cast<float>(k));
    }
    fx::HistoryBuffer ring = fx::new_history_buffer(16);
};

TEST_F(HistoryReaders, LinearCubicAndNearReadsFollowTheDelayConvention) {
    EXPECT_FLOAT_EQ(fx::read_history_linear(ring, 3.25), 32.5f);
    EXPECT_FLOAT_EQ(fx::read_history_cubic(ring, 5.5).first, 55.0f);  // exact on a line
    EXPECT_FLOAT_EQ(fx::read_history_cubic(ring, 5.5).second, 0.5f);
    // The near reader takes the current input as the sample at delay 0, so 0.5 lies halfway
    // between that input and the newest pushed sample: (0 + 10) / 2 = 5.
    EXPECT_FLOAT_EQ(fx::read_history_near(ring, 7.0f, 0.0), 7.0f);
    EXPECT_FLOAT_EQ(fx::read_history_near(ring, 0.0f, 0.5), 5.0f);
    EXPECT_FLOAT_EQ(fx::read_history_near(ring, 0.0f, 2.5), 25.0f);
    // This form reads one sample further back: delay 2.5 gives the line's value at 3.5, and the
    // second result is the whole sample at delay 3.
    const auto after = fx::read_history_linear_after(ring, 2.5);
    EXPECT_FLOAT_EQ(after.first, 35.0f);
    EXPECT_FLOAT_EQ(after.second, 30.0f);
}

// The cubic readers take a direct path when their four samples sit side by side (below the
// write position, or wholly above it once wrapped); at every write position the scalar reader
// must agree with the four samples read one by one, and each lane of the four-tap reader with
// the scalar reader at its delay.
TEST(HistoryCubic, AgreesWithTheSampleByDelayFormAtEveryWritePosition) {
    // Nine slots are just enough: the longest delay, 6, needs the sample at delay 8.
    auto ring = fx::new_history_buffer(9);
    for (int pushes = 0; pushes < 30; ++pushes) {
        for (double delay = 2.0; delay <= 6.0; delay += 0.25) {
            SCOPED_TRACE(testing::Message() << "write " << ring.write_pos << " delay " << delay);
            const auto k = static_cast<std::uint64_t>(delay);
            const float t = static_cast<float>(delay - static_cast<double>(k));
            const float ym1 = fx::history_at(ring, k - 1), y0 = fx::history_at(ring, k);
            const float y1 = fx::history_at(ring, k + 1), y2 = fx::history_at(ring, k + 2);
            const float m0 = (y1 - ym1) * 0.5f, m1 = (y2 - y0) * 0.5f, d = y1 - y0;
            // The comparison below is exact, so the order of operations here matters; an
            // algebraically equal rewrite could round differently.
            const float expected = (((m1 + m0 - 2.0f * d) * t + (3.0f * d - 2.0f * m0 - m1)) * t + m0) * t + y0;
            EXPECT_EQ(fx::read_history_cubic(ring, delay).first, expected);
            // The lanes get different delays, all kept within 2 to 6, so a lane that used its
            // neighbour's delay would show up.
            const std::array<double, 4> delays = {delay, 8.0 - delay, 4.0, std::min(6.0, delay + 1.5)};
            const fx::HistoryLanes lanes = fx::read_history_cubic4({&ring, &ring, &ring, &ring}, delays);
            for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(lanes[i], fx::read_history_cubic(ring, delays[i]).first) << i;
        }
        // Squares modulo 17 give uneven whole values from -8 to 8; on a straight line a wrong
        // curve could still read correctly.
        fx::push_history_sample(ring, static_cast<float>(pushes * pushes % 17) - 8.0f);
    }
}

TEST_F(HistoryReaders, ModulatedTapClampsItsOffsetAndHoldsShortBasesAtTwo) {
    const auto [cubic, linear] = fx::read_modulated_tap(ring, 4.0, 9.0);  // offset held at +2
    EXPECT_FLOAT_EQ(cubic, 60.0f);
    EXPECT_FLOAT_EQ(linear, 60.0f);
    // The limit is the same downwards: 4 - 2 = 2, where the line holds 20.
    EXPECT_FLOAT_EQ(fx::read_modulated_tap(ring, 4.0, -9.0).second, 20.0f);
    // A base below 2 reads at 2 with no room to move, and never throws on the audio thread.
    for (const double base : {1.5, 0.0, -3.0}) {
        SCOPED_TRACE(base);
        EXPECT_FLOAT_EQ(fx::read_modulated_tap(ring, base, 5.0).first, 20.0f);
        EXPECT_FLOAT_EQ(fx::read_modulated_tap(ring, base, -5.0).second, 20.0f);
    }
}

TEST_F(HistoryReaders, PatternTapsBlendFromAndTo) {
    std::array<fx::PatternTap, 8> taps{};
    // A quarter of the way from the sample at 2 to the sample at 6: 20 + 0.25 * (60 - 20) = 30.
    taps[2] = {2.0, 6.0, 0.25f};
    taps[3] = {2.0, 6.0, 1.0f};
    EXPECT_FLOAT_EQ(fx::read_pattern_tap(taps, ring, 2).first, 30.0f);
    EXPECT_FLOAT_EQ(fx::read_pattern_tap(taps, ring, 3).first, 60.0f);
    // There are eight taps, so index 8 is the first one out of range.
    EXPECT_THROW((void)fx::read_pattern_tap(taps, ring, 8), support::InternalError);
}

TEST(DelayCrossfade, SmoothstepRampIgnoresRetargetsWhileRunning) {
    auto ramp = fx::new_delay_crossfade<double>(10.0, 4);
    auto idle = fx::advance_delay_crossfade(ramp, 10.0);
    EXPECT_EQ(idle.weight, 1.0f);
    std::vector<float> weights;
    for (int i = 0; i < 4; ++i) {
        // The second call asks for 99 in the middle of the fade; both ends must stay at 10 and 20.
        const auto p = fx::advance_delay_crossfade(ramp, i == 1 ? 99.0 : 20.0);
        EXPECT_EQ(p.from, 10.0);
        EXPECT_EQ(p.to, 20.0);
        weights.push_back(p.weight);
    }
    // With x = i / 4 the weight is x * x * (3 - 2x); x = 0.25 gives 0.0625 * 2.5 = 0.15625. The
    // first frame of a fade still plays the old delay alone.
    EXPECT_EQ(weights, (std::vector<float>{0.0f, 0.15625f, 0.5f, 0.84375f}));
    const auto done = fx::advance_delay_crossfade(ramp, 20.0);
    EXPECT_EQ(done.from, 20.0);
    EXPECT_EQ(done.weight, 1.0f);

    auto tap = fx::new_delay_crossfade<std::uint64_t>(3, 2);
    EXPECT_EQ(fx::advance_delay_crossfade<std::uint64_t>(tap, 7).weight, 0.0f);
}

}  // namespace
