/*
 * Exercises the round trip between a written song and its half-time or double-time reading, plus
 * the reset of keyboard state and the conversion between ticks and seconds. A song is first scaled
 * onto an alternate clock, a plan is made against that clock, and the plan's events are then
 * mapped back onto the written length and tempo. Scaling a song is strict and returns an error
 * when a boundary cannot be halved exactly, while mapping events back is lenient and rounds or
 * clamps instead. Most tests start from the same small chart and change one thing at a time, so a
 * change to that chart shifts expected numbers throughout.
 */
#include "arranger/accompaniment/generate/practice_time.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "arranger/accompaniment/generate/plan_validation.hpp"
#include "plan_fixtures.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

using testing_support::bass_note;
using testing_support::drum_hit;
using testing_support::keyboard_plan;
using testing_support::plain_plan;

constexpr std::uint64_t kLast = std::numeric_limits<std::uint64_t>::max();
// The smallest tick whose double no longer fits in 64 bits. One less doubles to kLast - 1, which
// still fits.
constexpr std::uint64_t kHalfRange = std::uint64_t{1} << 63;

// Shared by the scaling, song and plan tests, because a refusal from the tick scaler has to reach
// callers of the higher-level functions unchanged.
const GenerationError kHalfTimeError = invalid_generation_options(
    "Half-time would lose a chord or section boundary at this tick resolution");

// Each chord gets the symbol "C", so timed chords built from the chart can be told apart only by
// their times.
sequencer::Chord chord(std::string id, std::uint64_t start, std::uint64_t length) {
    sequencer::Chord c;
    c.id = id;
    c.symbol = "C";
    c.start_tick = start;
    c.length_ticks = length;
    return c;
}

// 120 BPM, 960 per quarter: sections [0, 3840) and [3840, 7680), nothing after 7680.
sequencer::Song chart() {
    sequencer::Song song;
    song.length_ticks = 9600;
    song.sections = {sequencer::Section{"a", "A", 0, 3840}, sequencer::Section{"b", "B", 3840, 7680}};
    // Every boundary is even, so the chart can be halved as it stands. The last chord starts at
    // 8000, beyond both sections, which gives the grouping test a chord that no section claims.
    song.chords = {chord("c0", 0, 3840), chord("c1", 3840, 3160), chord("c2", 7000, 680),
                   chord("c3", 8000, 1600)};
    return song;
}

TEST(ScaleAltTimeTick, HalvesEvenTicksAndDoublesBelowTwoToTheSixtyThird) {
    struct Case {
        std::uint8_t mode;
        std::uint64_t tick;
        std::expected<std::uint64_t, GenerationError> scaled;
    };
    // Overflow has its own message, distinct from the half-time one, so the table checks which
    // reason was given as well as the failure.
    const GenerationError overflow = invalid_generation_options("ALT TIME timeline overflowed");
    const std::vector<Case> cases = {
        {0, 7, 7},
        {1, 8, 4},
        {1, 0, 0},
        {1, 7, std::unexpected(kHalfTimeError)},
        {1, kLast, std::unexpected(kHalfTimeError)},
        {2, 5, 10},
        {2, kHalfRange - 1, kLast - 1},
        {2, kHalfRange, std::unexpected(overflow)},
        {3, 4, 8},
    };
    // Results are compared as whole std::expected values, so one assertion covers both the scaled
    // ticks and the errors.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mode) << " " << c.tick);
        EXPECT_EQ(scale_alt_time_tick(c.mode, c.tick), c.scaled);
    }
}

TEST(AltTimeSong, ReadsAnEvenChartAtHalfTempoOnHalfTicks) {
    const auto half = alt_time_song(kAltTimeHalf, chart());
    ASSERT_TRUE(half.has_value()) << half.error().message;
    // Exact float comparison works here because halving or doubling 120 is exact in binary
    // floating point.
    EXPECT_EQ(half->tempo_bpm, 60.0f);
    EXPECT_EQ(half->length_ticks, 4800u);
    EXPECT_EQ(half->chords[1].start_tick, 1920u);
    // Lengths scale along with starts: 3160 becomes 1580, so the chord ends at 3500, exactly where
    // the next one (7000 / 2) begins.
    EXPECT_EQ(half->chords[1].length_ticks, 1580u);
    EXPECT_EQ(half->sections[1].start_tick, 1920u);
    EXPECT_EQ(half->sections[1].end_tick, 3840u);

    const auto twice = alt_time_song(kAltTimeDouble, chart());
    ASSERT_TRUE(twice.has_value()) << twice.error().message;
    EXPECT_EQ(twice->tempo_bpm, 240.0f);
    EXPECT_EQ(twice->chords[3].start_tick, 16000u);

    EXPECT_EQ(alt_time_song(kAltTimeOff, chart()), chart());
}

TEST(AltTimeSong, RefusesOddBoundariesMeterMapsAndUnplayableResults) {
    struct Case {
        const char* name;
        std::uint8_t mode;
        std::function<void(sequencer::Song&)> change;
        GenerationError error;
    };
    sequencer::Song fast = chart();
    fast.tempo_bpm = 200.0f;
    // With the mode off the song comes back unchanged, so this is a copy of the 200 BPM song.
    // Setting it to 400 BPM and validating it yields the text expected inside the double-time
    // refusal, which keeps the test independent of the validator's wording.
    sequencer::Song fast_doubled = alt_time_song(kAltTimeOff, fast).value();
    fast_doubled.tempo_bpm = 400.0f;
    const std::string too_fast = sequencer::validate_song(fast_doubled).error().message;
    const std::vector<Case> cases = {
        {"an odd song length", kAltTimeHalf,
         [](sequencer::Song& s) {
             // The last chord grows with the song so that it still ends on the final tick: 8000 +
             // 1601 = 9601.
             s.length_ticks = 9601;
             s.chords.back().length_ticks = 1601;
         },
         kHalfTimeError},
        {"an odd chord start", kAltTimeHalf,
         [](sequencer::Song& s) {
             // Start and length move together, keeping the chord's end at 7001 + 679 = 7680.
             s.chords[2].start_tick = 7001;
             s.chords[2].length_ticks = 679;
         },
         kHalfTimeError},
        {"an odd chord length", kAltTimeHalf, [](sequencer::Song& s) { s.chords[2].length_ticks = 679; },
         kHalfTimeError},
        {"an odd section boundary", kAltTimeHalf, [](sequencer::Song& s) { s.sections[1].end_tick = 7679; },
         kHalfTimeError},
        {"a meter map", kAltTimeHalf,
         [](sequencer::Song& s) {
             s.schema = 3;
             s.meter_points = {sequencer::MeterPoint{{}, 3840, 0, 3, 4}};
         },
         invalid_generation_options(
             "ALT TIME is unavailable for songs with meter maps or playback instructions")},
        {"playback instructions", kAltTimeDouble,
         [](sequencer::Song& s) {
             s.schema = 3;
             s.playback_instructions = {sequencer::PlaybackInstruction{
                 0, 480, sequencer::Silence{}, sequencer::PlaybackPart::Comping}};
         },
         invalid_generation_options(
             "ALT TIME is unavailable for songs with meter maps or playback instructions")},
        {"double time past the tempo range", kAltTimeDouble,
         [](sequencer::Song& s) { s.tempo_bpm = 200.0f; },
         invalid_generation_options("ALT TIME is unavailable: " + too_fast)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sequencer::Song song = chart();
        c.change(song);
        // The altered song must still be valid as written. Otherwise the refusal below could come
        // from ordinary song validation and not from the alternate time reading.
        ASSERT_TRUE(sequencer::validate_song(song).has_value());
        const sequencer::Song before = song;
        const auto scaled = alt_time_song(c.mode, song);
        ASSERT_FALSE(scaled.has_value());
        EXPECT_EQ(scaled.error(), c.error);
        EXPECT_EQ(song, before);
    }

    sequencer::Song invalid = chart();
    // An invalid song is reported with the validator's own error, converted to a generation error,
    // and not with a half-time message.
    invalid.length_ticks = 0;
    EXPECT_EQ(alt_time_song(kAltTimeHalf, invalid).error(),
              generation_error_from_song(sequencer::validate_song(invalid).error()));
}

TEST(MapAltTimeEvent, LandsOnTheWrittenClockAndNeverReturnsLengthZero) {
    struct Case {
        std::uint8_t mode;
        std::uint64_t start, length, written;
        TickSpan mapped;
    };
    // The expected spans follow from mapping start and end separately and taking the difference.
    // In double time, 5+3 runs from 5 to 8, which maps to 3 (2.5 rounded up) and 4, giving length
    // 1. A span that would come out empty still gets one tick, and a written length of zero gives
    // {0, 1} in every mode.
    const std::vector<Case> cases = {
        {kAltTimeDouble, 5, 3, 100, {3, 1}},
        {kAltTimeDouble, 4, 4, 100, {2, 2}},
        {kAltTimeHalf, 10, 5, 100, {20, 10}},
        {kAltTimeHalf, 45, 10, 100, {90, 10}},   // clamped to the written length
        {kAltTimeHalf, 60, 10, 100, {99, 1}},    // starts past the end: the last tick
        {kAltTimeHalf, kHalfRange, 1, 100, {99, 1}},
        {kAltTimeHalf, 10, kLast, 100, {20, 80}},  // the end saturates
        {kAltTimeDouble, kLast, 5, 100, {99, 1}},
        {kAltTimeOff, 5, 3, 100, {5, 3}},
        {kAltTimeOff, 5, 0, 100, {5, 1}},
        {kAltTimeOff, 7, 3, 0, {0, 1}},
        {kAltTimeHalf, 7, 3, 0, {0, 1}},
        {kAltTimeDouble, 7, 3, 0, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mode) << " " << c.start << "+" << c.length << " in "
                                        << c.written);
        EXPECT_EQ(map_alt_time_event(c.mode, c.start, c.length, c.written), c.mapped);
    }
}

TEST(MapAltTimePlan, MovesEventsAndClockBackOntoTheWrittenSong) {
    sequencer::Song written = chart();
    // Cut to 7680 so that half of it equals the plan's 3840 ticks. The last chord has to go too,
    // since it starts at 8000.
    written.length_ticks = 7680;
    written.chords.pop_back();
    Accompaniment plan = plain_plan();
    plan.tempo_bpm = 60.0f;
    plan.length_ticks = 3840;
    plan.bass = {bass_note(0, 480), bass_note(3600, 240)};
    plan.drums = {drum_hit(1919, 1)};
    // The plan is checked on its own 60 BPM clock before mapping. Its second bass note ends
    // exactly at the plan's end, 3600 + 240 = 3840.
    ASSERT_TRUE(validate_accompaniment(plan).has_value());

    ASSERT_TRUE(map_alt_time_plan(kAltTimeHalf, written, plan).has_value());
    // Tempo and length now match the written song, and the plan was modified in place.
    EXPECT_EQ(plan.tempo_bpm, 120.0f);
    EXPECT_EQ(plan.length_ticks, 7680u);
    EXPECT_EQ(plan.bass[0].start_tick, 0u);
    EXPECT_EQ(plan.bass[0].length, 960u);
    EXPECT_EQ(plan.bass[1].start_tick, 7200u);
    EXPECT_EQ(plan.bass[1].length, 480u);
    // The hit spans 1919 to 1920, and both ends double, giving 3838 to 3840. An odd tick is no
    // obstacle in this direction.
    EXPECT_EQ(plan.drums[0].tick, 3838u);
    EXPECT_EQ(plan.drums[0].length, 2u);
}

TEST(MapAltTimePlan, RefusesAChartPulseCaptureAndASongWithoutAnAltTimeReading) {
    Accompaniment plan = plain_plan();
    plan.chart_pulse = ChartMeterCapture{};
    EXPECT_EQ(map_alt_time_plan(kAltTimeDouble, chart(), plan).error(),
              invalid_generation_options("captured chart ALT requires an explicit scaled source clock"));

    sequencer::Song odd = chart();
    // Only one section end is odd, yet the whole mapping is refused. The comparison with a fresh
    // plan below shows that a failed call leaves no partly moved events behind.
    odd.sections[0].end_tick = 3839;
    Accompaniment untouched = plain_plan();
    EXPECT_EQ(map_alt_time_plan(kAltTimeHalf, odd, untouched).error(), kHalfTimeError);
    EXPECT_EQ(untouched, plain_plan());
}

TEST(ResetAccompanimentRuntimeState, RemovesTheKeyboardAndEveryKeyboardRequest) {
    Accompaniment plan = keyboard_plan();
    // Keyboard and bass settings are both changed from the start, so the test can tell clearing
    // one part from clearing all of them.
    plan.options.part_controls[kKeysPart].level = 40;
    plan.options.part_controls[kBassPart].level = 41;
    plan.options.takes = {1, 2, 3, 4};
    plan.options.dynamics = {0, 0, 0, 2};
    GenerationOptions& verse = plan.section_settings["verse"].options;
    verse.locks[kKeysPart] = true;
    verse.takes[kKeysPart] = 9;
    verse.part_controls[kKeysPart].scene = 2;

    reset_accompaniment_runtime_state(plan);
    EXPECT_FALSE(plan.keyboard.has_value());
    EXPECT_EQ(plan.schema_version, 2u);
    // The reset has to reach the plan's own options and those stored per section, since keyboard
    // requests can sit in either.
    for (const GenerationOptions* options :
         {&plan.options, &plan.section_settings["verse"].options, &plan.section_settings["chorus"].options}) {
        EXPECT_EQ(options->part_controls[kKeysPart], PartControls{});
        EXPECT_EQ(options->takes[kKeysPart], 0u);
        EXPECT_FALSE(options->locks[kKeysPart]);
        // The cleared dynamics value is 1, not 0, unlike takes, which go back to 0.
        EXPECT_EQ(options->dynamics[kKeysPart], 1);
        EXPECT_FALSE(options->keyboard.has_value());
    }
    EXPECT_EQ(plan.options.part_controls[kBassPart].level, 41);
    EXPECT_EQ(plan.options.takes, (std::array<std::uint32_t, 4>{1, 2, 3, 0}));
    EXPECT_EQ(plan.options.dynamics, (std::array<std::uint8_t, 4>{0, 0, 0, 1}));
    EXPECT_TRUE(validate_accompaniment(plan).has_value());
}

TEST(ChartMeasures, TimesChordsInSecondsAndGroupsThemByHalfOpenSections) {
    const sequencer::Song song = chart();
    // At 120 BPM and 960 ticks per quarter, one second is 1920 ticks. The chord runs from 3840 /
    // 1920 = 2.0 to 7000 / 1920 = 3.6458, so the last field is an end time and not a duration.
    EXPECT_EQ(timed_chord(song, 1), (TimedChord{"C", 2.0f, 3.645833333f}));
    EXPECT_THROW((void)timed_chord(song, 4), support::InternalError);

    // Passed in reverse to show that chords inside a group keep the order of the given indexes,
    // while groups follow section order.
    const std::vector<std::size_t> indexes = {3, 2, 1, 0};
    const ChordMeasures measures = measure_chords_by_section(song, indexes);
    ASSERT_EQ(measures.groups.size(), 2u);
    EXPECT_EQ(measures.groups[0].first, 0u);
    EXPECT_EQ(measures.groups[0].second, (std::vector{timed_chord(song, 0)}));
    // A chord starting exactly at a section's end belongs to the next section.
    EXPECT_EQ(measures.groups[1].first, 1u);
    EXPECT_EQ(measures.groups[1].second, (std::vector{timed_chord(song, 2), timed_chord(song, 1)}));
    EXPECT_EQ(measures.rest, (std::vector{timed_chord(song, 3)}));

    // Overlapping sections never take a chord twice.
    sequencer::Song overlapping = song;
    // This section covers all four chords but receives only the last one, because the earlier
    // sections have already claimed the others.
    overlapping.sections.push_back(sequencer::Section{"all", "All", 0, 9600});
    const ChordMeasures all = measure_chords_by_section(overlapping, indexes);
    ASSERT_EQ(all.groups.size(), 3u);
    EXPECT_EQ(all.groups[2].first, 2u);
    EXPECT_EQ(all.groups[2].second, (std::vector{timed_chord(song, 3)}));
    EXPECT_TRUE(all.rest.empty());
}

TEST(ChartMeasures, SecondsToTickRoundsPositiveFiniteTimesOnly) {
    const sequencer::Song song = chart();
    struct Case {
        float seconds;
        std::uint64_t tick;
    };
    // Times past the end clamp to the song length of 9600, but infinity gives 0 like NaN and
    // negative values, so the finite check has to come before the clamp.
    const std::vector<Case> cases = {
        {0.5f, 960},
        {0.0f, 0},
        {-0.0f, 0},
        {-1.0f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 0},
        {4.9f, 9408},
        {5.0f, 9600},
        {1000.0f, 9600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(seconds_to_tick(song, c.seconds), c.tick);
    }
    sequencer::Song coarse = song;
    coarse.ticks_per_quarter = 24;
    coarse.tempo_bpm = 60.0f;
    EXPECT_EQ(seconds_to_tick(coarse, 0.0625f), 2u);  // 1.5 ticks: halves away from zero
}

TEST(ScaleAltTimeTick, AnOddHalfTimeTickCarriesItsFullText) {
    // The text is spelled out because the other tests build their expected error with the same
    // helper as a shared constant, and would not notice a change to the prefix it adds.
    EXPECT_EQ(scale_alt_time_tick(kAltTimeHalf, 961).error().message,
              "invalid generation options: Half-time would lose a chord or section boundary at this "
              "tick resolution");
}

}  // namespace
}  // namespace arranger
