/*
 * Checks how the stage finds the score's note at the cursor, and how notes are named. A lookup
 * turns the cursor from beats into ticks and searches notes sorted by start, preferring the latest
 * start that is visible and meets the variant's condition. What counts as visible depends on
 * whether playback is live, on a tolerance of a fifth of a beat and on an early end for lifted
 * notes. The tests build raw scores through two small helpers, so exact ticks can be placed on
 * either side of each limit.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "player_kit/stage/note_names.hpp"
#include "player_kit/stage/stage_lookups.hpp"
#include "player_kit/testing/score_fixtures.hpp"

namespace {

using player::parts::PreparedScore;
using player::parts::ScoreNote;
using player::session::PartRole;
using player_kit::StageFrame;

// The velocity is fixed because no lookup here depends on it. Lift and release keep their defaults
// unless a test sets them.
ScoreNote note_at(std::uint64_t start, std::uint64_t end, std::uint8_t key, std::uint8_t lane = 0) {
    ScoreNote n;
    n.start = start;
    n.end = end;
    n.key = key;
    n.velocity = 90;
    n.lane = lane;
    return n;
}

// Notes in start order at 960 ticks a beat, as the search reads them; no finalisation, so a
// case can hold any overlap.
StageFrame frame_over(std::vector<ScoreNote> notes, double beats, bool live) {
    auto score = std::make_shared<PreparedScore>();
    score->notes = std::move(notes);
    // Makes the tolerance of a fifth of a beat 192 ticks, the distance used throughout the cases
    // below.
    score->ticks_per_quarter = 960;
    StageFrame frame;
    frame.score = score;
    frame.position = beats;
    frame.playing = live;
    return frame;
}

// Lets a case state its cursor as a tick, though the frame holds it in beats: tick 1152 becomes
// 1.2.
double beats(std::uint64_t tick) { return double(tick) / 960.0; }

TEST(BenchLookup, VisibleEndByLiveFlagAndTolerance) {
    // Written to end at 1920 but released at 960, so the two possible ends lie far enough apart to
    // tell which one was used.
    ScoreNote lifted = note_at(0, 1920, 62);
    lifted.lift = 4;
    lifted.release = 960;
    struct Case {
        const char* what;
        ScoreNote note;
        std::uint64_t tick;
        bool live;
        bool found;
    };
    // A note is visible up to, but not at, the later of its end and its start plus 192: the short
    // note from 960 to 1000 lasts until 1152. When stopped, a note starting up to 192 ticks ahead
    // is found too, so at 960 a start of 1152 counts and 1153 does not. The early release shortens
    // a lifted note only in live playback.
    const Case cases[] = {
        {"long note, live, cursor at its end", note_at(960, 1920, 60), 1920, true, false},
        {"long note, stopped, cursor at its end", note_at(960, 1920, 60), 1920, false, false},
        {"long note, live, just before its end", note_at(960, 1920, 60), 1919, true, true},
        {"short note stays a fifth of a beat", note_at(960, 1000, 60), 1151, false, true},
        {"short note gone at start + tolerance", note_at(960, 1000, 60), 1152, false, false},
        {"short note, live, keeps the fifth too", note_at(960, 1000, 60), 1151, true, true},
        {"stopped: a note a fifth ahead is found", note_at(1152, 2000, 60), 960, false, true},
        {"stopped: a note just beyond is not", note_at(1153, 2000, 60), 960, false, false},
        {"live: a note ahead is not", note_at(961, 2000, 60), 960, true, false},
        {"lifted, live: gone at its early end", lifted, 960, true, false},
        {"lifted, live: sounding before it", lifted, 959, true, true},
        {"lifted, stopped: the early end does not count", lifted, 1500, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const StageFrame frame = frame_over({c.note}, beats(c.tick), c.live);
        EXPECT_EQ(player_kit::find_bench_event(frame) != nullptr, c.found);
    }
}

TEST(BenchLookup, VariantsPickTheLaterStartAndTheirCondition) {
    ScoreNote lifted = note_at(600, 1800, 47, 1);
    lifted.lift = 3;
    // Two overlapping notes on string 2, a lifted one on string 1, and one on string 0.
    const StageFrame frame =
        frame_over({note_at(0, 1920, 50, 2), note_at(100, 1920, 40, 0), note_at(480, 1440, 55, 2), lifted}, 0.75, true);
    // The cursor of 0.75 beats is tick 720, inside the written span of all four notes. On string 2
    // the note from 480 therefore wins over the one from 0.
    ASSERT_NE(player_kit::find_bench_event_on_string(frame, 2), nullptr);
    EXPECT_EQ(player_kit::find_bench_event_on_string(frame, 2)->key, 55);
    EXPECT_EQ(player_kit::find_bench_event_on_string(frame, 0)->key, 40);
    EXPECT_EQ(player_kit::find_bench_event_on_string(frame, 9), nullptr);
    // Searching by key passes over the later note 55 on the same string and goes back to the one
    // that matches.
    EXPECT_EQ(player_kit::find_bench_event_for_note(frame, 50)->start, 0u);
    EXPECT_EQ(player_kit::find_bench_event_for_note(frame, 51), nullptr);
    EXPECT_EQ(player_kit::find_bench_event(frame)->key, 47);        // the latest start of all
    EXPECT_EQ(player_kit::find_bench_plain_event(frame)->key, 55);  // the latest without a lift
}

TEST(BenchLookup, BadCursorsAndNoScore) {
    const std::vector<ScoreNote> notes{note_at(0, 960, 60)};
    for (double position : {std::numeric_limits<double>::quiet_NaN(), -5.0, -std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(position);
        EXPECT_NE(player_kit::find_bench_event(frame_over(notes, position, true)), nullptr);  // read as tick 0
    }
    // Both are too large for a tick count.
    for (double position : {1e300, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(position);
        // Saturates to the last tick: after every note, and the tolerance sum does not wrap.
        EXPECT_EQ(player_kit::find_bench_event(frame_over(notes, position, false)), nullptr);
    }
    // A default frame holds no score, and the lookup must return null without reading one.
    EXPECT_EQ(player_kit::find_bench_event(StageFrame{}), nullptr);
}

// The walk back from the cursor is bounded, so a lookup costs little on any score; the price is
// that an older note can be missed although it still sounds.
TEST(BenchLookup, WalksAtMostSixtyFourCandidatesOnALongScore) {
    constexpr std::size_t kNotes = 100000;
    // Every note lasts the whole score, so all are sounding at the end and only the limit stops
    // the walk. The one note 61 sits 64 or 65 places back from the newest.
    for (const std::size_t back : {64u, 65u}) {
        SCOPED_TRACE(back);
        std::vector<ScoreNote> notes;
        notes.reserve(kNotes);
        // Index kNotes - 64 is 99936, the 64th note counted back from the newest at 99999 and the
        // last one the walk reaches. With 65 it lies one step too far.
        for (std::size_t i = 0; i < kNotes; ++i)
            notes.push_back(note_at(i, 10 * kNotes, i == kNotes - back ? 61 : 60));
        const StageFrame frame = frame_over(std::move(notes), beats(kNotes), true);
        EXPECT_EQ(player_kit::find_bench_event_for_note(frame, 61) != nullptr, back <= 64);
        // The newest note is a 60, so the limit does not get in the way of a close match.
        EXPECT_NE(player_kit::find_bench_event_for_note(frame, 60), nullptr);
    }
}

TEST(NoteNames, PitchClassesWithSharpsAndFlatsAndOctaves) {
    struct Case {
        std::uint8_t note;
        const char* name;
    };
    // The octave is the note divided by 12, less one: 60 / 12 - 1 = 4, and 11 falls into octave
    // -1. Pitch classes 1 and 6 are written as sharps, 3, 8 and 10 as flats.
    const Case cases[] = {{60, "C4"},          {61, "C\u266F4"}, {0, "C-1"},         {127, "G9"},
                          {63, "E\u266D4"},    {66, "F\u266F4"}, {68, "A\u266D4"},   {70, "B\u266D4"},
                          {11, "B-1"},         {12, "C0"},       {28, "E1"},         {43, "G2"}};
    for (const Case& c : cases) EXPECT_EQ(player_kit::note_name(c.note), c.name) << int(c.note);
}

// Only digits at the end are cut, so the minus sign of a negative octave stays, and a text made of
// digits alone becomes empty.
TEST(NoteNames, TrimTrailingDigitsLeavesThePitchClass) {
    EXPECT_EQ(player_kit::trim_trailing_digits("C\u266F4"), "C\u266F");
    EXPECT_EQ(player_kit::trim_trailing_digits("C-1"), "C-");
    EXPECT_EQ(player_kit::trim_trailing_digits("G10"), "G");
    EXPECT_EQ(player_kit::trim_trailing_digits("42"), "");
    EXPECT_EQ(player_kit::trim_trailing_digits(""), "");
    EXPECT_EQ(player_kit::trim_trailing_digits("B\u266D"), "B\u266D");  // ♭'s last byte is no digit
}

}  // namespace
