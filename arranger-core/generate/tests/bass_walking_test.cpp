#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "arranger/bassline/walking.hpp"

namespace arranger {
namespace {

const WalkingFretboard& four_string() {
    static const WalkingFretboard board{fret::standard_bass_tuning(), 20, true};
    return board;
}

TEST(WalkingRegister, FollowsTheLowestString) {
    EXPECT_EQ(walking_register(fret::standard_bass_tuning()), (WalkingRegister{28, 55, 36}));
    EXPECT_EQ(walking_register(fret::five_string_bass_tuning()), (WalkingRegister{23, 50, 31}));
}

TEST(WalkingDirection, TurnsDownAt50AndUpAt33OnFourStrings) {
    const WalkingRegister reg = walking_register(fret::standard_bass_tuning());
    EXPECT_EQ(walking_direction(49, 1, reg), 1);
    EXPECT_EQ(walking_direction(50, 1, reg), -1);
    EXPECT_EQ(walking_direction(34, -1, reg), -1);
    EXPECT_EQ(walking_direction(33, -1, reg), 1);
}

TEST(ApproachPitch, SortsByDistanceAndTakesTheSeedsParity) {
    const WalkingRegister reg = walking_register(four_string().tuning);
    // Into C at 36 from 40, coming down: 38, 37, 35, 34 by distance.
    EXPECT_EQ(approach_pitch(36, 40, -1, 0, reg, four_string()), 38);
    EXPECT_EQ(approach_pitch(36, 40, -1, 1, reg, four_string()), 37);
    EXPECT_EQ(approach_pitch(36, 40, -1, 7, reg, four_string()), 37);
    // From the target itself every neighbour is as near as its mirror: the side the line comes
    // from wins.
    EXPECT_EQ(approach_pitch(40, 40, 1, 0, reg, four_string()), 39);
    EXPECT_EQ(approach_pitch(40, 40, -1, 0, reg, four_string()), 41);
    // Nothing within a fifth: the current pitch repeats.
    EXPECT_EQ(approach_pitch(55, 30, 1, 0, reg, four_string()), 30);
}

TEST(NextWalkingPitch, PrefersTheCountersToneAndTheWantedDirection) {
    const WalkingRegister reg = walking_register(four_string().tuning);
    const std::vector<std::uint8_t> c7{0, 4, 7, 10};
    struct Case {
        std::uint64_t counter;
        int direction;
        int expected;
    };
    // From 36 the tones within a fifth are 31, 34, 36, 40 and 43.
    const Case cases[] = {
        {0, 1, 40},   // root preferred, but repeating costs more than the third a step up
        {1, 1, 40},   // the third
        {3, 1, 34},   // a seed of 3 starts at tone 3: the seventh below beats any move up
        {2, -1, 31},  // the fifth, downward
        {4, 1, 40},   // counter 4 skips ahead: tone (4 + 1) mod 4, the third
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "counter " << c.counter << " direction " << c.direction);
        const auto pitch = next_walking_pitch(c7, 0, 36, c.direction, c.counter, reg, four_string());
        ASSERT_TRUE(pitch.has_value());
        EXPECT_EQ(*pitch, c.expected);
    }
    // A chord of only seconds and fourths has nothing to walk on.
    const std::vector<std::uint8_t> sus{2, 5};
    const auto none = next_walking_pitch(sus, 0, 36, 1, 0, reg, four_string());
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().message, "no bass position found");
}

TEST(TargetPitch, NearestPlayableAndRefusedWhenTheBoardHasNone) {
    const WalkingRegister reg = walking_register(four_string().tuning);
    EXPECT_EQ(target_pitch(7, 36, reg, four_string()), 31);
    EXPECT_EQ(target_pitch(7, 37, reg, four_string()), 31);  // 31 and 43 tie: the lower
    EXPECT_EQ(target_pitch(0, 50, reg, four_string()), 48);
    // Without open strings E1 is gone; E2 remains.
    const WalkingFretboard closed{fret::standard_bass_tuning(), 20, false};
    EXPECT_EQ(target_pitch(4, 28, reg, closed), 40);
    const WalkingFretboard nothing{fret::standard_bass_tuning(), 0, false};
    const auto refused = target_pitch(4, 28, reg, nothing);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, BassLineErrorKind::NoBassPosition);
}

TEST(BeatGrid, StartThenInnerMultiplesOfTheSpacing) {
    const auto clock = rhythm::new_beat_clock(rhythm::ConstantTempo{120.0f, 0.0f});
    ASSERT_TRUE(clock.has_value());
    struct Case {
        float start, end;
        double spacing;
        std::vector<double> beats;
        double end_beat;
    };
    const Case cases[] = {
        {0.0f, 2.0f, 1.0, {0, 1, 2, 3}, 4},     // a 4/4 bar of quarters
        {0.0f, 2.0f, 2.0, {0, 2}, 4},           // half notes
        {0.25f, 1.75f, 1.0, {0.5, 1, 2, 3}, 3.5},  // off-beat start keeps its own position
        {0.0f, 0.25f, 1.0, {0}, 0.5},           // shorter than a beat
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.start << ".." << c.end << " by " << c.spacing);
        const auto grid = beat_grid(*clock, c.start, c.end, c.spacing);
        ASSERT_TRUE(grid.has_value());
        ASSERT_EQ(grid->beats.size(), c.beats.size());
        for (std::size_t i = 0; i < c.beats.size(); ++i) EXPECT_NEAR(grid->beats[i], c.beats[i], 1e-6);
        EXPECT_NEAR(grid->end, c.end_beat, 1e-6);
    }
    for (const auto& [start, end] : {std::pair{1.0f, 1.0f}, std::pair{2.0f, 1.0f},
                                     std::pair{0.0f, 40000.0f}}) {  // 80,000 beats
        SCOPED_TRACE(::testing::Message() << start << ".." << end);
        const auto refused = beat_grid(*clock, start, end, 1.0);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message, "invalid bass timing");
    }
}

TEST(WalkingPosition, LowestFretThenLowestString) {
    const auto a2 = walking_position(33, four_string());  // A string open, or E string fret 5
    ASSERT_TRUE(a2.has_value());
    EXPECT_EQ(a2->fret, 0);
    EXPECT_EQ(a2->string, 2);
    EXPECT_FALSE(walking_position(90, four_string()).has_value());
}

}  // namespace
}  // namespace arranger
