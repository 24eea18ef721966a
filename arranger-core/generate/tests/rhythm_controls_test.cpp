// Played bass and drum controls on the four-bar fixture: the performed events and their origins
// written out by hand, the bass edge cases and the refused inputs.
#include <gtest/gtest.h>

#include <vector>

#include "arranger/accompaniment/generate/plan_validation.hpp"
#include "arranger/accompaniment/rhythm_controls/played_controls.hpp"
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

// The ten bass and drum marks touch every control kind except the drum holds, which are refused.
// Marks run in tick order within a part but not across parts, and the comping mark at tick 0 comes
// last, so the code has to separate the parts itself.
std::vector<sequencer::PlaybackInstruction> fixture_marks() {
    return {
        bass_mark(960, 1440, Shot{}),           // C: copies the required root 3
        bass_mark(3840, 4800, Hold{true}),       // F: held strike of the picked root 4
        bass_mark(4800, 5760, Hold{false}),      //    continued
        bass_mark(6720, 7680, Silence{}),        //    cuts root 6
        bass_mark(9600, 11520, Shot{}),          // G: the root 7, not the octave 9
        bass_mark(12480, 13440, SuppressAttacks{}),
        bass_mark(13440, 14400, Hold{true}),     // Am: held strike of the fingered root 10
        drums_mark(4320, 5280, Shot{}),          // bar 2's first onset: kick, crash, hi-hat
        drums_mark(9600, 10560, Silence{}),      // cuts the long crash of bar 3
        drums_mark(13440, 14400, Shot{}),        // bar 4's first coherent onset: beat two
        {0, 960, Shot{}, sequencer::PlaybackPart::Comping},  // not a rhythm control
    };
}

// The origin is an index into ordinary_bass(). One captured note can be the origin of several
// events: the required root 3 sounds at its own tick 2880 and again as the copy at 960.
struct ExpectedBass {
    std::uint64_t start, length;
    std::uint8_t pitch;
    NoteRole role;
    BassTechnique technique;
    bool required;
    std::uint64_t origin;
};

// Labels, velocity and attribute always come from the origin; the rest is written out.
void expect_bass(const std::vector<FrettedEvent>& events, const std::vector<std::uint64_t>& origins,
                 const std::vector<ExpectedBass>& expected) {
    const auto ordinary = ordinary_bass();
    // The size checks must be fatal because the loop indexes all three lists together. They leave
    // only this helper, so the calling test still runs on.
    ASSERT_EQ(events.size(), expected.size());
    ASSERT_EQ(origins.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const ExpectedBass& x = expected[i];
        // Whole events are compared, so a copy must carry its origin's data. The strike at 960
        // copies note 3, captured at 2880, and must have attribute 3 and velocity 73; note 1,
        // which stood at 960, would give 1 and 71.
        const FrettedEvent& source = ordinary[x.origin];
        FrettedEvent want = source;
        want.start_tick = x.start;
        want.length = x.length;
        want.pitch = x.pitch;
        want.role = x.role;
        want.technique = x.technique;
        want.required = x.required;
        EXPECT_EQ(events[i], want);
        EXPECT_EQ(origins[i], x.origin);
    }
}

// Of the 14 captured notes, 1, 4, 5, 9 and 12 give way to strikes or holds and 11 is suppressed.
// The eight left plus four strikes make the twelve rows. The hold on F lasts 960 + 960 = 1920.
// Note 6 would sound from 5760 to 7680, but the Silence at 6720 cuts it to 960. Both holds take
// the Sustain role; the picked one keeps Pick, while the fingered one changes its technique to
// Sustain.
const std::vector<ExpectedBass> kFixtureBass = {
    {0, 960, 48, Octave, BassTechnique::Finger, false, 0},
    {960, 480, 36, Root, BassTechnique::Finger, true, 3},  // min(span 480, captured 960)
    {1920, 960, 43, Fifth, BassTechnique::Finger, false, 2},
    {2880, 960, 36, Root, BassTechnique::Finger, true, 3},
    {3840, 1920, 41, Sustain, BassTechnique::Pick, true, 4},  // strike plus continuation
    {5760, 960, 41, Root, BassTechnique::Finger, false, 6},   // cut by the Silence
    {7680, 960, 43, Root, BassTechnique::Finger, false, 7},
    {8640, 960, 50, Fifth, BassTechnique::Finger, false, 8},
    {9600, 960, 43, Root, BassTechnique::Finger, true, 7},    // min(span 1920, captured 960)
    {11520, 960, 45, Root, BassTechnique::Finger, false, 10},
    {13440, 960, 45, Sustain, BassTechnique::Sustain, true, 10},
    {14400, 960, 48, Approach, BassTechnique::Finger, false, 13},
};

// The accent marks the strokes that a strike has copied. The origin is an index into
// ordinary_drums(), where the two chokes come last, as 29 and 30.
struct ExpectedStroke {
    std::uint64_t tick, length;
    sequencer::DrumPiece piece;
    bool accent;
    std::uint64_t origin;
};

void expect_drums(const std::vector<DrumEvent>& events, const std::vector<std::uint64_t>& origins,
                  const std::vector<ExpectedStroke>& expected) {
    const auto ordinary = ordinary_drums();
    ASSERT_EQ(events.size(), expected.size());
    ASSERT_EQ(origins.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const ExpectedStroke& x = expected[i];
        DrumEvent want = ordinary[x.origin];
        // This checks the table itself: a row whose origin points at a different piece stops here,
        // before it can be mistaken for a wrong result.
        ASSERT_EQ(want.piece, x.piece);
        want.tick = x.tick;
        want.length = x.length;
        want.accent = x.accent;
        EXPECT_EQ(events[i], want);
        EXPECT_EQ(origins[i], x.origin);
    }
}

// The list has 31 rows, as many as were captured. Strokes 10, 13 and 25 are covered by shots and
// 19 and 30 fall in the Silence, while the two shots add three copies and two copies. The crash at
// 3840 keeps its 1920 ticks although the shot strikes a new crash at 4320: a Silence cuts a
// ringing stroke and a shot does not. The copied crash lasts min(span 960, captured 1920).
const std::vector<ExpectedStroke> kFixtureDrums = {
    {0, 120, Kick, false, 0},         {0, 120, ClosedHiHat, false, 1},
    {960, 120, Snare, false, 5},      {960, 120, ClosedHiHat, false, 2},
    {1920, 120, ClosedHiHat, false, 3}, {2880, 120, Snare, false, 6},
    {2880, 120, ClosedHiHat, false, 4}, {3840, 120, Kick, false, 7},
    {3840, 120, ClosedHiHat, false, 9}, {3840, 1920, Crash, false, 8},
    // The shot copies the whole first onset of bar 2; the strokes it covers at 4800 are gone.
    {4320, 120, Kick, true, 7},       {4320, 120, ClosedHiHat, true, 9},
    {4320, 960, Crash, true, 8},      {4560, 60, Crash, false, 29},  // a choke survives a shot
    {5760, 120, ClosedHiHat, false, 11}, {6720, 120, Snare, false, 14},
    {6720, 120, ClosedHiHat, false, 12}, {7680, 120, Kick, false, 15},
    {7680, 120, ClosedHiHat, false, 17}, {7680, 1920, Crash, false, 16},  // cut at the Silence
    {8640, 120, Snare, false, 21},    {8640, 120, ClosedHiHat, false, 18},
    // Silence: the hi-hat at 9600 and the choke at 9840 are gone.
    {10560, 120, Snare, false, 22},   {10560, 120, ClosedHiHat, false, 20},
    {11520, 240, HighTom, false, 23}, {12480, 120, Snare, false, 27},
    {12480, 120, ClosedHiHat, false, 24},
    // The fill tom never opens a bar entry: the shot copies beat two.
    {13440, 120, Snare, true, 27},    {13440, 120, ClosedHiHat, true, 24},
    {14400, 120, Snare, false, 28},   {14400, 120, ClosedHiHat, false, 26},
};

// The fixture is performed by musical rules alone, since logic limits hold neither a hand nor a
// kit. The tables above are therefore the result before any physical choice.
TEST(PlayedRhythmControls, PerformsTheHandBuiltFixture) {
    const PlayedRhythmInput input{four_bar_song(fixture_marks()), ordinary_bass(), ordinary_drums()};
    const auto admitted = admit_played_bass_controls(input, logic_limits());
    ASSERT_TRUE(admitted) << admitted.error().message;
    expect_bass(admitted->bass, admitted->bass_origins, kFixtureBass);
    expect_drums(admitted->drums, admitted->drum_origins, kFixtureDrums);
    // Eleven marks go in and ten are kept; the comping mark is left out.
    EXPECT_EQ(admitted->rhythm_instructions.size(), 10u);
    EXPECT_EQ(admitted->physical, PhysicalRhythmAdmission{});
    EXPECT_FALSE(admitted->capture);
}

// Physical admission may drop optional notes, so the tables hold here only if the whole fixture is
// playable. Equal lists show that the hand and the kit change nothing when they need not.
TEST(PlayedRhythmControls, FixtureStaysWholeUnderPhysicalAdmission) {
    const PlayedRhythmInput input{four_bar_song(fixture_marks()), ordinary_bass(), ordinary_drums()};
    const auto admitted = admit_played_bass_controls(input, physical_limits());
    ASSERT_TRUE(admitted) << admitted.error().message;
    expect_bass(admitted->bass, admitted->bass_origins, kFixtureBass);
    expect_drums(admitted->drums, admitted->drum_origins, kFixtureDrums);
    ASSERT_TRUE(admitted->physical.fretboard);
    ASSERT_TRUE(admitted->physical.drum_kit);
    // One placement per row is right because this line has no rests; a rest would stay in the bass
    // but get no placement.
    EXPECT_EQ(admitted->physical.fretboard->placements.size(), kFixtureBass.size());
    EXPECT_EQ(admitted->physical.drum_kit->assignments.size(), kFixtureDrums.size());
    EXPECT_TRUE(admitted->physical.omitted_bass_origins.empty());
    EXPECT_TRUE(admitted->physical.omitted_drum_origins.empty());
}

// Applying the controls returns a new plan with the performed parts, plus a capture holding what
// is needed to derive them again: the song, the ordinary parts and the limits.
TEST(PlayedRhythmControls, ApplyPerformsThePlanAndCapturesItsSource) {
    const Accompaniment plan = four_bar_plan();
    const auto song = four_bar_song(fixture_marks());
    const auto performed = apply_played_bass_controls(plan, song, physical_limits());
    ASSERT_TRUE(performed) << performed.error().message;
    ASSERT_TRUE(performed->rhythm_capture);
    const RhythmPlaybackCapture& capture = *performed->rhythm_capture;
    // The capture keeps the parts as they were before the controls. The performed notes are in the
    // plan, while their origins are in the capture and index into these ordinary parts.
    EXPECT_EQ(capture.input, (PlayedRhythmInput{song, plan.bass, plan.drums}));
    EXPECT_EQ(capture.limits, physical_limits());
    EXPECT_EQ(capture.schema, 1u);
    expect_bass(performed->bass, capture.bass_origins, kFixtureBass);
    expect_drums(performed->drums, capture.drum_origins, kFixtureDrums);
    // A performed plan moves to the rhythm schema version, which is separate from the capture's
    // own schema of 1. The plan must still pass the ordinary validation.
    EXPECT_EQ(performed->schema_version, kRhythmSchemaVersion);
    EXPECT_TRUE(validate_accompaniment(*performed));

    // Everything but the parts, the capture and the schema is the plan's.
    Accompaniment rest = *performed;
    rest.bass = plan.bass;
    rest.drums = plan.drums;
    rest.rhythm_capture.reset();
    rest.schema_version = plan.schema_version;
    EXPECT_EQ(rest, plan);
}

// Candidates are ranked by role first, then by the required flag, then by start tick. A root wins
// over an octave even when the octave is both required and earlier.
TEST(PlayedRhythmControls, HarmonyTablePrefersRootThenRequiredThenEarliest) {
    // The shot spans every ordinary note, so the performed line is the shot alone and the notes
    // need not form a line: the table is all that is under test.
    const auto song = four_bar_song({bass_mark(0, kBar, Shot{})});
    struct Case {
        const char* name;
        std::vector<FrettedEvent> line;
        // This is the position in the row's list, not in time. Some rows list a later note first,
        // to show that the result does not depend on the better candidate coming first.
        std::uint64_t origin;
    };
    // In the row with equal flags the notes start at 1920, 960 and 0, so the third wins as origin
    // 2. In the last row everything but the pitch ties, and the first one listed stays.
    const std::vector<Case> cases = {
        {"a root beats an earlier octave", {bass(0, 960, 48, Octave), bass(960, 960, 36, Root)}, 1},
        {"a root beats a required octave",
         {bass(0, 960, 48, Octave, true), bass(960, 960, 36, Root)}, 1},
        {"an octave never replaces a root",
         {bass(960, 960, 36, Root), bass(0, 960, 48, Octave, true)}, 0},
        {"required beats an earlier optional",
         {bass(0, 960, 36, Root), bass(960, 960, 38, Root, true)}, 1},
        {"an optional never replaces a required",
         {bass(960, 960, 36, Root, true), bass(0, 960, 38, Root)}, 0},
        {"sustain is offered, fifths are not",
         {bass(0, 960, 40, Fifth), bass(960, 960, 38, Sustain)}, 1},
        {"earlier beats later with equal flags",
         {bass(1920, 960, 36, Root), bass(960, 960, 38, Root), bass(0, 960, 40, Root)}, 2},
        {"ties keep the first offered", {bass(0, 960, 36, Root), bass(0, 960, 38, Root)}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto admitted = admit_played_bass_controls({song, c.line, {}}, logic_limits());
        ASSERT_TRUE(admitted) << admitted.error().message;
        EXPECT_EQ(admitted->bass_origins, std::vector<std::uint64_t>{c.origin});
        ASSERT_EQ(admitted->bass.size(), 1u);
        // The pitch confirms that the sound was taken from the chosen note as well as its index.
        EXPECT_EQ(admitted->bass[0].pitch, c.line[c.origin].pitch);
    }
}

// Only the F chord is removed and the others keep their ticks, so bar 2 is left without harmony
// while the song keeps its length. The captured notes of that bar remain, so a strike there fails
// for want of a chord and not of a note.
sequencer::Song song_without_second_chord(std::vector<sequencer::PlaybackInstruction> marks) {
    auto song = four_bar_song(std::move(marks));
    song.chords.erase(song.chords.begin() + 1);
    return song;
}

struct BassEdge {
    const char* name;
    sequencer::Song song;
    std::vector<FrettedEvent> line;
    std::string error;  // empty: admitted
};

// Most rows concern what a held continuation may follow: a held strike that ends exactly where the
// continuation starts. A Shot does not open one, and a Silence closes it.
TEST(PlayedRhythmControls, BassEdgeCases) {
    // The F root at 3840 belongs to the second chord, so it cannot serve a strike under C, where
    // the only captured note is a fifth.
    const std::vector<FrettedEvent> fifths_on_c = {bass(0, 960, 43, Fifth), bass(3840, 960, 41, Root)};
    // A one-tick gap is reported as disconnected because a held strike is still there to join.
    // After a Silence no strike is left, so the message is the one for a missing strike, although
    // the marks touch. In the overlap row the mark lies in bar 4, far from the two notes: the line
    // must be monophonic wherever the marks are. In the last row the strike replaces the note on
    // its own tick and ends before the next one at 960.
    const std::vector<BassEdge> cases = {
        {"hold continuation after a shot",
         four_bar_song({bass_mark(0, 960, Shot{}), bass_mark(960, 1920, Hold{false})}),
         ordinary_bass(),
         "Bass control at tick 960: hold continuation has no performed preceding strike"},
        {"hold continuation first", four_bar_song({bass_mark(960, 1920, Hold{false})}),
         ordinary_bass(),
         "Bass control at tick 960: hold continuation has no performed preceding strike"},
        {"a gap of one tick",
         four_bar_song({bass_mark(0, 960, Hold{true}), bass_mark(961, 1920, Hold{false})}),
         ordinary_bass(),
         "Bass control at tick 961: hold continuation is disconnected from its preceding strike"},
        {"a silence ends the held strike",
         four_bar_song({bass_mark(0, 960, Hold{true}), bass_mark(960, 1000, Silence{}),
                        bass_mark(1000, 1920, Hold{false})}),
         ordinary_bass(),
         "Bass control at tick 1000: hold continuation has no performed preceding strike"},
        {"only a fifth on the chord", four_bar_song({bass_mark(480, 960, Shot{})}), fifths_on_c,
         "Bass control at tick 480: the active harmony has no captured root/slash-bass attack"},
        {"no chord is active", song_without_second_chord({bass_mark(4000, 4400, Hold{true})}),
         ordinary_bass(),
         "Bass control at tick 4000: an instruction strike needs concrete captured harmony"},
        {"overlapping ordinary notes", four_bar_song({bass_mark(14400, 15360, SuppressAttacks{})}),
         {bass(0, 1920, 36, Root), bass(960, 960, 43, Fifth)},
         "rhythm control source: captured ordinary bass is not monophonic"},
        {"a strike on a tick an ordinary note starts on",
         four_bar_song({bass_mark(0, 480, Shot{})}),
         {bass(0, 960, 36, Root), bass(960, 960, 43, Fifth)}, ""},
    };
    for (const BassEdge& c : cases) {
        SCOPED_TRACE(c.name);
        const auto admitted = admit_played_bass_controls({c.song, c.line, {}}, logic_limits());
        expect_rhythm_outcome(admitted, c.error);
    }
}

// Holds extend one strike; a kept note sounds on into a SuppressAttacks span (only Silence and
// the next attack cut it); a required strike cuts the ordinary note sounding under it.
TEST(PlayedRhythmControls, HoldsExtendOneStrikeAndOnlyStopsOrAttacksCut) {
    // The three hold marks meet end to end and make one event of 2400 ticks, longer than the 960
    // of the captured root, because a hold follows its marks and a Shot does not.
    const auto song = four_bar_song(
        {bass_mark(0, 960, Hold{true}), bass_mark(960, 1920, Hold{false}),
         bass_mark(1920, 2400, Hold{false}), bass_mark(4320, 5760, SuppressAttacks{}),
         bass_mark(8160, 8640, Shot{})});
    const std::vector<FrettedEvent> line = {bass(0, 960, 36, Root), bass(3840, 1920, 41, Root),
                                            bass(4800, 960, 48, Fifth), bass(7680, 1920, 43, Root)};
    const auto admitted = admit_played_bass_controls({song, line, {}}, logic_limits());
    ASSERT_TRUE(admitted) << admitted.error().message;
    ASSERT_EQ(admitted->bass.size(), 4u);
    // Note 2, the fifth at 4800, starts inside the SuppressAttacks span and is dropped. Note 3
    // appears twice, once as the ordinary note and once as the copy struck at 8160.
    EXPECT_EQ(admitted->bass_origins, (std::vector<std::uint64_t>{0, 1, 3, 3}));
    // The F root keeps its full 1920 ticks, sounding to 5760 through the suppressed span. The G
    // root starts at 7680 and is cut by the strike at 8160 to 480. The strike also lasts 480, the
    // length of its mark, and the G root does not come back after it.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> spans = {
        {0, 2400}, {3840, 1920}, {7680, 480}, {8160, 480}};
    for (std::size_t i = 0; i < spans.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(admitted->bass[i].start_tick, spans[i].first);
        EXPECT_EQ(admitted->bass[i].length, spans[i].second);
    }
    EXPECT_EQ(admitted->bass[0].role, Sustain);
    EXPECT_EQ(admitted->bass[0].technique, BassTechnique::Sustain);
}

// Each refused input leaves the caller's plan exactly as it was.
TEST(PlayedRhythmControls, RefusesBadInputsWithExactTexts) {
    struct Case {
        const char* name;
        Accompaniment plan;
        sequencer::Song song;
        RhythmControlLimits limits;
        std::string error;
    };
    Accompaniment loud = four_bar_plan();
    // MIDI velocities end at 127, so 128 is the first value out of range.
    loud.bass[2].velocity = 128;
    Accompaniment crowded = four_bar_plan();
    // The count alone must cause the refusal, so every stroke is a valid kick inside the song.
    crowded.drums.assign(65537, stroke(0, 1, sequencer::DrumPiece::Kick, 100));
    RhythmControlLimits slow_preparation = logic_limits();
    slow_preparation.preparation_ms = 33;
    const auto marks = fixture_marks();
    const std::vector<Case> cases = {
        {"orphan hold", four_bar_plan(),
         four_bar_song({bass_mark(0, 960, Shot{}), bass_mark(960, 1920, Hold{false})}),
         logic_limits(),
         "Bass control at tick 960: hold continuation has no performed preceding strike"},
        {"33 ms preparation", four_bar_plan(), four_bar_song(marks), slow_preparation,
         "rhythm control source: control admission needs the actual tempo ceiling and "
         "at most32ms preparation"},
        {"velocity 128", loud, four_bar_song(marks), logic_limits(),
         "rhythm control source: invalid captured bass event"},
        {"65537 drum events", crowded, four_bar_song(marks), logic_limits(),
         "rhythm control exceeds its bounded event/work admission"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The copy is taken before the call so that the comparison afterwards covers the whole
        // plan and not just its parts.
        const Accompaniment before = c.plan;
        const auto performed = apply_played_bass_controls(c.plan, c.song, c.limits);
        ASSERT_FALSE(performed);
        EXPECT_EQ(performed.error().message, c.error);
        EXPECT_EQ(c.plan, before);
    }
}

// Each row spoils one property of a valid input, so the error can be put down to that edit. The
// last notes and strokes are used for the end-of-song checks because they lie nearest the limit of
// 15360 ticks.
TEST(PlayedRhythmControls, CapturedEventChecks) {
    struct Case {
        const char* name;
        void (*edit)(PlayedRhythmInput&);
        std::string error;  // empty: admitted
    };
    // The last bass note starts at 14400 and ends exactly at 15360, so a length of 961 is one tick
    // too long. With the largest 64-bit length the end wraps round to 14399, which looks like a
    // tick inside the song, so the check must not trust the plain sum. A list of 65536 notes
    // passes the size bound and fails only because the copies share one start tick; one more note
    // fails on size.
    const std::vector<Case> cases = {
        {"empty bass note", [](PlayedRhythmInput& in) { in.bass[0].length = 0; },
         "rhythm control source: invalid captured bass event"},
        {"bass note past the end", [](PlayedRhythmInput& in) { in.bass.back().length = 961; },
         "rhythm control source: invalid captured bass event"},
        {"bass note end overflows",
         [](PlayedRhythmInput& in) { in.bass.back().length = ~std::uint64_t{0}; },
         "rhythm control source: invalid captured bass event"},
        {"pitch 128", [](PlayedRhythmInput& in) { in.bass[0].pitch = 128; },
         "rhythm control source: invalid captured bass event"},
        {"a rest is fine", [](PlayedRhythmInput& in) { in.bass[2].pitch.reset(); }, ""},
        {"silent stroke that is no choke", [](PlayedRhythmInput& in) { in.drums[0].velocity = 0; },
         "rhythm control source: invalid captured drum event"},
        {"drum velocity 128", [](PlayedRhythmInput& in) { in.drums[0].velocity = 128; },
         "rhythm control source: invalid captured drum event"},
        {"stroke past the end", [](PlayedRhythmInput& in) { in.drums.back().tick = 4 * kBar; },
         "rhythm control source: invalid captured drum event"},
        {"65536 bass notes",
         [](PlayedRhythmInput& in) { in.bass.resize(65536, in.bass.back()); },
         "rhythm control source: captured ordinary bass is not monophonic"},
        {"65537 bass notes",
         [](PlayedRhythmInput& in) { in.bass.resize(65537, in.bass.back()); },
         "rhythm control exceeds its bounded event/work admission"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The edit changes the input in place, so every row needs a fresh one.
        PlayedRhythmInput input{four_bar_song(fixture_marks()), ordinary_bass(), ordinary_drums()};
        c.edit(input);
        const auto admitted = admit_played_bass_controls(input, logic_limits());
        expect_rhythm_outcome(admitted, c.error);
    }
}

// With no marks, or with comping marks only, there is nothing to perform. The plan comes back
// equal, with no capture added and no change of schema version, even when physical limits are
// given.
TEST(PlayedRhythmControls, WithoutRhythmInstructionsThePlanIsCopied) {
    const Accompaniment plan = four_bar_plan();
    for (const auto& marks : {std::vector<sequencer::PlaybackInstruction>{},
                              std::vector<sequencer::PlaybackInstruction>{
                                  {0, 960, Shot{}, sequencer::PlaybackPart::Comping}}}) {
        SCOPED_TRACE(marks.size());
        const auto performed = apply_played_bass_controls(plan, four_bar_song(marks), physical_limits());
        ASSERT_TRUE(performed) << performed.error().message;
        EXPECT_EQ(*performed, plan);
        const auto admitted =
            admit_played_bass_controls({four_bar_song(marks), plan.bass, plan.drums}, physical_limits());
        ASSERT_TRUE(admitted);
        EXPECT_EQ(admitted->bass, plan.bass);
        EXPECT_EQ(admitted->drum_origins.size(), plan.drums.size());
        // Untouched strokes keep their own positions as origins, so the last origin is the size
        // minus one, here 30.
        EXPECT_EQ(admitted->drum_origins.back(), plan.drums.size() - 1);
        EXPECT_TRUE(admitted->rhythm_instructions.empty());
        // The hand limits are set, yet no solution exists, because a part without marks is not
        // solved.
        EXPECT_FALSE(admitted->physical.fretboard);
    }
}

// The controls may be applied once only, to a valid ordinary plan whose clock matches the song.
// Performing an already performed plan would take struck copies for captured notes.
TEST(PlayedRhythmControls, PreparationNeedsAnOrdinaryPlanOnTheSongClock) {
    const auto song = four_bar_song(fixture_marks());
    const auto performed = apply_played_bass_controls(four_bar_plan(), song, logic_limits());
    ASSERT_TRUE(performed);
    const auto again = apply_played_bass_controls(*performed, song, logic_limits());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message,
              "rhythm control source: prepare controls from the captured ordinary source, not an "
              "already performed score");

    auto faster = song;
    // A tempo of 121 is also above the 120 BPM ceiling of logic_limits(), yet the clock message is
    // the one expected, so the clocks have to be compared before the limits are judged.
    faster.tempo_bpm = 121.0f;
    const auto moved = apply_played_bass_controls(four_bar_plan(), faster, logic_limits());
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().message,
              "rhythm control source: source song and ordinary score clocks differ");

    Accompaniment broken = four_bar_plan();
    // A stroke at the very end of the song is outside it. Here the plan's own validation reports
    // it, with a different text from the one that the same stroke gets when the parts are admitted
    // directly.
    broken.drums.back().tick = 4 * kBar;
    const auto invalid = apply_played_bass_controls(broken, song, logic_limits());
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().message,
              "rhythm control source: invalid song model: drum event falls outside the "
              "accompaniment timeline");
}

}  // namespace
}  // namespace arranger
