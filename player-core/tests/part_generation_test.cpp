// The bass, drum and guitar parts of a take from hand-built plans. Every seeded variant expected
// here was computed by tests/part_hashes.py, an independent reading of the hashing rules.
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "arranger/style/builtin_styles.hpp"
#include "arranger/style/registry.hpp"
#include "player/parts/bass/bass_part.hpp"
#include "player/parts/drums/drum_part.hpp"
#include "player/parts/expression/take_part.hpp"
#include "player/parts/guitar/guitar_part.hpp"
#include "score_fixtures.hpp"

namespace player::parts {
namespace {

using arranger::BassTechnique;
using sequencer::DrumPiece;
using session::PartRole;

// Four quarters of 960 ticks. This equals one section of two_sections only at its default tpq of
// 960; at 24, a section is 96 ticks long.
constexpr std::uint64_t kBar = 3840;
constexpr std::uint64_t kSectionSeed = 0x5EC7;  // the second section's own seed
// A standard four-string bass, lowest string first.
constexpr std::array<std::uint8_t, 4> kBassStrings{28, 33, 38, 43};

using testing::performance_range;

// Two one-bar sections; B carries its own seed, A none.
arranger::Accompaniment two_sections(float tempo = 120.0f, std::uint16_t tpq = 960) {
    arranger::Accompaniment plan;
    // The 64-bit tpq keeps the product in the tick type: 2 * 4 * 960 gives 7680, so A covers 0 to
    // 3840 and B covers 3840 to 7680.
    plan.length_ticks = 2 * 4 * std::uint64_t{tpq};
    plan.ticks_per_quarter = tpq;
    plan.tempo_bpm = tempo;
    plan.source_occurrences = {performance_range("A", 0, plan.length_ticks / 2), performance_range("B", plan.length_ticks / 2, plan.length_ticks)};
    // Indexing creates the entry, so B gets settings and A stays absent from the map. Tests that
    // write to section_settings["A"] or section_laws["A"] add what is otherwise left out.
    plan.section_settings["B"].options.seed = kSectionSeed;
    return plan;
}

// Builds the song from the plan itself so that length, resolution and tempo agree.
// generate_take_part refuses a pair whose clocks differ, as the test that adds one tick to the
// length shows. A plan without source occurrences gives a song without sections.
sequencer::Song song_of(const arranger::Accompaniment& plan) {
    sequencer::Song song;
    song.length_ticks = plan.length_ticks;
    song.ticks_per_quarter = plan.ticks_per_quarter;
    song.tempo_bpm = plan.tempo_bpm;
    for (const auto& r : plan.source_occurrences) {
        sequencer::Section section;
        section.id = section.label = r.section_id;
        section.start_tick = r.performance_start;
        section.end_tick = r.performance_end;
        song.sections.push_back(section);
    }
    // One chord spans the whole song, which is why the shaped take further down is expected to
    // hold exactly one chord.
    sequencer::Chord chord;
    chord.id = "c1";
    chord.symbol = "E";
    chord.length_ticks = plan.length_ticks;
    song.chords.push_back(chord);
    return song;
}

// The pitch is optional because an event may have none, and such an event affects how the whole
// line is placed. Velocity is the last parameter, so a silent note has to spell out its technique
// too.
arranger::BassEvent bass_note(std::uint64_t tick, std::uint64_t length, std::optional<std::uint8_t> pitch,
                              BassTechnique technique = BassTechnique::Finger, std::uint8_t velocity = 100) {
    arranger::BassEvent e;
    e.start_tick = tick;
    e.length = length;
    e.pitch = pitch;
    e.technique = technique;
    e.velocity = velocity;
    e.required = true;
    return e;
}

PreparedScore bass_score(const arranger::Accompaniment& plan) {
    PreparedScore score;
    generate_bass_part(song_of(plan), plan, score);
    return score;
}

// The expected ends follow from ticks per second. At 120 BPM and 960 ticks per quarter there are
// 1920, so 35 ms is 67.2 ticks, giving 67, and 346 matches 180 ms (345.6) rounded. At 20 BPM and
// 24 ticks there are 8 per second, so 35 ms is 0.28 of a tick and the note is held to a minimum of
// one. The cut is an upper limit: a 30-tick ghost keeps its 30. Ghost velocity is capped at 46, so
// 100 and 90 both become 46 while 40 stays.
TEST(BassPart, CutsGhostAndPalmMutedNotesToFixedMilliseconds) {
    struct Case {
        const char* name;
        float tempo;
        std::uint16_t tpq;
        BassTechnique technique;
        std::uint64_t length;
        std::uint8_t velocity;
        std::uint64_t end;
        std::uint8_t played_velocity;
    };
    const Case cases[] = {
        {"ghost at 120", 120, 960, BassTechnique::Ghost, 960, 100, 67, 46},
        {"short ghost keeps its length", 120, 960, BassTechnique::Ghost, 30, 40, 30, 40},
        {"palm mute at 120", 120, 960, BassTechnique::PalmMute, 960, 100, 346, 100},
        {"finger note uncut", 120, 960, BassTechnique::Finger, 960, 100, 960, 100},
        {"35 ms below one tick", 20, 24, BassTechnique::Ghost, 24, 90, 1, 46},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto plan = two_sections(c.tempo, c.tpq);
        plan.bass = {bass_note(0, c.length, 40, c.technique, c.velocity)};
        const auto score = bass_score(plan);
        // A fatal assertion, because the next lines index the first note.
        ASSERT_EQ(score.notes.size(), 1u);
        EXPECT_EQ(score.notes[0].end, c.end);
        EXPECT_EQ(score.notes[0].velocity, c.played_velocity);
    }
}

TEST(BassPart, PlacesAPlayableLineOnStringsWhoseFretsSoundItsPitches) {
    auto plan = two_sections();
    const std::uint8_t pitches[] = {28, 31, 33, 36, 38, 40, 43, 45};
    // Each note starts where the one before it ends, and eight quarters fill both bars exactly, so
    // the line also crosses the section boundary at tick 3840.
    for (std::size_t i = 0; i < std::size(pitches); ++i) plan.bass.push_back(bass_note(i * 960, 960, pitches[i]));
    const auto score = bass_score(plan);
    ASSERT_EQ(score.notes.size(), std::size(pitches));
    for (const ScoreNote& note : score.notes) {
        SCOPED_TRACE(note.start);
        EXPECT_EQ(note.positioned, 1);
        // Stops the test before the lane is used as an index into the four strings.
        ASSERT_LT(note.lane, kBassStrings.size());
        // Checks the placement by its sound instead of fixing one fingering: pitch 40 passes as
        // fret 12 on lane 0, fret 7 on lane 1 or fret 2 on lane 2.
        EXPECT_EQ(note.key, kBassStrings[note.lane] + note.fret);
    }
}

// Placement succeeds or fails for the whole line, so one flag per case covers each of its notes.
// Mixing picked and fingered notes, an unpitched event, or a leap of 14 semitones within a section
// leaves the line unplaced, yet the pitched notes still sound. The same leap is accepted when the
// second note starts at 3840, the first tick of B. A velocity of 0 drops the note from the score,
// hence one note from two events.
TEST(BassPart, LinesTheHandCannotTakeKeepTheirNotesWithoutPositions) {
    struct Case {
        const char* name;
        std::vector<arranger::BassEvent> line;
        std::size_t notes;
        bool positioned;
    };
    const Case cases[] = {
        {"all fingered", {bass_note(0, 960, 33), bass_note(960, 960, 40)}, 2, true},
        {"all picked", {bass_note(0, 960, 33, BassTechnique::Pick), bass_note(960, 960, 40, BassTechnique::Pick)}, 2, true},
        {"only some picked", {bass_note(0, 960, 33, BassTechnique::Pick), bass_note(960, 960, 40)}, 2, false},
        {"leap of 14 inside a section", {bass_note(0, 960, 33), bass_note(960, 960, 47)}, 2, false},
        {"leap of 14 into the next section", {bass_note(2880, 960, 33), bass_note(3840, 960, 47)}, 2, true},
        {"an unpitched event between", {bass_note(0, 960, 33), bass_note(960, 960, std::nullopt), bass_note(1920, 960, 40)}, 2, false},
        {"a silent note is skipped", {bass_note(0, 960, 33), bass_note(960, 960, 36, BassTechnique::Finger, 0)}, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto plan = two_sections();
        plan.bass = c.line;
        const auto score = bass_score(plan);
        ASSERT_EQ(score.notes.size(), c.notes);
        for (const ScoreNote& note : score.notes) {
            EXPECT_EQ(note.positioned, c.positioned ? 1 : 0) << note.start;
            // Lane 0 is also the lowest string, so a reader of the score must look at positioned
            // before trusting the lane.
            if (!c.positioned) {
                EXPECT_EQ(note.lane, 0);
            }
        }
    }
}

// From the twelfth fret of the G string down to the eighth of the E string across a section
// boundary: the hand cannot shift while the high note still rings, so the solver lets it go
// early; the note keeps its written end and records where the hand lets go.
TEST(BassPart, AShiftTooFastForLegatoReleasesTheNoteEarly) {
    auto plan = two_sections();
    // The first note ends at 3840, exactly where the second begins, so there is no gap for the
    // shift. Pitch 55 is the open 43 plus 12 frets, and 36 is the open 28 plus 8.
    plan.bass = {bass_note(3600, 240, 55), bass_note(3840, 240, 36)};
    const auto score = bass_score(plan);
    ASSERT_EQ(score.notes.size(), 2u);
    const ScoreNote& high = score.notes[0];
    EXPECT_EQ(std::tuple(high.positioned, high.lane, high.fret, high.end), std::tuple(1, 3, 12, 3840));
    ASSERT_TRUE(high.release.has_value());
    // The release lies strictly inside the note: the hand lets go after the attack and before the
    // written end. The exact tick is left to the solver.
    EXPECT_GT(*high.release, 3600u);
    EXPECT_LT(*high.release, 3840u);
    const ScoreNote& low = score.notes[1];
    EXPECT_EQ(std::tuple(low.positioned, low.lane, low.fret, low.end), std::tuple(1, 0, 8, 4080));
    // Nothing follows the low note, so the hand has no reason to leave it early.
    EXPECT_FALSE(low.release.has_value());

    // Far too fast for any shift: the notes stay, unplaced and without releases.
    auto fast = two_sections(320.0f);
    // The same ticks last less time at a higher tempo: 240 ticks are 125 ms at 120 BPM but about
    // 47 ms at 320.
    fast.bass = plan.bass;
    // The range-for keeps the temporary score alive for the whole loop because notes is accessed
    // directly as its member. Going through a function that returns a reference into the score
    // would not extend its life in the same way.
    for (const ScoreNote& note : bass_score(fast).notes) {
        EXPECT_EQ(note.positioned, 0);
        EXPECT_FALSE(note.release.has_value());
    }
}

TEST(BassPart, VariantsNeverRepeatInABandAndStartAfreshInANewSection) {
    auto plan = two_sections();
    // The first three notes fall in A and the fourth starts B, so the last expected variant is
    // drawn with B's own seed and an empty history.
    plan.bass = {bass_note(0, 960, 40), bass_note(960, 960, 41), bass_note(1920, 960, 42), bass_note(3840, 960, 40)};
    const auto score = bass_score(plan);
    std::vector<std::uint8_t> variants;
    for (const auto& note : score.notes) variants.push_back(note.variant);
    EXPECT_EQ(variants, (std::vector<std::uint8_t>{0, 1, 0, 1}));

    BassVariantState state;
    // A remembered value other than 0 makes the checks below meaningful: a result of 0 cannot be
    // the stored variant, and a stray write of 0 into this band would show up in the comparison of
    // state.last.
    state.last[4] = 2;
    const auto before = state.last;
    EXPECT_EQ(pick_bass_variant(state, 1, 0, 10, 3), 0);  // no band 10
    EXPECT_EQ(pick_bass_variant(state, 1, 0, 4, 5), 0);   // counts 2..=4 only
    EXPECT_EQ(state.last, before);
}

// --- Drums ---------------------------------------------------------------------------------

arranger::DrumEvent hit(std::uint64_t tick, DrumPiece piece, std::uint8_t articulation = 0, std::uint8_t velocity = 100,
                        std::uint64_t length = 960) {
    arranger::DrumEvent e;
    e.tick = tick;
    e.length = length;
    e.piece = piece;
    e.articulation = articulation;
    e.velocity = velocity;
    return e;
}

// A choke is a stroke with articulation 6. Velocity 0 and length 1 mean it adds no note of its
// own, so only its effect on ringing notes appears in the score.
arranger::DrumEvent choke(std::uint64_t tick, DrumPiece piece) { return hit(tick, piece, 6, 0, 1); }

PreparedScore drum_score(const arranger::Accompaniment& plan) {
    PreparedScore score;
    generate_drum_part(plan, score);
    return score;
}

// Holds just the fields the choke tests compare, leaving velocity and the seeded variant out so
// that a change in sample choice does not disturb them.
struct Sounded {
    std::uint64_t start, end;
    std::uint8_t key;
    bool operator==(const Sounded&) const = default;
};

std::vector<Sounded> sounded(const PreparedScore& score) {
    std::vector<Sounded> out;
    for (const auto& n : score.notes) out.push_back({n.start, n.end, n.key});
    return out;
}

TEST(DrumPart, ChokesCutTheRingingNotesOfTheirPieceInStrokeOrder) {
    arranger::Accompaniment plan;
    plan.length_ticks = 2 * kBar;
    // With no ranges in the plan, this revision alone decides whether articulation 6 chokes.
    // Without it the hits below would keep their full lengths.
    plan.sampled_revision = 3;
    plan.drums = {
        hit(0, DrumPiece::OpenHiHat), choke(240, DrumPiece::OpenHiHat), choke(480, DrumPiece::OpenHiHat),
        hit(960, DrumPiece::Crash), choke(960, DrumPiece::Crash),  // same tick: the choke goes first
        hit(1920, DrumPiece::Snare, 3), hit(1920, DrumPiece::Snare, 0), choke(2000, DrumPiece::Snare),
        hit(2400, DrumPiece::Kick, 0, 0), choke(2600, DrumPiece::Kick),  // a silent hit never rings
        hit(2880, DrumPiece::Ride, 5), choke(3000, DrumPiece::Ride),
    };
    // The hi-hat ends at the first choke, 240, and the second at 480 finds nothing left to cut.
    // The crash struck together with its choke rings its full 960 ticks, because the choke acts
    // before the hit. One snare choke ends both snare articulations, keys 37 and 38, at 2000. The
    // silent kick leaves no note at all.
    EXPECT_EQ(sounded(drum_score(plan)), (std::vector<Sounded>{
                                             {0, 240, 46},
                                             {960, 1920, 49},
                                             {1920, 2000, 37},
                                             {1920, 2000, 38},
                                             {2880, 3000, 53},
                                         }));
}

// The cases fix an order of precedence. A law stored for the section wins over the plan's sampled
// revision in both directions: law 3 chokes under revision 1, and law 2 does not under revision 3.
// A section without settings falls back to the revision, but one with an unresolvable style does
// not choke even at revision 3.
TEST(DrumPart, AChokeStrokeChokesOnlyWhereTheSampledPerformanceAsksForIt) {
    arranger::style::init_style_registry();
    struct Case {
        const char* name;
        std::optional<std::uint32_t> revision;
        bool in_section;
        std::optional<std::uint32_t> law;
        std::optional<std::string> section_style;
        std::uint8_t articulation;
        bool chokes;
    };
    const std::string builtin(arranger::style::builtin_style_id(arranger::style::BuiltinStyle::ModernPop));
    const Case cases[] = {
        {"not a choke articulation", 3, false, std::nullopt, std::nullopt, 5, false},
        {"outside every section, revision 3", 3, false, std::nullopt, std::nullopt, 6, true},
        {"outside every section, revision 2", 2, false, std::nullopt, std::nullopt, 6, false},
        {"no sampled performance", std::nullopt, false, std::nullopt, std::nullopt, 6, false},
        {"the section's law 3 holds over the default", 1, true, 3, std::nullopt, 6, true},
        {"the section's law 2 holds over the default", 3, true, 2, std::nullopt, 6, false},
        {"a section without settings", 3, true, std::nullopt, std::nullopt, 6, true},
        {"a section whose style cannot be resolved", 3, true, std::nullopt, "no-such-style", 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        arranger::Accompaniment plan;
        plan.length_ticks = 2 * kBar;
        plan.sampled_revision = c.revision;
        // Section A covers 0 to 3840, so the stroke at tick 100 lies inside it. Without this range
        // the same stroke counts as outside every section.
        if (c.in_section) plan.source_occurrences = {performance_range("A", 0, kBar)};
        if (c.law) plan.section_laws["A"] = *c.law;
        if (c.section_style) plan.section_settings["A"].style_id = *c.section_style;
        auto stroke = choke(100, DrumPiece::Crash);
        // Overwrites the 6 set by choke, so that the first case can show articulation 5 failing
        // even where revision 3 would allow a choke.
        stroke.articulation = c.articulation;
        EXPECT_EQ(drum_event_chokes(plan, stroke), c.chokes);
    }
    // A built-in style's section chokes exactly on recipe revision 4.
    for (const std::uint32_t revision : {1u, 4u}) {
        SCOPED_TRACE(revision);
        arranger::Accompaniment plan;
        plan.length_ticks = kBar;
        // Held at 3, which would choke by itself, so the refusal at recipe revision 1 must come
        // from the section's style.
        plan.sampled_revision = 3;
        plan.source_occurrences = {performance_range("A", 0, kBar)};
        auto& settings = plan.section_settings["A"];
        settings.style_id = builtin;
        settings.manifest = arranger::style::init_builtin_style_manifests()[0];
        ASSERT_TRUE(settings.manifest->engine.catalog_recipe.has_value());
        settings.manifest->recipe_revision = revision;
        EXPECT_EQ(drum_event_chokes(plan, choke(100, DrumPiece::Crash)), revision == 4);
    }
}

TEST(DrumPart, AChokeThatDoesNotChokePlaysAsItsPiece) {
    arranger::Accompaniment plan;
    plan.length_ticks = kBar;
    // The plan has no sampled revision, so articulation 6 counts as an ordinary crash: it sounds
    // as key 49 from 100 to 1060 and leaves the first crash ringing to 960.
    plan.drums = {hit(0, DrumPiece::Crash), hit(100, DrumPiece::Crash, 6, 90)};
    EXPECT_EQ(sounded(drum_score(plan)), (std::vector<Sounded>{{0, 960, 49}, {100, 1060, 49}}));
}

std::vector<std::uint8_t> variants_of(const PreparedScore& score) {
    std::vector<std::uint8_t> v;
    for (const auto& n : score.notes) v.push_back(n.variant);
    return v;
}

// The first four snares get 1, 3, 2, 0 in each plan; only the fifth shows which section list was
// used. With the plan's own list it restarts under B's seed and gives 1. With the keyboard's
// occurrences it gives 2, and B's seed plays no part. With no list there is no section change, so
// the history carries on and 3 follows 0.
TEST(DrumPart, VariantsAvoidTheDrumsLastSampleAndRestartAtSectionChanges) {
    const std::uint64_t later = 5040;  // inside the second bar
    std::vector<arranger::DrumEvent> snares;
    for (const std::uint64_t t : {0u, 240u, 480u, 720u}) snares.push_back(hit(t, DrumPiece::Snare));

    auto own = two_sections();
    own.drums = snares;
    own.drums.push_back(hit(3840, DrumPiece::Snare));
    EXPECT_EQ(variants_of(drum_score(own)), (std::vector<std::uint8_t>{1, 3, 2, 0, 1}));

    arranger::Accompaniment keyboard;
    keyboard.length_ticks = 2 * kBar;
    keyboard.keyboard.emplace();
    keyboard.keyboard->occurrences = {performance_range("A", 0, kBar), performance_range("B", kBar, 2 * kBar)};
    keyboard.section_settings["B"].options.seed = kSectionSeed;  // not the plan's own list: unused
    keyboard.drums = snares;
    keyboard.drums.push_back(hit(later, DrumPiece::Snare));
    EXPECT_EQ(variants_of(drum_score(keyboard)), (std::vector<std::uint8_t>{1, 3, 2, 0, 2}));

    auto none = keyboard;
    // The copy never had source occurrences, so removing the keyboard leaves the plan with no
    // section list of either kind.
    none.keyboard.reset();
    EXPECT_EQ(variants_of(drum_score(none)), (std::vector<std::uint8_t>{1, 3, 2, 0, 3}));
}

// A slot is a position across all layers of a drum, not within one. For note 38, velocities 10 and
// 31 share the layer starting at slot 4, so variant 1 gives 5, while velocity 32 moves to the
// layer starting at 13. The pair 31 and 32 guards that boundary.
TEST(DrumPart, SampleSlotsFollowTheKitsVelocityLayers) {
    struct Case {
        std::uint8_t note, velocity, variant;
        std::uint16_t slot;
    };
    const Case cases[] = {
        {38, 10, 0, 4},  {38, 31, 1, 5},  {38, 32, 0, 13}, {38, 127, 3, 34}, {44, 42, 1, 1},  {49, 43, 1, 5},
        {51, 127, 2, 10}, {46, 10, 2, 2}, {46, 10, 3, 3},  {46, 100, 3, 6},  {53, 50, 0, 3},  {53, 50, 3, 6},
        {53, 90, 3, 3},  {36, 70, 2, 10}, {45, 96, 3, 15},
    };
    for (const Case& c : cases) {
        // Widening to int makes the trace print numbers; a std::uint8_t would be streamed as a
        // character.
        SCOPED_TRACE(::testing::Message() << int{c.note} << " v" << int{c.velocity} << " #" << int{c.variant});
        EXPECT_EQ(drum_sample_slot(c.note, c.velocity, c.variant), c.slot);
    }
}

// --- Guitar --------------------------------------------------------------------------------

arranger::GuitarNote guitar_note(std::uint64_t id, std::uint64_t start, std::uint64_t end, std::uint8_t string,
                                 std::uint8_t fret = 2) {
    arranger::GuitarNote n;
    n.note_id = id;
    n.onset_tick = start;
    n.end_tick = end;
    n.string = string;
    n.fret = fret;
    // The pitch comes from a plain formula, not from a setup: string 2 at fret 2 gives 40 + 10 + 2
    // = 52. Strings count from 0, the lowest.
    n.pitch = static_cast<std::uint8_t>(40 + 5 * string + fret);
    n.velocity = 90;
    return n;
}

arranger::GuitarSetup setup(std::array<std::uint8_t, 6> open, std::uint8_t capo) {
    arranger::GuitarSetup s{arranger::style::init_builtin_style_manifests()[0]};
    s.input.open_strings = open;
    s.input.capo = capo;
    return s;
}

// The setup index is stored unchecked, which lets a test point past the plan's list. The shape
// covers the three string states: muted, open and fretted.
arranger::GuitarVoicing voicing(std::uint64_t start, std::uint64_t end, std::uint64_t setup_index) {
    arranger::GuitarVoicing v;
    v.start_tick = start;
    v.end_tick = end;
    v.setup = setup_index;
    v.frets = {fret::StringFret::muted(), fret::StringFret::open(), fret::StringFret::fretted(2),
               fret::StringFret::fretted(2), fret::StringFret::fretted(1), fret::StringFret::open()};
    return v;
}

arranger::Accompaniment guitar_plan() {
    arranger::Accompaniment plan;
    plan.length_ticks = 2 * kBar;
    plan.guitar_capture.emplace();
    plan.guitar_capture->ranges = {performance_range("A", 0, kBar), performance_range("B", kBar, 2 * kBar)};
    // Both setups differ only in the lowest string and the capo. The second pairs 252 with capo 5
    // so that adding them would exceed a byte.
    plan.guitar_capture->performed.setups = {setup({40, 45, 50, 55, 59, 64}, 0), setup({252, 45, 50, 55, 59, 64}, 5)};
    return plan;
}

TEST(GuitarPart, RefusesAMissingGuitarAnUnknownSetupAndAStringPastSix) {
    struct Case {
        // Captureless lambdas convert to this plain function pointer, so a change can touch only
        // the plan it is given.
        const char* name;
        void (*change)(arranger::Accompaniment&);
        PartGenerationErrorKind kind;
        const char* message;
    };
    const Case cases[] = {
        {"no guitar", [](arranger::Accompaniment& p) { p.guitar_capture.reset(); }, PartGenerationErrorKind::NoGuitar,
         "No guitar in this performance"},
        {"setup past the list", [](arranger::Accompaniment& p) { p.guitar_capture->performed.voicings.push_back(voicing(0, 960, 2)); },
         PartGenerationErrorKind::UnknownGripSetup, "Unknown grip setup"},
        {"string 6 after valid grips",
         [](arranger::Accompaniment& p) {
             // The grip uses setup 1, the last valid index, and the first note uses string 5, the
             // last valid string. The refusal can therefore come only from the second note.
             p.guitar_capture->performed.voicings.push_back(voicing(0, 960, 1));
             p.guitar_capture->performed.notes = {guitar_note(1, 0, 480, 5), guitar_note(2, 480, 960, 6)};
         },
         PartGenerationErrorKind::InvalidGuitarString, "Invalid guitar string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto plan = guitar_plan();
        c.change(plan);
        PreparedScore score;
        const auto result = generate_guitar_part(plan, score);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), (PartGenerationError{c.kind, c.message}));
    }
}

TEST(GuitarPart, GripsKeepStringStatesAndCapoedPitchesInStartOrder) {
    auto plan = guitar_plan();
    // Listed out of order on purpose: the later grip comes first here and must come second in the
    // score.
    plan.guitar_capture->performed.voicings = {voicing(1920, 3840, 1), voicing(0, 1920, 0)};
    PreparedScore score;
    ASSERT_TRUE(generate_guitar_part(plan, score).has_value());
    ASSERT_EQ(score.grips.size(), 2u);
    const std::array<GripString, 6> strings{{{0, 0}, {1, 0}, {1, 2}, {1, 2}, {1, 1}, {1, 0}}};
    // The last array holds each string's open pitch with the capo added, not the fretted pitch:
    // string 2 is held at fret 2 yet stays 50. The muted lowest string keeps its pitch as well,
    // and its state {0, 0} is what marks it as silent.
    EXPECT_EQ(score.grips[0], (GripSpan{0, 1920, strings, {40, 45, 50, 55, 59, 64}}));
    EXPECT_EQ(score.grips[1], (GripSpan{1920, 3840, strings, {255, 50, 55, 60, 64, 69}}));  // 252 + 5 saturates
}

// Pick samples and lift samples are chosen separately. Four notes in a row on string 2 get 1, 2,
// 0, 2, where a value may return but not directly after itself. A lift needs a guitar
// configuration whose renderer lifts and a note that ends before the loop does.
TEST(GuitarPart, PicksNeverRepeatOnAStringAndLiftsOnlyBeforeTheLoopEnd) {
    auto plan = guitar_plan();
    auto& notes = plan.guitar_capture->performed.notes;
    for (std::uint64_t id = 1; id <= 4; ++id) notes.push_back(guitar_note(id, (id - 1) * 480, id * 480, 2));
    PreparedScore score;
    ASSERT_TRUE(generate_guitar_part(plan, score).has_value());
    EXPECT_EQ(variants_of(score), (std::vector<std::uint8_t>{1, 2, 0, 2}));
    for (const ScoreNote& note : score.notes) {
        EXPECT_EQ(note.lift, 0);  // no configuration: never lifts
        EXPECT_EQ(note.positioned, 1);
        EXPECT_EQ(note.lane, 2);
        EXPECT_EQ(note.fret, 2);
    }

    // A lifting renderer under seed 77; a note that ends with the loop keeps its ring.
    auto lifting = guitar_plan();
    lifting.options.guitar.emplace();
    lifting.options.guitar->input.seed = 77;
    lifting.options.guitar->renderer = 2;
    lifting.guitar_capture->performed.notes = {guitar_note(10, 0, 960, 0), guitar_note(11, 960, 1920, 5),
                                               guitar_note(12, 6720, 2 * kBar, 3)};
    auto muted = lifting;
    // The note's label selects the configuration: "quiet" has its own entry with renderer 0, so
    // this note loses its lift while its neighbours still follow the plan's options.
    muted.guitar_capture->performed.notes[1].provenance = "quiet";
    muted.section_settings["quiet"].options.guitar.emplace();  // renderer 0: no lifts
    struct Case {
        const char* name;
        const arranger::Accompaniment* plan;
        std::vector<std::pair<std::uint8_t, std::uint8_t>> lifts;  // (lift, variant) per note
    };
    const Case cases[] = {
        {"plan renderer lifts", &lifting, {{1, 3}, {1, 5}, {0, 0}}},
        {"the label's own configuration", &muted, {{1, 3}, {0, 0}, {0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreparedScore lifted;
        ASSERT_TRUE(generate_guitar_part(*c.plan, lifted).has_value());
        ASSERT_EQ(lifted.notes.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(lifted.notes[i].lift, c.lifts[i].first) << i;
            EXPECT_EQ(lifted.notes[i].lift_variant, c.lifts[i].second) << i;
        }
    }
    PreparedScore plain;
    ASSERT_TRUE(generate_guitar_part(lifting, plain).has_value());
    // The first note has pick variant 1 and lift variant 3, which shows that the two fields must
    // not be mixed up.
    EXPECT_EQ(plain.notes[0].variant, 1);
    EXPECT_EQ(plain.notes[1].variant, 0);
}

// --- The whole take ------------------------------------------------------------------------

TEST(TakePartGeneration, RefusesWithTheRolesOwnTexts) {
    struct Case {
        const char* name;
        PartRole role;
        void (*change)(sequencer::Song&, arranger::Accompaniment&);
        const char* message;
    };
    const Case cases[] = {
        {"clocks differ", PartRole::Bass, [](sequencer::Song& s, arranger::Accompaniment&) { s.length_ticks += 1; },
         "Score and chart clocks do not match"},
        {"keys without a keyboard", PartRole::Keys, [](sequencer::Song&, arranger::Accompaniment&) {},
         "No keyboard in this performance"},
        {"guitar without a guitar", PartRole::Guitar, [](sequencer::Song&, arranger::Accompaniment&) {},
         "No guitar in this performance"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This plan has neither keyboard nor guitar, so the Keys and Guitar cases are refused
        // without any change to it.
        auto plan = two_sections();
        auto song = song_of(plan);
        // The song is already built, so a change made here is not copied to the other side. That
        // is how one extra tick makes the two clocks disagree.
        c.change(song, plan);
        const auto score = generate_take_part(song, plan, c.role);
        ASSERT_FALSE(score.has_value());
        EXPECT_EQ(score.error().message, c.message);
    }
}

TEST(TakePartGeneration, FinishesTheRolesNotesWithSectionShaping) {
    auto plan = two_sections();
    plan.bass = {bass_note(0, 960, 33), bass_note(3840, 960, 40)};
    // The ring control is set for B only, so the note in A keeps its written end of 960 and serves
    // as the comparison.
    plan.section_settings["B"].options.part_controls[arranger::kBassPart].ring = 0;  // shortest
    const auto score = generate_take_part(song_of(plan), plan, PartRole::Bass);
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a result that holds a score.
    ASSERT_TRUE(score.has_value()) << score.error().message;
    ASSERT_EQ(score->notes.size(), 2u);
    EXPECT_EQ(score->notes[0].end, 960u);
    EXPECT_EQ(score->notes[1].end, 3840u + 173u);  // 960 x 0.18, rounded
    EXPECT_EQ(score->events.size(), 4u);
    EXPECT_EQ(score->chords.size(), 1u);
}

// Plans of random records (within their types) give a score or a message, never an internal
// error, in every role.
TEST(TakePartGeneration, RandomPlansNeverBreakAnInvariant) {
    // The fixed seed makes a build go through the same 300 plans on each run, so the round number
    // in the trace is enough to find a failing plan again.
    std::mt19937_64 random(0x7E55A1);
    // Gives 0 to n - 1. The argument must not be 0, since that would divide by zero; the smallest
    // length used here is 8 * 24 = 192 ticks.
    auto below = [&](std::uint64_t n) { return random() % n; };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        auto plan = two_sections(static_cast<float>(40 + below(200)), static_cast<std::uint16_t>(24 + below(960)));
        // One plan in three on average has no sections, so the parts must also cope with events
        // that belong to none.
        if (below(3) == 0) plan.source_occurrences.clear();
        if (below(2) == 0) plan.sampled_revision = static_cast<std::uint32_t>(below(5));
        if (below(4) == 0) plan.section_laws["A"] = static_cast<std::uint32_t>(below(5));
        plan.timbre.emplace();
        plan.timbre->bass_source_kind = static_cast<arranger::style::BassSourceKind>(below(4));
        const auto length = plan.length_ticks;
        for (std::uint64_t i = below(24); i > 0; --i) {
            // Starts can lie up to 9 ticks past the end of the plan, lengths can be 0 or nearly
            // twice the plan, and about one event in eight has no pitch. The events are not sorted
            // by tick either.
            auto e = bass_note(below(length + 10), below(2 * length), below(8) ? std::optional<std::uint8_t>(below(128)) : std::nullopt,
                               static_cast<BassTechnique>(below(8)), static_cast<std::uint8_t>(below(128)));
            plan.bass.push_back(e);
        }
        for (std::uint64_t i = below(40); i > 0; --i)
            plan.drums.push_back(hit(below(length + 10), static_cast<DrumPiece>(below(10)), static_cast<std::uint8_t>(below(8)),
                                     static_cast<std::uint8_t>(below(128)), below(length)));
        if (below(2) == 0) {
            plan.guitar_capture.emplace();
            // Only one setup exists, so a voicing that draws index 1 refers to an unknown grip and
            // should lead to a refusal. The capo may take any byte value, which pushes open
            // strings past 255.
            plan.guitar_capture->performed.setups = {setup({40, 45, 50, 55, 59, 64}, static_cast<std::uint8_t>(below(256)))};
            for (std::uint64_t i = below(4); i > 0; --i)
                plan.guitar_capture->performed.voicings.push_back(voicing(below(length), below(length + 10), below(2)));
            for (std::uint64_t i = below(20); i > 0; --i) {
                // String 6 is within the draw and invalid, and a note may end before it starts.
                auto n = guitar_note(random(), below(length + 10), below(length + 10), static_cast<std::uint8_t>(below(7)));
                // Velocities above 127 go in deliberately, because the checks at the end require 1
                // to 127 to come out.
                n.velocity = static_cast<std::uint8_t>(below(256));
                n.pitch = static_cast<std::uint8_t>(below(256));
                plan.guitar_capture->performed.notes.push_back(n);
            }
        }
        // Built from the finished plan so that the clocks match; otherwise every role would be
        // refused before its part was generated.
        const auto song = song_of(plan);
        for (const PartRole role : {PartRole::Bass, PartRole::Drums, PartRole::Guitar, PartRole::Keys}) {
            const auto score = generate_take_part(song, plan, role);
            // A refusal is a valid outcome as long as it carries a text. Keys takes this path in
            // each round, since no plan here has a keyboard.
            if (!score) {
                EXPECT_FALSE(score.error().message.empty());
                continue;
            }
            for (const ScoreNote& note : score->notes) {
                // Holds for each role's notes: none is empty or reversed, and none rings past the
                // end of the score, however long the drawn event was.
                EXPECT_LT(note.start, note.end);
                EXPECT_LE(note.end, score->length_ticks);
                EXPECT_GE(note.velocity, 1);
                EXPECT_LE(note.velocity, 127);
            }
        }
    }
}

}  // namespace
}  // namespace player::parts
