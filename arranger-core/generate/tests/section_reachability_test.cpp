/*
 * Checks resolve_section_reachability, which chooses one set of bass notes per source section so
 * that its linked copies can be played at the top tempo as well as at the song's own. A test fills
 * an Arrangement with the song, the occurrences, the plans, the maximum-clock notes and the top
 * tempo, may alter it, and calls resolve(). That call returns the performed bass and its notices
 * and also rewrites the bass inside the plans, so a second run needs a fresh Arrangement. The
 * first test solves the chosen notes again with the fretboard solver. The last one covers
 * take_keyed_bass_events alone.
 */
#include "arranger/accompaniment/section_arrangement/reachability/section_reachability.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "arranger/accompaniment/section_arrangement/reachability/maximum_clock.hpp"
#include "section_reachability_fixtures.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

using style::BassSourceKind;
using testing::Note;

// Places a note by raw ticks. The zeros given to bass_note do not survive, since start and length
// are overwritten right after; this allows places off the sixteenth grid, such as 1320 (1320 / 240
// = 5.5).
FrettedEvent at_tick(std::uint8_t pitch, NoteRole role, std::uint64_t start, std::uint64_t length) {
    FrettedEvent e = testing::bass_note({pitch, role, 0, 0});
    e.start_tick = start;
    e.length = length;
    return e;
}

// One bar of eighths with passing tones and approaches; the 32nd passing tone at 1320 is too
// quick for one hand at 260 BPM (29 ms between attacks) but not at 90.
std::vector<FrettedEvent> practice_line() {
    // Index 3 is the quick note at tick 1320. The third before it lasts 360 ticks, not 480, so
    // that it ends exactly there (960 + 360), and the last approach ends at 3840, where the next
    // play begins.
    return {at_tick(36, NoteRole::Root, 0, 480),          at_tick(38, NoteRole::PassingTone, 480, 480),
            at_tick(40, NoteRole::Third, 960, 360),       at_tick(41, NoteRole::PassingTone, 1320, 120),
            at_tick(43, NoteRole::Fifth, 1440, 480),      at_tick(45, NoteRole::PassingTone, 1920, 480),
            at_tick(44, NoteRole::Approach, 2400, 480),   at_tick(43, NoteRole::Fifth, 2880, 480),
            at_tick(37, NoteRole::Approach, 3360, 480)};
}

// Keeps the inputs of one call together. plans is input and output at once, because omitted notes
// are taken out of its bass. at_maximum is matched note by note with the written bass, so both
// must start with the same notes in the same order.
struct Arrangement {
    sequencer::Song song;
    std::vector<sequencer::PerformanceRange> occurrences;
    SectionPlans plans;
    MaximumClockBass at_maximum;
    float maximum_tempo = 0.0f;

    // A second call on the same object would start from plans that already lack the omitted notes,
    // so it would not repeat the first.
    std::expected<SectionReachability, GenerationError> resolve() {
        return resolve_section_reachability(song, occurrences, true, plans, at_maximum, maximum_tempo);
    }
};

Arrangement practice_arrangement() {
    Arrangement a;
    a.song = testing::performed_song(3, 1, 90.0f);
    a.occurrences = testing::plays_of({"A", "A", "A"}, 1);
    a.plans["A"] = testing::catalog_plan(practice_line(), 260.0f);
    // The maximum-clock plan plays every note a little shorter.
    a.at_maximum["A"] = practice_line();
    // The shortest note has 120 ticks, so taking off 20 cannot wrap the unsigned length.
    for (FrettedEvent& e : a.at_maximum["A"]) e.length -= 20;
    // Has to follow the filling of plans, because the top tempo is derived from them and the
    // song's tempo; here the result is 260, not the song's 90.
    a.maximum_tempo = maximum_clock_tempo(a.plans, a.song.tempo_bpm);
    return a;
}

// The written contour, checked on consecutive played notes against the written notes they came
// from (looked up by their place in the section).
void expect_written_contour(std::span<const FrettedEvent> played,
                            std::span<const FrettedEvent> written, std::uint64_t section_ticks) {
    // Maps a performed note back to its written one by the remainder of its tick: with a section
    // of 3840 ticks, a note at 5280 belongs to the written note at 1440. This relies on plays that
    // start at multiples of the section length and on written starts that are unique.
    const auto written_at = [&](const FrettedEvent& e) -> const FrettedEvent& {
        const auto found = std::ranges::find(written, e.start_tick % section_ticks, &FrettedEvent::start_tick);
        EXPECT_NE(found, written.end());
        return *found;
    };
    // Pairs are formed from the notes that remain, so an omission makes its neighbours
    // consecutive, and the last note of one play is paired with the first of the next.
    for (std::size_t i = 1; i < played.size(); ++i) {
        const FrettedEvent& a = written_at(played[i - 1]);
        const FrettedEvent& b = written_at(played[i]);
        // w is the written step and r the played one, both signed semitones. Across a seam of the
        // practice line w is 36 - 37 = -1. Both lists must carry pitches, as they are dereferenced
        // here.
        const int w = *b.pitch - *a.pitch;
        const int r = *played[i].pitch - *played[i - 1].pitch;
        SCOPED_TRACE(played[i].start_tick);
        // An approach has to resolve by at most a whole tone in either direction, whatever the
        // written step was; 44 to 43 gives r = -1.
        if (a.role == NoteRole::Approach) {
            EXPECT_LE(std::abs(r), 2);
        }
        // A written octave leap must keep its direction as well as its size, so r is compared with
        // its sign: +12 may not become -12.
        if ((a.role == NoteRole::Octave || b.role == NoteRole::Octave) && std::abs(w) == 12) {
            EXPECT_EQ(r, w);
        }
        // A written step of up to a fifth beside a passing tone may not be blown up by moving one
        // note an octave: 36 to 38 would turn into 14 or -10, and both fail the limit of 8.
        if ((a.role == NoteRole::PassingTone || b.role == NoteRole::PassingTone) && std::abs(w) <= 7) {
            EXPECT_LT(std::abs(r), 8);
        }
    }
}

TEST(SectionReachability, PracticeFixtureFindsOneWitnessPlayableAtTheStyleMaximum) {
    Arrangement a = practice_arrangement();
    EXPECT_EQ(a.maximum_tempo, 260.0f);
    const auto resolved = a.resolve();
    ASSERT_TRUE(resolved.has_value()) << resolved.error().message;
    // The index in the notice counts from zero in the written line, before anything is removed, so
    // 3 means the note at tick 1320.
    EXPECT_EQ(resolved->messages,
              std::vector<std::string>{
                  "Bass source A: omitted 1 weak source ornaments (first indices [3]) for a common "
                  "linked-copy fingering; required arrivals remain present."});

    // The written-clock bass: written lengths, every note but the omitted grace, three times.
    std::vector<FrettedEvent> kept = practice_line();
    kept.erase(kept.begin() + 3);
    // The plan itself has lost the note, not only the returned performance. Its pitches, lengths
    // and other fields are as written.
    EXPECT_EQ(a.plans["A"].bass, kept);
    ASSERT_EQ(resolved->bass.size(), 3 * kept.size());
    for (std::size_t i = 0; i < resolved->bass.size(); ++i) {
        // With eight notes kept, i = 10 is note 2 of the second play: 10 % 8 = 2 and 10 / 8 = 1,
        // so the written tick 960 is expected at 4800.
        FrettedEvent expected = kept[i % kept.size()];
        expected.start_tick += (i / kept.size()) * testing::kBar;
        // The performed notes carry the id of their section, while the notes in the plan compared
        // above do not.
        expected.source_label = "A";
        EXPECT_EQ(resolved->bass[i], expected);
    }
    expect_written_contour(resolved->bass, practice_line(), testing::kBar);

    // Each play of the maximum-clock witness (maximum-clock lengths, the witness's omissions
    // and pitches) is solved again at 260 BPM with every note required, under the section
    // arrangement's hand and the release policy of 0 ms at a full gate.
    const sequencer::Song fastest = testing::performed_song(3, 1, 260.0f);
    const HandLimits hand{30, 60, 8, 18, 4, 12, PickingTechnique::Fingerstyle, false};
    for (const auto& occurrence : a.occurrences) {
        SCOPED_TRACE(occurrence.performance_start);
        std::vector<FrettedEvent> witness;
        for (const FrettedEvent& e : a.at_maximum["A"]) {
            // The test is on the section's own tick, so it must come before the occurrence's start
            // is added.
            if (e.start_tick == 1320) continue;
            FrettedEvent played = e;
            played.start_tick += occurrence.performance_start;
            played.required = true;
            witness.push_back(played);
        }
        // The solver is handed witness itself, so the pitches can only be checked against a copy
        // taken beforehand.
        const std::vector<FrettedEvent> before = witness;
        const auto solved = solve_fretboard_with_phrase_release(hand, fastest, witness, 260.0f, 0, 100);
        ASSERT_TRUE(solved.has_value()) << solved.error().message;
        EXPECT_TRUE(solved->dropped.empty());
        EXPECT_TRUE(solved->repitched.empty());
        // Stops the test if the sizes differ, because the loop below indexes both lists with one
        // counter.
        ASSERT_EQ(witness.size(), before.size());
        for (std::size_t i = 0; i < witness.size(); ++i) EXPECT_EQ(witness[i].pitch, before[i].pitch);
    }

    // Reruns are equal.
    Arrangement again = practice_arrangement();
    // again is built from scratch, since the first call has already changed the plans in a.
    EXPECT_EQ(again.resolve(), resolved);
    EXPECT_EQ(again.plans, a.plans);
}

TEST(SectionReachability, MaximumClockBassMayOnlyShortenTheWrittenNotes) {
    // edit is a plain function pointer, which the lambdas below convert to because they capture
    // nothing.
    struct Case {
        const char* name;
        void (*edit)(Arrangement&);
        const char* error;  // nullptr: resolved
    };
    // Starts, pitches and the number of notes must match the written line; a length may go down,
    // as from 100 to 60 in the first case. The last case leaves the references alone and names a
    // section that has no plan.
    const Case cases[] = {
        {"shortened", [](Arrangement& a) { a.at_maximum["A"][3].length = 60; }, nullptr},
        {"moved a tick", [](Arrangement& a) { a.at_maximum["A"][3].start_tick += 1; },
         "source A: maximum clock changes written note 3"},
        {"repitched", [](Arrangement& a) { a.at_maximum["A"][5].pitch = 46; },
         "source A: maximum clock changes written note 5"},
        {"a note fewer", [](Arrangement& a) { a.at_maximum["A"].pop_back(); },
         "source A: reference changes note count"},
        {"missing", [](Arrangement& a) { a.at_maximum.clear(); },
         "missing maximum-clock source reference"},
        {"unknown occurrence", [](Arrangement& a) { a.occurrences[1].section_id = "B"; },
         "occurrence has no source bass"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew per case, so that neither an edit nor the changes made by resolve() reach the
        // next one.
        Arrangement a = practice_arrangement();
        c.edit(a);
        const auto resolved = a.resolve();
        if (c.error == nullptr) {
            EXPECT_TRUE(resolved.has_value()) << resolved.error().message;
            continue;
        }
        ASSERT_FALSE(resolved.has_value());
        EXPECT_EQ(resolved.error().kind, GenerationErrorKind::InvalidOptions);
        EXPECT_EQ(resolved.error().detail, c.error);
    }
}

// Quarter-note roots and fifths, each beat but the first crowded by an off-beat passing tone
// 120 ticks before it: 29 ms at 260 BPM, too quick for one hand, 83 ms at 90.
std::vector<FrettedEvent> crowded_line(std::uint64_t bars) {
    // Passing tones land on the odd indices and arrivals on the even ones. Six bars give 24 beats
    // and 1 + 23 * 2 = 47 notes.
    std::vector<FrettedEvent> line;
    for (std::uint64_t beat = 0; beat < bars * 4; ++beat) {
        const std::uint64_t at = beat * 960;
        // Beat 0 is left out because at - 120 would wrap below zero. An arrival of 840 ticks ends
        // just where the next passing tone starts (960 - 120).
        if (beat != 0) line.push_back(at_tick(41, NoteRole::PassingTone, at - 120, 120));
        line.push_back(at_tick(beat % 2 == 0 ? 40 : 47, beat % 2 == 0 ? NoteRole::Root : NoteRole::Fifth,
                               at, 840));
    }
    return line;
}

TEST(SectionReachability, OmissionNoticeCountsEveryOmissionAndListsTheFirstSixteen) {
    Arrangement a;
    a.song = testing::performed_song(2, 6, 90.0f);
    a.occurrences = testing::plays_of({"A", "A"}, 6);
    std::vector<FrettedEvent> line = crowded_line(6);
    // Cuts 47 notes down to 1 + 20 * 2 = 41, so the line ends on an arrival and holds more passing
    // tones than the notice lists.
    line.resize(41);  // a root and twenty passing tones with their arrivals
    ASSERT_EQ(std::ranges::count(line, NoteRole::PassingTone, &FrettedEvent::role), 20);
    a.plans["A"] = testing::catalog_plan(line, 260.0f);
    a.at_maximum["A"] = line;
    a.maximum_tempo = 260.0f;
    const auto resolved = a.resolve();
    ASSERT_TRUE(resolved.has_value()) << resolved.error().message;
    // The count is the full 20, while the list stops after sixteen indices, at 31; the omissions
    // at 33, 35, 37 and 39 are only counted.
    EXPECT_EQ(resolved->messages,
              std::vector<std::string>{
                  "Bass source A: omitted 20 weak source ornaments (first indices [1, 3, 5, 7, 9, "
                  "11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31]) for a common linked-copy fingering; "
                  "required arrivals remain present."});
    // The cut-off applies to the text alone: all 20 notes are gone from the plan, which leaves 21.
    EXPECT_EQ(a.plans["A"].bass.size(), line.size() - 20);
}

TEST(SectionReachability, NoticesNameTechniqueChangesAndPreservedSources) {
    // A sampled finger source whose third beat is picked: two changes of hand technique.
    Arrangement sampled;
    sampled.song = testing::performed_song(1, 1, 90.0f);
    sampled.occurrences = testing::plays_of({"A"}, 1);
    // Places and lengths are in sixteenths of 240 ticks here, so the picked note at 8 starts at
    // tick 1920 and the return to fingers at 12 falls on 2880, the two ticks in the notices.
    std::vector<FrettedEvent> line = testing::bass_line(
        {{36, NoteRole::Root, 0, 4}, {38, NoteRole::Third, 4, 4},
         {40, NoteRole::Third, 8, 4, false, BassTechnique::Pick}, {43, NoteRole::Fifth, 12, 4}});
    sampled.plans["A"] = testing::catalog_plan(line, 260.0f);
    sampled.plans["A"].sampled_revision = 1;
    sampled.at_maximum["A"] = line;
    sampled.maximum_tempo = 260.0f;
    const auto changes = sampled.resolve();
    ASSERT_TRUE(changes.has_value()) << changes.error().message;
    EXPECT_EQ(changes->messages,
              (std::vector<std::string>{
                  // The note before the picked one is held up to its onset: no time to shift.
                  "Electric bass technique change A \u2192 A at tick 1920: attack spacing fits the "
                  "base policy; the fretting transition remains unverified. Switching between finger "
                  "and pick is not yet modeled.",
                  "Electric bass technique change A \u2192 A at tick 2880: attack spacing fits the "
                  "base policy; the selected fretting transition fits. Switching between finger and "
                  "pick is not yet modeled."}));

    // A locked source played between two plays of a new one keeps its notes; only its seams
    // take part in the proof.
    Arrangement locked;
    locked.song = testing::performed_song(3, 1, 90.0f);
    locked.occurrences = testing::plays_of({"A", "L", "A"}, 1);
    const std::vector<FrettedEvent> easy = testing::bass_line(
        {{36, NoteRole::Root, 0, 4}, {38, NoteRole::Third, 4, 4}, {40, NoteRole::Third, 8, 4},
         {43, NoteRole::Fifth, 12, 4}});
    locked.plans["A"] = testing::catalog_plan(easy, 260.0f);
    locked.plans["L"] = testing::catalog_plan(easy, 260.0f);
    // Only L has its bass locked; A uses the same easy notes, so the two sources differ in nothing
    // but the lock.
    locked.plans["L"].options.locks[kBassPart] = true;
    locked.at_maximum = {{"A", easy}, {"L", easy}};
    locked.maximum_tempo = 260.0f;
    const auto preserved = locked.resolve();
    ASSERT_TRUE(preserved.has_value()) << preserved.error().message;
    // A single notice also shows that A needed no omission.
    EXPECT_EQ(preserved->messages,
              std::vector<std::string>{
                  "Bass source L: legacy/locked internal performance is preserved; the new "
                  "maximum-tempo proof covers new notes and their immediate fixed seam attacks "
                  "only."});
    EXPECT_EQ(locked.plans["L"].bass, easy);
}

TEST(SectionReachability, BassHandChangesOnlyTheNotesOfItsOwnSource) {
    // Both runs differ only in the hand given to A. B keeps its default, which makes it the
    // control.
    const auto arrange = [](std::uint8_t hand) {
        Arrangement a;
        a.song = testing::performed_song(3, 1, 90.0f);
        a.occurrences = testing::plays_of({"A", "B", "A"}, 1);
        a.plans["A"] = testing::catalog_plan(practice_line(), 260.0f);
        a.plans["A"].options.bass_hand = hand;
        a.plans["B"] = testing::catalog_plan(practice_line(), 260.0f);
        a.at_maximum = {{"A", practice_line()}, {"B", practice_line()}};
        a.maximum_tempo = 260.0f;
        auto resolved = a.resolve();
        // An ASSERT cannot be used in a lambda that returns a value. After a failure the empty
        // result is returned, and the size check or the loop below copes with it.
        EXPECT_TRUE(resolved.has_value()) << resolved.error().message;
        return resolved.value_or(SectionReachability{});
    };
    const SectionReachability plain = arrange(0);
    const SectionReachability muted = arrange(2);
    ASSERT_EQ(muted.bass.size(), plain.bass.size());
    for (std::size_t i = 0; i < plain.bass.size(); ++i) {
        const FrettedEvent& before = plain.bass[i];
        const FrettedEvent& after = muted.bass[i];
        SCOPED_TRACE(before.start_tick);
        EXPECT_EQ(after.start_tick, before.start_tick);
        EXPECT_EQ(after.pitch, before.pitch);
        // Notes of B must be equal in all compared fields, so they skip the checks for the changed
        // hand.
        if (before.source_label == "B") {
            EXPECT_EQ(after, before);
            continue;
        }
        // The mute hand: palm-muted, three fifths long (at most 0.4 of a quarter).
        EXPECT_EQ(after.technique, BassTechnique::PalmMute);
        // Whole-number division: 480 gives 3 * 480 / 5 = 288 and 360 gives 216. The cap of 384
        // takes over for notes longer than 640 ticks.
        EXPECT_EQ(after.length, std::min<std::uint64_t>(3 * before.length / 5, 384));
        // Required notes come out 4 louder and the others 8 softer, so the muted line keeps its
        // accents.
        EXPECT_EQ(after.velocity, before.velocity + (before.required ? 4 : -8));
    }
    EXPECT_EQ(muted.messages, plain.messages);
}

TEST(SectionReachability, KeyedBassEventsKeepTheirOrder) {
    EXPECT_TRUE(take_keyed_bass_events({}).empty());
    // The input is in order of neither label nor pitch, and both notes start at tick 0. Sorting by
    // either would put pitch 30 first and fail below.
    std::vector<MappedBassNote> items = {{"b", 3, at_tick(40, NoteRole::Root, 0, 10)},
                                         {"a", 7, at_tick(30, NoteRole::Root, 0, 20)}};
    const std::vector<BassEvent> events = take_keyed_bass_events(std::move(items));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].pitch, 40);
    EXPECT_EQ(events[1].pitch, 30);
}

}  // namespace
}  // namespace arranger
