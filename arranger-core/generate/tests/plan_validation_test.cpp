/*
 * Checks validate_accompaniment rule by rule, then the helpers that compare style ids and timbres
 * and look for slow sections, low ceilings and unreferenced keyboard sources. The main table
 * follows the validator's order: a case builds a plan from a fixture, changes it in place and
 * names the outcome, which expect_outcome compares. Since the validator reports the first rule
 * that fails, a case has to satisfy the rules ahead of the one it aims at. Some cases break a
 * later rule on purpose, and its message then proves that the earlier rule was passed.
 */
#include "arranger/accompaniment/generate/plan_validation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "arranger/style/style_id.hpp"
#include "plan_fixtures.hpp"
#include "sequencer/time_signature.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

using testing_support::bass_note;
using testing_support::drum_hit;
using testing_support::keyboard_plan;
using testing_support::plain_plan;
using testing_support::rock_manifest;
using testing_support::rock_settings;
using testing_support::sectioned_plan;
using testing_support::song_error;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// The largest tick, used to build events whose start plus length does not fit in 64 bits.
constexpr std::uint64_t kLastTick = std::numeric_limits<std::uint64_t>::max();

// Builds the error for a bad request, the counterpart of song_error, which marks a plan that
// contradicts itself. The two differ in kind and prefix, so a case also pins which of them a rule
// reports.
GenerationError options_error(std::string text) { return invalid_generation_options(std::move(text)); }

// Converts a registry error into a generation error, so a case can state its expectation through
// the style validators themselves and need not repeat their wording.
GenerationError style_error(style::StyleRegistryError error) {
    return generation_error_from(std::move(error));
}

// The outcomes a case can have: success, a refusal, or a placeholder of a later road.
struct Outcome {
    // Left empty together with placeholder, this means the plan must pass.
    std::optional<GenerationError> error;
    // The expected ending of an InternalError text. When set, it takes precedence and error is not
    // looked at.
    std::string placeholder;
};

Outcome passes() { return {}; }
Outcome fails(GenerationError error) { return {std::move(error), {}}; }

// The base is a function and not a stored plan, so a case changes a plan of its own and leaves
// nothing behind for the next one.
struct Case {
    const char* name;
    std::function<Accompaniment()> base;
    std::function<void(Accompaniment&)> change;
    Outcome outcome;
};

// Validates the plan once and holds the result against the outcome, in one of three ways: an
// exception with a given ending, success, or one exact error.
void expect_outcome(const Accompaniment& plan, const Outcome& outcome) {
    if (!outcome.placeholder.empty()) {
        try {
            (void)validate_accompaniment(plan);
            // Reached only if validation returns normally, which would otherwise pass unnoticed
            // because the catch block never runs.
            ADD_FAILURE() << "expected the placeholder " << outcome.placeholder;
        } catch (const support::InternalError& error) {
            // Just the ending is compared, so text that the exception puts in front does not
            // matter.
            EXPECT_TRUE(std::string(error.what()).ends_with(outcome.placeholder)) << error.what();
        }
        return;
    }
    const auto result = validate_accompaniment(plan);
    if (!outcome.error) {
        EXPECT_TRUE(result.has_value()) << result.error().message;
        return;
    }
    // Leaves this helper but not the test that called it, so the remaining cases still run. It
    // also keeps error() from being read on a success.
    ASSERT_FALSE(result.has_value());
    // Compares the error object and not just its message, which is printed to make a mismatch
    // readable.
    EXPECT_EQ(result.error(), *outcome.error) << result.error().message;
}

// A guitar configuration the options validator admits.
GuitarConfiguration guitar() { return GuitarConfiguration{}; }

style::StyleManifest manifest_with_ceiling(float maximum) {
    style::StyleManifest manifest = rock_manifest();
    // The middle tempo is capped so that it never exceeds the maximum: a ceiling of 140 gives 40,
    // 100, 140, while a ceiling of 80 would give 40, 80, 80.
    manifest.tempo = {40.0f, std::min(100.0f, maximum), maximum};
    return manifest;
}

// Builds a slow-practice plan that passes: schema 4, 150 BPM, and ceilings of 200 on the plan and
// the chorus. The cases then lower one ceiling to 140, just under the tempo, to trigger the
// refusal.
Accompaniment slow_sectioned_plan() {
    Accompaniment plan = sectioned_plan();
    plan.schema_version = 4;
    plan.manifest = manifest_with_ceiling(200.0f);
    // The request sits on the chorus alone, which lets a case show that one slow section puts the
    // verse's ceiling under the rule as well.
    plan.section_settings["chorus"].options.slow_practice = 1;
    plan.section_settings["chorus"].manifest = manifest_with_ceiling(200.0f);
    plan.tempo_bpm = 150.0f;
    return plan;
}

// Every rule a plan without captures reaches, in the validator's order.
const std::vector<Case>& cases() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for the loop that walks it.
    static const std::vector<Case> table = {
        // Keyboard presence, structure, instructions, occurrences, membership, references.
        {"keyboard requested by the options without a part", plain_plan,
         [](Accompaniment& p) { p.options.keyboard = KeyboardRequest{}; },
         fails(song_error("Keyboard configuration, capture and plan revision disagree."))},
        {"schema 7 without a keyboard part", plain_plan, [](Accompaniment& p) { p.schema_version = 7; },
         fails(song_error("Keyboard configuration, capture and plan revision disagree."))},
        {"a keyboard part at plan schema 6", keyboard_plan, [](Accompaniment& p) { p.schema_version = 6; },
         fails(song_error("Keyboard configuration, capture and plan revision disagree."))},
        {"a keyboard part nobody requests", keyboard_plan,
         [](Accompaniment& p) { p.section_settings["verse"].options.keyboard.reset(); },
         fails(song_error("Keyboard configuration, capture and plan revision disagree."))},
        {"keyboard length differs from the plan", keyboard_plan,
         [](Accompaniment& p) { p.keyboard->length_ticks = 7680; },
         fails(song_error("Keyboard source map, controls or clock disagree with the band."))},
        {"keyboard occurrences differ from the plan's", keyboard_plan,
         [](Accompaniment& p) { p.keyboard->occurrences.pop_back(); },
         fails(song_error("Keyboard source map, controls or clock disagree with the band."))},
        {"a keyboard instruction for the bass", keyboard_plan,
         [](Accompaniment& p) { p.keyboard->instructions[0].part = sequencer::PlaybackPart::Bass; },
         fails(song_error("Keyboard source map, controls or clock disagree with the band."))},
        {"keyboard instructions out of order", keyboard_plan,
         [](Accompaniment& p) {
             // Puts a start of 960 ahead of the fixture's instruction at 0. The part and ticks are
             // otherwise fine, so the order is what gets refused.
             p.keyboard->instructions.insert(
                 p.keyboard->instructions.begin(),
                 sequencer::PlaybackInstruction{960, 1440, sequencer::Shot{},
                                                sequencer::PlaybackPart::Comping});
         },
         fails(song_error("Keyboard source map, controls or clock disagree with the band."))},
        {"a keyboard occurrence with repeat index 32", keyboard_plan,
         [](Accompaniment& p) {
             p.keyboard->occurrences[2].repeat_index = 32;
             // With the plan's own list left in place, the two lists would differ and the source
             // map rule would answer first, as in the case that drops an occurrence. Emptying it
             // lets the check of the single occurrence be reached.
             p.source_occurrences.clear();
         },
         fails(song_error("Invalid keyboard section occurrence."))},
        {"a keyboard section at another source range", keyboard_plan,
         [](Accompaniment& p) {
             // Both ends move by one tick, so the length is still 3840 and fits the performance
             // range. What is wrong is that the verse now has two source ranges, 0 to 3840 and 1
             // to 3841.
             p.keyboard->occurrences[2].source_start = 1;
             p.keyboard->occurrences[2].source_end = 3841;
             p.source_occurrences.clear();
         },
         fails(song_error("Invalid keyboard section occurrence."))},
        {"a requested section without its keyboard part", keyboard_plan,
         [](Accompaniment& p) { p.section_settings["chorus"].options.keyboard = KeyboardRequest{}; },
         fails(song_error("Keyboard section membership or length differs from its source."))},
        {"a keyboard section part of the wrong length", keyboard_plan,
         [](Accompaniment& p) { p.keyboard->sections["verse"].length_ticks = 1920; },
         fails(song_error("Keyboard section membership or length differs from its source."))},
        {"a keyboard section part no occurrence plays", keyboard_plan,
         [](Accompaniment& p) {
             // The plan's own options now ask for a keyboard too, and the chorus gets a request
             // and a part of the right length. That satisfies the membership rule, leaving the
             // bridge, which no occurrence names, as the thing to report.
             p.options.keyboard = KeyboardRequest{};
             p.section_settings["chorus"].options.keyboard = KeyboardRequest{};
             p.keyboard->sections["chorus"].length_ticks = 3840;
             p.keyboard->sections["bridge"].length_ticks = 3840;
         },
         fails(song_error("Unreferenced keyboard source."))},
        {"a consistent keyboard part projects and passes", keyboard_plan, [](Accompaniment&) {},
         passes()},
        {"a keyboard part whose projection fails", keyboard_plan,
         [](Accompaniment& p) { p.keyboard->sections["verse"].chords[0].keys = {60, 63, 67}; },
         fails(song_error("Keyboard fingering does not fit its harmony."))},
        // Schema.
        {"plain schema 2", sectioned_plan, [](Accompaniment&) {}, passes()},
        {"plain schema 1", plain_plan, [](Accompaniment&) {}, passes()},
        {"schema 0", plain_plan, [](Accompaniment& p) { p.schema_version = 0; },
         fails(song_error("unsupported accompaniment schema version 0"))},
        {"plain schema 3 without a guitar capture", plain_plan,
         [](Accompaniment& p) { p.schema_version = 3; },
         fails(song_error("unsupported accompaniment schema version 3"))},
        {"schema 3 with a guitar capture passes the schema rule", plain_plan,
         [](Accompaniment& p) {
             p.schema_version = 3;
             p.guitar_capture = testing_support::full_plan().guitar_capture;
             // The tempo is wrong on purpose. The tempo rule comes after the schema rule, so its
             // message proves that schema 3 was accepted, without the rest of the plan having to
             // suit the capture.
             p.tempo_bpm = 400.0f;
         },
         fails(song_error("accompaniment tempo must be finite and in 20..=320 BPM"))},
        {"a chart-pulse capture at schema 5", plain_plan,
         [](Accompaniment& p) {
             p.chart_pulse = ChartMeterCapture{};
             // One below what a chart-pulse capture needs; the next case raises it to 6 and gets
             // as far as the tempo rule.
             p.schema_version = 5;
         },
         fails(song_error("unsupported accompaniment schema version 5"))},
        {"a chart-pulse capture at schema 6 passes the schema rule", plain_plan,
         [](Accompaniment& p) {
             p.chart_pulse = ChartMeterCapture{};
             p.schema_version = 6;
             p.tempo_bpm = 400.0f;
         },
         fails(song_error("accompaniment tempo must be finite and in 20..=320 BPM"))},
        {"a rhythm capture at schema 4", plain_plan,
         [](Accompaniment& p) {
             p.rhythm_capture = RhythmPlaybackCapture{};
             // A rhythm capture gets past the schema rule at 5, as a later case shows, so 4 is one
             // too low.
             p.schema_version = 4;
         },
         fails(song_error("unsupported accompaniment schema version 4"))},
        {"slow practice at schema 2", sectioned_plan,
         [](Accompaniment& p) { p.options.slow_practice = 1; },
         fails(song_error("unsupported accompaniment schema version 2"))},
        // Tempo.
        {"tempo exactly 320", plain_plan, [](Accompaniment& p) { p.tempo_bpm = 320.0f; }, passes()},
        {"tempo 320.5", plain_plan, [](Accompaniment& p) { p.tempo_bpm = 320.5f; },
         fails(song_error("accompaniment tempo must be finite and in 20..=320 BPM"))},
        {"tempo NaN", plain_plan, [](Accompaniment& p) { p.tempo_bpm = kNaN; },
         fails(song_error("accompaniment tempo must be finite and in 20..=320 BPM"))},
        {"tempo 19.5", plain_plan, [](Accompaniment& p) { p.tempo_bpm = 19.5f; },
         fails(song_error("accompaniment tempo must be finite and in 20..=320 BPM"))},
        // Practice ceiling.
        {"slow practice within every ceiling", slow_sectioned_plan, [](Accompaniment&) {}, passes()},
        {"slow practice without a captured manifest", slow_sectioned_plan,
         [](Accompaniment& p) {
             p.manifest.reset();
             // The style id goes with the manifest, so the two still agree by both being absent.
             p.style_id.reset();
         },
         fails(options_error("slow-practice plans require a captured style manifest"))},
        {"slow practice above the plan's ceiling", slow_sectioned_plan,
         [](Accompaniment& p) { p.manifest = manifest_with_ceiling(140.0f); },
         fails(options_error("practice tempo exceeds a captured physical planning ceiling"))},
        {"one slow section above its own style's ceiling", slow_sectioned_plan,
         [](Accompaniment& p) { p.section_settings["verse"].manifest = manifest_with_ceiling(140.0f); },
         fails(options_error("practice tempo exceeds a captured physical planning ceiling"))},
        {"a silent slow plan has no ceiling to keep", slow_sectioned_plan,
         [](Accompaniment& p) {
             // This ceiling of 140 is refused in the case above at the same 150 BPM. Here it
             // passes because bass and drums are both empty, so nothing has to be played at that
             // tempo.
             p.section_settings["verse"].manifest = manifest_with_ceiling(140.0f);
             p.bass.clear();
             p.drums.clear();
         },
         passes()},
        // Guitar.
        {"the options request a guitar without a capture", plain_plan,
         [](Accompaniment& p) { p.options.guitar = guitar(); },
         fails(options_error("requested guitar has no captured performance"))},
        {"a section requests a guitar without a capture", sectioned_plan,
         [](Accompaniment& p) { p.section_settings["chorus"].options.guitar = guitar(); },
         fails(options_error("requested guitar has no captured performance"))},
        // Clock.
        {"time signature 0/4", plain_plan, [](Accompaniment& p) { p.numerator = 0; },
         fails(song_error(sequencer::validate_time_signature(0, 4).error().message))},
        {"time signature 4/3", plain_plan, [](Accompaniment& p) { p.denominator = 3; },
         fails(song_error(sequencer::validate_time_signature(4, 3).error().message))},
        {"23 ticks per quarter", plain_plan, [](Accompaniment& p) { p.ticks_per_quarter = 23; },
         fails(song_error("accompaniment timeline has invalid resolution or length"))},
        {"9601 ticks per quarter", plain_plan, [](Accompaniment& p) { p.ticks_per_quarter = 9601; },
         fails(song_error("accompaniment timeline has invalid resolution or length"))},
        {"length 0", plain_plan,
         [](Accompaniment& p) {
             p.length_ticks = 0;
             // The events go too, since none could lie inside a timeline of length 0.
             p.bass.clear();
             p.drums.clear();
         },
         fails(song_error("accompaniment timeline has invalid resolution or length"))},
        // Options and captures.
        {"options out of range", plain_plan, [](Accompaniment& p) { p.options.intensity = 2.0f; },
         fails(options_error("intensity must be finite and in 0..=1"))},
        {"a chart pulse request without its capture", plain_plan,
         [](Accompaniment& p) { p.options.chart_meter = ChartMeterRequest{}; },
         fails(options_error("chart pulse settings require an explicit schema 6 clock capture"))},
        {"a section's chart pulse request without its capture", sectioned_plan,
         [](Accompaniment& p) { p.section_settings["verse"].options.chart_meter = ChartMeterRequest{}; },
         fails(options_error("chart pulse settings require an explicit schema 6 clock capture"))},
        {"a rhythm capture goes on to its verification", plain_plan,
         [](Accompaniment& p) {
             p.rhythm_capture = RhythmPlaybackCapture{};
             // Schema 5 satisfies the schema rule for a rhythm capture, so the empty capture is
             // carried on to its own verification. The prefix in the expected text marks where the
             // refusal comes from.
             p.schema_version = 5;
         },
         fails(song_error("rhythm control source: captured rhythm clock differs from its plan"))},
        // Sampled seeds: schema 4, revision 1, at most 512, keys of the settings, equal counts.
        {"seeds of every section at schema 4", sectioned_plan,
         [](Accompaniment& p) {
             p.schema_version = 4;
             // The last value is the revision, as the case with 2 in that place shows. The keys
             // are the two sections of the fixture, and both hold the same number of seeds.
             p.sampled_seeds = SampledSeedCapture{1, 2, {{"chorus", {3, 4}}, {"verse", {5, 6}}}, 1};
         },
         passes()},
        {"seeds of a plan without sections", plain_plan,
         [](Accompaniment& p) {
             p.schema_version = 4;
             // A plan without sections has no keys to match, so an empty map is the exact match
             // and not a missing one.
             p.sampled_seeds = SampledSeedCapture{1, 2, {}, 1};
         },
         passes()},
        {"seeds at revision 2", sectioned_plan,
         [](Accompaniment& p) {
             p.schema_version = 4;
             p.sampled_seeds = SampledSeedCapture{1, 2, {{"chorus", {3, 4}}, {"verse", {5, 6}}}, 2};
         },
         fails(options_error("captured sampled seeds require schema 4, revision 1, and exactly the "
                             "captured canonical sources"))},
        {"seeds of a section the plan does not have", sectioned_plan,
         [](Accompaniment& p) {
             p.schema_version = 4;
             // There are still two entries for two sections, so comparing the counts would not
             // catch this; the keys themselves have to match.
             p.sampled_seeds = SampledSeedCapture{1, 2, {{"bridge", {3, 4}}, {"verse", {5, 6}}}, 1};
         },
         fails(options_error("captured sampled seeds require schema 4, revision 1, and exactly the "
                             "captured canonical sources"))},
        {"seeds of only some sections", sectioned_plan,
         [](Accompaniment& p) {
             p.schema_version = 4;
             // Here the key is a real section but the chorus is left out. Together with the bridge
             // case, this shows that the two key sets must be equal.
             p.sampled_seeds = SampledSeedCapture{1, 2, {{"verse", {5, 6}}}, 1};
         },
         fails(options_error("captured sampled seeds require schema 4, revision 1, and exactly the "
                             "captured canonical sources"))},
        {"seeds of 512 sections", sectioned_plan,
         [](Accompaniment& p) {
             p.schema_version = 4;
             p.sampled_seeds = SampledSeedCapture{1, 2, {}, 1};
             // The fixture brings verse and chorus, so the loop adds 510 more sections, extra0 to
             // extra509, and stops at the limit of 512.
             for (int i = 0; p.section_settings.size() < 512; ++i) {
                 p.section_settings["extra" + std::to_string(i)] = SectionBandSettings{
                     rock_manifest().id.text(), std::nullopt, GenerationOptions{}};
             }
             // Gives each section an entry with no seeds, so the keys match and the seed counts
             // are equal at zero.
             for (const auto& entry : p.section_settings) p.sampled_seeds->seeds[entry.first] = {};
         },
         passes()},
        {"seeds of 513 sections", sectioned_plan,
         [](Accompaniment& p) {
             p.schema_version = 4;
             p.sampled_seeds = SampledSeedCapture{1, 2, {}, 1};
             // Adds 511 sections to the two of the fixture. The keys still match one for one, so
             // the count of 513 is what gets refused.
             for (int i = 0; p.section_settings.size() < 513; ++i) {
                 p.section_settings["extra" + std::to_string(i)] = SectionBandSettings{
                     rock_manifest().id.text(), std::nullopt, GenerationOptions{}};
             }
             for (const auto& entry : p.section_settings) p.sampled_seeds->seeds[entry.first] = {};
         },
         fails(options_error("captured sampled seeds require schema 4, revision 1, and exactly the "
                             "captured canonical sources"))},
        // Revisions.
        {"sampled revision 3", plain_plan, [](Accompaniment& p) { p.sampled_revision = 3; }, passes()},
        {"sampled revision 0", plain_plan, [](Accompaniment& p) { p.sampled_revision = 0; },
         fails(options_error("unsupported sampled performance revision"))},
        {"sampled revision 4", plain_plan, [](Accompaniment& p) { p.sampled_revision = 4; },
         fails(options_error("unsupported sampled performance revision"))},
        {"a section law at revision 0", sectioned_plan,
         [](Accompaniment& p) { p.section_laws["verse"] = 0; }, passes()},
        {"a section law at revision 4", sectioned_plan,
         [](Accompaniment& p) { p.section_laws["verse"] = 4; },
         fails(options_error(
             "section sampled performance laws require a captured source and revision 0, 1, 2 or 3"))},
        {"a section law of a missing section", sectioned_plan,
         [](Accompaniment& p) { p.section_laws["bridge"] = 1; },
         fails(options_error(
             "section sampled performance laws require a captured source and revision 0, 1, 2 or 3"))},
        // Style.
        {"an invalid style id", plain_plan, [](Accompaniment& p) { p.style_id = "Rock!"; },
         fails(style_error(style::validate_style_id("Rock!").error()))},
        {"an invalid timbre", plain_plan, [](Accompaniment& p) { p.timbre->bass_brightness = 2.0f; },
         fails(style_error(style::validate_style_timbre(
                               [] {
                                   // The expected error comes from running the style validator on
                                   // the same bad timbre. The plan's timbre now also differs from
                                   // its manifest's, so the case shows that validity is checked
                                   // before agreement.
                                   style::StyleTimbre t = rock_manifest().timbre;
                                   t.bass_brightness = 2.0f;
                                   return t;
                               }())
                               .error()))},
        {"an invalid manifest", plain_plan,
         [](Accompaniment& p) { p.manifest->tempo.maximum_bpm = 400.0f; },
         fails(style_error(style::validate_style_manifest(
                               [] {
                                   style::StyleManifest m = rock_manifest();
                                   // Repeats the change made to the plan's manifest, so both sides
                                   // hand the validator the same input and must get the same
                                   // error.
                                   m.tempo.maximum_bpm = 400.0f;
                                   return m;
                               }())
                               .error()))},
        {"a style id of another manifest", plain_plan, [](Accompaniment& p) { p.style_id = "pop-rock"; },
         fails(style_error(style::StyleRegistryError::invalid_manifest(
             "accompaniment styleId must match the captured style manifest id")))},
        {"a manifest without a style id", plain_plan, [](Accompaniment& p) { p.style_id.reset(); },
         fails(style_error(style::StyleRegistryError::invalid_manifest(
             "accompaniment styleId must match the captured style manifest id")))},
        {"a timbre of another manifest", plain_plan,
         [](Accompaniment& p) { p.timbre->drums_body = 0.25f; },
         fails(style_error(style::StyleRegistryError::invalid_manifest(
             "accompaniment timbre must match the captured style manifest timbre")))},
        {"a NaN timbre field", plain_plan,
         [](Accompaniment& p) {
             // Set in the timbre and in the manifest alike, yet the two would still count as
             // different because NaN does not equal itself. The validity check has to answer
             // before the comparison does.
             p.timbre->drums_body = kNaN;
             p.manifest->timbre.drums_body = kNaN;
         },
         fails(style_error(style::validate_style_timbre([] {
                               style::StyleTimbre t = rock_manifest().timbre;
                               t.drums_body = kNaN;
                               return t;
                           }())
                               .error()))},
        // Events.
        {"a bass event of length 0 at tick 0", plain_plan,
         [](Accompaniment& p) { p.bass.push_back(bass_note(0, 0)); },
         fails(song_error("bass event falls outside the accompaniment timeline"))},
        {"a bass event ending exactly at the end", plain_plan,
         [](Accompaniment& p) { p.bass.push_back(bass_note(7000, 680)); }, passes()},
        {"a bass event ending one tick late", plain_plan,
         [](Accompaniment& p) { p.bass.push_back(bass_note(7000, 681)); },
         fails(song_error("bass event falls outside the accompaniment timeline"))},
        {"a bass end past the 64-bit range saturates, never wraps", plain_plan,
         [](Accompaniment& p) { p.bass.push_back(bass_note(kLastTick - 10, 20)); },
         fails(song_error("bass event falls outside the accompaniment timeline"))},
        {"a drum event of length 0", plain_plan, [](Accompaniment& p) { p.drums.push_back(drum_hit(0, 0)); },
         fails(song_error("drum event falls outside the accompaniment timeline"))},
        {"a drum end past the 64-bit range", plain_plan,
         [](Accompaniment& p) { p.drums.push_back(drum_hit(100, kLastTick)); },
         fails(song_error("drum event falls outside the accompaniment timeline"))},
        // Section mapping (its own rules are tested with the mapping).
        {"an event between two occurrences", sectioned_plan,
         [](Accompaniment& p) {
             // Start and source move together by 320 ticks, so the last verse stays consistent:
             // 8000 to 11520 and 320 to 3840 are both 3520 long. This opens a gap from 7680 to
             // 8000.
             p.source_occurrences[2].performance_start = 8000;
             p.source_occurrences[2].source_start = 320;
             // The last bass event is the one sectioned_plan adds at 7680. Moved to 7700 with a
             // length of 100, it lies inside the timeline but wholly within the gap.
             p.bass.back().start_tick = 7700;
             p.bass.back().length = 100;
         },
         fails(song_error("event escapes its section arrangement"))},
    };
    return table;
}

TEST(ValidateAccompaniment, AppliesEveryRuleInOrder) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // Built afresh for the case, then changed in place, so the order of the table affects
        // reading and not results.
        Accompaniment plan = c.base();
        c.change(plan);
        expect_outcome(plan, c.outcome);
    }
}

TEST(ValidateAccompaniment, ReportsTheFirstOfSeveralFailures) {
    // Breaks three rules at once: schema 3 without a guitar capture, a NaN tempo and a bass event
    // of length 0. The schema message must win, because that rule comes before the other two.
    Accompaniment plan = plain_plan();
    plan.schema_version = 3;
    plan.tempo_bpm = kNaN;
    plan.bass.push_back(bass_note(0, 0));
    EXPECT_EQ(validate_accompaniment(plan).error(),
              song_error("unsupported accompaniment schema version 3"));
}

TEST(PlanValidationHelpers, CompareStyleIdsAndTimbresByValue) {
    const std::optional<style::StyleManifest> manifest = rock_manifest();
    EXPECT_FALSE(style_ids_differ(rock_manifest().id.text(), manifest));
    EXPECT_TRUE(style_ids_differ(std::nullopt, manifest));
    EXPECT_TRUE(style_ids_differ(std::string("pop-rock"), manifest));
    // An id without a manifest counts as a difference, just as the reverse does, but two absent
    // values agree.
    EXPECT_TRUE(style_ids_differ(rock_manifest().id.text(), std::nullopt));
    EXPECT_FALSE(style_ids_differ(std::nullopt, std::nullopt));

    style::StyleTimbre timbre = rock_manifest().timbre;
    EXPECT_FALSE(timbres_differ(timbre, timbre));
    EXPECT_TRUE(timbres_differ(timbre, std::nullopt));
    EXPECT_FALSE(timbres_differ(std::nullopt, std::nullopt));
    style::StyleTimbre zero = timbre;
    zero.bass_sustain = -0.0f;
    timbre.bass_sustain = 0.0f;
    // Fields are compared as numbers and not as bytes, so -0.0 and 0.0 are the same.
    EXPECT_FALSE(timbres_differ(timbre, zero));
    timbre.bass_sustain = kNaN;
    // For the same reason a timbre holding NaN differs even from itself.
    EXPECT_TRUE(timbres_differ(timbre, timbre));
}

TEST(PlanValidationHelpers, FindSlowPracticeAndLowCeilingsInAnySection) {
    Accompaniment plan = slow_sectioned_plan();
    // The chorus alone is marked slow, and one such section is enough.
    EXPECT_TRUE(any_section_flag_set(plan));
    EXPECT_FALSE(section_ceiling_below_tempo(plan));
    // The verse did not ask for slow practice, yet its ceiling of 140 counts against the tempo of
    // 150.
    plan.section_settings["verse"].manifest = manifest_with_ceiling(140.0f);
    EXPECT_TRUE(section_ceiling_below_tempo(plan));
    // A section whose style does not resolve is skipped.
    plan.section_settings["verse"].style_id = "pop-rock";
    // The manifest with the ceiling of 140 is still there, but its id no longer matches the
    // section's style. The chorus, at 200, is above the tempo, so nothing is reported.
    EXPECT_FALSE(section_ceiling_below_tempo(plan));

    // Removes the one slow request in the plan; the verse never had one.
    plan.section_settings["chorus"].options.slow_practice.reset();
    EXPECT_FALSE(any_section_flag_set(plan));
}

TEST(PlanValidationHelpers, FindsAnUnreferencedKeyboardSource) {
    Accompaniment plan = keyboard_plan();
    EXPECT_FALSE(any_unreferenced_keyboard_source(plan));
    // No occurrence names a bridge, so its mere presence in the map is enough, even with empty
    // contents.
    plan.keyboard->sections["bridge"] = KeyboardSectionPart{};
    EXPECT_TRUE(any_unreferenced_keyboard_source(plan));
    // Without a keyboard part there are no sources to look through, and the answer is false and
    // not an error.
    plan.keyboard.reset();
    EXPECT_FALSE(any_unreferenced_keyboard_source(plan));
}

// The table builds its expected errors with the same helpers that add the prefixes, so a changed
// prefix could slip through there. Here the complete text is written out, once for a song model
// error and once for an options error.
TEST(ValidateAccompaniment, BadInputsCarryTheirFullTexts) {
    Accompaniment chart_at_five = testing_support::plain_plan();
    chart_at_five.chart_pulse = ChartMeterCapture{};
    chart_at_five.schema_version = 5;
    EXPECT_EQ(validate_accompaniment(chart_at_five).error().message,
              "invalid song model: unsupported accompaniment schema version 5");

    // Only the options ask for a guitar and the plan stays at schema 1, so the message also shows
    // that the request by itself does not trip the schema rule.
    Accompaniment guitar_request = testing_support::plain_plan();
    guitar_request.options.guitar = GuitarConfiguration{};
    EXPECT_EQ(validate_accompaniment(guitar_request).error().message,
              "invalid generation options: requested guitar has no captured performance");
}

}  // namespace
}  // namespace arranger
