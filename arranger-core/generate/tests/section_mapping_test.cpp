/*
 * Checks how a plan made of several section occurrences is verified, and how one occurrence is cut
 * back out as a plan of its own. The mapping tests start from a plan that holds, change it in one
 * respect and compare the complete error. The label tests turn a source chord id into its
 * performed form and back, which is the translation the extraction tests expect on the notes they
 * cut. Occurrences in the shared plans are 3840 ticks long, so span limits are probed one tick off
 * multiples of 3840.
 */
#include "arranger/accompaniment/section_arrangement/plan/section_mapping.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "arranger/accompaniment/generate/plan_validation.hpp"
#include "arranger/style/registry.hpp"
#include "plan_fixtures.hpp"

namespace arranger {
namespace {

using testing_support::bass_note;
using testing_support::drum_hit;
using testing_support::keyboard_plan;
using testing_support::plain_plan;
using testing_support::rock_manifest;
using testing_support::sectioned_plan;
using testing_support::song_error;

// The largest 64-bit value. Used as a start, length or addend, it makes a plain sum wrap to a
// small number that would pass a limit check, so these tests show that overflow itself is caught.
constexpr std::uint64_t kLast = std::numeric_limits<std::uint64_t>::max();

// The expected errors are compared whole with ==, so a changed text fails the tests. Span, mapping
// and escape faults are song errors, while the note total is reported as an options error.
const GenerationError kSpanError = song_error("invalid section arrangement span");
const GenerationError kMappingError = song_error("invalid section arrangement mapping");
const GenerationError kEscapeError = song_error("event escapes its section arrangement");
const GenerationError kTotalError =
    invalid_generation_options("section arrangement exceeds the supported total note count");

// Counts pieces, not bytes: a two-byte UTF-8 character repeated 256 times gives 256 characters in
// 512 bytes. The step id cases use this to show that the limit is measured in characters.
std::string repeated(std::string_view piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
}

// One edit to a working plan and the outcome it must lead to. The edit works on a plan built for
// that case alone, so cases can be added or reordered without affecting one another.
struct MappingCase {
    const char* name;
    std::function<void(Accompaniment&)> change;
    std::optional<GenerationError> error;  // none: the mapping holds
};

TEST(VerifySectionArrangementMapping, ChecksSizesSettingsSpansAndEvents) {
    const std::vector<MappingCase> cases = {
        {"touching occurrences", [](Accompaniment&) {}, std::nullopt},
        {"overlapping occurrences",
         [](Accompaniment& p) {
             // Both starts move back by one tick, so the performed and source spans stay equal at
             // 7680 - 3839 = 3841 ticks. What is left to refuse is the shared tick with the
             // occurrence before, which ends at 3840.
             p.source_occurrences[1].performance_start = 3839;
             p.source_occurrences[1].source_start = 3839;
         },
         kSpanError},
        {"performed and source spans of different lengths",
         [](Accompaniment& p) { p.source_occurrences[1].source_end = 7679; }, kSpanError},
        {"an empty source span",
         [](Accompaniment& p) {
             // Both spans shrink to nothing at 7680. Their lengths still agree at zero, so the
             // refusal comes from the emptiness and not from a length mismatch.
             p.source_occurrences[1].source_start = 7680;
             p.source_occurrences[1].performance_start = 7680;
         },
         kSpanError},
        {"an occurrence ending past the plan",
         [](Accompaniment& p) { p.length_ticks = 11519; }, kSpanError},
        {"repeat index 31", [](Accompaniment& p) { p.source_occurrences[2].repeat_index = 31; },
         std::nullopt},
        {"repeat index 32", [](Accompaniment& p) { p.source_occurrences[2].repeat_index = 32; },
         kSpanError},
        {"a step id of 256 characters in 512 bytes",
         [](Accompaniment& p) { p.source_occurrences[0].step_id = repeated("\xC3\xA9", 256); },
         std::nullopt},
        {"a step id of 257 characters",
         [](Accompaniment& p) { p.source_occurrences[0].step_id = repeated("s", 257); }, kSpanError},
        {"an empty section id", [](Accompaniment& p) { p.source_occurrences[0].section_id.clear(); },
         kSpanError},
        {"an occurrence without band settings",
         [](Accompaniment& p) { p.section_settings.erase("chorus"); }, kSpanError},
        {"schema 1", [](Accompaniment& p) { p.schema_version = 1; }, kMappingError},
        {"settings without occurrences", [](Accompaniment& p) { p.source_occurrences.clear(); },
         kMappingError},
        {"513 occurrences",
         [](Accompaniment& p) {
             p.source_occurrences.clear();
             // The spans touch and the last one ends at 512 * 10 + 10 = 5130, so neither overlap
             // nor the plan's length is at fault here.
             for (std::uint64_t i = 0; i < 513; ++i) {
                 p.source_occurrences.push_back({"s" + std::to_string(i), "verse", 0, 10, i * 10,
                                                 i * 10 + 10, 0});
             }
             // Must equal the end of the last occurrence; a smaller value would break the span
             // rule instead.
             p.length_ticks = 5130;
             // Emptying both parts leaves no note that could lie outside the shortened plan and
             // bring in the escape error.
             p.bass.clear();
             p.drums.clear();
         },
         kMappingError},
        {"65537 bass events", [](Accompaniment& p) { p.bass.resize(65537, bass_note(0, 10)); },
         kTotalError},
        {"262145 drum events", [](Accompaniment& p) { p.drums.resize(262145, drum_hit(0, 10)); },
         kTotalError},
        {"band settings with invalid options",
         [](Accompaniment& p) { p.section_settings["chorus"].options.humanize = -1.0f; },
         invalid_generation_options("humanize must be finite and in 0..=1")},
        {"band settings whose manifest is another style's",
         [](Accompaniment& p) { p.section_settings["chorus"].style_id = "pop-rock"; },
         invalid_generation_options("section style identity must match its captured manifest")},
        {"band settings of an unknown style",
         [](Accompaniment& p) {
             // With no captured manifest the style id has to be found in the registry, so the
             // expected error is the registry's own, converted. The case before keeps its captured
             // manifest and fails on the mismatch instead.
             p.section_settings["chorus"] = SectionBandSettings{"no-such-style", std::nullopt, {}};
         },
         generation_error_from(style::StyleRegistryError::unknown_style_id("no-such-style"))},
        {"a drum hit running past its occurrence",
         [](Accompaniment& p) { p.drums.push_back(drum_hit(3800, 41)); }, kEscapeError},
        {"a drum hit ending where its occurrence ends",
         [](Accompaniment& p) { p.drums.push_back(drum_hit(3800, 40)); }, std::nullopt},
        {"a rhythm-capture plan's event may run past its occurrence",
         [](Accompaniment& p) {
             // The hit ends at 3800 + 41 = 3841, one tick past its occurrence. The same hit is
             // refused above; here the rhythm capture is what makes it acceptable.
             p.drums.push_back(drum_hit(3800, 41));
             p.rhythm_capture = RhythmPlaybackCapture{};
         },
         std::nullopt},
        {"a rhythm-capture plan's event must still start inside one",
         [](Accompaniment& p) {
             // Moving both starts by 320 ticks keeps the two lengths equal and opens a gap from
             // 7680 to 8000 in which nothing is performed.
             p.source_occurrences[2].performance_start = 8000;
             p.source_occurrences[2].source_start = 320;
             // Starts at 7700, inside that gap. A rhythm capture lets an event run long, but it
             // does not excuse a start outside the occurrences.
             p.drums.push_back(drum_hit(7700, 10));
             p.rhythm_capture = RhythmPlaybackCapture{};
         },
         kEscapeError},
        {"a bass end past the 64-bit range", [](Accompaniment& p) { p.bass.push_back(bass_note(100, kLast)); },
         kEscapeError},
    };
    for (const MappingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, because the edits change the plan in place.
        Accompaniment plan = sectioned_plan();
        c.change(plan);
        const auto result = verify_section_arrangement_mapping(plan);
        if (!c.error) {
            EXPECT_TRUE(result.has_value()) << result.error().message;
        } else {
            // Reading the error is valid only when there is one, so a plan that wrongly passes
            // must stop here. ASSERT leaves the whole test, and the cases after it are then not
            // run.
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), *c.error) << result.error().message;
        }
    }
}

// Schema 0, 70000 bass notes and ends that overflow would each be refused in a sectioned plan.
// Passing shows that a plan without sections is let through before those checks.
TEST(VerifySectionArrangementMapping, PlanWithoutSectionsPassesWithoutFurtherTests) {
    Accompaniment plan = plain_plan();
    plan.schema_version = 0;
    plan.bass.resize(70000, bass_note(kLast, kLast));
    EXPECT_TRUE(verify_section_arrangement_mapping(plan).has_value());
}

// A plan with a keyboard part reports the keyboard schema on the outside and keeps the underlying
// one in the part. The mapping check has to go by the inner value.
TEST(VerifySectionArrangementMapping, ReadsTheSchemaAKeyboardPartKeeps) {
    Accompaniment plan = keyboard_plan();
    set_effective_schema(plan, 4);
    EXPECT_EQ(plan.schema_version, kKeyboardSchemaVersion);
    EXPECT_EQ(plan.keyboard->base_schema_version, 4u);
    EXPECT_TRUE(verify_section_arrangement_mapping(plan).has_value());

    // The outer version stays the same as before, yet the plan is now refused, just like the
    // schema 1 case without a keyboard.
    set_effective_schema(plan, 1);
    EXPECT_EQ(plan.schema_version, kKeyboardSchemaVersion);
    EXPECT_EQ(verify_section_arrangement_mapping(plan).error(), kMappingError);
}

TEST(AddArrangementNoteTotals, RefusesPastTheLimitsAndOnOverflow) {
    // Lands exactly on both limits: 65000 + 536 = 65536 bass notes and 262000 + 144 = 262144 drum
    // notes. The limits themselves are allowed.
    const auto full = add_arrangement_note_totals({65000, 262000}, 536, 144);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(*full, (ArrangementNoteTotals{65536, 262144}));
    // One more note on either side is refused, so the two counts are limited separately and spare
    // room in one does not help the other.
    EXPECT_EQ(add_arrangement_note_totals(*full, 1, 0).error(), kTotalError);
    EXPECT_EQ(add_arrangement_note_totals(*full, 0, 1).error(), kTotalError);
    // 1 + (2^64 - 1) wraps to 0, and so does 2 + (2^64 - 2) on the next line. A check made on the
    // wrapped sum would accept both.
    EXPECT_EQ(add_arrangement_note_totals({1, 0}, kLast, 0).error(), kTotalError);
    EXPECT_EQ(add_arrangement_note_totals({0, 2}, 0, kLast - 1).error(), kTotalError);
}

TEST(ChordLabels, TranslateBetweenAnOccurrenceAndItsSource) {
    // The last field is the repeat index, which counts from zero. The label counts from one, so
    // index 1 appears as 2 in the performed id.
    const sequencer::PerformanceRange o{"chorus-step", "chorus", 0, 960, 960, 1920, 1};
    EXPECT_EQ(performed_chord_id_of(o, std::string("c1")), "performance-chord:chorus-step:2:c1");
    EXPECT_EQ(source_chord_id_of(o, performed_chord_id_of(o, std::string("c1"))), "c1");
    // This id names play 1 of the step while the occurrence is play 2. The prefix does not match,
    // so the id comes back unchanged instead of being stripped.
    EXPECT_EQ(source_chord_id_of(o, std::string("performance-chord:chorus-step:1:c1")),
              "performance-chord:chorus-step:1:c1");
    EXPECT_EQ(source_chord_id_of(o, std::string("c1")), "c1");
    // A missing id stays missing in both directions; no prefix is built around nothing.
    EXPECT_EQ(performed_chord_id_of(o, std::nullopt), std::nullopt);
    EXPECT_EQ(source_chord_id_of(o, std::nullopt), std::nullopt);
}

// --- Segment extraction --------------------------------------------------------------------

const sequencer::PerformanceRange kChorus{"two", "chorus", 3840, 7680, 3840, 7680, 0};

// Places notes on both sides of the edges of kChorus, 3840 to 7680. The bass notes start just
// before it, inside it with an overhanging end, on its first tick and on its end tick. The two
// that start inside are the ones a cut should keep.
Accompaniment long_plain_plan() {
    Accompaniment plan = plain_plan();
    plan.length_ticks = 11520;
    plan.bass = {bass_note(3839, 10, "performance-chord:two:1:c2"),
                 bass_note(7000, 1000, "performance-chord:two:1:c3"),
                 bass_note(3840, 100, "c9"), bass_note(7680, 10, "performance-chord:two:1:c4")};
    plan.drums = {drum_hit(7679, 500, "performance-chord:two:1:c3"), drum_hit(3840, 10)};
    return plan;
}

// A note belongs to the occurrence when its start lies in it, with the end tick excluded. The note
// at 3839 is dropped although it sounds past 3840, and the one at 7680 is dropped as well.
TEST(ExtractSectionSegment, CutsTheOccurrenceOntoSectionTicksWithSourceLabels) {
    const Accompaniment previous = long_plain_plan();
    const auto segment = extract_section_segment(previous, kChorus);
    ASSERT_TRUE(segment.has_value()) << segment.error().message;
    EXPECT_EQ(segment->length_ticks, 3840u);
    EXPECT_EQ(segment->schema_version, 1u);

    ASSERT_EQ(segment->bass.size(), 2u);
    // Rebased to the section: 7000 - 3840 = 3160. Its 1000 ticks would end at 8000, so the length
    // is cut to 7680 - 7000 = 680.
    EXPECT_EQ(segment->bass[0].start_tick, 3160u);
    EXPECT_EQ(segment->bass[0].length, 680u);
    EXPECT_EQ(segment->bass[0].chord_label, "c3");
    EXPECT_EQ(segment->bass[0].source_label, "chorus");
    // The later note still comes first, so the cut keeps the order of the plan's list and does not
    // sort by tick.
    EXPECT_EQ(segment->bass[1].start_tick, 0u);
    EXPECT_EQ(segment->bass[1].length, 100u);
    EXPECT_EQ(segment->bass[1].chord_label, "c9");

    ASSERT_EQ(segment->drums.size(), 2u);
    // 7679 - 3840 = 3839 is the last tick of the segment, which leaves room for a length of 1 out
    // of 500.
    EXPECT_EQ(segment->drums[0].tick, 3839u);
    EXPECT_EQ(segment->drums[0].length, 1u);
    EXPECT_EQ(segment->drums[0].chord_id, "c3");
    EXPECT_EQ(segment->drums[0].section_id, "chorus");
    EXPECT_EQ(segment->drums[1].chord_id, std::nullopt);

    EXPECT_EQ(segment->style_id, previous.style_id);
    EXPECT_EQ(segment->tempo_bpm, previous.tempo_bpm);
    // The segment stands for one section on its own, so it must not carry over the occurrences or
    // settings of a larger arrangement.
    EXPECT_TRUE(segment->source_occurrences.empty());
    EXPECT_TRUE(segment->section_settings.empty());
    EXPECT_EQ(previous, long_plain_plan());
}

TEST(ExtractSectionSegment, RefusesPlansItCannotCutAndBadBounds) {
    struct Case {
        const char* name;
        Accompaniment previous;
        sequencer::PerformanceRange occurrence;
        GenerationError error;
    };
    Accompaniment with_guitar = long_plain_plan();
    with_guitar.guitar_capture = testing_support::full_plan().guitar_capture;
    Accompaniment with_rhythm = long_plain_plan();
    with_rhythm.rhythm_capture = RhythmPlaybackCapture{};
    const sequencer::PerformanceRange empty{"two", "chorus", 3840, 3840, 3840, 3840, 0};
    // Ends at 11521, one tick past the plan's 11520. Both spans have the same length, so the
    // plan's end is the bound being tested.
    const sequencer::PerformanceRange past_end{"two", "chorus", 7680, 11521, 7680, 11521, 0};
    const std::vector<Case> cases = {
        {"a keyboard part", keyboard_plan(), kChorus,
         invalid_generation_options("keyboard segment extraction requires its source projection")},
        {"a guitar capture", with_guitar, kChorus,
         invalid_generation_options("guitar segment extraction requires its captured canonical "
                                    "source and shared performer projection")},
        {"a rhythm capture", with_rhythm, kChorus,
         invalid_generation_options(
             "controlled rhythm extraction needs its performed source/envelope projection")},
        {"an empty occurrence", long_plain_plan(), empty,
         song_error("invalid arrangement segment bounds")},
        {"an occurrence past the plan", long_plain_plan(), past_end,
         song_error("invalid arrangement segment bounds")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto segment = extract_section_segment(c.previous, c.occurrence);
        ASSERT_FALSE(segment.has_value());
        EXPECT_EQ(segment.error(), c.error);
    }
}

TEST(ExtractSectionSegment, TakesTheSectionsSettingsAndSeedPair) {
    Accompaniment previous = sectioned_plan();
    previous.schema_version = 4;
    // The plan's own pair is 1 and 2; chorus has 30 and 40. The segment must take the chorus pair
    // as its main one and drop the per-section map.
    previous.sampled_seeds = SampledSeedCapture{1, 2, {{"chorus", {30, 40}}, {"verse", {50, 60}}}, 1};
    previous.section_settings["chorus"].options.seed = 77;
    previous.section_settings["chorus"].options.fill_level = 0.5f;
    // Confirms that the edited plan is valid as a whole, so the results below do not rest on an
    // input that validation would refuse.
    ASSERT_TRUE(validate_accompaniment(previous).has_value());

    const auto segment = extract_section_segment(previous, previous.source_occurrences[1]);
    ASSERT_TRUE(segment.has_value()) << segment.error().message;
    EXPECT_EQ(segment->schema_version, 4u);
    EXPECT_EQ(segment->sampled_seeds, (SampledSeedCapture{30, 40, {}, 1}));
    EXPECT_EQ(segment->options, previous.section_settings.at("chorus").options);
    EXPECT_EQ(segment->manifest, rock_manifest());
    EXPECT_EQ(segment->timbre, rock_manifest().timbre);
}

// Slow practice alone is enough for schema 4: the segment has no sampled seeds, unlike the one in
// the test before.
TEST(ExtractSectionSegment, SlowPracticeSectionsAreSchemaFour) {
    Accompaniment previous = sectioned_plan();
    previous.schema_version = 4;
    previous.section_settings["chorus"].options.slow_practice = 1;
    ASSERT_TRUE(validate_accompaniment(previous).has_value());
    const auto segment = extract_section_segment(previous, previous.source_occurrences[1]);
    ASSERT_TRUE(segment.has_value()) << segment.error().message;
    EXPECT_EQ(segment->schema_version, 4u);
    EXPECT_FALSE(segment->sampled_seeds.has_value());
}

TEST(ExtractSectionSegment, SampledRevisionFollowsTheSectionLawElseTheCatalogRecipe) {
    const style::StyleManifest& rock = rock_manifest();
    // These preconditions keep the test meaningful: rock must be at the current catalog revision
    // with a recipe, and britpop must have no recipe. If the registry changes, the test stops
    // here.
    ASSERT_EQ(rock.recipe_revision, style::kCatalogRecipeRevision);
    ASSERT_TRUE(rock.engine.catalog_recipe.has_value());
    const auto legacy = style::lookup_style_manifest(style::init_style_registry(),
                                                     *style::new_style_id("britpop"));
    ASSERT_TRUE(legacy.has_value());
    ASSERT_FALSE((*legacy)->engine.catalog_recipe.has_value());

    Accompaniment previous = sectioned_plan();
    previous.sampled_revision = 3;
    // Refers into the occurrence list, so the edits below must leave that list alone. They touch
    // the laws and settings only.
    const auto& chorus = previous.source_occurrences[1];
    EXPECT_EQ(extract_section_segment(previous, chorus)->sampled_revision, 3u);

    // A law set for the section wins over the plan's revision 3.
    previous.section_laws["chorus"] = 2;
    EXPECT_EQ(extract_section_segment(previous, chorus)->sampled_revision, 2u);
    // Zero is a law of its own meaning no revision; it does not fall back to the plan's 3.
    previous.section_laws["chorus"] = 0;
    EXPECT_EQ(extract_section_segment(previous, chorus)->sampled_revision, std::nullopt);

    // Without this the zero law would still decide, and the missing recipe below would not be
    // tested.
    previous.section_laws.clear();
    previous.section_settings["chorus"] = SectionBandSettings{"britpop", std::nullopt, {}};
    const auto segment = extract_section_segment(previous, chorus);
    ASSERT_TRUE(segment.has_value()) << segment.error().message;
    EXPECT_EQ(segment->sampled_revision, std::nullopt);
    EXPECT_EQ(segment->style_id, "britpop");
    EXPECT_EQ(segment->manifest, **legacy);
}

}  // namespace
}  // namespace arranger
