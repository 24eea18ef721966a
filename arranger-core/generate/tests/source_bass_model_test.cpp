/*
 * Exercises the step that turns written section bass into performed notes, and the judgements made
 * on those notes: playing-kind groups, contour, droppable ornaments and beat placement. Hand-built
 * sources are mapped through a list of occurrences, and group indices are positions in the
 * resulting vector. A mapped note keeps its source id and slot, which leads back to the written
 * note. Written notes and witness slots run in parallel by index, and an empty witness slot means
 * the note is omitted.
 */
#include "arranger/accompaniment/section_arrangement/reachability/source_bass.hpp"

#include <gtest/gtest.h>

#include "section_reachability_fixtures.hpp"

#include <limits>

#include "support/internal_error.hpp"

namespace arranger {
namespace {

using style::BassSourceKind;

FrettedEvent note(std::uint64_t start, std::uint8_t pitch, NoteRole role = NoteRole::Root,
                  BassTechnique technique = BassTechnique::Finger) {
    FrettedEvent e;
    e.chord_label = "C";
    e.source_label = "written";
    e.start_tick = start;
    e.length = 240;
    e.pitch = pitch;
    e.role = role;
    e.technique = technique;
    return e;
}

// A source whose witness equals its written notes.
SourceBassEntry source(std::vector<FrettedEvent> events, BassSourceKind kind = BassSourceKind::Finger,
                       bool sampled = false) {
    return testing::source_entry(std::move(events), true, kind, sampled);
}

sequencer::PerformanceRange occurrence(std::string step, std::string section, std::uint64_t start,
                                       std::uint16_t repeat) {
    sequencer::PerformanceRange range;
    range.step_id = std::move(step);
    range.section_id = std::move(section);
    range.performance_start = start;
    range.repeat_index = repeat;
    return range;
}

TEST(MapOccurrenceSourceBass, CopiesEachPresentNotePerOccurrenceWithItsLabels) {
    SourceBassMap sources{{"a", source({note(0, 40), note(480, 43), note(960, 45)})}};
    sources["a"].witness[1].reset();  // omitted: never mapped
    const std::vector occurrences{occurrence("verse", "a", 0, 0), occurrence("verse", "a", 1920, 1),
                                  occurrence("verse", "a", 3840, 2)};

    for (const bool canonical : {false, true}) {
        SCOPED_TRACE(canonical);
        const auto mapped = map_occurrence_source_bass(sources, occurrences, canonical);
        ASSERT_TRUE(mapped.has_value());
        ASSERT_EQ(mapped->size(), 6u);
        for (std::size_t i = 0; i < 6; ++i) {
            const MappedBassNote& m = (*mapped)[i];
            // Two notes survive per play, so i / 2 is the play and i % 2 picks slot 0 or 2. For i
            // = 5 that is play 2 and slot 2, hence tick 2 x 1920 + 960 = 4800. The event index
            // stays the original slot number; closing the gap left by the omission would break
            // lookups into the source.
            const std::uint64_t play = i / 2;
            EXPECT_EQ(m.source_id, "a");
            EXPECT_EQ(m.event_index, i % 2 == 0 ? 0u : 2u);
            EXPECT_EQ(m.event.start_tick, play * 1920 + (i % 2 == 0 ? 0 : 960));
            // Canonical mapping names the section and leaves the chord label as written, so
            // repeated plays carry equal labels. Otherwise the labels hold the step id and a
            // one-based play number, which tells repeats apart.
            if (canonical) {
                EXPECT_EQ(m.event.source_label, "a");
                EXPECT_EQ(m.event.chord_label, "C");
            } else {
                EXPECT_EQ(m.event.source_label, fmt::format("performance-section:verse:{}", play + 1));
                EXPECT_EQ(m.event.chord_label, fmt::format("performance-chord:verse:{}:C", play + 1));
            }
        }
    }
}

// Results are ordered by performed tick, then by occurrence, then by slot. At tick 100 source b
// comes before a because its occurrence is listed first, even though a sorts first by name.
TEST(MapOccurrenceSourceBass, EqualStartsKeepOccurrenceThenSlotOrderAndAbsentChordStaysAbsent) {
    FrettedEvent unlabelled = note(0, 50);
    unlabelled.chord_label.reset();
    SourceBassMap sources{{"a", source({note(100, 40)})}, {"b", source({unlabelled, note(100, 41)})}};
    const std::vector occurrences{occurrence("s2", "b", 0, 0), occurrence("s1", "a", 0, 0)};
    const auto mapped = map_occurrence_source_bass(sources, occurrences, false);
    ASSERT_TRUE(mapped.has_value());
    ASSERT_EQ(mapped->size(), 3u);
    EXPECT_EQ((*mapped)[0].key(), (SourceNoteKey{"b", 0}));
    EXPECT_FALSE((*mapped)[0].event.chord_label.has_value());
    EXPECT_EQ((*mapped)[1].key(), (SourceNoteKey{"b", 1}));  // tick 100, earlier occurrence
    EXPECT_EQ((*mapped)[2].key(), (SourceNoteKey{"a", 0}));
}

TEST(MapOccurrenceSourceBass, RefusesBadOccurrences) {
    SourceBassMap sources{{"a", source({note(10, 40)})}};
    SourceBassMap large{{"a", source(std::vector<FrettedEvent>(32769, note(0, 40)))}};
    struct Case {
        const char* name;
        const SourceBassMap* map;
        std::vector<sequencer::PerformanceRange> occurrences;
        const char* detail;
    };
    // The overflow case starts at the largest 64-bit value less 9, and the written tick 10 pushes
    // the sum one past the end. The missing-source case puts the valid occurrence first, so one
    // bad entry has to reject the whole list. Two plays of 32769 notes make the 65538.
    const std::vector<Case> cases{
        {"missing source", &sources, {occurrence("s", "a", 0, 0), occurrence("s", "z", 0, 0)},
         "occurrence has no source bass"},
        {"overflow", &sources,
         {occurrence("s", "a", std::numeric_limits<std::uint64_t>::max() - 9, 0)},
         "source bass mapping overflows"},
        {"65538 notes", &large, {occurrence("s", "a", 0, 0), occurrence("s", "a", 0, 1)},
         "section arrangement exceeds the supported total note count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto mapped = map_occurrence_source_bass(*c.map, c.occurrences, true);
        ASSERT_FALSE(mapped.has_value());
        EXPECT_EQ(mapped.error(), invalid_generation_options(c.detail));
    }
    // Starting one tick earlier, the sum lands exactly on the largest 64-bit value and is
    // accepted. The check covers the start tick and not the note's end, since adding the length of
    // 240 would overflow.
    const auto edge = map_occurrence_source_bass(
        sources, std::vector{occurrence("s", "a", std::numeric_limits<std::uint64_t>::max() - 10, 0)},
        true);
    EXPECT_TRUE(edge.has_value());
}

// Uses EXPECT because GoogleTest's ASSERT macros need a function returning void. A refused mapping
// is therefore reported and yields an empty vector, and the calling test carries on with that.
std::vector<MappedBassNote> map_once(const SourceBassMap& sources,
                                     std::vector<sequencer::PerformanceRange> occurrences) {
    auto mapped = map_occurrence_source_bass(sources, occurrences, true);
    EXPECT_TRUE(mapped.has_value());
    return mapped.value_or(std::vector<MappedBassNote>{});
}

TEST(AdmitBassSourceKind, SampledFingerSplitsAtEachTechniqueSwitch) {
    const auto F = BassTechnique::Finger;
    const auto P = BassTechnique::Pick;
    const std::vector events{note(0, 40, NoteRole::Root, F), note(240, 41, NoteRole::Root, F),
                             note(480, 42, NoteRole::Root, P), note(720, 43, NoteRole::Root, F)};
    for (const bool sampled : {true, false}) {
        SCOPED_TRACE(sampled);
        const SourceBassMap sources{{"a", source(events, BassSourceKind::Finger, sampled)}};
        const auto notes = map_once(sources, {occurrence("s", "a", 0, 0)});
        const auto admitted = admit_bass_source_kind(notes, sources);
        // A sampled finger source is split by the technique of its notes: F F P F gives positions
        // {0, 1}, {2} and {3}. A change pairs the last position before a switch with the first one
        // after it, here {1, 2} and {2, 3}. Without sampling, the technique is ignored and the
        // whole run takes the kind of its source.
        if (sampled) {
            EXPECT_EQ(admitted.groups, (std::vector<BassGroup>{{{0, 1}, BassSourceKind::Finger},
                                                                {{2}, BassSourceKind::Pick},
                                                                {{3}, BassSourceKind::Finger}}));
            EXPECT_EQ(admitted.changes, (std::vector<TechniqueChange>{{1, 2}, {2, 3}}));
        } else {
            EXPECT_EQ(admitted.groups,
                      (std::vector<BassGroup>{{{0, 1, 2, 3}, BassSourceKind::Finger}}));
            EXPECT_TRUE(admitted.changes.empty());
        }
    }
}

TEST(AdmitBassSourceKind, AcousticSynthAndSilentNotesDoNotBreakARun) {
    FrettedEvent silent = note(120, 40);
    silent.velocity = 0;
    FrettedEvent unpitched = note(130, 40);
    unpitched.pitch.reset();
    const SourceBassMap sources{
        {"pick", source({note(0, 40), silent, unpitched, note(960, 45)}, BassSourceKind::Pick)},
        {"ac", source({note(240, 50), note(480, 52)}, BassSourceKind::Acoustic)},
        {"syn", source({note(300, 60)}, BassSourceKind::Synth)}};
    const auto notes = map_once(sources, {occurrence("s", "pick", 0, 0), occurrence("t", "ac", 0, 0),
                                          occurrence("u", "syn", 0, 0), occurrence("v", "ac", 1000, 0)});
    // Positions: 0 pick@0, 1 silent@120, 2 unpitched@130, 3 ac@240, 4 syn@300, 5 ac@480,
    // 6 pick@960, 7 ac@1240, 8 ac@1480.
    ASSERT_EQ(notes.size(), 9u);
    const auto admitted = admit_bass_source_kind(notes, sources);
    // The pick group joins positions 0 and 6 across everything between them, and the acoustic
    // notes of both plays form one group. Positions 1 and 2 make no sound and 4 is synth, so they
    // belong to no group.
    EXPECT_EQ(admitted.groups, (std::vector<BassGroup>{{{0, 6}, BassSourceKind::Pick},
                                                        {{3, 5, 7, 8}, BassSourceKind::Acoustic}}));
    EXPECT_TRUE(admitted.changes.empty());
}

// An interval is measured between neighbours within a group, once from the written pitches and
// once from the witness. The roles choose the rule: an octave on either side holds the pair to its
// written interval, a passing tone on either side limits how wide the witness may move, and an
// approach limits the move to the note after it.
TEST(KeepsBassContour, JudgesEachWrittenIntervalAgainstItsWitness) {
    struct Case {
        const char* name;
        NoteRole first_role;
        NoteRole second_role;
        std::uint8_t written_second;  // first written note is 40
        std::uint8_t witness_first;
        std::uint8_t witness_second;
        bool keeps;
    };
    const auto R = NoteRole::Root;
    // The written interval is the second written pitch less 40. Beside a passing tone, a written
    // step of 2 may become 7, while 9 up or 8 down is refused; a written leap of 8 may become 9
    // because it was already wide. An approach may move 2 to its target but not 3, and the leap
    // into an approach is not limited.
    const std::vector<Case> cases{
        {"octave +12 kept", R, NoteRole::Octave, 52, 40, 52, true},
        {"octave +12 turned to -12", R, NoteRole::Octave, 52, 52, 40, false},
        {"octave +12 squeezed to +7", NoteRole::Octave, R, 52, 40, 47, false},
        {"passing step 2 as leap 7", NoteRole::PassingTone, R, 42, 40, 47, true},
        {"passing step 2 as leap 9", R, NoteRole::PassingTone, 42, 40, 49, false},
        {"passing step 2 as leap -8", NoteRole::PassingTone, R, 42, 48, 40, false},
        {"passing leap 8 stays 9", NoteRole::PassingTone, R, 48, 40, 49, true},
        {"approach resolves by 2", NoteRole::Approach, R, 41, 40, 42, true},
        {"approach leaps 3", NoteRole::Approach, R, 41, 40, 43, false},
        {"note before an approach may leap", R, NoteRole::Approach, 41, 40, 47, true},
        {"root to fifth anywhere", R, NoteRole::Fifth, 47, 40, 35, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SourceBassMap sources{
            {"a", source({note(0, 40, c.first_role), note(480, 40, NoteRole::Root),
                          note(960, c.written_second, c.second_role)})}};
        auto& entry = sources["a"];
        entry.witness[1].reset();  // omitted: the compared neighbours are slots 0 and 2
        entry.witness[0]->pitch = c.witness_first;
        entry.witness[2]->pitch = c.witness_second;
        const auto notes = map_once(sources, {occurrence("s", "a", 0, 0)});
        const std::vector<BassGroup> groups{{{0, 1}, BassSourceKind::Finger}};
        EXPECT_EQ(keeps_bass_contour(sources, notes, groups), c.keeps);
    }
}

TEST(KeepsBassContour, OmittedWitnessSlotIsSkippedAndMissingPitchIsFatal) {
    SourceBassMap sources{{"a", source({note(0, 40), note(480, 52, NoteRole::Octave)})}};
    const auto notes = map_once(sources, {occurrence("s", "a", 0, 0)});
    const std::vector<BassGroup> groups{{{0, 1}, BassSourceKind::Finger}};
    // The witness is changed after the mapping, yet the octave flattened to 40 is noticed: the
    // check reads pitches through the sources, not from the mapped events.
    sources["a"].witness[1]->pitch = 40;
    EXPECT_FALSE(keeps_bass_contour(sources, notes, groups));
    sources["a"].witness[1].reset();  // the candidate omits the octave: nothing left to compare
    EXPECT_TRUE(keeps_bass_contour(sources, notes, groups));
    // Restoring the slot makes the pair comparable again, so the missing written pitch is actually
    // reached. A missing pitch or source breaks a precondition and throws, where an unacceptable
    // contour just returns false.
    sources["a"].witness[1] = sources["a"].source_events[1];
    sources["a"].source_events[0].pitch.reset();
    EXPECT_THROW(keeps_bass_contour(sources, notes, groups), support::InternalError);
    EXPECT_THROW(keeps_bass_contour({}, notes, groups), support::InternalError);
}

TEST(IsOmittableOrnament, OnlyUnrequiredOffBeatOrnamentsOfRepairableSources) {
    struct Case {
        const char* name;
        NoteRole role;
        bool required;
        bool repairable;
        bool metrical;
        bool omittable;
    };
    const std::vector<Case> cases{
        {"passing tone", NoteRole::PassingTone, false, true, false, true},
        {"approach", NoteRole::Approach, false, true, false, true},
        {"ghost", NoteRole::GhostNote, false, true, false, true},
        {"required approach", NoteRole::Approach, true, true, false, false},
        {"metrical approach", NoteRole::Approach, false, true, true, false},
        {"preserved source", NoteRole::PassingTone, false, false, false, false},
        {"root", NoteRole::Root, false, true, false, false},
        {"octave", NoteRole::Octave, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrettedEvent written = note(0, 40, c.role);
        written.required = c.required;
        // The note under test sits in slot 1 behind a plain root, so looking up the wrong slot
        // would change the answers for the ornament rows.
        SourceBassMap sources{{"a", source({note(0, 30), written})}};
        sources["a"].repairable = c.repairable;
        // The witness may have changed role-free fields; the written note decides.
        sources["a"].witness[1]->role = NoteRole::Root;
        const MappedBassNote mapped{"a", 1, *sources["a"].witness[1]};
        SourceNoteSet metrical;
        if (c.metrical) metrical.insert({"a", 1});
        EXPECT_EQ(is_omittable_ornament(sources, metrical, mapped), c.omittable);
    }
}

TEST(CollectMetricalNotes, ANoteIsMetricalWhenAnyOccurrenceStartsOnABeat) {
    const std::vector points{sequencer::MeterPoint{{}, 3840, 0, 6, 8}};
    const auto clock = sequencer::build_meter_clock(4, 4, 480, 7680, points, 1);
    ASSERT_TRUE(clock.has_value());
    const SourceBassMap sources{
        {"a", source({note(0, 40), note(120, 41), note(240, 42), note(720, 43)})}};
    // First play in 4/4 (unit 480); second play from tick 3840 in 6/8 (unit 240).
    const auto notes =
        map_once(sources, {occurrence("s", "a", 0, 0), occurrence("s", "a", 3840, 1)});
    const auto metrical = collect_metrical_notes(*clock, notes);
    ASSERT_TRUE(metrical.has_value());
    EXPECT_EQ(*metrical, (SourceNoteSet{{"a", 0}, {"a", 2}, {"a", 3}}));

    // The clock ends at 7680. The note at 7600 still fits, and the one at 7720 is the first that
    // cannot be located, which is why the refusal carries the clock's own message for 7720.
    const auto past = map_once(sources, {occurrence("s", "a", 7600, 0)});
    const auto refused = collect_metrical_notes(*clock, past);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, GenerationErrorKind::InvalidOptions);
    const auto located = sequencer::locate_clock_position(*clock, 7720);
    ASSERT_FALSE(located.has_value());
    EXPECT_EQ(refused.error(), invalid_generation_options(located.error().message));
}

}  // namespace
}  // namespace arranger
