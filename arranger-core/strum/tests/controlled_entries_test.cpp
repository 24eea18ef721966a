// Control spans and the controlled composition of a performed guitar, on the small admitted
// source of the admission tests: E major [0, 3840) with a down stroke at 480 and an up stroke at
// 1800, A major [3840, 7680) with a down stroke at 3840; one millisecond is four ticks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admission_fixture.hpp"
#include "assembly_fixtures.hpp"
#include "arranger/services.hpp"
#include "arranger/strum/planner/assembly.hpp"
#include "arranger/strum/planner/controls.hpp"
#include "arranger/strum/spans.hpp"
#include "sequencer/song.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

using namespace testing_fixtures;

// One performed range over source "A" with both tick pairs running from 0 to 7680, so performed
// ticks and source ticks coincide in the tests that use it.
const std::vector<sequencer::PerformanceRange> kWhole{{"step", "A", 0, 2 * kBar, 0, 2 * kBar, 0}};

// A flattened control span: its half-open tick range and the index of the base voicing that sounds
// in it. Two spans may share an origin when a strike splits one captured voicing.
struct Span {
    std::uint64_t start;
    std::uint64_t end;
    std::uint64_t origin;

    bool operator==(const Span&) const = default;
};

// Voicings and origins are parallel arrays, so entry i of one belongs to entry i of the other.
std::vector<Span> spans_of(const ControlSpans& spans) {
    std::vector<Span> out;
    for (std::size_t i = 0; i < spans.voicings.size(); ++i) {
        out.push_back({spans.voicings[i].start_tick, spans.voicings[i].end_tick, spans.origins[i]});
    }
    return out;
}

// As the cases below use the codes: 0 continues a hold, 1 begins one, 2 suppresses attacks, 3 is
// silence and 4 is a shot.
sequencer::PlaybackInstruction piece(std::uint64_t start, std::uint64_t end, std::uint8_t code) {
    return comping(start, end, comping_kind_of_code(code));
}

TEST(ControlSpans, DecideWhichCapturedVoicingSoundsInEachPiece) {
    struct Case {
        const char* name;
        std::vector<RestControlRange> rests;
        std::vector<sequencer::PlaybackInstruction> timeline;
        std::vector<Span> voicings;
        std::vector<RestControlRange> rest_ranges;
    };
    // Without an instruction each captured voicing sounds over its own range. A suppressed stretch
    // starts nothing new, so in the first case A is absent after the silence, and in the third E
    // rings on to 5000 and A enters 1160 ticks late. In the fourth the shot ends at 3000 but its
    // piece runs to 3840, where the chord changes. In the last the silence covers [0, 2000), and
    // the no-chord rest disappears because its remaining part, [2000, 5000), lies under sounding
    // voicings.
    const Case cases[] = {
        {"a hold across a disabled span is not struck again after it",
         {{2000, 3000, kRestDisabledSource}},
         {piece(0, 2000, 1), piece(2000, 3000, 3), piece(3000, 7680, 2)},
         {{0, 2000, 0}},
         {{2000, 3000, kRestDisabledSource}}},
        {"back-to-back holds keep the first voicing across the chord change",
         {},
         {piece(0, 3840, 1), piece(3840, 7680, 0)},
         {{0, 7680, 0}}, {}},
        {"a long shot strikes once and rings through its suppressed rest",
         {},
         {piece(0, 1000, 4), piece(1000, 5000, 2)},
         {{0, 5000, 0}, {5000, 7680, 1}}, {}},
        {"a shot on the sounding voicing begins a new piece that runs on after it",
         {},
         {piece(2000, 3000, 4)},
         {{0, 2000, 0}, {2000, 3840, 0}, {3840, 7680, 1}}, {}},
        {"silence stops the voicing and a no-chord rest shows only where nothing sounds",
         {{1000, 5000, kRestNoChord}},
         {piece(0, 2000, 3)},
         {{2000, 3840, 0}, {3840, 7680, 1}},
         {{0, 2000, kRestSilence}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedGuitarSource base = small_source();
        // The captured rests are replaced before deriving, since the result merges them with the
        // silences of the timeline.
        base.rest_ranges = c.rests;
        const auto spans = derive_control_spans(base, c.timeline);
        ASSERT_TRUE(spans.has_value()) << spans.error().message;
        EXPECT_EQ(spans_of(*spans), c.voicings);
        EXPECT_EQ(spans->rest_ranges, c.rest_ranges);
    }
}

TEST(ControlSpans, RefuseAContinuationAfterAGapAndAStrikeWithoutAVoicing) {
    struct Case {
        std::vector<sequencer::PlaybackInstruction> timeline;
        bool drop_a_major;
        const char* message;
    };
    // A continuation must begin exactly where a sounding hold ends: the first case leaves [1000,
    // 2000) open, and the second has nothing before it. The third shot starts at 4000, where no
    // voicing remains once A is removed.
    const Case cases[] = {
        {{piece(0, 1000, 1), piece(2000, 3000, 0)}, false,
         "guitar control: a performed hold continuation has no captured preceding strike"},
        {{piece(0, 1000, 0)}, false,
         "guitar control: a performed hold continuation has no captured preceding strike"},
        {{piece(4000, 5000, 4)}, true,
         "guitar control: an instruction strike needs its captured concrete guitar fingering"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        CapturedGuitarSource base = small_source();
        // Dropping the last voicing leaves E alone, ending at 3840.
        if (c.drop_a_major) base.voicings.pop_back();
        const auto spans = derive_control_spans(base, c.timeline);
        ASSERT_FALSE(spans.has_value());
        EXPECT_EQ(spans.error().kind, GuitarPlanErrorKind::Control);
        EXPECT_EQ(spans.error().message, c.message);
    }
}

TEST(ControlSpans, CarryEachUsedSetupOnceInOrderOfFirstUse) {
    CapturedGuitarSource base = small_source();
    GuitarSetup other = base.setups[0];
    // The changed strum choice makes the two setups unequal, so the comparisons below can tell
    // which one landed in which slot.
    other.strum_choice = 9;
    base.setups.insert(base.setups.begin(), other);  // E now uses setup 1, A setup 1 too
    base.voicings[1].setup = 0;
    // E comes first in time and points at setup 1, while A points at setup 0. Order of first use
    // is therefore the reverse of storage order, and the derived voicings must be renumbered to 0
    // and 1 to follow the carried list.
    base.voicings[0].setup = 1;
    const auto spans = derive_control_spans(base, {});
    ASSERT_TRUE(spans.has_value()) << spans.error().message;
    ASSERT_EQ(spans->setups.size(), 2u);
    EXPECT_EQ(spans->setups[0], base.setups[1]);
    EXPECT_EQ(spans->setups[1], base.setups[0]);
    EXPECT_EQ(spans->voicings[0].setup, 0u);
    EXPECT_EQ(spans->voicings[1].setup, 1u);

    // Index 2 is one past the two base setups. The entry starts empty, so no earlier carry can
    // answer for it and the bad index has to throw.
    std::vector<GuitarSetup> performed;
    std::optional<std::uint64_t> entry;
    EXPECT_THROW(carry_setup(entry, base, 2, performed), support::InternalError);
}

// Onset and release of every note of a composed source, gesture by gesture.
std::vector<std::uint64_t> gesture_onsets(const CapturedGuitarSource& source) {
    // Each gesture contributes its first onset in stored order, so the expected lists also pin the
    // order of the gestures.
    std::vector<std::uint64_t> out;
    for (const auto& g : source.gestures) out.push_back(g.first_onset_tick);
    return out;
}

// The shot over the E bar replaces the captured strokes at 480 and 1800 with one strike at 0, and
// the A stroke at 3840 stays. The hold chain swallows that one too and rings to 7680. Suppression
// from 1000 keeps the stroke at 480, drops the one at 1800 and cuts the ringing notes at 1000.
TEST(ControlledEntries, ShapeTheCapturedGuitarAndAdmitIt) {
    struct Case {
        const char* name;
        std::vector<sequencer::PlaybackInstruction> comping;
        std::vector<std::uint64_t> onsets;
        std::uint64_t first_release;  // of the strike's notes
    };
    // At 960 per quarter the no-pulse strike gate of strum choice 0 is 85 % of a quarter (816),
    // above the 240-tick minimum gate.
    const Case cases[] = {
        {"a shot strikes at its start only", {comping(0, 3840, sequencer::Shot{})}, {0, 3840}, 816},
        {"a hold chain rings to its end across the chord change",
         {comping(0, 3840, sequencer::Hold{true}), comping(3840, 7680, sequencer::Hold{false})},
         {0}, 7680},
        {"suppressed attacks leave only the captured strokes outside",
         {comping(1000, 3840, sequencer::SuppressAttacks{})}, {480, 3840}, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto composed =
            compose_controlled_entries(performed_song(2, c.comping), one_source(small_source()), kWhole, 1, false);
        ASSERT_TRUE(composed.has_value()) << composed.error().message;
        EXPECT_EQ(gesture_onsets(*composed), c.onsets);
        EXPECT_EQ(composed->notes.front().end_tick, c.first_release);
        // Right onsets are not enough: the composed source must also pass admission and agree with
        // the physical witness stored in it.
        EXPECT_TRUE(admit_guitar_controls(*composed).has_value());
        EXPECT_TRUE(verify_stored_physical_witness(*composed).has_value());
    }
}

// A controlled source over `base` for `timeline`, with notes and gestures still to compose.
struct Controlled {
    // This starts as a shell with its voicings in place; compose_control_gestures then writes
    // notes, gestures and role yields into it.
    CapturedGuitarSource source;
    // For each voicing of the shell, the index of the base voicing it came from. It must come from
    // the same span derivation as the shell, or captured gestures would be looked up under the
    // wrong voicing.
    std::vector<std::uint64_t> origins;
};
Controlled controlled_over(const CapturedGuitarSource& base,
                           const std::vector<sequencer::PlaybackInstruction>& timeline) {
    // The timeline must be one that derive_control_spans accepts, because the result is
    // dereferenced below.
    auto spans = derive_control_spans(base, timeline);
    EXPECT_TRUE(spans.has_value());
    Controlled out;
    // The song is built without comping, so the instructions reach the shell through the timeline
    // argument alone.
    out.source = build_controlled_shell(performed_song(2), base, timeline, *spans, 1);
    out.origins = spans->origins;
    return out;
}

TEST(ControlGestures, AnIncompleteTemplateNeedsPermissionToStrikeTheExactFingering) {
    // The base's E voicing opens with a gesture that leaves the high E string out; the captured
    // source it came from holds the full fingering.
    CapturedGuitarSource base = unwitnessed_small_source();
    // The identity matches the key under which one_source files the captured source with the full
    // fingering.
    base.setups[0].identity = "A";
    base.gestures.clear();
    base.notes.clear();
    // Strings 0 to 4 sound here and string 5 is missing, which makes the voicing's opening gesture
    // unfit as a template for a full strike. The later six-string stroke at 1800 does not rescue
    // it.
    add_gesture(base, 0, 0, {0, 1, 2, 3, 4}, 480, 1700);
    add_gesture(base, 0, 1, {5, 4, 3, 2, 1, 0}, 1800, 3000);
    add_gesture(base, 1, 0, {1, 2, 3, 4, 5}, 3840, 7680);
    const BoundarySourceMap sources = one_source(small_source());
    const std::vector timeline{piece(0, 1000, 4)};

    // Composition writes into the shell, so the refused and the allowed run each get a fresh one.
    Controlled refused = controlled_over(base, timeline);
    const auto no = compose_control_gestures(base, refused.origins, refused.source, sources, kWhole, false);
    ASSERT_FALSE(no.has_value());
    EXPECT_EQ(no.error().kind, GuitarPlanErrorKind::ControlledTemplate);

    Controlled allowed = controlled_over(base, timeline);
    const auto yes = compose_control_gestures(base, allowed.origins, allowed.source, sources, kWhole, true);
    ASSERT_TRUE(yes.has_value()) << yes.error().message;
    // The shot over [0, 1000) takes the place of the stroke at 480; the strokes at 1800 and 3840
    // lie outside it and are kept.
    EXPECT_EQ(gesture_onsets(allowed.source), (std::vector<std::uint64_t>{0, 1800, 3840}));
    const GuitarGesture& strike = allowed.source.gestures.front();
    ASSERT_EQ(strike.note_ids.size(), 6u);
    // Note ids serve as indices into the notes vector. The ordinals show that the notes were made
    // for the control strike and not copied: string 5, for instance, gets the base plus 5.
    for (const auto id : strike.note_ids) {
        const GuitarNote& n = allowed.source.notes[id];
        EXPECT_EQ(n.ordinal, kControlOrdinalBase + 8 * 0 + n.string);
    }
}

TEST(ControlledEntries, KeepOnlyTheBaseOmissionsOutsideEveryInstruction) {
    CapturedGuitarSource source = small_source();
    // One omission falls inside the shot's [0, 1000) and one after it. Inside, the strike replaces
    // the captured material, so an omission noted there no longer describes what is played.
    source.witness.role_yields = {{"c0", "inside", 500}, {"c0", "outside", 2500}};
    const auto composed = compose_controlled_entries(performed_song(2, {comping(0, 1000, sequencer::Shot{})}),
                                                     one_source(source), kWhole, 1, false);
    ASSERT_TRUE(composed.has_value()) << composed.error().message;
    std::vector<RoleYield> carried;
    // Composition may record yields of its own, so the two planted messages are picked out before
    // counting.
    for (const RoleYield& y : composed->witness.role_yields) {
        if (y.message == "inside" || y.message == "outside") carried.push_back(y);
    }
    ASSERT_EQ(carried.size(), 1u);
    EXPECT_EQ(carried[0].message, "outside");
    EXPECT_EQ(carried[0].tick, 2500u);
}

TEST(ControlledEntries, AWindowOpeningOnAPartialGestureStrikesTheExactFingeringWhenAllowed) {
    // The E bar's up stroke at 1800 touches only the top three strings; the performance starts
    // playing the source at 1760, so its E opens on that partial gesture.
    CapturedGuitarSource source = unwitnessed_small_source();
    // The full stroke at 480 lies before the window opens at 1760, so it cannot serve as the
    // template; the first stroke within reach is the three-string one at 1800.
    source.gestures.clear();
    source.notes.clear();
    add_gesture(source, 0, 0, {0, 1, 2, 3, 4, 5}, 480, 1700);
    add_gesture(source, 0, 1, {5, 4, 3}, 1800, 3000);
    add_gesture(source, 1, 0, {1, 2, 3, 4, 5}, 3840, 7680);
    readmit(source);
    // A section without a guitar plays first, so the performance enters the source at 1760.
    sequencer::Song song = performed_song(2, {comping(1760, 2760, sequencer::Shot{})});
    // The sections, the sources and the ranges must all split at 1760.
    song.sections = {{"B", "B", 0, 1760}, {"A", "A", 1760, 2 * kBar}};
    BoundarySourceMap sources = one_source(source);
    // An empty source marks section B as having no guitar, so the performed part begins with the
    // strike at 1760.
    sources["B"] = BoundarySource{std::nullopt, 0, 1760};
    const std::vector<sequencer::PerformanceRange> ranges{{"s1", "B", 0, 1760, 0, 1760, 0},
                                                          {"s2", "A", 1760, 7680, 1760, 7680, 0}};

    // Both calls get the same inputs except for the last argument, the permission to build the
    // strike from the exact fingering.
    const auto refused = compose_controlled_entries(song, sources, ranges, 1, false);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, GuitarPlanErrorKind::ControlledTemplate);
    const auto allowed = compose_controlled_entries(song, sources, ranges, 1, true);
    ASSERT_TRUE(allowed.has_value()) << allowed.error().message;
    const GuitarGesture& strike = allowed->gestures.front();
    EXPECT_EQ(strike.first_onset_tick, 1760u);
    // Six notes show that the strike comes from the whole E fingering and not from the three
    // captured strings.
    ASSERT_EQ(strike.note_ids.size(), 6u);
    for (const auto id : strike.note_ids) {
        const GuitarNote& n = allowed->notes[id];
        EXPECT_EQ(n.ordinal, kControlOrdinalBase + n.string);
    }
}

TEST(ControlledEntries, RefuseSourcesTheyCannotReinterpret) {
    CapturedGuitarSource controlled = small_source();
    // The suppressed range ends at 100, before the first stroke at 480, so it removes no captured
    // attack. What matters is that the source now carries controls of its own.
    make_controlled(controlled, {comping(0, 100, sequencer::SuppressAttacks{})});
    readmit(controlled);
    // The shot is one that an ordinary source accepts in the shaping test above, so the refusal
    // comes from the source and not from the instruction.
    const auto refused = compose_controlled_entries(
        performed_song(2, {comping(0, 3840, sequencer::Shot{})}), one_source(controlled), kWhole, 1, false);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message,
              "guitar control: performed guitar controls require ordinary captured catalog sources; "
              "standalone controlled scores and legacy locks are not reinterpreted");
}

}  // namespace
}  // namespace arranger

namespace arranger {
namespace {

// One captured stroke in the argument order of add_gesture. Strings are listed in the order they
// are struck, string 0 being the low E; direction 0 is down and 1 is up.
struct GestureSpec {
    std::uint64_t voicing;
    std::uint8_t direction;
    std::vector<std::uint8_t> strings;
    std::uint64_t onset;
    std::uint64_t end;
};

// At the 250 BPM ceiling: pick recovery 240 ticks plus 16 a string, minimum gate 240, re-pluck
// guard 40.
TEST(ControlGestures, OptionalRolesGiveWayInTheStatedOrder) {
    struct Case {
        const char* name;
        std::vector<GestureSpec> gestures;
        std::vector<sequencer::PlaybackInstruction> timeline;
        std::vector<std::uint64_t> onsets;
        std::vector<RoleYield> yields;
    };
    const std::vector<std::uint8_t> down{0, 1, 2, 3, 4, 5};
    const std::vector<std::uint8_t> a_down{1, 2, 3, 4, 5};
    // A six-string strike needs 240 + 6 * 16 = 336 ticks before the next attack, so the role at
    // 300 goes and the one at 480 stays. The role at 480 leaves 120 ticks before the strike at
    // 600, under the 240 of recovery alone. From 7400 to the loop end at 7680 there are 280 ticks,
    // while five strings need 320. In the last case 400 clears the 336, but string 5 is still
    // bound by its gate and re-pluck guard from the stroke at 0.
    const Case cases[] = {
        {"an optional role too close after the strike gives way",
         {{0, 0, down, 300, 1700}, {0, 0, down, 480, 1700}, {1, 0, a_down, 3840, 7680}},
         {piece(0, 200, 4)},
         {0, 480, 3840},
         {{"c0", "captured role cannot fit after the instruction strike", 300}}},
        {"a harmonic strike removes the optional role before it",
         {{0, 0, down, 0, 560}, {0, 0, {0}, 480, 560}, {1, 0, a_down, 3840, 7680}},
         {piece(600, 800, 4)},
         {0, 600, 3840},
         {{"c0", "captured optional role yields to the exact instruction strike and pick recovery", 480}}},
        {"the last optional role yields to the loop boundary",
         {{0, 0, down, 0, 3000}, {1, 0, a_down, 3840, 7300}, {1, 0, a_down, 7400, 7680}},
         {},
         {0, 3840},
         {{"c1", "captured final role yields to the actual controlled loop boundary", 7400}}},
        {"a same-string re-strike drops the later optional entry",
         {{0, 0, down, 0, 1700}, {0, 0, {5}, 400, 1700}, {1, 0, a_down, 3840, 7680}},
         {},
         {0, 3840},
         {{"c0", "captured role yields to instruction gates, same-string recovery and actual hand preparation",
           400}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedGuitarSource base = unwitnessed_small_source();
        // Gestures refer to notes by id, so both lists are emptied together before the case's own
        // strokes are added.
        base.gestures.clear();
        base.notes.clear();
        for (const auto& g : c.gestures) add_gesture(base, g.voicing, g.direction, g.strings, g.onset, g.end);
        Controlled controlled = controlled_over(base, c.timeline);
        const auto composed = compose_control_gestures(base, controlled.origins, controlled.source,
                                                       one_source(small_source()), kWhole, false);
        ASSERT_TRUE(composed.has_value()) << composed.error().message;
        EXPECT_EQ(gesture_onsets(controlled.source), c.onsets);
        // The whole list is compared, so an extra yield, a different tick or another reason fails
        // the case even when the onsets are right.
        EXPECT_EQ(controlled.source.witness.role_yields, c.yields);
    }
}

TEST(ControlGestures, AHarmonicEntryThatCannotFitFailsAtItsTick) {
    // A strike 200 ticks after the piece's harmonic entry: the pick cannot be back in time.
    CapturedGuitarSource base = unwitnessed_small_source();
    base.gestures.clear();
    base.notes.clear();
    // This stroke is the first of its voicing and therefore a harmonic entry, which may not be
    // dropped the way an optional role is.
    add_gesture(base, 0, 0, {0, 1, 2, 3, 4, 5}, 0, 90);
    add_gesture(base, 1, 0, {1, 2, 3, 4, 5}, 3840, 7680);
    // The shot splits E into [0, 200) and [200, 3840), each needing its own entry. The six-string
    // stroke at 0 needs 336 ticks of recovery and has 200, and neither entry can give way, so
    // composition fails.
    Controlled controlled = controlled_over(base, {piece(200, 400, 4)});
    const auto composed = compose_control_gestures(base, controlled.origins, controlled.source,
                                                   one_source(small_source()), kWhole, false);
    ASSERT_FALSE(composed.has_value());
    EXPECT_EQ(composed.error().kind, GuitarPlanErrorKind::WitnessAtTick);
    // The reported tick is that of the strike that cannot be reached, not that of the entry before
    // it.
    EXPECT_EQ(composed.error().tick, 200u);
    EXPECT_EQ(composed.error().text,
              "captured harmonic entries cannot satisfy one-pick recovery at the instruction");
}

}  // namespace
}  // namespace arranger
