/*
 * Checks whether one hand can play a group of bass notes, and what becomes of the answer. Source
 * lines are mapped to notes, the notes are grouped, and a group is judged strictly first, then in
 * a relaxed way that may drop weak notes. A verdict with a realisation is projected back into
 * proposals for the source notes, with lists of omitted and preserved notes it touches. Further
 * tests cover the texts that explain a failure or a technique change, and a memo of strict
 * successes that must agree with a fresh evaluation.
 */
#include "arranger/accompaniment/section_arrangement/reachability/group_oracle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <fmt/format.h>

#include "section_reachability_fixtures.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

using style::BassSourceKind;
using testing::Note;

// Holds one song with one source "a" and the notes and groups derived from it. The notes are
// computed once, so a test that edits `sources` afterwards must map them again. Groups refer to
// notes by index and stay valid as long as the number and order of notes do not change.
struct Fixture {
    sequencer::Song song;
    SourceBassMap sources;
    std::vector<MappedBassNote> notes;
    std::vector<BassGroup> groups;

    Fixture(std::vector<FrettedEvent> line, float tempo, bool repairable = true,
            BassSourceKind kind = BassSourceKind::Finger)
        : song(testing::performed_song(1, 2, tempo)) {
        // The line is moved into the source entry, so later steps must read it from `sources`.
        // Mapping needs the finished sources, and grouping needs the mapped notes.
        sources["a"] = testing::source_entry(std::move(line), repairable, kind);
        const auto occurrences = testing::plays_of({"a"}, 2);
        notes = *map_occurrence_source_bass(sources, occurrences, true);
        groups = admit_bass_source_kind(notes, sources).groups;
    }

    // Judges the first group only; at(0) throws if admission produced none. The clock and metrical
    // notes are rebuilt on each call, so edits to the notes are seen.
    GroupVerdict evaluate(bool maximum_clock) const {
        const auto clock = sequencer::build_song_clock(song);
        const SourceNoteSet metrical = *collect_metrical_notes(*clock, notes);
        return group_oracle_evaluate(song, groups.at(0), notes, sources, metrical, maximum_clock);
    }
};

// Quarter notes in first position: one hand plays them at any tempo the tests use.
const std::vector<Note> kEasyLine = {{36, NoteRole::Root, 0, 4},
                                     {38, NoteRole::PassingTone, 4, 4},
                                     {40, NoteRole::Third, 8, 4},
                                     {43, NoteRole::Fifth, 12, 4}};

TEST(GroupOracle, StrictlyAdmittedGroupHasNoFailureAndKeepsCurrentLengths) {
    Fixture f(testing::bass_line(kEasyLine), 120.0f);
    // The current witness plays every note shorter than written: a strict proof keeps that.
    for (auto& slot : f.sources["a"].witness) slot->length = 700;
    // Without mapping again, the notes would still carry the lengths from before the edit.
    f.notes = *map_occurrence_source_bass(f.sources, testing::plays_of({"a"}, 2), true);
    for (const bool maximum_clock : {true, false}) {
        SCOPED_TRACE(maximum_clock);
        const GroupVerdict verdict = f.evaluate(maximum_clock);
        EXPECT_TRUE(verdict.strict_ok);
        EXPECT_FALSE(verdict.strict_failed);
        EXPECT_FALSE(verdict.relaxed_failed);
        EXPECT_EQ(verdict.reason, std::nullopt);
        ASSERT_TRUE(verdict.realisation.has_value());
        // The final `true` says the proof was strict. The expected 700 ticks, where the line was
        // written with 960, show that the current witness is proposed and not the written length.
        const PitchedProjection projection = group_oracle_pitched_projection(
            f.song, f.groups[0], verdict.events, *verdict.realisation, f.notes, f.sources, true);
        ASSERT_EQ(projection.proposals.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(projection.proposals[i],
                      (WitnessProposal{"a", i, i, 700, kEasyLine[i].pitch}));
            EXPECT_EQ(projection.positions[i].first, i);
            EXPECT_EQ(projection.positions[i].second.pitch, kEasyLine[i].pitch);
        }
        EXPECT_TRUE(projection.omitted_repairable.empty());
        EXPECT_TRUE(projection.touched_preserved.empty());
    }
}

TEST(GroupOracle, UnplayableWeakNoteIsDroppedOnlyAtTheMaximumClock) {
    // An off-beat grace note 10 ms before the next attack: no hand plays it, in any register;
    // only the maximum clock may leave it out.
    std::vector<FrettedEvent> line = testing::bass_line(kEasyLine);
    // The first note now ends at 900, ahead of the grace note at 940, so the two do not overlap.
    // At 960 ticks per half second, the grace note's 20 ticks last about 10 ms.
    line[0].length = 900;
    FrettedEvent grace = line[1];
    grace.pitch = 37;
    grace.start_tick = 940;
    grace.length = 20;
    // Inserting in time order shifts the later events: the written second note becomes event 2 and
    // the grace note is event 1.
    line.insert(line.begin() + 1, grace);
    Fixture f(line, 120.0f);

    const GroupVerdict at_maximum = f.evaluate(true);
    EXPECT_FALSE(at_maximum.strict_ok);
    EXPECT_TRUE(at_maximum.strict_failed);
    // The solver names the attack the grace note crowds, the one after it.
    EXPECT_EQ(at_maximum.strict_failure_note, 2u);
    EXPECT_FALSE(at_maximum.relaxed_failed);
    ASSERT_TRUE(at_maximum.realisation.has_value());
    // The relaxed pass leaves out the grace note although the failure names note 2, so the
    // reported note and the dropped one differ. Four of the five events remain.
    EXPECT_EQ(at_maximum.realisation->dropped, std::vector<std::uint64_t>{1});
    EXPECT_EQ(at_maximum.events.size(), 4u);
    ASSERT_TRUE(at_maximum.reason.has_value());
    // The reason survives the relaxed success and still describes the strict failure.
    EXPECT_TRUE(at_maximum.reason->starts_with("Finger source a note 2 at tick 960 pitch Some(38): "))
        << *at_maximum.reason;
    const PitchedProjection projection =
        group_oracle_pitched_projection(f.song, f.groups[0], at_maximum.events,
                                        *at_maximum.realisation, f.notes, f.sources, false);
    // The source is repairable, so the drop is reported as an omission. The remaining proposals
    // keep their source numbering, hence event 2 in second place.
    EXPECT_EQ(projection.omitted_repairable, (std::vector<SourceNoteKey>{{"a", 1}}));
    ASSERT_EQ(projection.proposals.size(), 4u);
    EXPECT_EQ(projection.proposals[1].event_index, 2u);

    // Off the maximum clock nothing may be dropped, so the relaxed pass fails on the same note and
    // there is no realisation to project. The reason then ends with the notes around the failure.
    const GroupVerdict written_clock = f.evaluate(false);
    EXPECT_TRUE(written_clock.strict_failed);
    EXPECT_TRUE(written_clock.relaxed_failed);
    EXPECT_EQ(written_clock.relaxed_failure_note, 2u);
    EXPECT_FALSE(written_clock.realisation.has_value());
    ASSERT_TRUE(written_clock.reason.has_value());
    EXPECT_TRUE(written_clock.reason->starts_with("Finger at mapped note 2: ")) << *written_clock.reason;
    EXPECT_TRUE(written_clock.reason->ends_with(group_context_lines(f.notes, f.sources, 2)));
}

TEST(GroupOracle, PitchedProjectionShortensByTheHandShiftLeftAfterTheGap) {
    // 120 BPM at 480 ticks per quarter: two hand positions take ceil(2 x 28 x 120 x 480 / 60000)
    // = 54 ticks on an acoustic, ceil(34.56) = 35 on an electric.
    struct Case {
        BassSourceKind kind;
        std::uint64_t next_start;  // the first note is 480 long from tick 0
        std::uint8_t first_fret;
        std::uint64_t first_length;
    };
    const Case cases[] = {
        {BassSourceKind::Acoustic, 480, 5, 426},   // no gap: the whole shift
        {BassSourceKind::Finger, 480, 5, 445},
        {BassSourceKind::Acoustic, 500, 5, 446},   // a 20-tick gap pays part of it
        {BassSourceKind::Acoustic, 600, 5, 480},   // the gap covers it
        {BassSourceKind::Acoustic, 480, 0, 480},   // an open string frees the hand
    };
    // The shift from position 5 to 7 is paid first from the gap and then from the first note. On
    // the acoustic, no gap gives 480 - 54 = 426, a gap of 20 gives 480 - 34 = 446, and a gap of
    // 120 leaves the note whole.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.next_start);
        sequencer::Song song = testing::chart_song(4, 4, 2, 480);
        SourceBassMap sources;
        std::vector<FrettedEvent> written(2);
        written[0].pitch = 40;
        written[0].length = 480;
        written[1].pitch = 45;
        written[1].start_tick = c.next_start;
        written[1].length = 480;
        sources["a"] = testing::source_entry(written, true, c.kind);
        const auto notes = *map_occurrence_source_bass(sources, testing::plays_of({"a"}, 1), true);
        const BassGroup group{{0, 1}, c.kind};
        FretboardSolution solution;
        // The placements are written by hand, so the test depends on no solver choice. The hand
        // position stays 5 for the open string too; the fretted flag and the fret alone tell that
        // case apart.
        solution.placements = {{0, 0, 0, {c.first_fret != 0, 1, 0, 40, 2, c.first_fret, 5}},
                               {1, 1, c.next_start, {true, 1, 0, 45, 3, 7, 7}}};
        const PitchedProjection projection =
            group_oracle_pitched_projection(song, group, written, solution, notes, sources, false);
        ASSERT_EQ(projection.proposals.size(), 2u);
        EXPECT_EQ(projection.proposals[0].length, c.first_length);
        // The last note has no following shift to make room for.
        EXPECT_EQ(projection.proposals[1].length, 480u);
        // A strict proof keeps the current lengths whatever the shift.
        const PitchedProjection strict =
            group_oracle_pitched_projection(song, group, written, solution, notes, sources, true);
        EXPECT_EQ(strict.proposals[0].length, 480u);
    }
}

TEST(GroupOracle, PitchedProjectionReportsPreservedSourcesItWouldTouch) {
    sequencer::Song song = testing::chart_song(4, 4, 2);
    SourceBassMap sources;
    sources["locked"] = testing::source_entry(testing::bass_line(kEasyLine), false);
    const auto notes = *map_occurrence_source_bass(sources, testing::plays_of({"locked"}, 2), true);
    // The group is built directly with all four notes, because the solution below is made up to
    // break a source marked as not repairable.
    const BassGroup group{{0, 1, 2, 3}, BassSourceKind::Finger};
    std::vector<FrettedEvent> solved = testing::bass_line(kEasyLine);
    // The dropped event is removed from the solved list as well as named in `dropped`; the list
    // holds only the events that have placements.
    solved.erase(solved.begin() + 3);
    solved[2].pitch = 52;  // moved an octave
    FretboardSolution solution;
    solution.dropped = {3};
    for (std::uint64_t i = 0; i < 3; ++i) {
        solution.placements.push_back({i, i, solved[i].start_tick, {false, 0, 0, 0, 1, 0, 1}});
    }
    const PitchedProjection projection =
        group_oracle_pitched_projection(song, group, solved, solution, notes, sources, true);
    EXPECT_TRUE(projection.omitted_repairable.empty());
    // One entry for the dropped note and one for the pitch moved from 40 to 52: the name is
    // repeated for each touch, not merged. The drop does not count as an omission, since the
    // source is not repairable.
    EXPECT_EQ(projection.touched_preserved, (std::vector<std::string>{"locked", "locked"}));

    // A solved event must have a pitch; one without it breaks the projection's precondition and
    // throws instead of being skipped.
    solved[1].pitch.reset();
    EXPECT_THROW(
        (void)group_oracle_pitched_projection(song, group, solved, solution, notes, sources, true),
        support::InternalError);
}

TEST(GroupOracle, ContextLinesShowElevenNotesAroundTheFailure) {
    std::vector<Note> line;
    for (std::uint8_t i = 0; i < 13; ++i) {
        line.push_back({static_cast<std::uint8_t>(36 + i % 5), i % 4 == 0 ? NoteRole::Root
                                                                          : NoteRole::PassingTone,
                        i, 1});
    }
    Fixture f(testing::bass_line(line), 120.0f);
    // Only the witness changes, so the text can show both pitches: 38 as written and 48 as
    // currently played.
    f.sources["a"].witness[7]->pitch = 48;
    f.notes = *map_occurrence_source_bass(f.sources, testing::plays_of({"a"}, 2), true);
    // Five notes on either side of note 7 reach from 2 to 12, exactly the end of the line. The
    // failing note carries the star.
    const std::string text = group_context_lines(f.notes, f.sources, 7);
    EXPECT_TRUE(text.starts_with("a:2@480 Some(38)->Some(38)/gate240(240)/PassingTone/accentfalse; "))
        << text;
    EXPECT_NE(text.find("; *a:7@1680 Some(38)->Some(48)/gate240(240)/PassingTone/accentfalse; "),
              std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with("a:12@2880 Some(38)->Some(38)/gate240(240)/Root/accenttrue")) << text;
    // Semicolons separate the notes, so ten of them mean eleven notes.
    EXPECT_EQ(std::ranges::count(text, ';'), 10);
    // Near the start the window begins at the first note.
    EXPECT_TRUE(group_context_lines(f.notes, f.sources, 2).starts_with("a:0@0 "));
}

TEST(GroupOracle, TechniqueChangeTextsTellWhatTheFingeringsShow) {
    const sequencer::Song song = testing::chart_song(4, 4, 2);  // 120 BPM, 960 per quarter
    std::vector<MappedBassNote> notes(2);
    notes[0] = {"a", 0, testing::bass_note({36, NoteRole::Root, 0, 1})};
    notes[1] = {"b", 4, testing::bass_note({38, NoteRole::Root, 2, 1})};  // 480 ticks later
    // The last four fields are pitch, string, fret and hand position. The open string still has
    // position 1, which is where the eleven positions up to 12 come from.
    const FretboardCandidate open_e{false, 0, 0, 28, 1, 0, 1};
    const FretboardCandidate low{true, 1, 0, 36, 2, 3, 3};
    const FretboardCandidate high{true, 1, 0, 38, 3, 12, 12};
    struct Case {
        NotePositions positions;
        const char* attack;
        const char* fretting;
    };
    // The attack text needs a position for both notes, as the cases with none or one show; the
    // fretting text also needs enough time for the shift.
    const char* fits = "attack spacing fits the base policy";
    const char* unverified = "attack spacing remains unverified";
    // Nine hand positions at 18 ms need ceil(960 x 120 x 162 / 60000) = 312 ticks, more than the
    // 240 left after a fretted note; from an open string the whole 480 count, enough for the 381
    // that eleven positions need.
    const Case cases[] = {
        {{}, unverified, "the fretting transition remains unverified"},
        {{{0, low}}, unverified, "the fretting transition remains unverified"},
        {{{0, low}, {1, low}}, fits, "the selected fretting transition fits"},
        {{{0, low}, {1, high}}, fits, "the fretting transition remains unverified"},
        {{{0, open_e}, {1, high}}, fits, "the selected fretting transition fits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.positions.size());
        EXPECT_EQ(explain_technique_change(notes, c.positions, song, {0, 1}),
                  fmt::format("Electric bass technique change a \u2192 b at tick 480: {}; {}. "
                              "Switching between finger and pick is not yet modeled.",
                              c.attack, c.fretting));
    }
    // Attacks 30 ms plus 8 ms per string apart: 60 ticks are not enough across two strings.
    notes[1].event.start_tick = 60;
    // 60 ticks are 31.25 ms, while strings 1 and 3 ask for 30 + 2 x 8 = 46 ms. The same two
    // positions fitted when the attacks were 480 ticks, or 250 ms, apart.
    EXPECT_NE(explain_technique_change(notes, {{0, open_e}, {1, high}}, song, {0, 1}).find(unverified),
              std::string::npos);
}

// Reading a remembered strict success in place gives exactly the strict verdict, and nothing for
// a group the strict check refused; appended projections are the projections one after another.
TEST(GroupOracle, RememberedStrictSuccessIsTheStrictVerdict) {
    // A fixed seed keeps a failing round repeatable, and the trace names the round.
    std::mt19937_64 random(3125);
    constexpr BassSourceKind kKinds[] = {BassSourceKind::Finger, BassSourceKind::Pick,
                                         BassSourceKind::Acoustic};
    int admitted = 0;
    int refused = 0;
    for (int round = 0; round < 120; ++round) {
        SCOPED_TRACE(round);
        std::vector<Note> line;
        std::uint64_t at = 0;
        int pitch = 30 + static_cast<int>(random() % 16);
        while (at < 28) {
            // Moves by up to seven semitones either way and stays within 28 to 55.
            pitch = std::clamp(pitch + static_cast<int>(random() % 15) - 7, 28, 55);
            const std::uint64_t length = 1 + random() % 3;
            line.push_back({static_cast<std::uint8_t>(pitch),
                            random() % 3 == 0 ? NoteRole::PassingTone : NoteRole::Root, at, length,
                            false, random() % 4 == 0 ? BassTechnique::Pick : BassTechnique::Finger});
            // A quarter of the time the next note starts one sixteenth on, even if this one is
            // longer, so some lines have overlapping notes. The last start is 27 at most, and no
            // note ends after sixteenth 30.
            at += random() % 4 == 0 ? 1 : length;
        }
        Fixture f(testing::bass_line(line), static_cast<float>(90 + random() % 200),
                  random() % 4 != 0, kKinds[random() % std::size(kKinds)]);
        const auto clock = sequencer::build_song_clock(f.song);
        const SourceNoteSet metrical = *collect_metrical_notes(*clock, f.notes);
        // Two groups over the same notes, one per half, so the projections have two to append.
        const std::size_t half = f.notes.size() / 2;
        std::vector<BassGroup> groups(2, BassGroup{{}, f.groups.at(0).kind});
        // The first half goes to group 0 and the rest to group 1; with an odd count the second
        // group gets the extra note.
        for (std::uint64_t p = 0; p < f.notes.size(); ++p) groups[p < half ? 0 : 1].notes.push_back(p);

        // The memo is new for each round but shared by both groups, so the lookup before the
        // second evaluation also proves that the first group's entry is not mistaken for it.
        GroupCheckMemo memo;
        std::string key;
        PitchedProjection appended;
        PitchedProjection separate;
        for (const BassGroup& group : groups) {
            if (group.notes.empty()) continue;
            EXPECT_EQ(find_remembered_strict_success(f.song, group, f.notes, f.sources, memo, key),
                      std::nullopt);
            const GroupVerdict verdict =
                group_oracle_evaluate(f.song, group, f.notes, f.sources, metrical, true, &memo);
            // Evaluating without the memo must give an equal verdict, so remembering changes
            // nothing in the result.
            EXPECT_EQ(verdict, group_oracle_evaluate(f.song, group, f.notes, f.sources, metrical, true));
            const auto hit = find_remembered_strict_success(f.song, group, f.notes, f.sources, memo, key);
            if (!verdict.strict_ok) {
                ++refused;
                // Refusals leave nothing to find, even when the relaxed pass went on to succeed.
                EXPECT_EQ(hit, std::nullopt);
            } else {
                ++admitted;
                ASSERT_TRUE(hit.has_value());
                EXPECT_TRUE(std::ranges::equal(hit->events, verdict.events));
                EXPECT_EQ(*hit->realisation, *verdict.realisation);
            }
            // A group that failed both passes has nothing to project and adds to neither side.
            if (!verdict.realisation) continue;
            // Passing strict_ok makes relaxed successes take the path that may shorten or omit
            // notes, so both kinds of projection are compared.
            append_pitched_projection(appended, f.song, group, verdict.events, *verdict.realisation,
                                      f.notes, f.sources, verdict.strict_ok);
            const PitchedProjection one = group_oracle_pitched_projection(
                f.song, group, verdict.events, *verdict.realisation, f.notes, f.sources, verdict.strict_ok);
            separate.proposals.insert(separate.proposals.end(), one.proposals.begin(), one.proposals.end());
            separate.omitted_repairable.insert(separate.omitted_repairable.end(),
                                               one.omitted_repairable.begin(), one.omitted_repairable.end());
            separate.touched_preserved.insert(separate.touched_preserved.end(),
                                              one.touched_preserved.begin(), one.touched_preserved.end());
            separate.positions.insert(separate.positions.end(), one.positions.begin(), one.positions.end());
        }
        // Equal only if appending keeps the earlier group's entries and adds the new ones after
        // them, in all four lists.
        EXPECT_EQ(appended, separate);
    }
    // Guards the test itself: of at most 240 groups, more than 30 must fall on each side, or one
    // branch above would hardly be exercised.
    EXPECT_GT(admitted, 30);
    EXPECT_GT(refused, 30);
}

}  // namespace
}  // namespace arranger
