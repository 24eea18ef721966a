// The band's guitar end to end: capture per canonical source, boundaries, the performed guitar
// and its re-verification through validate_accompaniment.
#include <gtest/gtest.h>

#include "arranger/accompaniment/generate/plan_validation.hpp"
#include "arranger/strum/admission.hpp"
#include "band_fixtures.hpp"

namespace arranger {
namespace {

using namespace band_fixtures;
using style::BuiltinStyle;

// Runs charts through guitar capture and finishing, then checks the resulting plan or the exact
// refusal text. The successful cases compare the performed guitar with the per-section sources it
// was assembled from and pass the plan through validation. Others lock a part, change the tempo or
// add a keyboard part, to see what is reused and what is refused. The last group starts from a
// valid plan and damages one aspect at a time, so that a given check is the one that answers.
constexpr char kPrefix[] = "invalid generation options: ";

// Plan validation and source verification put this prefix before their message, while the capture
// step and the finishing step return bare text. Only the tampering tests therefore go through this
// helper.
std::string refusal(const std::string& text) { return kPrefix + text; }

// Two sections of four bars, 15360 ticks each. Played as A, B, A they make twelve bars, or 46080
// ticks.
sequencer::Song aba_chart() {
    return band_chart({{"A", {"G", "D/F#", "Em7", "Cadd9"}}, {"B", {"C", "G", "Am", "F"}}}, 112.0f);
}

// The plain path with one section played once. Capture runs without played controls, so the plan
// carries the plain revision and no control entries.
TEST(BandGuitar, DefaultChartValidatesWithThePlayersGuitar) {
    const auto chart = default_chart(112.0f);
    const auto performance = perform(chart, {"section-a"});
    const auto finished = finish(chart, performance, band_settings(BuiltinStyle::ModernPop));
    ASSERT_TRUE(finished.plan.has_value()) << finished.plan.error();
    const Accompaniment& plan = *finished.plan;
    ASSERT_TRUE(plan.guitar_capture.has_value());
    EXPECT_EQ(plan.guitar_capture->revision, kGuitarCapturePlain);
    EXPECT_FALSE(plan.guitar_capture->control_entries);
    EXPECT_EQ(effective_schema(plan), 4u);
    EXPECT_TRUE(plan.sampled_seeds.has_value());
    EXPECT_FALSE(plan.guitar_capture->performed.notes.empty());
    EXPECT_TRUE(validate_accompaniment(plan).has_value());
    EXPECT_TRUE(verify_guitar_performance_sources(*plan.guitar_capture, performance.song).has_value());
    // This check passes when its result converts to false, the reverse of the two above, which
    // pass when they hold a value.
    EXPECT_FALSE(check_captured_guitar_notes(plan.guitar_capture));
}

// Three steps are played but only two sources exist, since sources are keyed by section id. The
// performed part holds one setup per distinct section, in order of first appearance, while
// gestures and notes are repeated for each time a section is played.
TEST(BandGuitar, ABAPlansEachSectionOnceAndPlaysAsMaterialTwice) {
    const auto chart = aba_chart();
    const auto performance = perform(chart, {"A", "B", "A"});
    const auto finished = finish(chart, performance, band_settings(BuiltinStyle::ModernPop));
    ASSERT_TRUE(finished.plan.has_value()) << finished.plan.error();
    const GuitarCapture& capture = *finished.plan->guitar_capture;
    ASSERT_EQ(capture.sources.size(), 2u);
    const CapturedGuitarSource& a = *capture.sources.at("A").plan;
    const CapturedGuitarSource& b = *capture.sources.at("B").plan;
    const CapturedGuitarSource& performed = capture.performed;
    ASSERT_EQ(performed.setups.size(), 2u);
    EXPECT_EQ(performed.setups[0].identity, "A");
    EXPECT_EQ(performed.setups[1].identity, "B");
    EXPECT_EQ(performed.gestures.size(), 2 * a.gestures.size() + b.gestures.size());
    EXPECT_EQ(performed.notes.size(), 2 * a.notes.size() + b.notes.size());
    // The second A plays the first A's material eight bars later.
    const std::uint64_t shift = 8 * kBar;
    // Performed gestures lie in playing order A, B, A, so the second A starts after the gestures
    // of the first A and of B. Its onsets are compared with the first A's, moved by 8 * 3840 =
    // 30720 ticks.
    const std::size_t second = a.gestures.size() + b.gestures.size();
    for (std::size_t i = 0; i < a.gestures.size(); ++i) {
        EXPECT_EQ(performed.gestures[second + i].first_onset_tick, performed.gestures[i].first_onset_tick + shift);
    }
    EXPECT_EQ(capture.ranges, performance.ranges);
    EXPECT_TRUE(validate_accompaniment(*finished.plan).has_value());
}

// Revision 1 has to travel from the settings into the captured source, and the resulting plan must
// pass the same validation as revision 2.
TEST(BandGuitar, LegacyRevisionOneUsesTheStrumPlan) {
    const auto chart = default_chart(112.0f);
    const auto performance = perform(chart, {"section-a"});
    const auto finished = finish(chart, performance, band_settings(BuiltinStyle::ModernPop, 1));
    ASSERT_TRUE(finished.plan.has_value()) << finished.plan.error();
    const auto& source = *finished.plan->guitar_capture->sources.at("section-a").plan;
    EXPECT_EQ(source.policy_revision, 1u);
    EXPECT_TRUE(validate_accompaniment(*finished.plan).has_value());
}

// Section B has settings of its own, yet the plan must report the defaults and list no source
// occurrences.
TEST(BandGuitar, WithoutOccurrencesThePlanTakesTheDefaultOptions) {
    const auto chart = aba_chart();
    const auto performance = perform(chart, {"A", "B", "A"});
    auto defaults = band_settings(BuiltinStyle::ModernPop);
    SectionSettingsMap sections{{"B", band_settings(BuiltinStyle::ModernPop)}};
    // The changed seed makes B's options differ from the defaults; with equal options the last
    // comparison could not tell which set was stored.
    sections.at("B").options.seed = 7;
    const auto finished = finish(chart, performance, defaults, sections);
    ASSERT_TRUE(finished.plan.has_value()) << finished.plan.error();
    EXPECT_TRUE(finished.plan->source_occurrences.empty());
    EXPECT_EQ(finished.plan->options, defaults.options);
}

// Calls the steps one by one instead of using the shared helper, because the lock must appear
// between them.
TEST(BandGuitar, ALockedSeedWithoutAPreviousPlanFailsWithTheLockText) {
    const auto chart = default_chart(112.0f);
    const auto performance = perform(chart, {"section-a"});
    auto defaults = band_settings(BuiltinStyle::ModernPop);
    auto captured = capture_band_guitar_sources(chart, performance, defaults, {}, false, nullptr);
    ASSERT_TRUE(captured.has_value()) << captured.error();
    auto base = base_plan(performance, defaults);
    // Set after both the capture and the base plan were made without locks, so the finishing step
    // is the one that meets a locked bass with no previous plan.
    defaults.options.locks[kBassPart] = true;
    const auto plan = finish_band_guitar(performance, defaults, {}, false, *captured, nullptr, std::move(base));
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error(),
              "locked accompaniment is incompatible: locked sampled voice has no previous capture");
}

// First shows that a locked guitar survives a harmless change, then goes through the inputs that
// make the lock impossible to honour.
TEST(BandGuitar, LockedGuitarReusesItsPreviousSourceUntilItsHarmonyChanges) {
    const auto chart = default_chart(112.0f);
    const auto performance = perform(chart, {"section-a"});
    const auto first = finish(chart, performance, band_settings(BuiltinStyle::ModernPop));
    ASSERT_TRUE(first.plan.has_value()) << first.plan.error();
    auto locked = band_settings(BuiltinStyle::ModernPop);
    locked.options.locks[kGuitarPart] = true;
    locked.options.seed += 1;  // a fresh plan would differ; the lock keeps the old one

    // Only the chart's name changes, which is not among the inputs a locked source depends on, so
    // the earlier sources must come back equal despite the new seed.
    auto renamed = chart;
    renamed.name = "renamed";
    const auto again = capture_band_guitar_sources(renamed, performance, locked, {}, false, &*first.plan);
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(again->sources, first.plan->guitar_capture->sources);

    // Each row departs from the reusable situation in one respect: the harmony, the guitar
    // configuration or the previous plan. The previous pointer refers to the first plan, which
    // outlives the loop.
    struct Case {
        const char* name;
        sequencer::Song chart;
        std::optional<GuitarConfiguration> guitar;
        const Accompaniment* previous;
        std::string message;
    };
    auto changed = chart;
    // Replaces D/F# in the second bar with D. The chord keeps its place and length, so harmony is
    // the only difference.
    ASSERT_TRUE(sequencer::set_chord_from_symbol(changed.chords[1], "D").has_value());
    const Case cases[] = {
        {"changed chord", changed, locked.options.guitar, &*first.plan,
         "The locked guitar source has incompatible harmony, clock, tuning, physical limits or renderer. "
         "Unlock guitar before changing those inputs."},
        {"disabled", chart, std::nullopt, &*first.plan,
         "A disabled guitar source cannot preserve an enabled guitar lock."},
        {"no previous", chart, locked.options.guitar, nullptr,
         "The locked guitar source has no captured previous performance."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = locked;
        // Without a configuration the guitar is disabled, but the lock copied from the locked
        // settings stays on; that contradiction is what the second row tests.
        settings.options.guitar = c.guitar;
        // The performance is compiled again from the row's chart, so chart and performance agree
        // and the refusal comes from the comparison with the previous source.
        const auto result = capture_band_guitar_sources(c.chart, perform(c.chart, {"section-a"}), settings, {},
                                                        false, c.previous);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.message);
    }
}

// A section without harmony still gets a captured plan, not an absent one: it has no notes and one
// rest range for each of its two N.C. bars, even though they are adjacent.
TEST(BandGuitar, ANoChordSectionIsCapturedSilent) {
    const auto chart = band_chart({{"A", {"G", "D", "Em", "C"}}, {"B", {"N.C.", "N.C."}}}, 112.0f);
    const auto performance = perform(chart, {"A", "B"});
    const auto finished = finish(chart, performance, band_settings(BuiltinStyle::ModernPop));
    ASSERT_TRUE(finished.plan.has_value()) << finished.plan.error();
    const auto& silent = *finished.plan->guitar_capture->sources.at("B").plan;
    EXPECT_TRUE(silent.notes.empty());
    EXPECT_EQ(silent.rest_ranges.size(), 2u);
}

// Three requests the capture step must turn down with a precise message, each made without a
// previous plan.
TEST(BandGuitar, CaptureRefusesWhatItCannotPlan) {
    const auto chart = aba_chart();
    const auto defaults = band_settings(BuiltinStyle::ModernPop);
    auto missing = perform(chart, {"A", "B"});
    // The performance compiled correctly, and its second range is then pointed at a section the
    // chart does not have. Compiling an order that names C would test the performance compiler
    // instead.
    missing.ranges[1].section_id = "C";
    const auto no_section = capture_band_guitar_sources(chart, missing, defaults, {}, false, nullptr);
    ASSERT_FALSE(no_section.has_value());
    EXPECT_EQ(no_section.error(), "Guitar refers to a missing canonical source section.");

    // The true argument asks for played controls, which the revision 1 guitar cannot supply.
    const auto controls = capture_band_guitar_sources(chart, perform(chart, {"A"}),
                                                      band_settings(BuiltinStyle::ModernPop, 1), {}, true, nullptr);
    ASSERT_FALSE(controls.has_value());
    EXPECT_EQ(controls.error(),
              "Played guitar controls require the catalog guitar capture and its matching physical admission.");

    // Starts from fresh settings with controls off, so alternate time is the only request left to
    // refuse.
    auto alt = band_settings(BuiltinStyle::ModernPop, 1);
    alt.options.alt_time = 1;
    const auto alt_time = capture_band_guitar_sources(chart, perform(chart, {"A"}), alt, {}, false, nullptr);
    ASSERT_FALSE(alt_time.has_value());
    EXPECT_EQ(alt_time.error(),
              "Guitar does not yet support ALT TIME; choose normal time or disable guitar for this source. "
              "The existing song and tracks are retained.");
}

// Slow practice plans each source on the style's reference clock and keeps it at the practice
// tempo: the material is what the same chart at the style's minimum captures, the clock is the
// chart's own, the stored witness still verifies (a silent source's ceiling follows its tempo),
// and a locked slow-practice guitar is reused rather than refused for a clock change.
TEST(BandGuitar, SlowPracticePlansOnTheStyleClockAndKeepsThePracticeTempo) {
    const auto style = BuiltinStyle::ModernPop;
    const float minimum = manifest_of(style).tempo.minimum_bpm;
    // The test means something only if 40 BPM lies below the style's minimum; a style with a lower
    // minimum would need a slower practice tempo here.
    ASSERT_LT(40.0f, minimum);
    // A has notes and B is silent, so both a sounding and a resting source are checked at the
    // practice tempo.
    const std::vector<SectionSpec> sections = {{"A", {"G", "D/F#", "Em7", "Cadd9"}}, {"B", {"N.C.", "N.C."}}};
    for (const std::uint32_t revision : {1u, 2u}) {
        SCOPED_TRACE(revision);
        const auto slow_chart = band_chart(sections, 40.0f);
        auto slow = band_settings(style, revision);
        slow.options.slow_practice = 1;
        const auto captured =
            capture_band_guitar_sources(slow_chart, perform(slow_chart, {"A", "B"}), slow, {}, false, nullptr);
        ASSERT_TRUE(captured.has_value()) << captured.error();

        // The reference is the same chart at the style's minimum, with slow practice left off, so
        // it shows what normal planning yields on that clock.
        const auto reference_chart = band_chart(sections, minimum);
        const auto reference = capture_band_guitar_sources(reference_chart, perform(reference_chart, {"A", "B"}),
                                                           band_settings(style, revision), {}, false, nullptr);
        ASSERT_TRUE(reference.has_value()) << reference.error();

        for (const char* id : {"A", "B"}) {
            SCOPED_TRACE(id);
            ASSERT_TRUE(captured->sources.at(id).plan.has_value());
            const CapturedGuitarSource& plan = *captured->sources.at(id).plan;
            EXPECT_EQ(plan.tempo_bpm, 40.0f);
            // The capture result holds the plan in two places, under sources and under plans. They
            // must agree on the practice tempo as well.
            EXPECT_EQ(captured->plans.at(id).capture, plan);
            const auto verified = verify_stored_physical_witness(plan);
            EXPECT_TRUE(verified.has_value()) << verified.error().message;
            // Only the tempo and the witness may differ from the reference. Both are overwritten
            // in a copy, so the whole-struct comparison then covers all remaining fields,
            // including any added later that take part in equality. The witness was checked
            // separately just above.
            CapturedGuitarSource on_reference_clock = plan;
            on_reference_clock.tempo_bpm = minimum;
            on_reference_clock.witness = reference->sources.at(id).plan->witness;
            EXPECT_EQ(on_reference_clock, *reference->sources.at(id).plan);
        }
        // Without this, two empty captures would also compare equal and the loop above would prove
        // nothing.
        EXPECT_FALSE(captured->sources.at("A").plan->notes.empty());

        // A previous plan with nothing but the captured sources filled in is enough for the lock
        // to find what it reuses.
        Accompaniment previous;
        previous.guitar_capture.emplace();
        previous.guitar_capture->sources = captured->sources;
        auto locked = slow;
        locked.options.locks[kGuitarPart] = true;
        locked.options.seed += 1;  // a fresh plan would differ; the lock keeps the old one
        const auto again =
            capture_band_guitar_sources(slow_chart, perform(slow_chart, {"A", "B"}), locked, {}, false, &previous);
        ASSERT_TRUE(again.has_value()) << again.error();
        // The sources hold the practice tempo of 40, not the reference tempo they were planned on.
        // Reuse has to accept that stored tempo and return the sources unchanged.
        EXPECT_EQ(again->sources, captured->sources);
    }
}

// A keyboard part raises the stored schema to 7; the guitar still verifies against the base 4.
TEST(BandGuitar, GuitarWithKeysVerifiesAgainstTheBaseSchema) {
    // The guitar plan is finished first and then given to the keyboard generator as its base, so
    // the guitar capture is already in place when the schema rises.
    const auto chart = aba_chart();
    const auto performance = perform(chart, {"A", "B", "A"});
    const auto finished = finish(chart, performance, band_settings(BuiltinStyle::ModernPop));
    ASSERT_TRUE(finished.plan.has_value()) << finished.plan.error();
    auto keyed = band_settings(BuiltinStyle::ModernPop);
    // The settings otherwise equal those the guitar was made with; the added request, with its
    // default values, is the only difference.
    keyed.options.keyboard = KeyboardRequest{};
    const auto plan = generate_keyboard_part(chart, performance, keyed, {}, nullptr, *finished.plan);
    ASSERT_TRUE(plan.has_value()) << plan.error().message;
    EXPECT_EQ(plan->schema_version, kKeyboardSchemaVersion);
    // The stored version and the effective one differ on purpose. Validation of the guitar goes by
    // the effective value, which must stay what it was without keys.
    EXPECT_EQ(effective_schema(*plan), 4u);
    EXPECT_TRUE(validate_accompaniment(*plan).has_value());
}

// Supplies a freshly built, valid A, B, A plan to each test, together with the performance it came
// from, so damage done by one test cannot reach another. Setup stops at a fatal assertion if the
// plan fails, and GoogleTest then skips the test body, so the tests may use the plan without
// checking it again.
class TamperedCapture : public testing::Test {
protected:
    void SetUp() override {
        chart_ = aba_chart();
        performance_ = perform(chart_, {"A", "B", "A"});
        auto finished = finish(chart_, performance_, band_settings(BuiltinStyle::ModernPop));
        ASSERT_TRUE(finished.plan.has_value()) << finished.plan.error();
        plan_ = std::move(*finished.plan);
    }

    sequencer::Song chart_;
    sequencer::Performance performance_;
    Accompaniment plan_;
};

// Shows that a performed guitar which is playable in itself is still refused when it no longer
// matches the sources it was assembled from.
TEST_F(TamperedCapture, AMovedReadmittedNoteDiffersFromItsSources) {
    CapturedGuitarSource& performed = plan_.guitar_capture->performed;
    // Shorten the last note by one tick: still playable, so it re-admits.
    performed.notes.back().end_tick -= 1;
    // The witness is computed from the altered notes and stored back. With the old one left in
    // place, the refusal could come from a stale witness and not from the comparison with the
    // sources.
    auto witness = admit_guitar_source(performed);
    ASSERT_TRUE(witness.has_value()) << witness.error().message;
    performed.witness = *witness;
    const auto result = verify_guitar_performance_sources(*plan_.guitar_capture, performance_.song);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, refusal("captured guitar performance differs from its canonical sources"));
}

// Applies one change per row to a valid plan and expects the exact message, so the rows also fix
// which check speaks first. Reordering the validation can change these messages.
TEST_F(TamperedCapture, ValidationNamesTheFirstDisagreement) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; a row that needs
        // outside data would require another type.
        void (*tamper)(Accompaniment&);
        std::string message;
    };
    // The mapping rows work on the three ranges of A, B, A. Dropping the last leaves two, and
    // moving the second range's start by one tick leaves a hole after the first. The last row
    // clears plan and configuration together but keeps the map entries, so the sections are still
    // listed while none has a guitar.
    const Case cases[] = {
        {"renderer", [](Accompaniment& p) { p.options.guitar->renderer = 1; },
         "captured guitar source disagrees with its requested membership/renderer/setup"},
        {"short mapping", [](Accompaniment& p) { p.guitar_capture->ranges.pop_back(); },
         "captured guitar mapping length mismatch"},
        {"gap", [](Accompaniment& p) { p.guitar_capture->ranges[1].performance_start += 1; },
         "invalid captured guitar source/output mapping"},
        {"revision 4 without entries", [](Accompaniment& p) { p.guitar_capture->revision = 4; },
         "captured control entries require part4 and their explicit policy"},
        {"all disabled",
         [](Accompaniment& p) {
             for (auto& [id, s] : p.guitar_capture->sources) {
                 s.plan.reset();
                 s.configuration.reset();
             }
         },
         "an all-disabled guitar has no captured part"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row damages its own copy; working on the fixture's plan would let the changes pile
        // up, and later rows would report an earlier fault.
        Accompaniment plan = plan_;
        c.tamper(plan);
        const auto result = validate_accompaniment(plan);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, refusal(c.message));
    }
}

}  // namespace
}  // namespace arranger
