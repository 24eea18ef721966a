/*
 * Checks how part of one take is replaced by the same beats of another, and how two takes are
 * judged to differ. splice_region gets a current take, a beat range and another take, and returns
 * a new score or a RegionError. region_differs compares two takes on a coarse time grid, and
 * collect_region_keys is tested for the sorted grid keys it yields. Most scores come from take(),
 * which gives them one shared chart and finalises them, because splicing refuses takes whose
 * charts, clocks, lengths or roles do not match.
 */
#include "player/parts/region/region.hpp"

#include <gtest/gtest.h>

#include "score_fixtures.hpp"

namespace player::parts {
namespace {

using session::PartRole;

// tpq 960 and a 16-beat loop throughout: beat b starts at tick 960 b.
constexpr std::uint64_t kBeat = 960;

using testing::score_note;

// The chart is fixed so that any two takes of the same role line up and can be spliced. Finalising
// sorts the notes and cuts overlaps, so the input may be in any order. The check is an EXPECT
// because a fatal ASSERT cannot be used in a function that returns a value.
PreparedScore take(PartRole role, std::vector<ScoreNote> notes) {
    PreparedScore score;
    score.role = role;
    score.length_ticks = 16 * kBeat;
    score.chords = {{"C", 0, 8 * kBeat}, {"G7", 8 * kBeat, 16 * kBeat}};
    score.notes = std::move(notes);
    EXPECT_TRUE(finalize_score(score).has_value());
    return score;
}

// Reduces each note to start, end, key and lane, leaving velocity out of the comparison. Key and
// lane are widened to int, so a failed test prints them as numbers and not as characters.
std::vector<std::tuple<std::uint64_t, std::uint64_t, int, int>> spans(const PreparedScore& score) {
    std::vector<std::tuple<std::uint64_t, std::uint64_t, int, int>> out;
    for (const ScoreNote& n : score.notes) out.emplace_back(n.start, n.end, n.key, n.lane);
    return out;
}

TEST(SpliceRegion, RefusesRegionsAndTakesThatDoNotLineUp) {
    const PreparedScore base = take(PartRole::Keys, {score_note(0, kBeat, 60)});
    // Copies the base and changes one thing after finalising, so each mismatch case has a single
    // reason to be refused.
    const auto with = [&](auto change) {
        PreparedScore other = base;
        change(other);
        return other;
    };
    struct Case {
        std::string_view name;
        std::uint16_t first, end;
        PreparedScore other;
    };
    // The region is in beats and its end is exclusive: 4..4 is empty, and 17 is past the 16-beat
    // loop while 16 is still allowed. The first three cases splice the base with itself, so only
    // the range can be at fault. The chart must agree in chord text, spans and count.
    const Case cases[] = {
        {"empty region", 4, 4, base},
        {"reversed region", 5, 4, base},
        {"region past the loop", 12, 17, base},
        {"other tempo", 0, 4, with([](PreparedScore& s) { s.tempo_bpm = 121.0f; })},
        {"other chord text", 0, 4, with([](PreparedScore& s) { s.chords[1].symbol = "G"; })},
        {"other chord span", 0, 4, with([](PreparedScore& s) { s.chords[0].end = 7 * kBeat; })},
        {"fewer chords", 0, 4, with([](PreparedScore& s) { s.chords.pop_back(); })},
        {"other role", 0, 4, with([](PreparedScore& s) { s.role = PartRole::Bass; })},
        {"other clock", 0, 4, with([](PreparedScore& s) { s.ticks_per_quarter = 480; })},
        {"other length", 0, 4, with([](PreparedScore& s) { s.length_ticks += 1; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto spliced = splice_region(base, c.first, c.end, c.other);
        ASSERT_FALSE(spliced.has_value());
        // Every kind of mismatch gives the same error, so a caller can't tell from it which
        // property was wrong.
        EXPECT_EQ(spliced.error(), (RegionError{RegionErrorKind::Mismatched, "Mismatched performance region"}));
    }
    EXPECT_TRUE(splice_region(base, 0, 16, base).has_value()) << "the whole loop is a region";
}

TEST(SpliceRegion, TakesTheOtherNotesThatDoNotCollideWithNotesStillSounding) {
    struct Case {
        PartRole role;
        std::vector<std::tuple<std::uint64_t, std::uint64_t, int, int>> expected;
    };
    // Region beats 4..8. Current: key 60 on string 0 from beat 3 rings to beat 5 (kept whole);
    // a note inside the region is replaced. Other: key 60 string 0 at beat 4 (collides with the
    // ringing note for keys and guitar, and for the bass any ringing note blocks), key 64 string 1
    // at beat 4.5 (taken except for the bass), key 67 string 2 at beat 7 running past the region
    // (cut at beat 8), and notes outside the region (never taken).
    const std::uint64_t b = kBeat;
    const auto current = [&](PartRole role) {
        return take(role, {score_note(3 * b, 5 * b, 60, 0), score_note(6 * b, 7 * b, 50, 3), score_note(9 * b, 10 * b, 48, 4)});
    };
    // Notes are chosen by where they start, from beat 4 up to but not including beat 8. The note
    // at beat 0 and the one starting exactly at beat 8 are therefore left out, while the one at
    // beat 7 is taken and shortened.
    const auto other = [&](PartRole role) {
        return take(role, {score_note(0, b, 40, 5), score_note(4 * b, 5 * b, 60, 0), score_note(4 * b + b / 2, 6 * b, 64, 1),
                           score_note(7 * b, 10 * b, 67, 2), score_note(8 * b, 9 * b, 70, 3)});
    };
    // The bass loses key 64 because it starts at beat 4.5 while key 60 still rings to beat 5. Key
    // 67 starts at beat 7, when nothing is sounding, so it is taken. The current note at beat 6
    // goes in every case, and the one at beat 9 stays because it starts after the region.
    const Case cases[] = {
        {PartRole::Keys, {{3 * b, 5 * b, 60, 0}, {4 * b + b / 2, 6 * b, 64, 1}, {7 * b, 8 * b, 67, 2},
                          {9 * b, 10 * b, 48, 4}}},
        {PartRole::Guitar, {{3 * b, 5 * b, 60, 0}, {4 * b + b / 2, 6 * b, 64, 1}, {7 * b, 8 * b, 67, 2},
                            {9 * b, 10 * b, 48, 4}}},
        {PartRole::Bass, {{3 * b, 5 * b, 60, 0}, {7 * b, 8 * b, 67, 2}, {9 * b, 10 * b, 48, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(session::part_role_name(c.role)));
        const PreparedScore base = current(c.role);
        const auto spliced = splice_region(base, 4, 8, other(c.role));
        ASSERT_TRUE(spliced.has_value()) << spliced.error().message;
        EXPECT_EQ(spans(*spliced), c.expected);
        EXPECT_EQ(spliced->events.size(), 2 * c.expected.size()) << "one note-on and one note-off per note";
        // Building the take again gives a fresh copy to compare with, which catches a splice that
        // writes into its input.
        EXPECT_EQ(base, current(c.role)) << "the current take is unchanged";
    }
}

// On the guitar the string decides a collision, not the pitch. String 0 rings until beat 6, so key
// 62 on string 0 is refused at beat 4, while key 60 on string 1 is taken although key 60 already
// sounds.
TEST(SpliceRegion, GuitarKeysTheSameKeyOnAnotherStringAndRebuildsGripsFromBothTakes) {
    const std::uint64_t b = kBeat;
    PreparedScore base = take(PartRole::Guitar, {score_note(3 * b, 6 * b, 60, 0)});
    PreparedScore other = take(PartRole::Guitar, {score_note(4 * b, 5 * b, 60, 1), score_note(4 * b, 5 * b, 62, 0)});
    // The fret serves as a tag that shows which take a grip came from: 1 and 2 for the current
    // take, 7 to 9 for the other.
    const auto grip = [](std::uint64_t start, std::uint64_t end, std::uint8_t fret) {
        GripSpan g;
        g.start = start;
        g.end = end;
        g.strings[0] = {1, fret};
        return g;
    };
    base.grips = {grip(0, 6 * b, 1), grip(6 * b, 16 * b, 2)};
    other.grips = {grip(0, 2 * b, 7), grip(2 * b, 5 * b, 8), grip(5 * b, 16 * b, 9)};
    const auto spliced = splice_region(base, 4, 8, other);
    ASSERT_TRUE(spliced.has_value()) << spliced.error().message;
    EXPECT_EQ(spans(*spliced), (std::vector<std::tuple<std::uint64_t, std::uint64_t, int, int>>{
                                   {3 * b, 6 * b, 60, 0}, {4 * b, 5 * b, 60, 1}}));
    // Grips are clipped at the region's edges, not kept whole as a ringing note is. The current
    // 0..6 becomes 0..4, the other take gives 4..5 from its 2..5 and 5..8 from its 5..16, and the
    // current 6..16 resumes at 8. The other take's 0..2 lies outside the region and vanishes.
    EXPECT_EQ(spliced->grips, (std::vector<GripSpan>{grip(0, 4 * b, 1), grip(4 * b, 5 * b, 8), grip(5 * b, 8 * b, 9),
                                                      grip(8 * b, 16 * b, 2)}));
}

TEST(SpliceRegion, KeepsTheCurrentPedalAndSilenceAndReportsNotesThatDoNotFinalise) {
    const std::uint64_t b = kBeat;
    PreparedScore base;
    base.length_ticks = 16 * b;
    base.notes = {score_note(0, b, 60)};
    base.events = {{ScoreEventKind::PedalDown, 0, 5 * b}, {ScoreEventKind::Silence, 0, 6 * b}};
    ASSERT_TRUE(finalize_score(base).has_value());
    // Copying the base keeps the role, clock, length and chart equal, which splicing requires.
    // Clearing the events leaves the other take without a press or silence of its own.
    PreparedScore other = base;
    other.events.clear();
    other.notes = {score_note(5 * b, 6 * b, 72)};
    ASSERT_TRUE(finalize_score(other).has_value());

    const auto spliced = splice_region(base, 4, 8, other);
    ASSERT_TRUE(spliced.has_value());
    // The press at beat 5 and the silence at beat 6 lie inside the region, yet they survive from
    // the current take: a splice replaces notes, not pedalling. The silence shows up as a release.
    EXPECT_EQ(spliced->pedal, (std::vector<PedalChange>{{5 * b, 1}, {6 * b, 0}}));
    EXPECT_EQ(spans(*spliced), (std::vector<std::tuple<std::uint64_t, std::uint64_t, int, int>>{
                                   {0, b, 60, 0}, {5 * b, 6 * b, 72, 0}}));

    other.notes[0].velocity = 0;  // a hand-made score that never went through finalisation
    const auto refused = splice_region(base, 4, 8, other);
    ASSERT_FALSE(refused.has_value());
    // The ranges line up, so the splice gets as far as finalising its result. That failure has its
    // own kind, and the message is passed on from finalize_score.
    EXPECT_EQ(refused.error(),
              (RegionError{RegionErrorKind::InvalidScore, "Invalid note on the performance clock"}));
}

// With the region covering the loop, no current note starts before it, so nothing is left ringing
// that could block a note of the other take. Notes and events must then match the other take
// exactly.
TEST(SpliceRegion, SplicingTheWholeLoopGivesTheOtherTakesNotes) {
    for (PartRole role : {PartRole::Bass, PartRole::Drums, PartRole::Guitar}) {
        SCOPED_TRACE(std::string(session::part_role_name(role)));
        const PreparedScore base = take(role, {score_note(0, 2 * kBeat, 40, 1), score_note(15 * kBeat, 16 * kBeat, 45, 2)});
        const PreparedScore other =
            take(role, {score_note(0, kBeat, 41, 0), score_note(kBeat, 3 * kBeat, 43, 5), score_note(14 * kBeat, 16 * kBeat, 50, 3)});
        const auto spliced = splice_region(base, 0, 16, other);
        ASSERT_TRUE(spliced.has_value());
        EXPECT_EQ(spliced->notes, other.notes);
        EXPECT_EQ(spliced->events, other.events);
    }
}

TEST(RegionDiffers, ComparesNotesOnAThirtySecondNoteGridInsideTheSelection) {
    const std::uint64_t b = kBeat;  // a 32nd note is 120 ticks
    const PreparedScore previous = take(PartRole::Keys, {score_note(4 * b, 5 * b, 60), score_note(10 * b, 11 * b, 62)});
    struct Case {
        std::string_view name;
        std::vector<ScoreNote> candidate;
        std::optional<BeatRange> beats;
        bool differs;
    };
    // Starts are rounded to the nearest 120 ticks. Beat 4 is tick 3840, cell 32; 60 ticks early is
    // 3780, where (480 + 8 * 3780) / 960 is still 32, but 3779 gives 31. A candidate with no notes
    // in the selection counts as not different, even where the previous take has some. Without a
    // selection the whole loop is compared.
    const Case cases[] = {
        {"same notes", {score_note(4 * b, 5 * b, 60), score_note(10 * b, 11 * b, 62)}, std::nullopt, false},
        {"one key differs", {score_note(4 * b, 5 * b, 61), score_note(10 * b, 11 * b, 62)}, std::nullopt, true},
        {"silent candidate", {}, std::nullopt, false},
        {"silent inside the selection", {score_note(10 * b, 11 * b, 62)}, BeatRange{4, 8}, false},
        {"change only outside the selection", {score_note(4 * b, 5 * b, 60), score_note(10 * b, 11 * b, 64)}, BeatRange{4, 8},
         false},
        {"change inside the selection", {score_note(4 * b, 5 * b, 60), score_note(10 * b, 11 * b, 64)}, BeatRange{8, 12}, true},
        {"half a 32nd early rounds onto the beat", {score_note(4 * b - 60, 5 * b, 60), score_note(10 * b, 11 * b, 62)}, std::nullopt, false},
        {"more than half a 32nd early", {score_note(4 * b - 61, 5 * b, 60), score_note(10 * b, 11 * b, 62)}, std::nullopt, true},
        {"an extra note", {score_note(4 * b, 5 * b, 60), score_note(4 * b, 5 * b, 64), score_note(10 * b, 11 * b, 62)}, std::nullopt,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(region_differs(take(PartRole::Keys, c.candidate), previous, c.beats), c.differs);
    }
    PreparedScore other_chart = previous;
    other_chart.chords[0].symbol = "Cm";
    EXPECT_TRUE(region_differs(other_chart, previous, std::nullopt)) << "another chart always differs";
}

TEST(RegionDiffers, CollectsKeysSortedByGridPositionKeyAndLane) {
    // The range is in ticks, not beats or cells, and its end is exclusive, so the note at 960 is
    // left out. The notes at 100 and 130 share cell 1 and key 64, so the lane settles their order.
    // The guitar role matters here: for keys, the first of them would be cut at 130.
    const PreparedScore score =
        take(PartRole::Guitar, {score_note(130, 500, 64, 2), score_note(100, 500, 64, 1), score_note(0, 90, 70, 5), score_note(960, 1000, 40, 0)});
    // Positions (480 + 8 start) / 960: 0 -> 0, 100 -> 1, 130 -> 1, 960 -> 8 (outside [0, 960)).
    EXPECT_EQ(collect_region_keys(score, {0, 960}),
              (std::vector<RegionKey>{{0, 70, 5}, {1, 64, 1}, {1, 64, 2}}));
}

}  // namespace
}  // namespace player::parts
