/*
 * Checks that finalize_score turns raw notes into a playable score, and that lookups on a score
 * find the right pedal state and guitar grip. The finalising tests build a score with note() and
 * score_of(), run finalize_score on it in place, then read back the notes, events, pedal list and
 * longest note. The two lookup tests fill in the pedal or grip list by hand and never finalise, so
 * they depend only on the fields they set. Times are in ticks, 960 to a quarter, except grip
 * positions, which are in quarters.
 */
#include "player/parts/score/prepared_score.hpp"

#include <gtest/gtest.h>

namespace player::parts {
namespace {

using session::PartRole;

// The span is not checked here, so a test can hand in an empty note such as 100..100. The default
// velocity of 100 lies within the accepted 1 to 127, which leaves a case free to break just one
// rule.
ScoreNote note(std::uint64_t start, std::uint64_t end, std::uint8_t key, std::uint8_t lane = 0,
               std::uint8_t velocity = 100) {
    ScoreNote n;
    n.start = start;
    n.end = end;
    n.key = key;
    n.lane = lane;
    n.velocity = velocity;
    return n;
}

// The default loop of 3840 ticks is four quarters of 960. Cases about the loop end count on it: a
// bass note 3000..9000 comes out as 3000..3840.
PreparedScore score_of(PartRole role, std::vector<ScoreNote> notes, std::uint64_t length = 3840) {
    PreparedScore score;
    score.role = role;
    score.length_ticks = length;
    score.notes = std::move(notes);
    return score;
}

TEST(PreparedScore, FinalisingCutsNotesAtTheNextStartOfTheirKeyAndAtTheLoopEnd) {
    struct Case {
        std::string_view name;
        PreparedScore score;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;  // after sorting
    };
    // The first case is given out of order on purpose. After sorting, key 60 sounds at 0..720 and
    // again at 480, so the first note is cut to 0..480. On the guitar a cut needs the same key and
    // the same lane, because two strings can sound one pitch together.
    const Case cases[] = {
        {"same key overlaps", score_of(PartRole::Keys, {note(480, 960, 60), note(0, 720, 60)}), {{0, 480}, {480, 960}}},
        {"other keys keep their length", score_of(PartRole::Keys, {note(0, 960, 60), note(480, 960, 62)}),
         {{0, 960}, {480, 960}}},
        {"guitar: same key on another string rings on",
         score_of(PartRole::Guitar, {note(0, 960, 60, 1), note(480, 960, 60, 2)}), {{0, 960}, {480, 960}}},
        {"guitar: same key on the same string is cut",
         score_of(PartRole::Guitar, {note(0, 960, 60, 2), note(480, 960, 60, 2)}), {{0, 480}, {480, 960}}},
        {"the loop end cuts", score_of(PartRole::Bass, {note(3000, 9000, 40)}), {{3000, 3840}}},
        {"a note cut to nothing is dropped", score_of(PartRole::Keys, {note(100, 100, 60), note(0, 50, 61)}), {{0, 50}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // finalize_score rewrites the score it is given, so each case works on a copy of the const
        // table entry.
        PreparedScore score = c.score;
        ASSERT_TRUE(finalize_score(score).has_value());
        std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
        std::uint64_t longest = 0;
        for (const ScoreNote& n : score.notes) {
            spans.emplace_back(n.start, n.end);
            // Measured on the notes after cutting. In the first case the longest note is 480
            // ticks, not the 720 that went in, so longest_note_ticks must be taken after the cuts.
            longest = std::max(longest, n.end - n.start);
        }
        EXPECT_EQ(spans, c.spans);
        EXPECT_EQ(score.longest_note_ticks, longest);
        // These scores bring no pedal or silence events, so what remains is one note-on and one
        // note-off for each surviving note. A dropped note must leave neither behind.
        EXPECT_EQ(score.events.size(), 2 * score.notes.size());
    }
}

TEST(PreparedScore, FinalisingRefusesNotesOffTheClock) {
    struct Case {
        std::string_view name;
        PreparedScore score;
        std::string_view message;
    };
    // Each case sits one step outside a limit: a start must be below the loop length (3840 is
    // already too late), a key at most 127, a velocity from 1 to 127, and a guitar lane from 0 to
    // 5.
    const Case cases[] = {
        {"start at the loop length", score_of(PartRole::Keys, {note(3840, 4000, 60)}), "Invalid note on the performance clock"},
        {"key 128", score_of(PartRole::Keys, {note(0, 10, 128)}), "Invalid note on the performance clock"},
        {"velocity 0", score_of(PartRole::Drums, {note(0, 10, 36, 36, 0)}), "Invalid note on the performance clock"},
        {"velocity 128", score_of(PartRole::Drums, {note(0, 10, 36, 36, 128)}), "Invalid note on the performance clock"},
        {"guitar lane 6", score_of(PartRole::Guitar, {note(0, 10, 60, 6)}), "Invalid string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreparedScore score = c.score;
        auto result = finalize_score(score);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, c.message);
    }
    PreparedScore bass = score_of(PartRole::Bass, {note(0, 10, 40, 9)});
    EXPECT_TRUE(finalize_score(bass).has_value());  // lanes above 5 matter for the guitar only
}

TEST(PreparedScore, EventsAreOrderedByTickKindAndNote) {
    PreparedScore score = score_of(PartRole::Keys, {note(0, 480, 64), note(0, 480, 60), note(480, 960, 60)});
    // The fields of an event are kind, note index and tick. Finalising keeps these events, adds
    // the note events and sorts the lot. At tick 480 the order is pedal up, note off, note on,
    // pedal down, so releases come before the new note and the new press comes after it.
    score.events = {{ScoreEventKind::PedalDown, 0, 480}, {ScoreEventKind::PedalUp, 0, 480},
                    {ScoreEventKind::Silence, 0, 960}, {ScoreEventKind::PedalDown, 0, 0}};
    ASSERT_TRUE(finalize_score(score).has_value());
    // Notes sorted by (start, lane, key): 0 = key 60 at 0, 1 = key 64 at 0, 2 = key 60 at 480.
    const std::vector<ScoreEvent> expected = {
        {ScoreEventKind::NoteOn, 0, 0},     {ScoreEventKind::NoteOn, 1, 0},    {ScoreEventKind::PedalDown, 0, 0},
        {ScoreEventKind::PedalUp, 0, 480},  {ScoreEventKind::NoteOff, 0, 480}, {ScoreEventKind::NoteOff, 1, 480},
        {ScoreEventKind::NoteOn, 2, 480},   {ScoreEventKind::PedalDown, 0, 480}, {ScoreEventKind::NoteOff, 2, 960},
        {ScoreEventKind::Silence, 0, 960},
    };
    EXPECT_EQ(score.events, expected);
    // Both changes at tick 480 are kept, the release before the press. The silence at 960 also
    // counts as a release, which gives the last entry.
    const std::vector<PedalChange> pedal = {{0, 1}, {480, 0}, {480, 1}, {960, 0}};
    EXPECT_EQ(score.pedal, pedal);
}

TEST(PreparedScore, PedalStateIsTheLastChangeStrictlyBefore) {
    PreparedScore score;
    score.pedal = {{100, 1}, {200, 0}};
    EXPECT_FALSE(pedal_down_at(score, 100.0));  // at the tick of a press: the earlier state
    EXPECT_TRUE(pedal_down_at(score, 100.5));
    // The release at 200 does not count yet at exactly 200.0, so the press at 100 still holds.
    // With no earlier change, as at -1.0, the pedal is up.
    EXPECT_TRUE(pedal_down_at(score, 200.0));
    EXPECT_FALSE(pedal_down_at(score, 250.0));
    EXPECT_FALSE(pedal_down_at(score, -1.0));
}

TEST(PreparedScore, GripLookupWrapsThePositionIntoTheLoop) {
    PreparedScore score;
    score.length_ticks = 16 * 960;  // a 16-quarter loop
    GripSpan early;
    early.start = 0;
    early.end = 960;
    GripSpan late;
    late.start = 14 * 960;
    late.end = 16 * 960;
    late.open_pitches[0] = 40;
    score.grips = {early, late};
    struct Case {
        double quarters;
        std::optional<GripSpan> grip;
    };
    // A grip covers its start but not its end. Position -0.5 wraps to 15.5, tick 14880, inside
    // 13440..15360. Position 16.25 wraps to 0.25, tick 240, in the early grip. Position 13.99 is
    // tick 13430.4, just before the late grip starts.
    const Case cases[] = {
        {-0.5, late},  // position 15.5
        {0.5, early},
        {1.0, std::nullopt},  // the early grip has ended
        {16.25, early},
        {14.0, late},
        {13.99, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quarters);
        EXPECT_EQ(grip_at_position(score, c.quarters), c.grip);
    }
    EXPECT_EQ(grip_at_position(PreparedScore{}, 1.0), std::nullopt);
}

}  // namespace
}  // namespace player::parts
