// Notes and touch: per-string gates against re-plucks, gate percents, Shots, Hold chains, short
// touch and fingerstyle caps; the note and gesture records; velocities inside 1..=127.
#include <gtest/gtest.h>

#include <cmath>

#include "arranger/strum/notes.hpp"
#include "support/internal_error.hpp"
#include "witness_fixtures.hpp"

namespace arranger {
namespace {

using namespace testing_fixtures;
using style::BuiltinStyle;
using Lists = std::vector<std::vector<CatalogStroke>>;

// A gesture over every sounding string of `voicing`, in the stroke's direction.
PlannedGesture gesture_on(const GuitarVoicing& voicing, std::uint64_t index, CatalogStroke stroke,
                          std::uint64_t deadline) {
    PlannedGesture g;
    // The strings come from the voicing and the stroke together, so an up-stroke may hold fewer
    // strings than an entry. Their order is the sweep order, which later decides which note sounds
    // first.
    g.strings = choose_stroke_strings(voicing, stroke);
    g.stroke = stroke;
    // The index is stored as given and not checked against `voicing`. A caller must pass the
    // position that voicing has in the source; the invariant test passes a wrong one on purpose.
    g.voicing = index;
    g.deadline = deadline;
    return g;
}

// With the defaults, pattern 0 gives an 85 % gate and no playing mode alters it, so a case changes
// only the argument it is about.
GuitarSetup notes_setup(std::uint8_t mode = kNoPlayingMode, std::uint8_t pattern = 0,
                        BuiltinStyle style = BuiltinStyle::ModernPop) {
    GuitarSetup setup = quarter_ms_setup(style, mode);
    setup.strum_choice = pattern;
    return setup;
}

// Hold of each note: end - onset.
std::vector<std::uint64_t> holds(const CapturedGuitarSource& source, std::uint64_t gesture) {
    std::vector<std::uint64_t> out;
    // Follows the gesture's own note order, so element 0 is the string struck first and later
    // elements start one sweep step after another.
    for (const auto id : source.gestures[gesture].note_ids) {
        out.push_back(source.notes[id].end_tick - source.notes[id].onset_tick);
    }
    return out;
}

// One equal hold for each of the six strings. It fits when the gate is counted from each string's
// own onset; notes that share one end tick need a falling list instead.
std::vector<std::uint64_t> all(std::uint64_t hold) { return std::vector<std::uint64_t>(6, hold); }

TEST(GuitarNotes, GatePercentTableByPattern) {
    // Indexed by pattern number: entry 14 is the first 40, which the gate length cases below rely
    // on.
    const std::uint8_t expected[] = {85, 85, 85, 55, 55, 85, 55, 85, 95, 85, 55, 55, 85, 95,
                                     40, 40, 40, 40, 85, 55, 85, 85, 85, 85, 85, 95, 85};
    for (std::uint8_t p = 0; p < 27; ++p) EXPECT_EQ(gate_percent(p), expected[p]) << int(p);
    // A number past the table falls back to 85 % instead of failing.
    EXPECT_EQ(gate_percent(200), 85);
}

TEST(GuitarNotes, RepluckedStringsReleaseAGapBeforeTheirNextAttack) {
    const auto e = e_major("E", 0, 3840);
    // Mode 1 lets strings ring to the deadline, so only the re-pluck cuts them: 480 - 40.
    // Without ringing, 85 % of the eighth (408) ends first.
    struct Case {
        std::uint8_t mode;
        std::uint64_t hold;
    };
    for (const Case c : {Case{1, 440}, Case{kNoPlayingMode, 408}}) {
        SCOPED_TRACE(int(c.mode));
        auto source = witness_source(notes_setup(c.mode), {e}, 3840);
        // Both gestures sweep the same way, so each string meets its next attack exactly 480 ticks
        // after its own onset, however late it comes in the sweep. That is why all six holds are
        // equal.
        const std::vector<PlannedGesture> gestures{gesture_on(e, 0, entry_at(1920), 3840),
                                                   gesture_on(e, 0, stroke_at({.tick = 2400}), 3840)};
        ASSERT_TRUE(write_catalog_notes(source, gestures, std::nullopt).has_value());
        EXPECT_EQ(holds(source, 0), all(c.hold));
        // Covers the second gesture too: no re-pluck follows it, so only the deadline bounds its
        // strings.
        for (const auto& note : source.notes) EXPECT_LE(note.end_tick, 3840u);
    }

    // 200 ticks apart the earlier gesture's first string cannot keep its 240-tick gate.
    auto source = witness_source(notes_setup(1), {e}, 3840);
    // The re-pluck at 2120 wants the string released 40 ticks before, at 2080. That leaves 2080 -
    // 1920 = 160 ticks, less than the minimum gate.
    const std::vector<PlannedGesture> tight{gesture_on(e, 0, entry_at(1920), 3840),
                                            gesture_on(e, 0, stroke_at({.tick = 2120}), 3840)};
    // A gate that cannot fit is an ordinary planning refusal, returned as an error value; the last
    // test covers the broken inputs that throw instead. The message names the tick of the earlier
    // gesture, whose gate fails, not that of the re-pluck.
    const auto refused = write_catalog_notes(source, tight, std::nullopt);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message,
              "guitar physical witness at tick 1920: per-string gate cannot retain the minimum after "
              "actual re-pluck/preparation");
    // A refused plan leaves no notes or gestures behind in the source.
    EXPECT_TRUE(source.notes.empty());
    EXPECT_TRUE(source.gestures.empty());
}

TEST(GuitarNotes, GateLengthFollowsPatternShotHoldShortTouchAndStrokeLists) {
    const auto e = e_major("E", 0, 3840);
    const auto shot = comping(1920, 2400, sequencer::Shot{});
    const auto hold = comping(1920, 2400, sequencer::Hold{true});
    const auto more = comping(2400, 2880, sequencer::Hold{false});
    struct Case {
        const char* name;
        GuitarSetup setup;
        std::vector<sequencer::PlaybackInstruction> instructions;
        std::uint64_t next;     // the next gesture's tick, 0 for none
        // Applies to the gesture at 1920 only; a following gesture always gets 3840.
        std::uint64_t deadline;
        // Left empty, the writer receives no stroke lists and the span runs to the next gesture or
        // the deadline.
        std::optional<Lists> lists;
        std::vector<std::uint64_t> expected;  // holds of the gesture at 1920
    };
    // Starts from the ringing mode, so that without the touch the strings would last far beyond a
    // sixteenth.
    auto short_touch = notes_setup(1);
    short_touch.input.extension_byte = 3;
    // Sets the floor apart from the expected 240 ticks. With the usual 240-tick minimum gate, the
    // same hold could come from the floor and would say nothing about the touch.
    short_touch.input.hand.minimum_gate_ms = 40;
    auto pulse = notes_setup();
    pulse.kind = kSetupEvenEighths;
    // The gate percent applies to a span that starts at 1920. With no next gesture it reaches the
    // deadline: 3840 - 1920 = 1920, and 85 % of that is 1632. Hold chains differ in that all
    // strings share one end, so each later string, 32 ticks behind, loses 32: 2880 - 1920 = 960,
    // then 2880 - 1952 = 928.
    const Case cases[] = {
        // 40 % of 960 is 384; of 480 it would be 192, below the 240-tick minimum gate.
        {"pattern 14", notes_setup(kNoPlayingMode, 14), {}, 2880, 3840, {}, all(384)},
        {"pattern 14 short", notes_setup(kNoPlayingMode, 14), {}, 2400, 3840, {}, all(240)},
        // A Shot without a chart pulse rings 85 % of a quarter, not 85 % of the 1920 to the end.
        {"shot", notes_setup(), {shot}, 0, 3840, {}, all(816)},
        {"shot with a chart pulse", pulse, {shot}, 0, 3840, {}, all(1632)},
        // A Hold chain rings to its end, or to an earlier deadline.
        {"hold chain", notes_setup(), {hold, more}, 0, 3840, {}, {960, 928, 896, 864, 832, 800}},
        {"hold chain cut", notes_setup(), {hold, more}, 0, 2600, {}, {680, 648, 616, 584, 552, 520}},
        // Short touch: a sixteenth (240) even where the strings would ring.
        {"short touch", short_touch, {}, 0, 3840, {}, all(240)},
        {"short touch shot", short_touch, {shot}, 0, 3840, {}, all(816)},
        // The stroke lists' next authored stroke (2400) bounds the span: 85 % of 480.
        {"stroke lists", notes_setup(), {}, 0, 3840,
         Lists{{entry_at(0), entry_at(1920), stroke_at({.tick = 2400})}}, all(408)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The writer appends to the source it is given, so each case needs a fresh one for gesture
        // 0 to be its own.
        auto source = witness_source(c.setup, {e}, 3840);
        source.instructions = c.instructions;
        std::vector<PlannedGesture> gestures{gesture_on(e, 0, entry_at(1920), c.deadline)};
        if (c.next) gestures.push_back(gesture_on(e, 0, stroke_at({.tick = c.next}), 3840));
        std::optional<std::span<const std::vector<CatalogStroke>>> lists;
        // The span only views the lists held by the case, which outlive the call.
        if (c.lists) lists = std::span<const std::vector<CatalogStroke>>(*c.lists);
        const auto written = write_catalog_notes(source, gestures, lists);
        ASSERT_TRUE(written.has_value()) << written.error().message;
        EXPECT_EQ(holds(source, 0), c.expected);
    }
}

TEST(GuitarNotes, FingerstyleStylesCapTheirGates) {
    const auto e = e_major("E", 0, 3840);
    struct Case {
        BuiltinStyle style;
        std::uint8_t direction;
        std::uint8_t accent;
        std::uint64_t hold;
    };
    // Each stroke at 960 has its next attack at 1920, hence a span of 960. Fractions are dropped:
    // 46 % is 441.6 and gives 441, 38 % is 364.8 and gives 364. The minimum gate is applied after
    // the cap, so 14 % (134) is raised to 240.
    const Case cases[] = {
        {BuiltinStyle::Swing, 0, 0, 307},      // 32 % of 960
        {BuiltinStyle::Swing, 0, 1, 441},      // 46 %
        {BuiltinStyle::Funk, 0, 0, 240},       // 14 % is below the minimum gate
        {BuiltinStyle::ModernPop, 1, 0, 384},  // 40 %, up-strokes only
        {BuiltinStyle::ModernPop, 0, 0, 816},  // no cap: 85 % of 960
        {BuiltinStyle::Country, 1, 0, 364},    // 38 %, up-strokes only
        {BuiltinStyle::Folk, 0, 0, 816},       // no cap
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.style) << " up " << int(c.direction));
        auto source = witness_source(notes_setup(6, 0, c.style), {e}, 3840);
        const auto stroke = stroke_at({.tick = 960, .direction = c.direction, .accent = c.accent});
        const std::vector<PlannedGesture> gestures{gesture_on(e, 0, stroke, 3840),
                                                   gesture_on(e, 0, stroke_at({.tick = 1920, .kind = 3}), 3840)};
        ASSERT_TRUE(write_catalog_notes(source, gestures, std::nullopt).has_value());
        // Comparing the first-struck note alone keeps the case independent of how many strings the
        // stroke takes.
        EXPECT_EQ(holds(source, 0).front(), c.hold);
    }
}

TEST(GuitarNotes, NotesAndGesturesCarryTheirSourceFields) {
    auto e = e_major("E", 0, 3840);
    // Must be set before the source is built, because the source receives a copy of the voicing.
    e.provenance = "verse";
    auto source = witness_source(notes_setup(), {e}, 3840);
    source.notes.resize(3);  // earlier notes and a gesture: ids continue after them
    source.gestures.resize(1);
    const auto up = stroke_at({.tick = 960, .kind = 1, .direction = 1, .late_flag = 1});
    const std::vector<PlannedGesture> gestures{gesture_on(e, 0, entry_at(0), 3840), gesture_on(e, 0, up, 3840)};
    ASSERT_TRUE(write_catalog_notes(source, gestures, std::nullopt).has_value());
    // Three notes were there, the entry adds six (ids 3 to 8) and the up-stroke two (ids 9 and
    // 10). The same counting makes the up-stroke gesture 2.
    ASSERT_EQ(source.notes.size(), 3u + 6 + 2);
    ASSERT_EQ(source.gestures.size(), 3u);
    const GuitarGesture& g = source.gestures[2];
    EXPECT_EQ(g.note_ids, (std::vector<std::uint64_t>{9, 10}));
    EXPECT_EQ(g.gesture_id, 2u);
    EXPECT_EQ(g.voicing, 0u);
    EXPECT_EQ(g.first_onset_tick, 960u);
    // Two strings are one sweep step apart: 960 + 32 = 992.
    EXPECT_EQ(g.last_onset_tick, 992u);
    EXPECT_EQ(g.direction, 1);
    // Carried over from the stroke's late flag; the entry, which sets none, ends up with 0.
    EXPECT_EQ(g.turnaround, 1);
    const GuitarNote& top = source.notes[9];
    EXPECT_EQ(top.label, "E");
    EXPECT_EQ(top.provenance, std::optional<std::string>("verse"));
    EXPECT_EQ(top.note_id, 9u);
    EXPECT_EQ(top.ordinal, 9u);
    EXPECT_EQ(top.gesture_id, 2u);
    // An up-stroke begins at the highest string, number 5, and moves down to 4.
    EXPECT_EQ(top.string, 5);
    EXPECT_EQ(top.fret, 0);
    EXPECT_EQ(top.pitch, 64);
    EXPECT_EQ(top.direction, 1);
    const GuitarNote& second = source.notes[10];
    EXPECT_EQ(second.string, 4);
    EXPECT_EQ(second.onset_tick, 992u);
    EXPECT_EQ(source.notes[4].fret, 2);  // string 1 of the entry
    // The open A string is 45, and fret 2 raises it to 47.
    EXPECT_EQ(source.notes[4].pitch, 47);
    EXPECT_EQ(source.gestures[1].turnaround, 0);
}

TEST(GuitarNotes, StrummedVelocitiesStayInTheirSeededBand) {
    const auto e = e_major("E", 0, 3840);
    for (std::uint64_t seed = 0; seed < 32; ++seed) {
        auto setup = notes_setup();
        // Full intensity leaves the level unscaled, so the centres below can be compared directly.
        setup.input.intensity = 1.0f;
        setup.input.seed = seed * 0x1234567;
        auto source = witness_source(setup, {e}, 3840);
        const std::vector<PlannedGesture> gestures{gesture_on(e, 0, entry_at(0), 3840),
                                                   gesture_on(e, 0, stroke_at({.tick = 960}), 3840)};
        ASSERT_TRUE(write_catalog_notes(source, gestures, std::nullopt).has_value());
        // 96 accented, 76 not, less 1.5 per string of the sweep, plus at most 3 either way.
        for (std::size_t g = 0; g < 2; ++g) {
            const auto& ids = source.gestures[g].note_ids;
            for (std::size_t i = 0; i < ids.size(); ++i) {
                const double centre = (g == 0 ? 96.0 : 76.0) - 1.5 * static_cast<double>(i);
                // The allowance is the 3 of random spread plus 0.5 for rounding to a whole
                // velocity. The entry's sixth string, for example, centres on 96 - 7.5 = 88.5.
                EXPECT_LE(std::abs(source.notes[ids[i]].velocity - centre), 3.5);
            }
        }
    }
}

TEST(GuitarNotes, VelocitiesClampTo127EvenWithFullIntensityAndTheTouchBonus) {
    const auto e = e_major("E", 0, 3840);
    // Collected over all seeds and modes, since a single seed may well stay under the limit: the
    // mode 7 note centres on 126 and its spread reaches 128.5 at most.
    bool clamped = false;
    for (std::uint64_t seed = 0; seed < 64; ++seed) {
        for (const std::uint8_t mode : {std::uint8_t{6}, std::uint8_t{7}, kNoPlayingMode}) {
            auto setup = notes_setup(mode);
            setup.input.intensity = 1.0f;
            setup.input.extension_byte = 2;
            setup.input.seed = seed;
            auto source = witness_source(setup, {e}, 3840);
            // Mode 7 plays the top string alone on the chord's first tick: 102 + 9 + 15 +- 2.5.
            auto g = gesture_on(e, 0, stroke_at({.tick = 0, .accent = 1, .late_flag = 1}), 3840);
            if (mode == 7) g.strings = {{5, 0}};
            ASSERT_TRUE(write_catalog_notes(source, std::vector<PlannedGesture>{g}, std::nullopt));
            for (const auto& note : source.notes) {
                EXPECT_GE(note.velocity, 1);
                EXPECT_LE(note.velocity, 127);
                clamped = clamped || note.velocity == 127;
            }
        }
    }
    // Without this the range checks could pass while no velocity ever came near the upper bound.
    EXPECT_TRUE(clamped);

    // Intensity 0 keeps 45 % of the level: a soft touch-1 up-stroke still sounds.
    auto soft = notes_setup();
    soft.input.intensity = 0.0f;
    soft.input.extension_byte = 1;
    auto source = witness_source(soft, {e}, 3840);
    const auto up = gesture_on(e, 0, stroke_at({.tick = 0, .direction = 1}), 3840);
    ASSERT_TRUE(write_catalog_notes(source, std::vector<PlannedGesture>{up}, std::nullopt));
    for (std::size_t i = 0; i < source.notes.size(); ++i) {
        // The soft touch scales the level by 0.73 and takes a further 1.7 per string. The first
        // string gives 76 x 0.73 = 55.5, or about 25 after the 45 %; the second gives 52.7, or
        // about 23.7.
        const double centre = (76.0 - 1.5 * static_cast<double>(i)) * 0.73 - 1.7 * static_cast<double>(i);
        EXPECT_LE(std::abs(source.notes[i].velocity - centre * 0.45), 2.0) << i;
    }
}

TEST(GuitarNotes, BrokenInvariantsThrow) {
    const auto e = e_major("E", 0, 3840);
    const auto source = witness_source(notes_setup(), {e}, 3840);
    // Three separate faults: a gesture without strings, a voicing index of 1 where the source has
    // only voicing 0, and a string numbered 6 where the highest is 5.
    auto empty = gesture_on(e, 0, entry_at(0), 3840);
    empty.strings.clear();
    auto far = gesture_on(e, 1, entry_at(0), 3840);
    auto seventh = gesture_on(e, 0, entry_at(0), 3840);
    seventh.strings.push_back({6, 0});
    for (const auto& g : {empty, far, seventh}) {
        // A fresh copy for each gesture, so nothing written before one throw can affect the next.
        auto copy = source;
        EXPECT_THROW((void)write_catalog_notes(copy, std::vector<PlannedGesture>{g}, std::nullopt),
                     support::InternalError);
    }
    // The gesture list is empty here, so the throw can come only from the lack of a setup, which
    // is required even when there is nothing to write.
    auto no_setup = source;
    no_setup.setups.clear();
    EXPECT_THROW((void)write_catalog_notes(no_setup, std::vector<PlannedGesture>{}, std::nullopt),
                 support::InternalError);
}

}  // namespace
}  // namespace arranger
