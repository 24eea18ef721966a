// Source boundaries, assembly of the performed guitar and the control timeline, on the small
// admitted source of the admission tests: E major [0, 3840) with strokes at 480 and 1800, A major
// [3840, 7680) with a stroke at 3840; at its 250 BPM ceiling one millisecond is four ticks.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "admission_fixture.hpp"
#include "assembly_fixtures.hpp"
#include "arranger/services.hpp"
#include "arranger/strum/planner/assembly.hpp"
#include "arranger/strum/silence.hpp"
#include "sequencer/song.hpp"

namespace arranger {
namespace {

using namespace testing_fixtures;

// Yields are compared as whole RoleYield records, so a test using this text needs the reason to
// match character for character, not just the label and tick.
constexpr char kYield[] = "authored final role yields to the actual outgoing source-order hand boundary";

// The performed end is derived, so a range built here has the same length in source and output.
// For example, source [450, 1000) performed at 7680 ends at 7680 + 550 = 8230. A test that wants a
// gap must shift the performed start.
sequencer::PerformanceRange range(std::string id, std::uint64_t source_start, std::uint64_t source_end,
                                  std::uint64_t performed_start) {
    return {"step", std::move(id), source_start, source_end, performed_start,
            performed_start + (source_end - source_start), 0};
}


// The small source with a second A stroke late in its last bar (7300), the first one released
// before it.
CapturedGuitarSource late_stroke_source() {
    CapturedGuitarSource source = unwitnessed_small_source();
    // Gesture 2 is the A stroke at 3840. It has to stop by 7200 because the stroke added next uses
    // the same five strings from 7300, and a string may not sound twice at once.
    set_note_ends(source, 2, 7200);
    // Ringing up to 7680, the very end of the source, makes this stroke the one that a following
    // source can disturb. The last A note starts at 7300 + 4 x 32 = 7428.
    add_gesture(source, 1, 0, {1, 2, 3, 4, 5}, 7300, 7680);
    // The notes and gestures above were edited by hand, so the stored admission has to be redone
    // before a test compares or verifies the source.
    readmit(source);
    return source;
}

// The A bar holds only the late stroke.
CapturedGuitarSource lone_late_stroke_source() {
    CapturedGuitarSource source = unwitnessed_small_source();
    // The last gesture and its notes are removed together. The A stroke covers five strings and
    // its notes sit at the end of the list, so dropping five leaves the twelve notes of the two E
    // strokes. Removing only one of the two would leave gestures and notes out of step.
    source.gestures.pop_back();
    source.notes.resize(source.notes.size() - 5);
    add_gesture(source, 1, 0, {1, 2, 3, 4, 5}, 7300, 7680);
    readmit(source);
    return source;
}

// With looping on, the end of the A bar meets the start of the same source. The first E stroke
// comes 480 ticks after the boundary, while the A stroke at 3840 finished long before, so nothing
// has to move and the map must compare equal.
TEST(SourceBoundaries, LoopingSourceIsItsOwnSuccessorAndFitsUnchanged) {
    BoundarySourceMap sources = one_source(small_source());
    const BoundarySourceMap before = sources;
    const std::vector ranges{range("A", 0, 2 * kBar, 0)};
    ASSERT_TRUE(admit_source_boundaries(sources, ranges, 2 * kBar, true, {}).has_value());
    EXPECT_EQ(sources, before);
}

// Entering the E bar 30 ticks after the boundary leaves the pick 7748 - 7710 ticks short of
// the late stroke's last note (onset 7428, recovery 60 ms + 5 strings x 4 ms = 320 ticks).
TEST(SourceBoundaries, FinalRoleGivesWayWhenThePickCannotReturnInTime) {
    BoundarySourceMap sources = one_source(late_stroke_source());
    // The second range starts at source tick 450, so the E stroke at 480 is performed at 7680 + 30
    // = 7710. The first range runs to the source's end, which is what brings the late stroke into
    // play.
    const std::vector ranges{range("A", 0, 2 * kBar, 0), range("A", 450, 1000, 2 * kBar)};
    ASSERT_TRUE(admit_source_boundaries(sources, ranges, 2 * kBar + 550, true, {}).has_value());
    const CapturedGuitarSource& fitted = *sources.at("A").capture;
    // Only the late stroke goes: the gestures at 480, 1800 and 3840 stay, and 22 notes less its
    // five leave 17.
    ASSERT_EQ(fitted.gestures.size(), 3u);
    EXPECT_EQ(fitted.gestures.back().first_onset_tick, 3840u);
    EXPECT_EQ(fitted.notes.size(), 17u);
    ASSERT_EQ(fitted.witness.role_yields.size(), 1u);
    // The yield names the voicing that loses the stroke and gives the tick in the source's own
    // time, not in performed time.
    EXPECT_EQ(fitted.witness.role_yields[0], (RoleYield{"c1", kYield, 7300}));
    EXPECT_TRUE(verify_stored_physical_witness(fitted).has_value());

    // A partial entry that stops before the source's end constrains nothing; the lock keeps it.
    for (const auto& [ranges_of, locked] :
         {std::pair{std::vector{range("A", 0, 7000, 0), range("A", 450, 1000, 7000)}, std::set<std::string>{}},
          std::pair{ranges, std::set<std::string>{"A"}}}) {
        // Each pass needs a fresh map because admission edits it in place. In the first case the
        // range ends at 7000, before the late stroke at 7300 is reached; in the second the ranges
        // are those that removed the stroke above, and only the locked key differs.
        BoundarySourceMap kept = one_source(late_stroke_source());
        const BoundarySourceMap before = kept;
        ASSERT_TRUE(admit_source_boundaries(kept, ranges_of, 7550, true, locked).has_value());
        EXPECT_EQ(kept, before);
    }
}

// Entering the E bar 210 ticks after the boundary leaves room for the late A stroke's gate but
// not for its fretted notes to ring to the end: they are released early for the grip change,
// while its open strings ring on.
TEST(SourceBoundaries, FinalFrettedNotesReleaseForTheNextGrip) {
    BoundarySourceMap sources = one_source(late_stroke_source());
    // Source tick 270 puts the E stroke 210 ticks after the boundary, at 7890. The pick is back by
    // 7748, so the stroke itself can stay and only the fretting hand still limits it.
    const std::vector ranges{range("A", 0, 2 * kBar, 0), range("A", 270, 1000, 2 * kBar)};
    ASSERT_TRUE(admit_source_boundaries(sources, ranges, 2 * kBar + 730, true, {}).has_value());
    const CapturedGuitarSource& fitted = *sources.at("A").capture;
    EXPECT_TRUE(fitted.witness.role_yields.empty());
    std::set<std::uint64_t> fretted_ends;
    for (const GuitarNote& note : fitted.notes) {
        // Earlier strokes are skipped, since the release under test concerns only the notes of the
        // stroke at 7300.
        if (note.onset_tick < 7300) continue;
        if (note.fret == 0) {
            EXPECT_EQ(note.end_tick, 7680u) << "open string " << int(note.string);
        } else {
            fretted_ends.insert(note.end_tick);
            // The early release may not cut into the 240-tick gate. String 4 starts at 7300 + 3 x
            // 32 = 7396, so if fretted it must hold until at least 7636, which leaves a window of
            // only 44 ticks before 7680.
            EXPECT_GE(note.end_tick, note.onset_tick + 240) << "gate of string " << int(note.string);
        }
    }
    // A single value in the set means that the fretted notes all let go at the same tick, although
    // the sweep started them one after another.
    ASSERT_EQ(fretted_ends.size(), 1u);
    EXPECT_LT(*fretted_ends.begin(), 7680u);
    EXPECT_TRUE(verify_stored_physical_witness(fitted).has_value());
}

// The boundary is the one that made the late stroke yield above, but here it is the only attack on
// the A chord. Dropping it would leave that chord unplayed, so admission fails and reports the
// stroke's source tick.
TEST(SourceBoundaries, ALoneFinalStrokeCannotGiveWay) {
    BoundarySourceMap sources = one_source(lone_late_stroke_source());
    const BoundarySourceMap before = sources;
    const std::vector ranges{range("A", 0, 2 * kBar, 0), range("A", 450, 1000, 2 * kBar)};
    const auto result = admit_source_boundaries(sources, ranges, 2 * kBar + 550, true, {});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, GuitarPlanErrorKind::WitnessAtTick);
    EXPECT_EQ(result.error().message,
              "guitar physical witness at tick 7300: actual source-order boundary leaves no complete "
              "harmonic entry with the captured hand preparation; locked scores were retained");
    // A refusal must leave the caller's map exactly as it was, with no partly fitted source in it.
    EXPECT_EQ(sources, before);
}

TEST(SourceBoundaries, RefusesBadMapsAndRanges) {
    struct Case {
        const char* name;
        BoundarySourceMap sources;
        std::vector<sequencer::PerformanceRange> ranges;
        std::string message;
    };
    BoundarySourceMap many;
    // These 257 entries have no capture and the case passes no ranges, so the size of the map is
    // the only thing left to refuse.
    for (int i = 0; i < 257; ++i) many.emplace("s" + std::to_string(i), BoundarySource{std::nullopt, 0, 1});
    BoundarySourceMap late = one_source(small_source());
    // The source now starts at 100 while its range starts at 0. Subtracting the two as unsigned
    // ticks would wrap round, so this has to be caught before the local position is used.
    late.at("A").source_start = 100;
    const Case cases[] = {
        {"too many sources", many, {}, "guitar bounded preparation: source boundary graph"},
        {"missing key", one_source(small_source()), {range("B", 0, kBar, 0)},
         "guitar source composition: missing boundary source"},
        {"underflow", late, {range("A", 0, kBar, 0)}, "guitar bounded preparation: source boundary underflow"},
        {"past the score", one_source(small_source()), {range("A", kBar, 3 * kBar, 0)},
         "guitar source composition: source boundary lies outside canonical score"},
    };
    // The case is copied because admission takes its map by mutable reference and the table is
    // const.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = admit_source_boundaries(c.sources, c.ranges, 2 * kBar, true, {});
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, c.message);
    }
}

// Both ranges name the same key, so the setup is stored once, while voicings, gestures and notes
// are repeated for each pass. That gives 2 x 2 voicings, 2 x 3 gestures and 2 x 17 notes.
TEST(SourceAssembly, ASectionPlayedTwiceSharesOneSetup) {
    const auto song = performed_song(4);
    const std::vector ranges{range("A", 0, 2 * kBar, 0), range("A", 0, 2 * kBar, 2 * kBar)};
    const auto performed = assemble_guitar_source(song, one_source(small_source()), ranges, 1);
    ASSERT_TRUE(performed.has_value()) << performed.error().message;
    EXPECT_EQ(performed->setups.size(), 1u);
    EXPECT_EQ(performed->setups[0].identity, "A");
    ASSERT_EQ(performed->voicings.size(), 4u);
    // Labels are numbered through the performed piece, so the first chord of the second pass is
    // p2; its provenance still leads back to source A.
    EXPECT_EQ(performed->voicings[2].label, "p2");
    EXPECT_EQ(performed->voicings[2].start_tick, 2 * kBar);
    EXPECT_EQ(performed->voicings[2].provenance, "A");
    ASSERT_EQ(performed->gestures.size(), 6u);
    EXPECT_EQ(performed->gestures[3].first_onset_tick, 2 * kBar + 480);
    EXPECT_EQ(performed->notes.size(), 34u);
    // Both passes come from the same captured notes, so the ids must be renumbered to stay unique;
    // here the id equals the position in the list.
    for (std::size_t i = 0; i < performed->notes.size(); ++i) EXPECT_EQ(performed->notes[i].note_id, i);
    EXPECT_EQ(performed->schema, 1u);
    EXPECT_EQ(performed->policy_revision, 2u);
}

// Gesture 2 (1800) rings to 3000: a cut there keeps every note whole, one tick earlier cuts it.
// Without admission: the E voicing's second piece holds no stroke of its own.
TEST(SourceAssembly, CutsOnlyWhereNoNoteRings) {
    const auto song = performed_song(2);
    const auto whole = assemble_guitar_source(song, one_source(small_source()),
                                              std::vector{range("A", 0, 2 * kBar, 0)}, 0);
    ASSERT_TRUE(whole.has_value()) << whole.error().message;
    const auto split = assemble_guitar_source(
        song, one_source(small_source()), std::vector{range("A", 0, 3000, 0), range("A", 3000, 2 * kBar, 3000)}, 0);
    ASSERT_TRUE(split.has_value()) << split.error().message;
    // The same notes at the same ticks; only the voicing indices move past the split E voicing.
    ASSERT_EQ(split->notes.size(), whole->notes.size());
    // The split turns the E voicing into two entries, so the A notes move from voicing 1 to
    // voicing 2. The index is overwritten before comparing so that any other difference still
    // fails.
    for (std::size_t i = 0; i < whole->notes.size(); ++i) {
        GuitarNote note = split->notes[i];
        note.voicing = whole->notes[i].voicing;
        EXPECT_EQ(note, whole->notes[i]) << i;
    }
    EXPECT_EQ(split->gestures.size(), whole->gestures.size());
    ASSERT_EQ(split->voicings.size(), 3u);
    EXPECT_EQ(split->voicings[0].end_tick, 3000u);
    EXPECT_EQ(split->voicings[1].start_tick, 3000u);

    // At 2999 the stroke from 1800 still has one tick to ring. Assembly refuses instead of
    // shortening the note or striking it again in the second piece.
    const auto early = assemble_guitar_source(
        song, one_source(small_source()), std::vector{range("A", 0, 2999, 0), range("A", 2999, 2 * kBar, 2999)}, 0);
    ASSERT_FALSE(early.has_value());
    EXPECT_EQ(early.error().message,
              "guitar source composition: partial source cuts a held note; no manufactured "
              "attack/envelope is emitted");
}

TEST(SourceAssembly, AnAbsentCaptureBecomesADisabledRest) {
    auto song = performed_song(4);
    BoundarySourceMap sources = one_source(small_source());
    // B has a place in the song but no capture. Its range must still be filled, so the result
    // carries a rest marked as a disabled source over [7680, 15360).
    sources.emplace("B", BoundarySource{std::nullopt, 2 * kBar, 4 * kBar});
    const std::vector ranges{range("A", 0, 2 * kBar, 0), range("B", 2 * kBar, 4 * kBar, 2 * kBar)};
    const auto performed = assemble_guitar_source(song, sources, ranges, 1);
    ASSERT_TRUE(performed.has_value()) << performed.error().message;
    EXPECT_EQ(performed->rest_ranges, (std::vector<RestControlRange>{{2 * kBar, 4 * kBar, kRestDisabledSource}}));

    // A ends at 7680 and B now starts at 7681. A gap of a single tick is enough for refusal, even
    // though both ranges keep their lengths.
    const std::vector gap{range("A", 0, 2 * kBar, 0), range("B", 2 * kBar, 4 * kBar, 2 * kBar + 1)};
    const auto refused = assemble_guitar_source(song, sources, gap, 1);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message,
              "guitar source composition: segments must be contiguous equal-length bounded "
              "source/output spans");
}

TEST(SourceAssembly, HarmonyMustMatchThePerformedChart) {
    auto song = performed_song(2);
    // The capture was made over an A chord in the second bar. Changing only the song's chord to D
    // leaves both sides valid on their own, so the refusal comes from comparing them.
    ASSERT_TRUE(sequencer::set_chord_from_symbol(song.chords[1], "D").has_value());
    const auto performed = assemble_guitar_source(song, one_source(small_source()),
                                                  std::vector{range("A", 0, 2 * kBar, 0)}, 1);
    ASSERT_FALSE(performed.has_value());
    EXPECT_EQ(performed.error().message,
              "guitar source composition: canonical source harmony differs from performed chart");
}

sequencer::PlaybackInstruction comping(std::uint64_t start, std::uint64_t end, sequencer::PlaybackKind kind) {
    return {start, end, kind, sequencer::PlaybackPart::Comping};
}

// The expected tables use these codes: 1 is Hold{true}, 0 is Hold{false}, 4 is a Shot, 3 is a
// silent span, and 2 is the remainder in which nothing is struck again.
struct Piece {
    std::uint64_t start;
    std::uint64_t end;
    std::uint8_t code;
    bool operator==(const Piece&) const = default;
};

std::vector<Piece> pieces_of(const sequencer::PlaybackInstructions& timeline) {
    std::vector<Piece> pieces;
    for (const auto& p : timeline) {
        EXPECT_EQ(p.part, sequencer::PlaybackPart::Comping);
        pieces.push_back({p.start_tick, p.end_tick, sequencer::playback_kind_code(p.kind)});
    }
    return pieces;
}

// Silence and disabled-source rests break an instruction and what follows stays suppressed, while
// a no-chord rest leaves it whole. In the broken continuation, the rest of the first hold and all
// of the second join into one piece, [2000, 7680), because both end up with code 2.
TEST(ControlTimeline, ResolvesInstructionsAgainstSilentRests) {
    struct Case {
        const char* name;
        std::vector<sequencer::PlaybackInstruction> comping;
        std::vector<RestControlRange> rests;
        std::vector<Piece> expected;
    };
    const Case cases[] = {
        {"a hold across a disabled span is not struck again",
         {comping(0, 7680, sequencer::Hold{true})},
         {{2000, 3000, kRestDisabledSource}},
         {{0, 2000, 1}, {2000, 3000, 3}, {3000, 7680, 2}}},
        {"a shot strikes once, then suppresses",
         {comping(0, 3840, sequencer::Shot{})},
         {{1000, 2000, kRestSilence}},
         {{0, 1000, 4}, {1000, 2000, 3}, {2000, 3840, 2}}},
        {"a continuation keeps the broken hold broken",
         {comping(0, 3840, sequencer::Hold{true}), comping(3840, 7680, sequencer::Hold{false})},
         {{1000, 2000, kRestSilence}},
         {{0, 1000, 1}, {1000, 2000, 3}, {2000, 7680, 2}}},
        {"a hold split by a no-chord rest keeps holding",
         {comping(0, 7680, sequencer::Hold{true})},
         {{1000, 2000, kRestNoChord}},
         {{0, 7680, 1}}},
        {"back-to-back holds",
         {comping(0, 3840, sequencer::Hold{true}), comping(3840, 7680, sequencer::Hold{false})},
         {},
         {{0, 3840, 1}, {3840, 7680, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedGuitarSource source = small_source();
        // The rests replace those of the small source directly, so each case controls exactly
        // which spans can break its instructions.
        source.rest_ranges = c.rests;
        const auto timeline = resolve_control_timeline(performed_song(2, c.comping), source);
        ASSERT_TRUE(timeline.has_value()) << timeline.error().message;
        EXPECT_EQ(pieces_of(*timeline), c.expected);
    }
}

// A span holds its start but not its end: 9 is inside [0, 10) and 10 is not. Adjacent spans
// therefore never both claim a tick.
TEST(ControlTimeline, SpanContainsTickIsHalfOpen) {
    const std::vector<TickSpan> spans{{0, 10}, {20, 30}};
    for (const auto& [tick, inside] : std::vector<std::pair<std::uint64_t, bool>>{
             {0, true}, {9, true}, {10, false}, {19, false}, {20, true}, {30, false}}) {
        EXPECT_EQ(span_contains_tick(spans, tick), inside) << tick;
    }
}

TEST(ControlledEntries, WithoutCompingItIsTheOrdinaryAssembly) {
    const auto song = performed_song(2);
    const std::vector ranges{range("A", 0, 2 * kBar, 0)};
    const auto plain = assemble_guitar_source(song, one_source(small_source()), ranges, 1);
    const auto composed = compose_controlled_entries(song, one_source(small_source()), ranges, 1, false);
    ASSERT_TRUE(composed.has_value()) << composed.error().message;
    // The whole records are compared, so the controlled path may not leave any trace, such as a
    // different schema, when there are no instructions.
    EXPECT_EQ(*composed, *plain);
}

TEST(ControlledEntries, SilenceOnlyRecordsTheResolvedInstructions) {
    // The silence fits between notes: the stroke from 1800 rings to 3000 and the next begins at
    // 3840. All 17 notes therefore survive, and only the control data changes.
    const auto song = performed_song(2, {comping(3000, 3840, sequencer::Silence{})});
    const std::vector ranges{range("A", 0, 2 * kBar, 0)};
    const auto composed = compose_controlled_entries(song, one_source(small_source()), ranges, 1, false);
    ASSERT_TRUE(composed.has_value()) << composed.error().message;
    // The ordinary assembly gives schema 1; recording resolved instructions raises it to 2.
    EXPECT_EQ(composed->schema, 2u);
    EXPECT_EQ(composed->witness.cyclic, 1);
    EXPECT_EQ(pieces_of(composed->instructions), (std::vector<Piece>{{3000, 3840, 3}}));
    // The silence is kept twice, as an instruction and as a rest range, and both must cover the
    // same span.
    EXPECT_EQ(composed->rest_ranges, (std::vector<RestControlRange>{{3000, 3840, kRestSilence}}));
    EXPECT_EQ(composed->notes.size(), 17u);
    EXPECT_TRUE(verify_stored_physical_witness(*composed).has_value());

    // The ordinary assembly refuses anything but Silence.
    const auto held = performed_song(2, {comping(0, 3840, sequencer::Hold{true})});
    const auto refused = assemble_guitar_source(held, one_source(small_source()), ranges, 1);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, GuitarPlanErrorKind::Control);
}

}  // namespace
}  // namespace arranger
