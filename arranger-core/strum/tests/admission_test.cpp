/*
 * Checks guitar admission by changing one small admitted source and comparing the outcome exactly.
 * Refusal tables give each case a fresh source and the error of the first rule it breaks, so they
 * also pin the order in which rules run. Acceptance tables place values right on a limit, store
 * the new witness and verify it. Other tests call the setup, voicing, rest, pick and hand checks
 * directly, where a full admission would stop at an unrelated rule. The expected ticks rest on the
 * fixture's ceiling of 250 BPM, where one millisecond is four ticks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "admission_fixture.hpp"
#include "arranger/services.hpp"
#include "arranger/strum/admission.hpp"
#include "arranger/strum/silence.hpp"
#include "harmony/chord.hpp"
#include "sequencer/written_meter.hpp"

namespace arranger {
namespace {

using namespace testing_fixtures;
using Mutation = std::function<void(CapturedGuitarSource&)>;

// One row of a refusal table: the name goes into the failure trace, and mutate receives a freshly
// admitted source. A mutation that breaks several rules must expect the error of whichever rule is
// checked first.
struct RefusalCase {
    const char* name;
    Mutation mutate;
    GuitarPlanError expected;
};

GuitarPlanError perf(std::string_view text) { return GuitarPlanError::performance(text); }
// Takes the tick first so that table rows read in order of time; witness_at_tick itself takes the
// text first.
GuitarPlanError at(std::uint64_t tick, std::string_view text) {
    return GuitarPlanError::witness_at_tick(text, tick);
}

// An ASSERT leaves this function, so a case that is admitted by mistake also stops the rows after
// it, while a wrong error only marks its own row.
void expect_refusals(const std::vector<RefusalCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedGuitarSource source = small_source();
        c.mutate(source);
        // The copy is taken after the mutation and before admission, so the later comparison shows
        // only what admission itself did to the source.
        const CapturedGuitarSource before = source;
        const auto result = admit_guitar_source(source);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.expected) << result.error().message;
        // NaN never equals itself, so a source with a NaN tempo or intensity fails this
        // self-comparison. The equality check is then skipped, because it would fail even on an
        // untouched source.
        if (before == before) {
            EXPECT_EQ(source, before);  // never repaired (NaN fields aside)
        }
    }
}

// Each mutated source admits, and its new witness verifies.
void expect_admissions(const std::vector<std::pair<const char*, Mutation>>& cases) {
    for (const auto& [name, mutate] : cases) {
        SCOPED_TRACE(name);
        CapturedGuitarSource source = small_source();
        mutate(source);
        const auto result = admit_guitar_source(source);
        ASSERT_TRUE(result.has_value()) << result.error().message;
        // small_source arrives with a witness of its unmutated form. It has to be replaced before
        // verification, which would otherwise report the difference between the two sources.
        source.witness = *result;
        EXPECT_TRUE(verify_stored_physical_witness(source).has_value());
    }
}

// Moves a gesture and its notes' onsets; releases stay.
void shift_onsets(CapturedGuitarSource& source, std::size_t gesture, std::int64_t delta) {
    auto& g = source.gestures[gesture];
    // A negative delta works on unsigned ticks because the addition wraps: 480 plus -400 gives 80.
    // The delta must not reach below tick 0.
    g.first_onset_tick += delta;
    g.last_onset_tick += delta;
    // Note ids start at 1 and follow the order of source.notes in the fixture, so id - 1 is the
    // index. This stops holding once notes are removed from the middle or reordered.
    for (const auto id : g.note_ids) source.notes[id - 1].onset_tick += delta;
}

// With strike true the hold needs a stroke of its own at start; with false it continues a hold
// that ends exactly there.
sequencer::PlaybackInstruction hold(std::uint64_t start, std::uint64_t end, bool strike = true) {
    return comping(start, end, sequencer::Hold{strike});
}

TEST(GuitarAdmission, SmallSourceAdmitsWithItsWitness) {
    const CapturedGuitarSource source = small_source();
    const PhysicalWitness& w = source.witness;
    // Pick return: 1800 - 640 after the down stroke, 3840 - 1960 after the up stroke.
    EXPECT_EQ(w.min_pick_interval, std::optional<std::uint64_t>(1160));
    ASSERT_EQ(w.transitions.size(), 1u);
    // E to A: one fret of shift, four weighted string changes: 20 + 32 + 10 = 62 ms = 248 ticks.
    EXPECT_EQ(w.transitions[0], (PreparationTransition{0, 1, 3000, 3840, 248, 1, 4}));
    // Six strings down, six up and five for A, whose lowest string is muted: 6 + 6 + 5.
    EXPECT_EQ(w.note_count, 17u);
    EXPECT_EQ(w.gesture_count, 3u);
    EXPECT_EQ(w.planning_ceiling_bpm, 250.0f);
    EXPECT_EQ(w.policy_revision, 2u);
    EXPECT_TRUE(verify_stored_physical_witness(source).has_value());
}

TEST(GuitarAdmission, DriverRefusesInStepOrder) {
    // The expected text is taken from the clock builder itself, given the same 4/4 clock and the
    // same meter point at 8000, past the end at 7680. The row therefore follows the builder's
    // wording.
    const auto clock_error = sequencer::build_meter_clock(4, 4, 960, 7680,
                                                          std::vector<sequencer::MeterPoint>{{{}, 8000, 0, 3, 4}}, 0)
                                 .error()
                                 .message;
    // Several rows break more than one rule and so fix the order. Tempo 321 is also above the 250
    // BPM ceiling but is refused as a clock, and a source without setups is refused before its
    // voicings' setup index is looked at. The last rows miss a bound measured in ticks: a gate of
    // 239 against 240, a sweep of 31 against 32, a recovery of 500 ms x 4 = 2000 against the 1160
    // available, and 3840 - 3700 = 140 against 248 for the hand.
    expect_refusals({
        {"schema 4", [](auto& s) { s.schema = 4; }, perf("unsupported guitar schema/policy revision")},
        {"policy 3", [](auto& s) { s.policy_revision = 3; s.witness.policy_revision = 3; },
         perf("unsupported guitar schema/policy revision")},
        {"witness revision", [](auto& s) { s.witness.policy_revision = 1; },
         perf("unsupported guitar schema/policy revision")},
        {"schema 2 without instructions", [](auto& s) { s.schema = 2; },
         perf("instruction-bearing guitar requires explicit schema 2 and catalog planning")},
        {"schema 1 with an instruction",
         [](auto& s) { s.instructions = {comping(0, 100, sequencer::Silence{})}; },
         perf("instruction-bearing guitar requires explicit schema 2 and catalog planning")},
        {"4097 meter points", [](auto& s) { s.meter_points.resize(4097); },
         GuitarPlanError::bounded_preparation("performance vector capacity")},
        {"257 setups", [](auto& s) { s.setups.resize(257, s.setups[0]); },
         GuitarPlanError::bounded_preparation("performance vector capacity")},
        {"chart pulse under schema 1", [](auto& s) { s.setups[0].kind = kSetupEvenEighths; },
         perf("chart-pulse guitar requires explicit schema 3 and catalog planning")},
        {"schema 3 without a chart pulse", [](auto& s) { s.schema = 3; },
         perf("chart-pulse guitar requires explicit schema 3 and catalog planning")},
        {"chart pulse under legacy policy",
         [](auto& s) { make_legacy(s); s.schema = 3; s.setups[0].kind = kSetupTriplet; },
         perf("chart-pulse guitar requires explicit schema 3 and catalog planning")},
        {"tempo 19", [](auto& s) { s.tempo_bpm = 19.0f; }, perf("invalid physical clock")},
        {"tempo 321", [](auto& s) { s.tempo_bpm = 321.0f; }, perf("invalid physical clock")},
        {"tempo NaN", [](auto& s) { s.tempo_bpm = std::nanf(""); }, perf("invalid physical clock")},
        {"length 0", [](auto& s) { s.length_ticks = 0; }, perf("invalid physical clock")},
        {"meter point past the end",
         [](auto& s) { s.meter_points = {{{}, 8000, 0, 3, 4}}; }, perf(clock_error)},
        {"4097 bars", [](auto& s) { s.length_ticks = 4097ull * 3840; },
         GuitarPlanError::bounded_preparation("physical bar fragments")},
        {"legacy 3/4", [](auto& s) { make_legacy(s); s.numerator = 3; },
         GuitarPlanError::meter(3, 4)},
        {"legacy grouped bar",
         [](auto& s) { make_legacy(s); s.meter_points = {{{2, 2}, 0, 0, 4, 4}}; },
         perf("unsupported nonuniform beat grouping")},
        {"no setups with notes", [](auto& s) { s.setups.clear(); },
         perf("sounding performance needs captured generation context")},
        {"role yield at the end",
         [](auto& s) { s.witness.role_yields = {{"fill", "", 7680}}; }, perf("optional omission bounds")},
        {"role yield without label",
         [](auto& s) { s.witness.role_yields = {{"", "", 0}}; }, perf("optional omission bounds")},
        {"role yield message 2049 bytes",
         [](auto& s) { s.witness.role_yields = {{"fill", std::string(2049, 'x'), 0}}; },
         perf("optional omission bounds")},
        {"gate 239 ticks", [](auto& s) { s.notes[0].end_tick = 480 + 239; },
         at(480, "held note is shorter than declared minimum gate")},
        {"sweep 31 ticks per string", [](auto& s) { s.notes[1].onset_tick = 480 + 31; },
         at(511, "pick crossed strings faster than captured sweep bound")},
        {"500 ms pick recovery", [](auto& s) { s.setups[0].input.hand.pick_recovery_ms = 500; },
         at(1800, "one pick has 1160 ticks after last string; 2000 required for recovery/return")},
        {"fretted release too late", [](auto& s) { set_note_ends(s, 1, 3700); },
         at(3840, "selected shared phrase needs 62ms left-hand preparation after fretted release "
                  "at 3700; 140 ticks available, 248 required; other routes were not "
                  "exhaustively tempo-searched")},
    });
}

// The tables compare error values; this test fixes the complete message, with the prefix for each
// kind of refusal and the tick where there is one.
TEST(GuitarAdmission, BadInputTextsReadInFull) {
    CapturedGuitarSource source = small_source();
    source.schema = 9;
    EXPECT_EQ(admit_guitar_source(source).error().message,
              "guitar performance: unsupported guitar schema/policy revision");
    source = small_source();
    // The note starts at 480 and needs 240 ticks, so 719 leaves it one short.
    source.notes[0].end_tick = 719;
    EXPECT_EQ(admit_guitar_source(source).error().message,
              "guitar physical witness at tick 480: held note is shorter than declared minimum gate");
    source = small_source();
    source.meter_points.resize(4097);
    EXPECT_EQ(admit_guitar_source(source).error().message,
              "guitar bounded preparation: performance vector capacity");
}

TEST(GuitarAdmission, InstructionsNeedTheirSchema) {
    CapturedGuitarSource source = small_source();
    // make_controlled also sets schema 2, which a source with instructions needs.
    make_controlled(source, {comping(7000, 7680, sequencer::Silence{})});
    // The A chord rings to 7680 in the fixture. It has to be released where the silence starts, or
    // its notes would sound into it.
    set_note_ends(source, 2, 7000);
    EXPECT_TRUE(admit_guitar_source(source).has_value());
    source.schema = 3;  // schema 3 places no instruction condition; its pulse rule refuses
    EXPECT_EQ(admit_guitar_source(source).error(),
              perf("chart-pulse guitar requires explicit schema 3 and catalog planning"));
    // The instructions are unchanged; giving the setup a chart pulse is enough to make the same
    // source valid under schema 3.
    source.setups[0].kind = kSetupEvenEighths;
    EXPECT_TRUE(admit_guitar_source(source).has_value());
}

// --- Setups ---------------------------------------------------------------------------------

TEST(GuitarSetupAdmission, RefusesInRuleOrder) {
    // The NaN intensity is run through the validator directly, and its error is expected unchanged
    // from admission. The bad manifest below works the same way, except that its message is
    // wrapped in a performance error.
    StrumPlannerInput bad_input;
    bad_input.intensity = std::nanf("");
    const auto options_error = validate_strum_planner_input(bad_input).error();
    style::StyleManifest bad_manifest = quarter_ms_setup().manifest;
    bad_manifest.tempo.minimum_bpm = 400.0f;
    const auto manifest_error = style::validate_style_manifest(bad_manifest).error().message;
    // make_legacy overwrites the metric interpretation and the strum choice, so legacy rows call
    // it first and spoil a field afterwards; the other way round the bad value would be lost. In
    // the last two rows the second setup is a copy of the first, leaving the hand weight or the
    // capo as the sole difference.
    expect_refusals({
        {"invalid input", [](auto& s) { s.setups[0].input.intensity = std::nanf(""); },
         options_error},
        {"legacy playing mode", [](auto& s) { make_legacy(s); s.setups[0].input.playing_mode = 0; },
         perf("legacy guitar cannot acquire an explicit catalog playing mode")},
        {"pulse revision 2",
         [](auto& s) { s.schema = 3; s.setups[0].kind = kSetupTriplet; s.setups[0].pulse_revision = 2; },
         perf("unsupported chart-pulse revision or scaled chart clock")},
        {"chart pulse on a half-time clock",
         [](auto& s) { s.schema = 3; s.setups[0].kind = kSetupEvenEighths; s.setups[0].metric_interpretation = 1; },
         perf("unsupported chart-pulse revision or scaled chart clock")},
        {"empty identity", [](auto& s) { s.setups[0].identity = ""; }, perf("source identity bounds")},
        {"identity 1025 bytes", [](auto& s) { s.setups[0].identity = std::string(1025, 'i'); },
         perf("source identity bounds")},
        {"invalid manifest", [&](auto& s) { s.setups[0].manifest = bad_manifest; }, perf(manifest_error)},
        {"pattern mismatch", [](auto& s) { s.setups[0].strum_choice += 1; },
         perf("captured family/pattern mismatch")},
        {"legacy with an ALT TIME reading",
         [](auto& s) { make_legacy(s); s.setups[0].metric_interpretation = 0; },
         perf("legacy score cannot acquire a catalog metric interpretation")},
        {"legacy family mismatch", [](auto& s) { make_legacy(s); s.setups[0].strum_choice += 1; },
         perf("captured family/pattern mismatch")},
        {"tempo above the ceiling", [](auto& s) { s.tempo_bpm = 251.0f; },
         perf("tempo exceeds captured physical planning ceiling")},
        {"second setup with another hand",
         [](auto& s) { s.setups.push_back(s.setups[0]); s.setups[1].input.hand.grip_base_weight += 1; },
         perf("one guitar cannot silently change captured setup/hand limits across sources")},
        {"second setup with a capo",
         [](auto& s) { s.setups.push_back(s.setups[0]); s.setups[1].input.capo = 1; },
         perf("one guitar cannot silently change captured setup/hand limits across sources")},
    });
}

TEST(GuitarSetupAdmission, CeilingFollowsTheAltTimeReadingUnderCatalogPlanning) {
    // The ceiling is the lower of the style maximum and the cap of the reading: min(300, 160) =
    // 160 for metric 2, so 170 is refused and 160 itself admitted, and min(300, 640) = 300 for
    // metric 1.
    struct Case {
        std::uint8_t metric;
        float tempo;
        bool admitted;
        float ceiling;
    };
    // Style maximum 300: half time may play it (640 cap), double time only up to 160.
    for (const Case c : {Case{2, 170.0f, false, 160.0f}, Case{2, 160.0f, true, 160.0f},
                         Case{1, 170.0f, true, 300.0f}, Case{0, 300.0f, true, 300.0f}}) {
        SCOPED_TRACE(static_cast<int>(c.metric));
        CapturedGuitarSource source = small_source();
        source.setups[0].manifest.tempo.maximum_bpm = 300.0f;
        source.setups[0].metric_interpretation = c.metric;
        source.tempo_bpm = c.tempo;
        // The ceiling is read before admission and for refused rows too, since it depends on the
        // setup and not on whether the tempo fits.
        EXPECT_EQ(planning_ceiling_bpm(source), c.ceiling);
        // Only the setup rules run here. At a ceiling of 300 BPM a millisecond is 300 x 960 /
        // 60000 = 4.8 ticks, so a full admission would measure the fixture's notes against other
        // bounds.
        const auto result = admit_guitar_setups(source);
        EXPECT_EQ(result.has_value(), c.admitted);
        if (!c.admitted) {
            EXPECT_EQ(result.error(), perf("tempo exceeds captured physical planning ceiling"));
        }
    }
}

TEST(GuitarSetupAdmission, ChartPulseReadingsAndHarmlessSetupDifferences) {
    // Both readings leave the chart clock unscaled. Reading 1 with a chart pulse is refused in the
    // table above.
    for (const std::uint8_t metric : {0, 3}) {
        CapturedGuitarSource source = small_source();
        source.schema = 3;
        source.setups[0].kind = kSetupEvenEighths;
        source.setups[0].metric_interpretation = metric;
        // The braces turn the value into an int, because a uint8_t would be printed as a
        // character.
        EXPECT_TRUE(admit_guitar_setups(source).has_value()) << int{metric};
    }
    CapturedGuitarSource source = small_source();
    // The copy keeps the hand limits and the capo, which have to agree between setups. Intensity,
    // seed and style may differ.
    GuitarSetup second = source.setups[0];
    second.input.intensity = 0.3f;
    second.input.seed = 99;
    second.manifest = manifest_of(style::BuiltinStyle::ModernPop);
    // Set after the manifest is replaced, which would otherwise discard it.
    second.manifest.tempo.maximum_bpm = 240.0f;
    source.setups.push_back(second);
    EXPECT_TRUE(admit_guitar_setups(source).has_value());
    // The smaller ceiling of the two governs every conversion.
    EXPECT_EQ(planning_ceiling_bpm(source), 240.0f);
}

TEST(GuitarAdmission, PlanningCeilingSources) {
    // A source without setups has no style maximum to plan by, so the ceiling falls back to the
    // tempo it was given.
    CapturedGuitarSource silent;
    silent.tempo_bpm = 90.0f;
    EXPECT_EQ(planning_ceiling_bpm(silent), 90.0f);  // no setups: its own tempo
    CapturedGuitarSource source = small_source();
    source.tempo_bpm = 100.0f;  // with setups never the tempo, even when lower
    EXPECT_EQ(planning_ceiling_bpm(source), 250.0f);
    // Under the legacy policy the style maximum stands; a NaN gives way to a number.
    make_legacy(source);
    // The NaN is tried first and then second in the list, because a plain minimum would give a
    // different answer depending on the order of its operands. Both orders must yield 200.
    source.setups[0].manifest.tempo.maximum_bpm = std::nanf("");
    source.setups.push_back(source.setups[0]);
    source.setups[1].manifest.tempo.maximum_bpm = 200.0f;
    EXPECT_EQ(planning_ceiling_bpm(source), 200.0f);
    std::swap(source.setups[0], source.setups[1]);
    EXPECT_EQ(planning_ceiling_bpm(source), 200.0f);
    // After the swap the NaN setup is the last one, so this removes it and leaves the setup with
    // 200.
    source.setups.pop_back();
    EXPECT_TRUE(std::isnan(planning_ceiling_bpm(source)) == false);
}

// --- Voicings -------------------------------------------------------------------------------

TEST(GuitarVoicingAdmission, RefusesInRuleOrder) {
    // The parser's own message is expected, so this row follows its wording.
    const auto parse_error = harmony::parse_chord_suffix_intervals("Hx").error().message;
    // set_grip recomputes pitches and fingering from the new frets, so a row that uses it gets
    // past the pitch rule and fails at the one it aims for. Rows that write a field directly leave
    // the rest as it was: pitch 41 on string 0 contradicts the open string, which sounds 40. The E
    // grip uses frets 0, 1 and 2, so a neck that ends at 1 or starts at 2 excludes one of them.
    expect_refusals({
        {"setup index", [](auto& s) { s.voicings[1].setup = 1; }, perf("voicing context index")},
        {"empty span", [](auto& s) { s.voicings[1].end_tick = 3840; }, perf("voicing provenance/bounds")},
        {"past the end", [](auto& s) { s.voicings[1].end_tick = 7681; }, perf("voicing provenance/bounds")},
        {"empty label", [](auto& s) { s.voicings[0].label = ""; }, perf("voicing provenance/bounds")},
        {"empty provenance", [](auto& s) { s.voicings[0].provenance = ""; }, perf("voicing provenance/bounds")},
        {"occurrence count 65", [](auto& s) { s.voicings[0].occurrence_count = 65; },
         perf("voicing provenance/bounds")},
        {"occurrence past count", [](auto& s) { s.voicings[0].occurrence = 1; },
         perf("voicing provenance/bounds")},
        {"ends a tick into the next", [](auto& s) { s.voicings[0].end_tick = 3841; },
         perf("overlapping or unordered harmonic realizations")},
        {"fret above the neck", [](auto& s) { s.setups[0].input.neck_high_fret = 1; },
         perf("fret outside captured neck")},
        {"fret below the neck", [](auto& s) { s.setups[0].input.neck_low_fret = 2; },
         perf("fret outside captured neck")},
        {"wrong stored pitch", [](auto& s) { s.voicings[0].pitches[0] = 41; },
         perf("absolute string pitch/open/capo disagrees with fret")},
        {"pitch on a muted string", [](auto& s) { s.voicings[1].pitches[0] = 40; },
         perf("absolute string pitch/open/capo disagrees with fret")},
        {"legacy gap", [](auto& s) {
             // String 2 is muted between sounding strings 1 and 3. The legacy policy refuses such
             // a gap; under catalog planning the same grip is admitted, as a later test shows.
             make_legacy(s);
             set_grip(s.voicings[1], {kMute, kOpen, kMute, fretted(2), fretted(2), kOpen}, "A");
         }, perf("a sweep cannot invent missing internal strings")},
        {"six strings required", [](auto& s) { s.setups[0].input.min_sounding_strings = 6; },
         perf("voicing string count/span")},
        {"span 2 over a one-fret hand", [](auto& s) {
             // The fretted strings reach from 2 to 4, a span of 2, one more than this hand allows.
             // The open strings do not enter the span.
             s.setups[0].input.span_frets = 1;
             set_grip(s.voicings[1], {kMute, kOpen, fretted(2), fretted(2), fretted(4), kOpen}, "A");
         }, perf("voicing string count/span")},
        {"five fingers", [](auto& s) {
             // Five different frets leave no two strings that one finger could hold together, so
             // four fingers cannot cover them even with a barre.
             set_grip(s.voicings[0], {fretted(1), fretted(2), fretted(3), fretted(4), fretted(5), kMute}, "E");
         }, perf("no shared four-finger/barre assignment")},
        {"another fingering", [](auto& s) { s.voicings[0].fingering.pop_back(); },
         perf("stored fingering is not the shared witness")},
        {"a barre that is not there", [](auto& s) { s.voicings[0].barre = fret::Barre{1, 6, 1, 1}; },
         perf("stored fingering is not the shared witness")},
        {"unparsable symbol", [](auto& s) { s.voicings[0].chord_symbol = "Hx"; }, perf(parse_error)},
        {"minor third missing", [](auto& s) { s.voicings[0].chord_symbol = "Em"; },
         perf("authored characteristic chord tone missing")},
        {"slash bass above the root", [](auto& s) { s.voicings[0].chord_symbol = "E/G#"; },
         perf("authored slash bass is not the actual lowest pitch")},
        {"sixth not authorised", [](auto& s) {
             // Fret 2 on the top string sounds F sharp, the sixth of A, which a plain A symbol
             // does not permit.
             set_grip(s.voicings[1], {kMute, kOpen, fretted(2), fretted(2), fretted(2), fretted(2)}, "A");
         }, perf("unauthorized harmonic material in realized strings")},
    });
}

// A slash bass permits its note at the bottom only. For C/D the grip at fret 5 sounds D G C E and
// passes, while the last grip sounds D G C D E and is refused for the second D. For C/E the open
// low E is the bass; with that string muted the lowest note is C.
TEST(GuitarVoicingAdmission, ChordSymbolEdges) {
    struct Case {
        const char* symbol;
        fret::SixStrings frets;
        const char* refusal;  // nullptr: admitted
    };
    const Case cases[] = {
        {"C/E", {kOpen, fretted(3), fretted(2), kOpen, fretted(1), kOpen}, nullptr},
        {"C/E", {kMute, fretted(3), fretted(2), kOpen, fretted(1), kOpen},
         "authored slash bass is not the actual lowest pitch"},
        {"C", {kMute, fretted(3), fretted(2), kOpen, fretted(3), kOpen},
         "unauthorized harmonic material in realized strings"},
        {"C/D", {kMute, fretted(5), fretted(5), fretted(5), fretted(5), kMute}, nullptr},
        {"C/D", {kMute, fretted(5), fretted(5), fretted(5), fretted(3), kOpen},
         "unauthorized harmonic material in realized strings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.symbol);
        CapturedGuitarSource source = small_source();
        set_grip(source.voicings[0], c.frets, c.symbol);
        // Some of these grips sound only four strings. The lower minimum keeps the string count
        // from refusing them before the chord rules are reached.
        source.setups[0].input.min_sounding_strings = 3;
        // Only the voicing rules run, since the notes in the source still belong to the old E grip
        // and would no longer match the new one.
        const auto result = admit_guitar_voicings(source);
        if (!c.refusal) {
            EXPECT_TRUE(result.has_value()) << result.error().message;
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), perf(c.refusal));
        }
    }
}

// The same values are judged under both policies. Catalog planning takes 25 occurrences and a
// muted inner string; the legacy policy refuses both. The last part uses six open strings, which
// sound E A D G B E and so fit Em11.
TEST(GuitarVoicingAdmission, CandidateLimitAndGapsFollowThePolicy) {
    CapturedGuitarSource source = small_source();
    source.voicings[0].occurrence_count = 25;
    EXPECT_TRUE(admit_guitar_voicings(source).has_value());
    make_legacy(source);
    EXPECT_EQ(admit_guitar_voicings(source).error(), perf("voicing provenance/bounds"));

    source = small_source();
    set_grip(source.voicings[1], {kMute, kOpen, kMute, fretted(2), fretted(2), kOpen}, "A");
    EXPECT_TRUE(admit_guitar_voicings(source).has_value());
    // Open strings sound but never count toward the span.
    set_grip(source.voicings[1], {kOpen, kOpen, kOpen, kOpen, kOpen, kOpen}, "Em11");
    // With no string fretted the span stays within even a one-fret hand.
    source.setups[0].input.span_frets = 1;
    EXPECT_TRUE(admit_guitar_voicings(source).has_value());
}

// --- Notes and gestures ---------------------------------------------------------------------

TEST(GuitarNoteAdmission, RefusesInRuleOrder) {
    // The composer's own refusal of 11/8 in even eighths is expected, so the row below passes on
    // whatever text it gives.
    const auto pulse_error =
        sequencer::compose_written_meter(11, 8, 960, {}, 1, sequencer::Pulse::EvenEighths).error().message;
    const auto mismatch = perf("note identity/span/string/voicing mismatch");
    // Many rows miss by a single tick. String 0 is plucked again at 1960, so a release at 1961
    // overlaps; the voicing ends at 3840, so 3841 leaves it; a note released at 1700 sounds for
    // one tick in a range that starts at 1699. A gesture can hold at most six strings, so a
    // seventh id is refused before anyone looks for note 999.
    expect_refusals({
        {"onset before the previous", [](auto& s) { s.notes[1].onset_tick = 479; },
         perf("notes must be in performed onset order")},
        {"voicing index", [](auto& s) { s.notes[0].voicing = 2; }, perf("note voicing index")},
        {"string 6", [](auto& s) { s.notes[0].string = 6; }, mismatch},
        {"velocity 0", [](auto& s) { s.notes[0].velocity = 0; }, mismatch},
        {"velocity 128", [](auto& s) { s.notes[0].velocity = 128; }, mismatch},
        {"empty gate", [](auto& s) { s.notes[0].end_tick = 480; }, mismatch},
        {"past its voicing", [](auto& s) { s.notes[0].end_tick = 3841; }, mismatch},
        {"label", [](auto& s) { s.notes[0].label = "c1"; }, mismatch},
        {"provenance", [](auto& s) { s.notes[0].provenance = "A"; }, mismatch},
        {"fret on an open string", [](auto& s) { s.notes[0].fret = 1; }, mismatch},
        {"fret of a fretted string", [](auto& s) { s.notes[1].fret = 3; }, mismatch},
        {"muted string", [](auto& s) {
             // String 0 is muted in the A grip, so no pitch or fret could match it.
             s.notes.back().string = 0;
         }, mismatch},
        {"pitch", [](auto& s) { s.notes[0].pitch = 41; }, mismatch},
        {"duplicate id", [](auto& s) { s.notes[1].note_id = 1; }, mismatch},
        {"string held into its next pluck", [](auto& s) { s.notes[0].end_tick = 1961; },
         perf("one physical string holds overlapping note gates")},
        {"gestures at one tick", [](auto& s) { s.gestures[1].first_onset_tick = 480; },
         perf("gestures must be in strict performed onset order")},
        {"duplicate gesture id", [](auto& s) { s.gestures[1].gesture_id = 1; },
         perf("gesture identity/membership")},
        {"seven note ids", [](auto& s) { s.gestures[0].note_ids.push_back(999); },
         perf("gesture identity/membership")},
        {"absent note", [](auto& s) { s.gestures[0].note_ids[0] = 999; },
         perf("gesture references absent note")},
        {"note claimed twice", [](auto& s) { s.gestures[1].note_ids[0] = 1; },
         perf("note does not belong to its declared gesture")},
        {"note of another direction", [](auto& s) { s.notes[0].direction = 1; },
         perf("note does not belong to its declared gesture")},
        {"down strings struck upward", [](auto& s) {
             // The gesture and its notes change direction together. Changing only one of them
             // would be caught earlier, as a note that does not belong to its gesture, and never
             // reach the sweep rule.
             s.gestures[0].direction = 1;
             for (int i = 0; i < 6; ++i) s.notes[i].direction = 1;
         }, perf("sweep has nonphysical string/onset order")},
        {"boundary", [](auto& s) { s.gestures[0].last_onset_tick = 641; },
         perf("gesture boundary does not match actual notes")},
        {"chart pulse cannot write 11/8", [](auto& s) {
             // Schema and pulse kind are set together so that the source passes the schema check
             // and the refusal comes from the meter.
             s.schema = 3;
             s.setups[0].kind = kSetupEvenEighths;
             s.numerator = 11;
             s.denominator = 8;
         }, perf(pulse_error)},
        {"voicing never struck", [](auto& s) {
             // The A voicing and its notes are cut at 5760 to make room for a third voicing that
             // has no gesture. Without shortening the notes they would outlast their voicing and
             // be refused for that instead.
             s.voicings[1].end_tick = 5760;
             set_note_ends(s, 2, 5760);
             s.voicings.push_back(a_major("c2", 5760, 7680));
             set_grip(s.voicings[2], s.voicings[2].frets, "A");
         }, perf("catalog harmony has no actual complete guitar entry")},
        {"entry without its top string", [](auto& s) {
             // The last onset moves back by one sweep step, from 3968 to 3936, so the boundary
             // still matches and the missing string is what gets refused.
             s.gestures[2].note_ids.pop_back();
             s.gestures[2].last_onset_tick -= 32;
         }, perf("catalog harmonic entry omits an authorized physical chord string")},
        {"legacy unowned note", [](auto& s) {
             // The same edit as in the row above, but the legacy policy does not ask for a
             // complete entry. The note left behind is then refused because no gesture claims it.
             make_legacy(s);
             s.gestures[2].note_ids.pop_back();
             s.gestures[2].last_onset_tick -= 32;
         }, perf("unowned guitar note")},
        {"range past the end", [](auto& s) { s.rest_ranges = {{7000, 7681, kRestSilence}}; },
         perf("rest/control range")},
        {"empty range", [](auto& s) { s.rest_ranges = {{7000, 7000, kRestSilence}}; },
         perf("rest/control range")},
        {"note into a disabled source", [](auto& s) { s.rest_ranges = {{1699, 1800, kRestDisabledSource}}; },
         perf("sounding note gate crosses explicit silence")},
    });
}

TEST(GuitarNoteAdmission, AcceptedEdges) {
    // Each row sits next to a refusal: a rest starting at the very tick of the release, a
    // preparation range laid over sounding notes, or a chord that is never struck.
    const std::vector<std::pair<const char*, Mutation>> cases = {
        {"rest from the release", [](auto& s) { s.rest_ranges = {{1700, 1800, kRestNoChord}}; }},
        {"preparation range over sounding notes",
         [](auto& s) { s.rest_ranges = {{0, 7680, kRestPreparation}}; }},
        {"silenced voicing never struck", [](auto& s) {
             // The same three voicings as in the refused case, but the silence covers the third
             // one completely, so it needs no stroke.
             s.voicings[1].end_tick = 5760;
             set_note_ends(s, 2, 5760);
             s.voicings.push_back(a_major("c2", 5760, 7680));
             set_grip(s.voicings[2], s.voicings[2].frets, "A");
             s.rest_ranges = {{5760, 7680, kRestSilence}};
         }},
        {"legacy single-note voicing", [](auto& s) {
             // Keeping 13 notes leaves the twelve of the first two strokes and the first note of
             // the third. The id list and the last onset shrink with them, so nothing is unowned
             // and the boundary still matches.
             make_legacy(s);
             s.gestures[2].note_ids.resize(1);
             s.gestures[2].last_onset_tick = 3840;
             s.notes.resize(13);
         }},
        {"bass-note mode strikes the lowest string", [](auto& s) {
             // The single note left is on string 1, the lowest that sounds in A. In this playing
             // mode it counts as a full entry, although catalog planning otherwise asks for every
             // string of the chord.
             s.setups[0].input.playing_mode = 1;
             s.gestures[2].note_ids.resize(1);
             s.gestures[2].last_onset_tick = 3840;
             s.notes.resize(13);
         }},
        {"chart pulse in 4/4", [](auto& s) { s.schema = 3; s.setups[0].kind = kSetupTriplet; }},
    };
    expect_admissions(cases);
}

// Notes and ranges include their start and exclude their end, so touching at 480 or 960 is no
// crossing and one tick further is. Each row uses a single note on one string.
TEST(GuitarNoteAdmission, NoteCrossesRestOnlyWhenItSoundsInside) {
    GuitarNote a;
    a.onset_tick = 0;
    a.end_tick = 480;
    GuitarNote b = a;
    b.end_tick = 481;
    GuitarNote later;
    later.onset_tick = 960;
    later.end_tick = 1000;
    struct Case {
        const GuitarNote* note;
        RestControlRange range;
        bool crosses;
    };
    const Case cases[] = {
        {&a, {480, 960, kRestNoChord}, false},  // ends exactly where the rest starts
        {&b, {480, 960, kRestNoChord}, true},
        {&later, {480, 960, kRestNoChord}, false},  // starts exactly where it ends
        {&later, {480, 961, kRestNoChord}, true},
        {&a, {100, 200, kRestNoChord}, true},  // the rest lies inside the note
    };
    for (const auto& c : cases) {
        StringNoteLists strings;
        // The lists hold pointers to the notes above, which must outlive the call. Which string is
        // used makes no difference here.
        strings[3] = {c.note};
        EXPECT_EQ(note_crosses_rest(strings, c.range), c.crosses)
            << c.note->end_tick << " " << c.range.start_tick << ".." << c.range.end_tick;
    }
    // Only the last note starting before the rest's end can reach into it.
    StringNoteLists strings;
    // Before the range's end at 960 only the first note has started, and it ends at 480. The
    // second starts at 960, too late to count. The pointers stand in onset order.
    strings[0] = {&a, &later};
    EXPECT_FALSE(note_crosses_rest(strings, {480, 960, kRestNoChord}));
}

// --- Comping controls -----------------------------------------------------------------------

TEST(GuitarControlAdmission, RefusesInRuleOrder) {
    // The builder's own message for a hold ending at 7681 in a source of 7680 ticks is expected
    // from admission as well.
    const auto builder_error =
        sequencer::build_playback_instructions(std::vector{hold(3840, 7681)}, 7680).error().message;
    // Rows about instructions also have to keep the notes consistent with them, which is why some
    // of them change releases or add a stroke first.
    expect_refusals({
        {"bass control", [](auto& s) {
             auto bass = hold(3840, 7680);
             bass.part = sequencer::PlaybackPart::Bass;
             make_controlled(s, {bass});
         }, perf("a guitar score may only capture comping controls")},
        {"past the end", [](auto& s) { make_controlled(s, {hold(3840, 7681)}); }, perf(builder_error)},
        {"equivalent but reordered", [](auto& s) {
             // Both instructions are valid, but the one starting at 1000 stands after the one
             // starting at 3840. Admission refuses the order and does not sort the list.
             make_controlled(s, {hold(3840, 7680), comping(1000, 1100, sequencer::Silence{})});
         }, perf("guitar controls must be canonical")},
        {"sweep rings into suppressed attacks", [](auto& s) {
             // The down stroke starts at 480, before the range, yet its second string is struck at
             // 512, inside it. A sweep has to lie wholly on one side of the boundary.
             make_controlled(s, {comping(500, 1000, sequencer::SuppressAttacks{}), hold(3840, 7680)});
         }, perf("physical guitar sweep crosses a suppressed attack boundary")},
        {"continuation a tick late", [](auto& s) {
             // The first hold ends at 5760 and the continuation starts at 5761, so the chain is
             // broken by one tick.
             make_controlled(s, {hold(3840, 5760), hold(5761, 7680, false)});
             set_note_ends(s, 2, 5760);
         }, perf("hold continuation lacks its contiguous captured strike")},
        {"continuation first", [](auto& s) {
             make_controlled(s, {hold(7000, 7680, false)});
             set_note_ends(s, 2, 7000);
         }, perf("hold continuation lacks its contiguous captured strike")},
        {"shot without its strike", [](auto& s) {
             // No gesture starts at 2500, so the shot has no stroke to stand for.
             make_controlled(s, {comping(2500, 2600, sequencer::Shot{})});
         }, perf("guitar Hold/Shot is missing its exact physical strike")},
        {"shot missing a string", [](auto& s) {
             // The first A chord is released at 5760 so that its strings are free for the new
             // stroke. That stroke leaves out string 5. As a later stroke of the voicing it is not
             // held to the rule for the first entry, so the shot is what demands all the strings.
             set_note_ends(s, 2, 5760);
             add_gesture(s, 1, 0, {1, 2, 3, 4}, 5760, 7680);
             make_controlled(s, {comping(5760, 6000, sequencer::Shot{})});
         }, perf("guitar instruction strike omits a physical chord string")},
        {"hold released a tick early", [](auto& s) {
             // The hold and the voicing both end at 7680; a release one tick before that is
             // already a difference.
             make_controlled(s, {hold(3840, 7680)});
             set_note_ends(s, 2, 7679);
         }, perf("held guitar string release differs from the actual hold and hand-change boundary")},
        {"hold released at the chain end", [](auto& s) {
             // The hold ends at 6000 while the notes still ring to 7680. The hold's end comes
             // first and is the boundary.
             make_controlled(s, {hold(3840, 6000)});
         }, perf("held guitar string release differs from the actual hold and hand-change boundary")},
    });
}

// A held string must stop at the earliest of several limits: the end of the hold chain, the end of
// its voicing, the moment before its next pluck, and the start of the hand's move to another grip.
// Each row makes a different one decide.
TEST(GuitarControlAdmission, HoldsReleaseAtTheirBoundary) {
    const std::vector<std::pair<const char*, Mutation>> cases = {
        {"one hold to the end", [](auto& s) { make_controlled(s, {hold(3840, 7680)}); }},
        {"consecutive holds", [](auto& s) {
             // The second hold continues the first without a new stroke, so the notes from 3840
             // ring through 5760 to the end of the chain.
             make_controlled(s, {hold(3840, 5760), hold(5760, 7680, false)});
         }},
        {"silence and suppressed attacks only", [](auto& s) {
             // The up stroke rings to 3000 inside the range of suppressed attacks, which is
             // allowed because nothing is struck there. The silence is different: the A chord must
             // stop where it starts.
             make_controlled(s, {comping(2500, 3000, sequencer::SuppressAttacks{}),
                                 comping(7000, 7680, sequencer::Silence{})});
             set_note_ends(s, 2, 7000);
         }},
        {"hold chain ends before its voicing", [](auto& s) {
             make_controlled(s, {hold(3840, 6000)});
             set_note_ends(s, 2, 6000);
         }},
        {"re-plucked strings let go 10 ms early", [](auto& s) {
             // Struck again at 5760 + 32k: strings 1 and 2 must be free 40 ticks before.
             set_note_ends(s, 2, 5760);
             // String 1 is struck again at 5760 and string 2 at 5792, which gives 5720 and 5752.
             // For string 3 the same sum is 5824 - 40 = 5784, later than the hold's end, so from
             // there on 5760 stands.
             s.notes[12].end_tick = 5720;
             s.notes[13].end_tick = 5752;
             add_gesture(s, 1, 0, {1, 2, 3, 4, 5}, 5760, 7680);
             make_controlled(s, {hold(3840, 5760), hold(5760, 7680)});
         }},
        {"cyclic hold against the hand change to the first voicing", [](auto& s) {
             // The loop returns to E at 7680 + 80, and the hand needs 248 ticks: 7512.
             shift_onsets(s, 0, -400);
             // Unless the first stroke were moved, the loop would return at 8160 and the hand
             // could wait until 7912, after the voicing's end, so the hand change would not be the
             // limit.
             s.witness.cyclic = 1;
             set_note_ends(s, 2, 7512);
             make_controlled(s, {hold(3840, 7680)});
         }},
    };
    expect_admissions(cases);
}

TEST(GuitarControlAdmission, HeldStringsRingingPastTheirBoundaryAreRefused) {
    const auto differs =
        perf("held guitar string release differs from the actual hold and hand-change boundary");
    CapturedGuitarSource source = small_source();
    // Ending at the very tick of the next pluck does not overlap, so the note rules let it pass
    // and the hold rule is what refuses.
    set_note_ends(source, 2, 5760);  // up to the re-pluck itself, not 10 ms before
    add_gesture(source, 1, 0, {1, 2, 3, 4, 5}, 5760, 7680);
    make_controlled(source, {hold(3840, 5760), hold(5760, 7680)});
    EXPECT_EQ(admit_guitar_source(source).error(), differs);

    source = small_source();  // cyclic: up to the voicing's end, past the hand change
    shift_onsets(source, 0, -400);
    source.witness.cyclic = 1;
    make_controlled(source, {hold(3840, 7680)});
    EXPECT_EQ(admit_guitar_source(source).error(), differs);
    // The notes are untouched; only the loop decides whether the hand has to leave before 7680.
    source.witness.cyclic = 0;  // without the loop the voicing's end is the boundary
    EXPECT_TRUE(admit_guitar_source(source).has_value());
}

// --- Witness --------------------------------------------------------------------------------

TEST(GuitarWitness, CyclicSourceWrapsPickAndHand) {
    // The cyclic flag is kept in the witness but read as an input, so it has to be set before
    // readmit computes the rest.
    CapturedGuitarSource source = small_source();
    source.witness.cyclic = 1;
    readmit(source);
    // Back from A (last note at 3968 on string 5) to E at 7680 + 480 on string 0.
    EXPECT_EQ(source.witness.min_pick_interval, std::optional<std::uint64_t>(1160));
    // The second transition is the way back through the loop: release at 7680, next onset at 8160,
    // leaving 480 ticks for the 248 needed. The pick's way back takes 8160 - 3968 = 4192, so the
    // smallest interval remains 1160.
    ASSERT_EQ(source.witness.transitions.size(), 2u);
    EXPECT_EQ(source.witness.transitions[1], (PreparationTransition{1, 0, 7680, 8160, 248, 1, 4}));
}

// One voicing fills the whole loop, so the only neighbour the stroke can have is its own next
// repetition.
TEST(GuitarWitness, SingleCyclicGestureIsHeldAgainstItself) {
    CapturedGuitarSource source = witness_source(quarter_ms_setup(), {e_major("c0", 0, 7680)}, 7680);
    set_grip(source.voicings[0], source.voicings[0].frets, "E");
    source.policy_revision = 2;
    source.witness.policy_revision = 2;
    source.witness.cyclic = 1;
    add_gesture(source, 0, 0, {0, 1, 2, 3, 4, 5}, 480, 7680);
    readmit(source);
    // Its last string (640) against its own first one loop later (8160).
    EXPECT_EQ(source.witness.min_pick_interval, std::optional<std::uint64_t>(7520));
    EXPECT_TRUE(source.witness.transitions.empty());  // same grip: no preparation
    // Without the loop a single gesture has nothing to return to.
    source.witness.cyclic = 0;
    // The witness has to be computed again after the flag changes, because the stored interval
    // came from the loop.
    readmit(source);
    EXPECT_EQ(source.witness.min_pick_interval, std::nullopt);
}

TEST(GuitarWitness, HandPreparationEdges) {
    CapturedGuitarSource source = witness_source(
        quarter_ms_setup(), {e_major("c0", 0, 3840), e_major("c1", 3840, 7680)}, 7680);
    // The third voicing starts as a copy of the first and is then given six open strings, so the
    // voicings cover one identical pair and one grip that holds no string down.
    source.voicings.push_back(source.voicings[0]);
    set_grip(source.voicings[2], {kOpen, kOpen, kOpen, kOpen, kOpen, kOpen}, "Em11");
    // Identical grips cost nothing: no transition, even with no time at all.
    std::vector<VoicingAccumulator> acc(3);
    acc[0] = {480, 3000, true, true};
    acc[1] = {3000, 0, true, false};
    // The release and the next onset are both 3000, leaving no time at all. The check still
    // succeeds and returns an empty optional, which is not a refusal.
    EXPECT_EQ(verify_hand_preparation(source, acc, 0, 1, false).value(), std::nullopt);
    // An open-only grip frees the hand at its first onset: open to E costs 3 string changes and
    // the base, 8 x 3 + 10 = 34 ms = 136 ticks.
    acc[2] = {480, 0, true, false};
    // 616 - 480 = 136 ticks is exactly what is needed and passes; the next step takes one tick
    // away.
    acc[1].first_onset = 616;
    EXPECT_EQ(verify_hand_preparation(source, acc, 2, 1, false).value(),
              (PreparationTransition{2, 1, 480, 616, 136, 0, 3}));
    acc[1].first_onset = 615;
    EXPECT_EQ(verify_hand_preparation(source, acc, 2, 1, false).error(),
              at(615, "selected shared phrase needs 34ms left-hand preparation after fretted "
                      "release at 480; 135 ticks available, 136 required; other routes were not "
                      "exhaustively tempo-searched"));
    // With wrap the next onset moves one length later; past the 64-bit range it is refused.
    EXPECT_EQ(verify_hand_preparation(source, acc, 2, 1, true).value()->next_onset_tick, 615u + 7680);
    // Adding the length to the next onset of 615 no longer fits in 64 bits. Without the overflow
    // check the sum would wrap to a small tick and look like an onset in the past.
    source.length_ticks = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(verify_hand_preparation(source, acc, 2, 1, true).error(), perf("loop tick overflow"));
}

// The calls go straight to the pick rule, so a pair of gestures can be given in the wrong order,
// which full admission would refuse earlier. The available time is then reported as 0 rather than
// as a wrapped difference. Both strokes meet on string 0, so the 240 ticks contain no extra for
// crossing strings.
TEST(GuitarWitness, PickReturnWrapOverflowAndOrder) {
    CapturedGuitarSource source = small_source();
    const NoteIndex notes = index_notes_by_id(source.notes);
    EXPECT_EQ(verify_pick_return(source, notes, source.gestures[0], source.gestures[1], false).value(),
              1160u);
    // Later gesture before the earlier one: no interval, refused at its own onset.
    EXPECT_EQ(verify_pick_return(source, notes, source.gestures[1], source.gestures[0], false).error(),
              at(480, "one pick has 0 ticks after last string; 240 required for recovery/return"));
    // The first stroke returns at 8160 and the last string was struck at 3968, which gives 4192.
    EXPECT_EQ(verify_pick_return(source, notes, source.gestures[2], source.gestures[0], true).value(),
              480u + 7680 - 3968);
    source.length_ticks = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(verify_pick_return(source, notes, source.gestures[2], source.gestures[0], true).error(),
              perf("loop tick overflow"));
}

// --- Verification ---------------------------------------------------------------------------

TEST(GuitarWitnessVerification, RefusesCountAndTransitionDifferencesNotYields) {
    // The same text is expected whichever part of the witness differs, so the trace with the row's
    // name is what tells them apart.
    const auto differs = perf("stored admission differs from recomputed actual physical witness");
    // These rows change only the stored witness. The music still admits, and the refusal comes
    // from comparing the two witnesses.
    const std::vector<std::pair<const char*, Mutation>> refused = {
        {"note count one too high", [](auto& s) { s.witness.note_count += 1; }},
        {"gesture count", [](auto& s) { s.witness.gesture_count -= 1; }},
        {"missing transition", [](auto& s) { s.witness.transitions.clear(); }},
        {"other interval", [](auto& s) { s.witness.min_pick_interval = 1159; }},
        {"absent interval", [](auto& s) { s.witness.min_pick_interval.reset(); }},
        {"other ceiling", [](auto& s) { s.witness.planning_ceiling_bpm = 249.0f; }},
    };
    for (const auto& [name, mutate] : refused) {
        SCOPED_TRACE(name);
        CapturedGuitarSource source = small_source();
        mutate(source);
        EXPECT_EQ(verify_stored_physical_witness(source).error(), differs);
    }
    // Role yields are checked for their bounds but not compared, so adding a well-formed one
    // leaves the stored witness valid.
    CapturedGuitarSource source = small_source();
    source.witness.role_yields = {{"fill", "crowded", 100}};
    EXPECT_TRUE(verify_stored_physical_witness(source).has_value());
    // An admission error passes through unchanged.
    source.schema = 7;
    // The source is refused before there is a second witness to compare with, so the caller gets
    // the actual reason and not the text about a difference.
    EXPECT_EQ(verify_stored_physical_witness(source).error(),
              perf("unsupported guitar schema/policy revision"));
}

}  // namespace
}  // namespace arranger
