/*
 * Exercises the beat clock through its public functions: conversion both ways for constant and
 * table clocks, extension past the table's ends, independence from the caller's list, and the two
 * error kinds. Most expected values are exact in binary, so they are compared for equality;
 * tolerances appear only where an uneven table is interpolated.
 */
#include "rhythm/beat_clock.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace rhythm {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The returned clock outlives the `times` parameter, which works because construction copies the
// list into the clock.
BeatClock table_clock(std::vector<float> times) {
    auto clock = new_beat_clock(BeatTimes{times});
    EXPECT_TRUE(clock.has_value());
    return *clock;
}

TEST(BeatClock, ConstantTempoConvertsBothWays) {
    const auto clock = *new_beat_clock(ConstantTempo{120.0f, 0.5f});
    // The offset puts beat 0 at 0.5 s, so 1.5 s is one second later, or two beats at 120 bpm, and
    // 0 s is beat -1.
    EXPECT_EQ(seconds_to_beats(clock, 1.5f), 2.0);
    EXPECT_EQ(beats_to_seconds(clock, 2.0), 1.5f);
    EXPECT_EQ(seconds_to_beats(clock, 0.0f), -1.0);
    EXPECT_EQ(beats_to_seconds(clock, -1.0), 0.0f);
}

TEST(BeatClock, TableInterpolatesAndExtendsItsEndIntervals) {
    const auto clock = table_clock({0.0f, 0.5f, 1.0f});
    struct Case {
        float seconds;
        double beats;
    };
    // The last two rows lie outside the table: 2.0 s is one second past the end, two more
    // intervals of 0.5 s, and -0.5 s is one interval before the start.
    for (auto c : std::vector<Case>{{0.25f, 0.5}, {0.5f, 1.0}, {0.75f, 1.5}, {1.0f, 2.0},
                                    {2.0f, 4.0}, {-0.5f, -1.0}}) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(seconds_to_beats(clock, c.seconds), c.beats);
        EXPECT_EQ(beats_to_seconds(clock, c.beats), c.seconds);
    }
    EXPECT_EQ(beats_to_seconds(clock, 3.0), 1.5f);
    // Beat numbers beyond any index saturate onto the last interval and overflow the float.
    EXPECT_EQ(beats_to_seconds(clock, 1e300).error().kind, BeatClockErrorKind::NonFinite);
    // A hugely negative beat is clamped to interval 0 and extrapolated from there, overflowing the
    // float in the other direction.
    EXPECT_EQ(beats_to_seconds(clock, -1e300).error().kind, BeatClockErrorKind::NonFinite);
}

TEST(BeatClock, UnevenTableFindsTheRightInterval) {
    const std::vector<float> times = {0.0f, 0.4f, 1.0f, 1.25f, 2.25f};
    const auto clock = table_clock(times);
    // A time equal to a table entry must give that entry's index exactly, including the last one,
    // which is reached as the end of the final interval.
    for (std::size_t i = 0; i < times.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seconds_to_beats(clock, times[i]), static_cast<double>(i));
        EXPECT_EQ(beats_to_seconds(clock, static_cast<double>(i)), times[i]);
    }
    // 1.75 s is halfway between 1.25 and 2.25, hence beat 3.5; beat 2.5 is halfway between 1.0 and
    // 1.25, hence 1.125 s.
    EXPECT_NEAR(*seconds_to_beats(clock, 1.75f), 3.5, 1e-6);
    EXPECT_NEAR(*beats_to_seconds(clock, 2.5), 1.125f, 1e-6);
}

TEST(BeatClock, OwnsItsCopyOfTheTable) {
    std::vector<float> times = {0.0f, 1.0f};
    const auto clock = *new_beat_clock(BeatTimes{times});
    times.assign(1000, 7.0f);  // reallocates and overwrites the caller's list
    // A clock that merely viewed the caller's list would no longer see 0 and 1 here; 0.5 shows
    // that it reads its own copy.
    EXPECT_EQ(seconds_to_beats(clock, 0.5f), 0.5);
}

TEST(BeatClock, RefusesInvalidClocks) {
    struct Case {
        const char* name;
        BeatClockSource source;
    };
    const std::vector<float> one = {0.0f};
    const std::vector<float> repeated = {0.0f, 1.0f, 1.0f};
    const std::vector<float> falling = {1.0f, 0.0f};
    const std::vector<float> nan = {0.0f, kNaN, 2.0f};
    const std::vector<float> inf = {0.0f, 1.0f, kInf};
    const std::vector<float> huge_gap = {-3e38f, 3e38f};  // the difference overflows
    const std::vector<float> too_many(kMaxBeatTimes + 1, 0.0f);
    const std::vector<Case> cases = {
        {"one time", BeatTimes{one}},
        {"no times", BeatTimes{}},
        {"repeated time", BeatTimes{repeated}},
        {"falling times", BeatTimes{falling}},
        {"NaN time", BeatTimes{nan}},
        {"infinite time", BeatTimes{inf}},
        {"infinite gap", BeatTimes{huge_gap}},
        {"131073 times", BeatTimes{too_many}},
        {"zero bpm", ConstantTempo{0.0f, 0.0f}},
        {"negative bpm", ConstantTempo{-120.0f, 0.0f}},
        {"infinite bpm", ConstantTempo{kInf, 0.0f}},
        {"NaN bpm", ConstantTempo{kNaN, 0.0f}},
        {"infinite offset", ConstantTempo{120.0f, -kInf}},
    };
    // Each cause yields the same kind and message, so a caller cannot tell from the error which
    // rule was broken.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = new_beat_clock(c.source).error();
        EXPECT_EQ(error.kind, BeatClockErrorKind::InvalidClock);
        EXPECT_EQ(error.message, "InvalidClock");
    }
    // The longest accepted list. Multiples of 0.5 up to this length are exact as floats, so
    // neighbouring times stay distinct and strictly rising.
    std::vector<float> most(kMaxBeatTimes);
    for (std::size_t i = 0; i < most.size(); ++i) most[i] = static_cast<float>(i) * 0.5f;
    EXPECT_TRUE(new_beat_clock(BeatTimes{most}).has_value());
}

TEST(BeatClock, NonFiniteInputsAndResultsAreReported) {
    // A tempo this slow is still positive and finite, so the clock is valid, yet ordinary beat
    // numbers overflow the float result: 1e10 beats take 6e41 s.
    const auto constant = *new_beat_clock(ConstantTempo{1e-30f, 0.0f});
    const auto table = table_clock({0.0f, 1.0f});
    for (const BeatClock* clock : {&constant, &table}) {
        EXPECT_EQ(seconds_to_beats(*clock, kNaN).error().kind, BeatClockErrorKind::NonFinite);
        EXPECT_EQ(seconds_to_beats(*clock, kInf).error().kind, BeatClockErrorKind::NonFinite);
        EXPECT_EQ(beats_to_seconds(*clock, std::nan("")).error().kind,
                  BeatClockErrorKind::NonFinite);
        EXPECT_EQ(beats_to_seconds(*clock, -INFINITY).error().kind, BeatClockErrorKind::NonFinite);
    }
    // One beat at 1e-30 bpm is 6e31 s: finite as a double, not as a float.
    EXPECT_EQ(beats_to_seconds(constant, 1e10).error().kind, BeatClockErrorKind::NonFinite);
    // The table's 32-bit difference overflows far outside the table.
    const auto wide = table_clock({-1e38f, 0.0f});
    // 3e38 - (-1e38) is 4e38, above the largest float of about 3.4e38, so the position inside the
    // interval becomes infinite although the input was finite.
    EXPECT_EQ(seconds_to_beats(wide, 3e38f).error().kind, BeatClockErrorKind::NonFinite);
    EXPECT_EQ(seconds_to_beats(wide, 3e38f).error().message, "NonFinite");
}

}  // namespace
}  // namespace rhythm
