/*
 * Checks the swing mapping in its floating-point and integer forms, often feeding the same case to
 * both. Fixed rows cover known grid positions, the order of validation and the limits of 64-bit
 * ticks, while random rows cover round trips, unchanged positions and ordering. The generators
 * have fixed seeds, so a failing run can be repeated.
 */
#include "rhythm/feel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace rhythm {
namespace {

using sequencer::TimeSignature;

// The 1.0 ratios here and in kTriplet have no effect, since only Swing reads that field.
constexpr Feel kStraight{FeelKind::Straight, 1.0f};
constexpr Feel kTriplet{FeelKind::Triplet, 1.0f};
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

TEST(Feel, ErrorMessagesAreTheSystemTexts) {
    struct Case {
        RhythmErrorKind kind;
        const char* message;
    };
    const Case cases[] = {
        {RhythmErrorKind::InvalidSwingRatio, "swing ratio must be finite and in 1..=3"},
        {RhythmErrorKind::InvalidTickResolution,
         "tick resolution must be nonzero, represent the meter exactly, and fit mapped "
         "positions in u64"},
        {RhythmErrorKind::NonFiniteBeat, "beat position must be finite"},
        {RhythmErrorKind::InvalidMeter,
         "meter must have 1..=32 units and a supported power-of-two denominator"},
        {RhythmErrorKind::InvalidFeelKind, "feel kind must be 0..=2 (straight, swing, triplet)"},
    };
    for (const Case& c : cases) {
        const RhythmError error = make_rhythm_error(c.kind);
        EXPECT_EQ(error.kind, c.kind);
        EXPECT_EQ(error.message, c.message);
        // The formatter must print the message alone, without the kind.
        EXPECT_EQ(fmt::format("{}", error), c.message);
    }
}

TEST(Feel, TripletMovesEighthsAndSixteenthsOntoTheTripletGrid) {
    struct Case {
        std::uint64_t tick, swung;
    };
    // In a 960-tick beat the middle, 480, moves to two thirds, 640. Tick 240 goes halfway to that
    // point, 320, and 720 goes halfway from it to the beat's end, 800. The last two rows repeat
    // this in later beats, whose starts must not move.
    for (auto c : std::vector<Case>{{0, 0}, {240, 320}, {480, 640}, {720, 800}, {960, 960},
                                    {1440, 1600}, {1920 + 480, 1920 + 640}}) {
        SCOPED_TRACE(c.tick);
        EXPECT_EQ(apply_swing_to_tick(kTriplet, c.tick, 960, {4, 4}), c.swung);
        // In 4/4 a beat is one quarter note, so dividing ticks by 960 gives the same position for
        // the floating-point form.
        EXPECT_NEAR(*apply_feel_to_beat(kTriplet, c.tick / 960.0, {4, 4}, false),
                    c.swung / 960.0, 1e-12);
    }
    // The off-beat eighth moves from 1/2 to 2/3, and the inverse brings it back.
    EXPECT_NEAR(*apply_feel_to_beat(kTriplet, 0.5, {4, 4}, false), 2.0 / 3.0, 1e-15);
    EXPECT_NEAR(*apply_feel_to_beat(kTriplet, 2.0 / 3.0, {4, 4}, true), 0.5, 1e-15);
}

TEST(Feel, BeatUnitIsTheDenominatorNote) {
    // 7/8 and 5/8 swing each eighth (480 ticks); 2/2 swings each half note (1920 ticks).
    EXPECT_EQ(apply_swing_to_tick(kTriplet, 240, 960, {7, 8}), 320u);
    // This tick is the middle of the second eighth: its start, 480, stays and its offset of 240
    // becomes 320.
    EXPECT_EQ(apply_swing_to_tick(kTriplet, 480 + 240, 960, {5, 8}), 480u + 320u);
    EXPECT_EQ(apply_swing_to_tick(kTriplet, 960, 960, {2, 2}), 1280u);
    // Positions are in quarter notes, so 0.25 is the middle of an eighth and moves to two thirds
    // of 0.5.
    EXPECT_NEAR(*apply_feel_to_beat(kTriplet, 0.25, {7, 8}, false), 1.0 / 3.0, 1e-15);
}

TEST(Feel, StraightAndCompoundMetersLeaveEveryPositionUnchanged) {
    // The largest allowed ratio makes it obvious if a compound meter is swung by mistake.
    const Feel swing3{FeelKind::Swing, 3.0f};
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<std::uint64_t> ticks(0, 1'000'000);
    for (int i = 0; i < 2000; ++i) {
        const std::uint64_t tick = ticks(rng);
        const double pos = tick / 960.0;
        SCOPED_TRACE(tick);
        EXPECT_EQ(apply_swing_to_tick(kStraight, tick, 960, {4, 4}), tick);
        // An odd beat length has no whole tick at its middle, so this also shows that the integer
        // rounding adds no shift of its own.
        EXPECT_EQ(apply_swing_to_tick(kStraight, tick, 7, {3, 4}), tick);
        // Straight feel still runs through the split-and-rejoin arithmetic and may pick up
        // rounding, hence the tolerance. Compound meters return the input itself and are compared
        // exactly below.
        EXPECT_NEAR(*apply_feel_to_beat(kStraight, pos, {4, 4}, false), pos, 1e-9);
        for (TimeSignature compound : {TimeSignature{6, 8}, {12, 8}, {3, 8}, {9, 16}}) {
            EXPECT_EQ(apply_swing_to_tick(swing3, tick, 960, compound), tick);
            EXPECT_EQ(apply_feel_to_beat(swing3, pos, compound, false), pos);
            EXPECT_EQ(apply_feel_to_beat(kTriplet, pos, compound, true), pos);
        }
    }
    EXPECT_TRUE(is_compound_meter({6, 16}));
    // 3/4 and 6/4 fail on the denominator, 4/8 on the numerator, which is not a multiple of three.
    EXPECT_FALSE(is_compound_meter({3, 4}));
    EXPECT_FALSE(is_compound_meter({6, 4}));
    EXPECT_FALSE(is_compound_meter({4, 8}));
}

TEST(Feel, InverseMappingUndoesTheForwardMapping) {
    std::mt19937_64 rng(11);
    // Negative positions are included so that the bar and unit floors are tested below zero too.
    std::uniform_real_distribution<double> positions(-64.0, 512.0);
    std::uniform_real_distribution<float> ratios(1.0f, 3.0f);
    // None of these is compound; a compound meter would return the position untouched and prove
    // nothing about the inverse.
    const std::vector<TimeSignature> meters = {{4, 4}, {3, 4}, {7, 8}, {5, 8}, {2, 2},
                                               {1, 1}, {4, 32}, {32, 16}};
    for (int i = 0; i < 20000; ++i) {
        const Feel feel{FeelKind::Swing, ratios(rng)};
        const TimeSignature meter = meters[i % meters.size()];
        const double pos = positions(rng);
        const double swung = *apply_feel_to_beat(feel, pos, meter, false);
        const double back = *apply_feel_to_beat(feel, swung, meter, true);
        // ASSERT ends the test at the first mismatch, so a broken mapping does not print thousands
        // of failures; the message gives the inputs needed to reproduce it.
        ASSERT_NEAR(back, pos, 1e-9) << "ratio " << feel.ratio << " meter "
                                     << meter.debug_form() << " position " << pos;
    }
}

// Rows that break two rules at once fix the order of the checks. Ratio 4.0 with meter 0/4 and
// resolution 0, for example, must report the ratio, because callers see only the first error.
TEST(Feel, ChecksRatioThenMeterThenPosition) {
    struct Case {
        const char* name;
        Feel feel;
        TimeSignature meter;
        double position;
        std::uint64_t tpq;
        RhythmErrorKind error;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Case> cases = {
        {"ratio 3.5", {FeelKind::Swing, 3.5f}, {4, 4}, 0.0, 960,
         RhythmErrorKind::InvalidSwingRatio},
        {"ratio below 1", {FeelKind::Swing, 0.99f}, {4, 4}, 0.0, 960,
         RhythmErrorKind::InvalidSwingRatio},
        {"NaN ratio", {FeelKind::Swing, nan}, {4, 4}, 0.0, 960, RhythmErrorKind::InvalidSwingRatio},
        {"ratio before meter", {FeelKind::Swing, 4.0f}, {0, 4}, 0.0, 0,
         RhythmErrorKind::InvalidSwingRatio},
        {"ratio even in compound meter", {FeelKind::Swing, 4.0f}, {6, 8}, 0.0, 960,
         RhythmErrorKind::InvalidSwingRatio},
        {"0/4", kStraight, {0, 4}, 0.0, 960, RhythmErrorKind::InvalidMeter},
        {"33/4", kStraight, {33, 4}, 0.0, 960, RhythmErrorKind::InvalidMeter},
        {"4/12", kStraight, {4, 12}, 0.0, 960, RhythmErrorKind::InvalidMeter},
        {"4/64", kStraight, {4, 64}, 0.0, 960, RhythmErrorKind::InvalidMeter},
        {"4/0", kStraight, {4, 0}, 0.0, 960, RhythmErrorKind::InvalidMeter},
        {"meter before resolution", kStraight, {4, 12}, 0.0, 0, RhythmErrorKind::InvalidMeter},
        // A stored kind past Triplet once reached a NaN ratio cast to an integer.
        {"feel kind 3", {static_cast<FeelKind>(3), nan}, {4, 4}, 0.0, 960, RhythmErrorKind::InvalidFeelKind},
        {"feel kind before meter", {static_cast<FeelKind>(99), 1.0f}, {0, 4}, 0.0, 960,
         RhythmErrorKind::InvalidFeelKind},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The floating-point form has no resolution argument, so tpq matters only to the tick
        // call; both must still agree on the error.
        EXPECT_EQ(apply_feel_to_beat(c.feel, c.position, c.meter, false).error().kind, c.error);
        EXPECT_EQ(apply_swing_to_tick(c.feel, 0, c.tpq, c.meter).error().kind, c.error);
    }
    // The ratio of the other kinds is never looked at.
    EXPECT_EQ(apply_swing_to_tick({FeelKind::Straight, 3.5f}, 480, 960, {4, 4}), 480u);
    // NaN is accepted for a triplet, and 480 still lands on 640.
    EXPECT_EQ(apply_swing_to_tick({FeelKind::Triplet, nan}, 480, 960, {4, 4}), 640u);
    for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
        EXPECT_EQ(apply_feel_to_beat(kTriplet, bad, {4, 4}, false).error().kind,
                  RhythmErrorKind::NonFiniteBeat);
        // In a compound meter the position would be returned as it is, so this shows that the
        // finiteness check comes before that shortcut.
        EXPECT_EQ(apply_feel_to_beat(kTriplet, bad, {6, 8}, true).error().kind,
                  RhythmErrorKind::NonFiniteBeat);
    }
}

TEST(Feel, RefusesTickResolutionsThatCannotHoldTheBeat) {
    EXPECT_EQ(apply_swing_to_tick(kTriplet, 0, 0, {4, 4}).error().kind,
              RhythmErrorKind::InvalidTickResolution);
    EXPECT_EQ(apply_swing_to_tick(kTriplet, 0, 1, {4, 8}).error().kind,
              RhythmErrorKind::InvalidTickResolution);  // half a tick per eighth
    // The beat length is tested before the compound-meter shortcut.
    EXPECT_EQ(apply_swing_to_tick(kTriplet, 0, 1, {6, 8}).error().kind,
              RhythmErrorKind::InvalidTickResolution);
    EXPECT_EQ(apply_swing_to_tick(kTriplet, 0, kU64Max, {4, 2}).error().kind,
              RhythmErrorKind::InvalidTickResolution);  // beat of 2 x u64 max ticks
    EXPECT_EQ(apply_swing_to_tick(kTriplet, 5, 2, {4, 8}), 5u);  // one-tick beats never move
    // A swung position past the 64-bit range is refused rather than wrapped.
    const std::uint64_t beat = 3ULL << 61;  // the last whole beat ends past the 64-bit range
    // The start is 2 x beat = 3 x 2^62, and the beat's middle swings to two thirds of 3 x 2^61,
    // which is 2^62. The sum is 2^64, one past the largest tick, although the input tick itself
    // fits.
    EXPECT_EQ(apply_swing_to_tick(kTriplet, 2 * beat + beat / 2, beat, {4, 4}).error().kind,
              RhythmErrorKind::InvalidTickResolution);
    EXPECT_EQ(swing_offset_in_beat(kTriplet, 10, 0).error().kind,
              RhythmErrorKind::InvalidTickResolution);
    // Both arguments are invalid here, and the ratio is reported because it is checked before the
    // beat length.
    EXPECT_EQ(swing_offset_in_beat({FeelKind::Swing, 9.0f}, 10, 0).error().kind,
              RhythmErrorKind::InvalidSwingRatio);
}

TEST(Feel, IntegerSwingMatchesExactReference) {
    // Rows printed by tests/data/rhythm_reference.py (exact integers; several products need
    // more than 64 bits).
    struct Case {
        FeelKind kind;
        float ratio;
        std::uint64_t tick, beat, swung;
    };
    // First row: ratio 1.5 puts the split at 3/5, so 240 of 960 moves to 480 x 3/5 = 288. In the
    // fifth row the offset of 255 would become 340, past the 64-bit range, so the result
    // saturates. Ratio 1.0000001 rounds to exactly 1,000,000 millionths and so behaves as
    // straight.
    const std::vector<Case> cases = {
        {FeelKind::Swing, 1.5f, 240ULL, 960ULL, 288ULL},
        {FeelKind::Swing, 1.5f, 720ULL, 960ULL, 768ULL},
        {FeelKind::Swing, 3.0f, 959ULL, 960ULL, 959ULL},
        {FeelKind::Swing, 2.7182817f, 12345678901ULL, 960ULL, 12345678985ULL},
        {FeelKind::Triplet, 2.0f, 18446744073709551615ULL, 960ULL, 18446744073709551615ULL},
        {FeelKind::Swing, 1.3f, 18446744073709551610ULL, 9223372036854788153ULL,
         18446744073709551615ULL},
        {FeelKind::Swing, 2.9999f, 9223372036854775809ULL, 18446744073709551615ULL,
         13834942760249327206ULL},
        {FeelKind::Straight, 1.0f, 18446744073709551614ULL, 18446744073709551615ULL,
         18446744073709551614ULL},
        {FeelKind::Swing, 1.0000001f, 123457ULL, 1000ULL, 123457ULL},
        {FeelKind::Swing, 1.75f, 4611686018427387904ULL, 3ULL, 4611686018427387904ULL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tick << " in beat " << c.beat);
        EXPECT_EQ(swing_offset_in_beat({c.kind, c.ratio}, c.tick, c.beat), c.swung);
    }
}

TEST(Feel, SwungOffsetsStayInsideTheirBeatAndKeepTheirOrder) {
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<float> ratios(1.0f, 3.0f);
    // Very short beats are where rounding matters most: a one-tick beat has nowhere to move, and
    // in a three-tick beat neighbouring ticks can merge.
    for (std::uint64_t beat : {1ULL, 2ULL, 3ULL, 7ULL, 480ULL, 961ULL}) {
        const Feel feel{FeelKind::Swing, ratios(rng)};
        std::uint64_t previous = 0;
        // Walking the sixth beat rather than the first also checks that the beat's start is added
        // back.
        for (std::uint64_t tick = 5 * beat; tick < 6 * beat; ++tick) {
            const std::uint64_t swung = *swing_offset_in_beat(feel, tick, beat);
            ASSERT_GE(swung, 5 * beat);
            ASSERT_LT(swung, 6 * beat);
            // Equality is allowed because two ticks may share a result: at ratio 3 in a three-tick
            // beat, offset 1 comes to 1.5 and rounds to 2, while offset 2 comes to 2.5, rounds to
            // 3 and is limited to 2.
            ASSERT_GE(swung, previous);
            previous = swung;
        }
    }
}

}  // namespace
}  // namespace rhythm
