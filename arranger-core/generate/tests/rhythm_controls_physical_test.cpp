// The admission limits, the drum controls and the physical admission of played rhythm controls.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "arranger/accompaniment/rhythm_controls/physical_admission.hpp"
#include "arranger/accompaniment/rhythm_controls/played_controls.hpp"
#include "arranger/events.hpp"
#include "arranger/options.hpp"
#include "rhythm_controls_fixtures.hpp"

namespace arranger {
namespace {

using namespace testing_support;
using sequencer::Hold;
using sequencer::Shot;
using sequencer::Silence;
using sequencer::SuppressAttacks;
using enum NoteRole;
using enum sequencer::DrumPiece;

// Compared for exact equality, so the spacing matters down to "most32ms". A bad tempo ceiling and
// a bad preparation time share this one text.
constexpr const char* kLimitsText =
    "rhythm control source: control admission needs the actual tempo ceiling and at most32ms "
    "preparation";

// The fixture song runs at 120 BPM, which sets the lower bound of the ceiling: 120.0 passes and
// 119.9 fails. At the top, 320.0 passes and 320.5 fails. Preparation passes at 0 and 32 ms and
// fails at 33. NaN and infinity have to be refused as well; NaN compares false with everything, so
// a plain "below or above" test would let it through.
TEST(RhythmControlLimits, CeilingAndPreparationEdges) {
    struct Case {
        float ceiling;
        std::uint16_t preparation;
        bool admitted;
    };
    const Case cases[] = {
        {120.0f, 32, true},  {320.0f, 0, true},   {std::nanf(""), 32, false},
        {320.5f, 32, false}, {119.9f, 32, false}, {120.0f, 33, false},
        {std::numeric_limits<float>::infinity(), 32, false},
    };
    // Both parts are empty, so the verdict can come only from the limits and the song's tempo.
    const PlayedRhythmInput input{four_bar_song(), {}, {}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ceiling << " BPM, " << c.preparation << " ms");
        RhythmControlLimits limits = logic_limits();
        limits.tempo_ceiling_bpm = c.ceiling;
        limits.preparation_ms = c.preparation;
        const auto checked = check_control_admission_limits(limits, input);
        EXPECT_EQ(checked.has_value(), c.admitted);
        if (!checked) {
            EXPECT_EQ(checked.error().kind, RhythmControlErrorKind::Source);
            EXPECT_EQ(checked.error().message, kLimitsText);
        }
    }
}

// A hand limit that the fretboard rules refuse must surface as a Fretboard error instead of the
// Source error that tempo and preparation give, with the original error kept whole inside it.
TEST(RhythmControlLimits, HandLimitsAreCheckedAndWrapped) {
    RhythmControlLimits limits = logic_limits();
    HandLimits hand;
    hand.hand_width = 5;
    limits.hand_limits = hand;
    const auto checked = check_control_admission_limits(limits, {four_bar_song(), {}, {}});
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().kind, RhythmControlErrorKind::Fretboard);
    // The expected error comes from the validator itself, so the test follows its wording instead
    // of repeating it. Calling error() here relies on a hand width of 5 being refused.
    const FretboardError expected = validate_hand_limits(hand).error();
    EXPECT_EQ(checked.error().message, expected.message);
    EXPECT_EQ(std::get<FretboardError>(checked.error().wrapped), expected);
}

// A drum strike needs strokes captured in the section that is active at its tick, and a drum hold
// is refused whether it strikes or continues. Every row must fail under logic limits, so neither
// the hand nor the kit can be the cause.
TEST(DrumControls, EdgeCases) {
    struct Case {
        const char* name;
        sequencer::Song song;
        std::string error;
    };
    // The fixture's strokes all carry "section-a". Cutting the song at 2 * kBar = 7680 puts the
    // mark at 8000 into "section-b", where nothing was captured, although bar 3 does contain
    // strokes.
    auto two_sections = four_bar_song({drums_mark(8000, 8400, Shot{})});
    two_sections.sections = {{"section-a", "A", 0, 2 * kBar, 1.0f, 10},
                             {"section-b", "B", 2 * kBar, 4 * kBar, 1.0f, 10}};
    auto no_section = four_bar_song({drums_mark(500, 900, Shot{})});
    no_section.sections.clear();
    const std::vector<Case> cases = {
        {"a struck hold", four_bar_song({drums_mark(960, 1920, Hold{true})}),
         "Drums control at tick 960: a drum hold needs an explicit sustained/roll articulation; "
         "it cannot invent repeated strokes"},
        {"a continued hold", four_bar_song({drums_mark(1000, 1920, Hold{false})}),
         "Drums control at tick 1000: a drum hold needs an explicit sustained/roll "
         "articulation; it cannot invent repeated strokes"},
        {"a section without captured strokes", two_sections,
         "Drums control at tick 8000: the active source bar has no captured coherent drum entry"},
        {"no section holds the tick", no_section,
         "Drums control at tick 500: the active source bar has no captured coherent drum entry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bass is present but has no marks, so the refusal comes from the drum mark alone.
        const auto admitted =
            admit_played_bass_controls({c.song, ordinary_bass(), ordinary_drums()}, logic_limits());
        ASSERT_FALSE(admitted);
        EXPECT_EQ(admitted.error().message, c.error);
    }
}

// The crash shows both length rules. It was captured with 1920 ticks; the strike at 3840 copies it
// but the Silence at 4000 cuts it to 160, while the strike at 5000 would end at 6920, before any
// stop, and keeps 1920.
TEST(DrumControls, AStrikeCopiesTheFirstOnsetAndStopsAtTheNextSilence) {
    const auto song = four_bar_song({drums_mark(3840, 4000, Shot{}), drums_mark(4000, 5000, Silence{}),
                                     drums_mark(5000, 7680, Shot{})});
    const PlayedRhythmInput input{song, {}, ordinary_drums()};
    const std::vector<sequencer::PlaybackInstruction> marks(song.playback_instructions.begin(),
                                                            song.playback_instructions.end());
    // This calls the drum step directly, with the marks passed separately, so no admission limits
    // take part.
    const auto strokes = admit_played_drum_controls(input, marks);
    ASSERT_TRUE(strokes) << strokes.error().message;
    // The origin is an index into ordinary_drums(), so several performed strokes can share one:
    // the kick at 3840 and the one at 5000 both come from 7. Strokes on one tick are expected as
    // kick, hi-hat, crash, although the fixture lists the crash before the hi-hat.
    struct Expected {
        std::uint64_t tick, length;
        sequencer::DrumPiece piece;
        std::uint64_t origin;
        bool required;
    };
    // Bar 2 opens with kick (7), crash (8) and hi-hat (9); the silence drops the choke (29) and
    // the strokes at 4800, the second shot drops 5760 and 6720.
    const std::vector<Expected> expected = {
        {3840, 120, Kick, 7, true},       {3840, 120, ClosedHiHat, 9, true},
        {3840, 160, Crash, 8, true},      {5000, 120, Kick, 7, true},
        {5000, 120, ClosedHiHat, 9, true}, {5000, 1920, Crash, 8, true},
        {7680, 120, Kick, 15, false},
    };
    ASSERT_GE(strokes->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const ControlledDrumEvent& s = (*strokes)[i + 7];  // bar 1's seven strokes come first
        EXPECT_EQ(s.event.tick, expected[i].tick);
        EXPECT_EQ(s.event.length, expected[i].length);
        EXPECT_EQ(s.event.piece, expected[i].piece);
        EXPECT_EQ(s.origin, expected[i].origin);
        EXPECT_EQ(s.required, expected[i].required);
        // Strokes made by a strike are both required and accented, and ordinary strokes are
        // neither. The last row, the kick that opens bar 3, checks the ordinary side.
        EXPECT_EQ(s.event.accent, expected[i].required);
        EXPECT_FALSE(s.event.fill);
    }
}

// Both strokes are rides on tick 960 and differ only in articulation, so a plain ride covers a
// bell stroke. With 0 as the last argument even this pair on the same tick is not covered.
TEST(DrumControls, CoverPredicateAndDynamics) {
    DrumEvent control = stroke(960, 120, Ride, 90);
    DrumEvent bell = control;
    bell.articulation = kRideBellArticulation;
    EXPECT_TRUE(drum_control_covers_event(control, bell, 1));
    EXPECT_FALSE(drum_control_covers_event(control, bell, 0));
    // A control value of 128 is neutral and hands the 0.6 back unchanged. A missing value leaves
    // the 1.0 as it is too.
    EXPECT_FLOAT_EQ(apply_dynamics_control(std::uint8_t{128}, 0, 0.6f), 0.6f);
    EXPECT_EQ(apply_dynamics_control(std::nullopt, 2, 1.0f), 1.0f);
}

// The three helpers are checked on bare tick lists and marks, without a song. Stops count strictly
// after the start, and spans include their start but not their end.
TEST(RhythmControlHelpers, StopsSpansAndInstructionFilter) {
    const std::vector<std::uint64_t> stops = {100, 200, 300};
    EXPECT_EQ(cut_at_next_stop(stops, 50, 500), 100u);
    EXPECT_EQ(cut_at_next_stop(stops, 100, 500), 200u);  // strictly after the start
    // The next stop after 150 is 200, but the note already ends at 180. A stop can shorten a note
    // and never lengthens it.
    EXPECT_EQ(cut_at_next_stop(stops, 150, 180), 180u);
    EXPECT_EQ(cut_at_next_stop(stops, 300, 500), 500u);
    EXPECT_EQ(cut_at_next_stop({}, 0, 7), 7u);

    const std::vector<sequencer::PlaybackInstruction> spans = {
        bass_mark(0, 100, Shot{}), bass_mark(100, 200, Silence{}), bass_mark(300, 400, Shot{})};
    // An index of -1 means no span holds the tick. Tick 100 belongs to the second span because the
    // first ends there; 250 falls in the gap between 200 and 300, and 400 is the excluded end of
    // the last span.
    const std::pair<std::uint64_t, int> lookups[] = {{0, 0}, {99, 0}, {100, 1}, {250, -1},
                                                     {300, 2}, {400, -1}};
    for (const auto& [tick, index] : lookups) {
        SCOPED_TRACE(tick);
        const auto* found = find_section_source_at_tick(spans, tick);
        // The comparison is by address: the result points into the vector passed in, so that
        // vector must outlive it.
        EXPECT_EQ(found, index < 0 ? nullptr : &spans[index]);
    }

    using sequencer::PlaybackPart;
    const std::vector<sequencer::PlaybackInstruction> mixed = {
        {0, 10, Shot{}, PlaybackPart::Comping}, {0, 10, Shot{}, PlaybackPart::Bass},
        {10, 20, Shot{}, PlaybackPart::Comping}, {20, 30, Silence{}, PlaybackPart::Drums}};
    // Only the part decides. Comping marks go whatever their kind, and the rest keep their order.
    EXPECT_EQ(non_comping_instructions(mixed),
              (std::vector<sequencer::PlaybackInstruction>{mixed[1], mixed[3]}));
    EXPECT_TRUE(non_comping_instructions({mixed[0], mixed[2]}).empty());
}

// A bass with a rest, an unreachable passing tone (a leap of 17 semitones) and the notes around
// them; a Silence at the end controls the bass.
std::vector<FrettedEvent> line_with_rest_and_leap() {
    // Clearing the pitch is what makes an event a rest. It keeps its start and length, so it still
    // takes its place in the line from 960 to 1440.
    FrettedEvent rest = bass(960, 480, 45, Root);
    rest.pitch.reset();
    return {bass(0, 960, 45, Root), rest, bass(1440, 480, 28, PassingTone), bass(1920, 960, 45, Root)};
}

// Each stroke gets its own index as origin and is not required, which is how a list looks when no
// strike has touched it.
std::vector<ControlledDrumEvent> keep_all(const std::vector<DrumEvent>& drums) {
    std::vector<ControlledDrumEvent> kept;
    for (std::size_t i = 0; i < drums.size(); ++i) kept.push_back({drums[i], i, false});
    return kept;
}

// Without a kit, any physical refusal or omission in these tests can come only from the fretboard.
RhythmControlLimits hand_only_limits() {
    RhythmControlLimits limits = physical_limits();
    limits.drum_kit.reset();
    return limits;
}

TEST(PhysicalRhythmAdmission, DropsUnreachableOptionalNotesAndKeepsRests) {
    // The Silence lies in bar 4, after the line has ended, so it changes no note. It is there
    // because a bass without marks is not controlled, and then nothing would be solved.
    const auto song = four_bar_song({bass_mark(14400, 15360, Silence{})});
    const auto admitted =
        admit_played_bass_controls({song, line_with_rest_and_leap(), {}}, hand_only_limits());
    ASSERT_TRUE(admitted) << admitted.error().message;
    EXPECT_EQ(admitted->bass_origins, (std::vector<std::uint64_t>{0, 1, 3}));
    EXPECT_EQ(admitted->bass[1], line_with_rest_and_leap()[1]);
    EXPECT_EQ(admitted->physical.omitted_bass_origins, std::vector<std::uint64_t>{2});
    ASSERT_TRUE(admitted->physical.fretboard);
    // The stored solution counts the whole line, rests included.
    const FretboardSolution& solution = *admitted->physical.fretboard;
    EXPECT_EQ(solution.dropped, std::vector<std::uint64_t>{2});
    // Only the two pitched notes get placements. The last note is 3 in the incoming line and 2
    // once the passing tone is gone, because the rest still counts in both numberings.
    ASSERT_EQ(solution.placements.size(), 2u);
    EXPECT_EQ(solution.placements[1].source_index, 3u);
    EXPECT_EQ(solution.placements[1].solved_index, 2u);
}

// An optional passing tone may be dropped when the hand cannot reach it, but an ordinary root or a
// struck note may not, so the whole admission fails. The first two rows use the same leap of 17
// semitones, from 45 down to 28.
TEST(PhysicalRhythmAdmission, AnchorsAndRequiredNotesMustBeReachable) {
    struct Case {
        const char* name;
        sequencer::Song song;
        std::vector<FrettedEvent> line;
        std::string error;
    };
    // In the second row the Shot at 3840 copies the root captured at 4800. The message therefore
    // names event 1 of the performed line and the tick of the strike, not that of the captured
    // note.
    const std::vector<Case> cases = {
        {"a kept ordinary root is an anchor though not required",
         four_bar_song({bass_mark(14400, 15360, Silence{})}),
         {bass(0, 960, 45, Root), bass(960, 960, 28, Root)},
         "required bass event 1 at tick 960 has no reachable fingering under this policy"},
        {"a struck root", four_bar_song({bass_mark(3840, 4320, Shot{})}),
         {bass(0, 3840, 45, Root), bass(4800, 960, 28, Root)},
         "required bass event 1 at tick 3840 has no reachable fingering under this policy"},
        {"a pick attack under a finger hand", four_bar_song({bass_mark(14400, 15360, Silence{})}),
         {bass(0, 960, 45, Root, false, BassTechnique::Pick)},
         "bass event 0 uses unsupported articulation Pick for Fingerstyle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RhythmControlLimits limits = hand_only_limits();
        // The pick row alone needs a finger hand to fail; the other rows keep the picking hand
        // from physical_limits().
        if (c.line[0].technique == BassTechnique::Pick) limits.hand_limits->picking = PickingTechnique::Fingerstyle;
        const auto admitted = admit_played_bass_controls({c.song, c.line, {}}, limits);
        ASSERT_FALSE(admitted);
        EXPECT_EQ(admitted.error().kind, RhythmControlErrorKind::Fretboard);
        EXPECT_EQ(admitted.error().message, c.error);
    }
}

// The bass would lose its passing tone, but the kit refuses: neither list changes.
TEST(PhysicalRhythmAdmission, AFailureLeavesBothListsUnchanged) {
    const auto song = four_bar_song();
    std::vector<ControlledBassEvent> bass_line;
    // The size before the push equals the index of the new event, so each origin matches its
    // position in the line.
    for (const FrettedEvent& e : line_with_rest_and_leap()) bass_line.push_back({e, bass_line.size(), false});
    std::vector<ControlledDrumEvent> drums = keep_all(ordinary_drums());
    const auto bass_before = bass_line;
    const auto drums_before = drums;
    RhythmControlLimits limits = physical_limits();
    // With no work budget the kit step must refuse, even though the bass step could have dropped
    // its note.
    limits.drum_kit->work_budget = 0;
    const auto admitted = admit_rhythm_controls_physically(song, limits, bass_line, drums, true, true);
    ASSERT_FALSE(admitted);
    EXPECT_EQ(admitted.error().kind, RhythmControlErrorKind::DrumKit);
    EXPECT_EQ(bass_line, bass_before);
    EXPECT_EQ(drums, drums_before);

    // The same two lists are passed again with a usable kit. Now the bass list is changed in place
    // and shrinks from four events to three as the passing tone goes.
    limits.drum_kit = default_drum_kit_bounds();
    ASSERT_TRUE(admit_rhythm_controls_physically(song, limits, bass_line, drums, true, true));
    EXPECT_EQ(bass_line.size(), 3u);
}

// Snare, closed hi-hat and tom all fall on tick 960, one more than two hands can strike. The
// ghosted tom, the softest of them, is left out and the other four strokes keep their captured
// indices.
TEST(PhysicalRhythmAdmission, ListsStrokesTheLimbPlanLeavesOut) {
    std::vector<DrumEvent> drums = {stroke(0, 120, Kick, 100), stroke(960, 120, Snare, 100),
                                    stroke(960, 120, ClosedHiHat, 100),
                                    stroke(960, 120, MidTom, 40, kGhostArticulation),
                                    stroke(1920, 120, Snare, 100)};
    const auto song = four_bar_song({drums_mark(14400, 15360, Silence{})});
    RhythmControlLimits limits = physical_limits();
    limits.hand_limits.reset();
    const auto admitted = admit_played_bass_controls({song, ordinary_bass(), drums}, limits);
    ASSERT_TRUE(admitted) << admitted.error().message;
    EXPECT_EQ(admitted->physical.omitted_drum_origins, std::vector<std::uint64_t>{3});
    EXPECT_EQ(admitted->drum_origins, (std::vector<std::uint64_t>{0, 1, 2, 4}));
    // The bass is not controlled: it passes unchanged and nothing is solved.
    EXPECT_EQ(admitted->bass, ordinary_bass());
    EXPECT_FALSE(admitted->physical.fretboard);
}

// Both parts carry marks here, but only the kit has limits. The bass must come out exactly as
// under logic limits, with its strike performed and no fretboard solution.
TEST(PhysicalRhythmAdmission, WithoutLimitsAPartPassesAndKitErrorsAreWrapped) {
    const auto song = four_bar_song({bass_mark(960, 1440, Shot{}), drums_mark(4320, 5280, Shot{})});
    RhythmControlLimits drums_only = physical_limits();
    drums_only.hand_limits.reset();
    const auto logic = admit_played_bass_controls({song, ordinary_bass(), ordinary_drums()}, logic_limits());
    const auto kit = admit_played_bass_controls({song, ordinary_bass(), ordinary_drums()}, drums_only);
    ASSERT_TRUE(logic && kit);
    EXPECT_EQ(kit->bass, logic->bass);
    EXPECT_FALSE(kit->physical.fretboard);
    EXPECT_TRUE(kit->physical.drum_kit);

    RhythmControlLimits broken_kit = drums_only;
    broken_kit.drum_kit->work_budget = 0;
    const auto refused = admit_played_bass_controls({song, ordinary_bass(), ordinary_drums()}, broken_kit);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, RhythmControlErrorKind::DrumKit);
    // The outer error repeats the kit error's text without a prefix, so a caller can print either
    // one.
    const DrumKitError& wrapped = std::get<DrumKitError>(refused.error().wrapped);
    EXPECT_EQ(wrapped.kind, DrumKitErrorKind::InvalidSetup);
    EXPECT_EQ(refused.error().message, wrapped.message);
}

}  // namespace
}  // namespace arranger
