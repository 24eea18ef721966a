/*
 * Checks three ways of preparing source material: giving sections their place and meter in the
 * chart, splitting a plan into one segment per section, and turning legacy engine rows into style
 * manifests. What matters in all three is order and what happens at a failure. The first walks the
 * settings by key, the second walks the occurrences and skips sections already seen, and the third
 * follows its input rows. The first two return an error in place of the results gathered so far.
 * Expected values often come from the lower-level functions, so the tests follow their rules
 * without repeating them.
 */
#include "arranger/accompaniment/phrase/section_sources.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arranger/accompaniment/section_arrangement/plan/section_mapping.hpp"
#include "plan_fixtures.hpp"
#include "sequencer/written_meter.hpp"

namespace arranger {
namespace {

using sequencer::Pulse;

// Two bars of 3/4 (intro), then two bars of 7/8 (verse).
sequencer::Song chart() {
    // A bar of 7/8 has 7 * 480 = 3360 ticks, so two of them take the chart from 5760 to 12480.
    sequencer::Song song;
    song.name = "chart";
    song.schema = 3;
    song.time_signature = {3, 4};
    song.length_ticks = 12480;
    song.meter_points = {sequencer::MeterPoint{{}, 5760, 0, 7, 8}};
    // The verse is listed before the intro on purpose of the order check: results that followed
    // this list would come out the wrong way round.
    song.sections = {sequencer::Section{"verse", "verse", 5760, 12480, 1.0f, 3},
                     sequencer::Section{"intro", "intro", 0, 5760, 1.0f, 3}};
    return song;
}

// All ids get the same options. A policy of nullopt leaves the meter request unset, which is a
// failure of its own in the tests below.
SectionSettingsMap settings(std::initializer_list<std::string> ids,
                            std::optional<ChartMeterRequest> policy) {
    GenerationOptions options;
    options.chart_meter = policy;
    SectionSettingsMap map;
    for (const std::string& id : ids) map[id] = testing_support::rock_settings(options);
    return map;
}

TEST(PrepareMotifSectionSource, GivesEachSectionItsChartClockInKeyOrder) {
    for (const Pulse pulse : {Pulse::EvenEighths, Pulse::Triplet}) {
        SCOPED_TRACE(sequencer::pulse_name(pulse));
        const auto got =
            prepare_motif_section_source(chart(), settings({"verse", "intro"}, ChartMeterRequest{1, pulse}));
        // Asks the meter function directly whether it accepts 7/8 with this pulse, so the test
        // does not have to state which pulses fit. If it refuses, the whole call must fail with
        // the same text behind the prefix, although the 3/4 intro comes first.
        const auto seven_eight = sequencer::compose_written_meter(7, 8, 960, {}, 1, pulse);
        if (!seven_eight) {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().message, "invalid generation options: " + seven_eight.error().message);
            continue;
        }
        ASSERT_TRUE(got.has_value()) << got.error().message;
        ASSERT_EQ(got->size(), 2u);
        // The intro is first because the keys are walked in sorted order; neither the chart nor
        // the id list above has it first.
        const auto& [intro_id, intro] = (*got)[0];
        const auto& [verse_id, verse] = (*got)[1];
        EXPECT_EQ(intro_id, "intro");
        EXPECT_EQ(verse_id, "verse");
        // The start and end stay chart ticks and are not moved to zero: the verse keeps 5760 to
        // 12480.
        EXPECT_EQ(std::tie(intro.start, intro.end, intro.numerator, intro.denominator),
                  std::make_tuple(0ull, 5760ull, std::uint8_t{3}, std::uint8_t{4}));
        EXPECT_EQ(std::tie(verse.start, verse.end, verse.numerator, verse.denominator),
                  std::make_tuple(5760ull, 12480ull, std::uint8_t{7}, std::uint8_t{8}));
        EXPECT_EQ(verse.pulse, pulse);
    }
    // No settings at all is a success with an empty list.
    const auto none = prepare_motif_section_source(chart(), {});
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
}

TEST(PrepareMotifSectionSource, StopsAtTheFirstFailureInItsOrder) {
    struct Case {
        const char* name;
        SectionSettingsMap settings;
        std::string message;
    };
    const std::string missing_policy =
        "invalid generation options: performed chart source is missing its explicit pulse policy";
    // Cases with one id show which check comes first within a section; the case with two ids shows
    // which section comes first. The revision case takes its text from the meter function, which
    // must refuse revision 2 for this to work.
    const std::vector<Case> cases = {
        // The lookup comes before the missing policy.
        {"missing section", settings({"coda"}, std::nullopt),
         "invalid song model: section band settings refer to a missing source"},
        {"no policy", settings({"verse"}, std::nullopt), missing_policy},
        // "coda" sorts before "verse": the missing section is met first.
        {"key order", settings({"verse", "coda"}, ChartMeterRequest{}),
         "invalid song model: section band settings refer to a missing source"},
        {"revision 2", settings({"intro"}, ChartMeterRequest{2, Pulse::EvenEighths}),
         "invalid generation options: " +
             sequencer::compose_written_meter(3, 4, 960, {}, 2, Pulse::EvenEighths).error().message},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = prepare_motif_section_source(chart(), c.settings);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().message, c.message);
    }
}

// Verse, chorus, verse, bridge; the bridge is half as long.
Accompaniment four_occurrences() {
    // The bridge is written at 7680 to 9600 and performed at 11520 to 13440. The plan's length has
    // to grow to 13440 as well, so that it covers the added occurrence.
    Accompaniment plan = testing_support::sectioned_plan();
    plan.section_settings["bridge"] = testing_support::rock_settings();
    plan.source_occurrences.push_back({"four", "bridge", 7680, 9600, 11520, 13440, 0});
    plan.length_ticks = 13440;
    return plan;
}

TEST(SplitPlanByOccurrence, TakesEachSectionAtItsFirstOccurrenceOnly) {
    const Accompaniment plan = four_occurrences();
    const auto got = split_plan_by_occurrence(plan);
    ASSERT_TRUE(got.has_value()) << got.error();
    ASSERT_EQ(got->size(), 3u);
    // Pairs of result index and occurrence index. Occurrence 2 is the verse again and is skipped,
    // so the third result comes from occurrence 3.
    const std::pair<std::size_t, std::size_t> picks[] = {{0, 0}, {1, 1}, {2, 3}};
    for (const auto& [index, occurrence] : picks) {
        SCOPED_TRACE(index);
        EXPECT_EQ((*got)[index], *extract_section_segment(plan, plan.source_occurrences[occurrence]));
    }
    // The second verse carries a note the first lacks, so picking it would show.
    EXPECT_NE(*extract_section_segment(plan, plan.source_occurrences[0]),
              *extract_section_segment(plan, plan.source_occurrences[2]));
}

TEST(SplitPlanByOccurrence, AFailingThirdSectionReturnsOnlyItsText) {
    Accompaniment plan = four_occurrences();
    // Makes the bridge's performed span empty. The three occurrences before it are still good, yet
    // the caller gets the error alone and none of their segments.
    plan.source_occurrences[3].performance_end = plan.source_occurrences[3].performance_start;
    const auto got = split_plan_by_occurrence(plan);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), "invalid song model: invalid arrangement segment bounds");

    // The step itself: the failed section is already marked seen, its text in the slot.
    std::size_t cursor = 3;
    std::set<std::string> seen;
    std::optional<std::string> error;
    EXPECT_TRUE(std::holds_alternative<SegmentFailed>(
        extract_next_section_segment(cursor, seen, plan, error)));
    EXPECT_EQ(seen, std::set<std::string>{"bridge"});
    EXPECT_EQ(error, got.error());
    // The failed call has moved the cursor past the last occurrence, so a further call reports the
    // end and does not try the bridge again.
    EXPECT_TRUE(std::holds_alternative<SegmentsExhausted>(
        extract_next_section_segment(cursor, seen, plan, error)));
}

// Manifests match their rows by position, so a caller can index both lists with the same number.
TEST(LegacyProfileManifests, OnePerRowInRowOrderNamedByGenre) {
    const auto rows = style::legacy_engine_rows();
    const auto manifests = build_legacy_profile_manifests(rows);
    ASSERT_EQ(manifests.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(manifests[i].id.text(), style::guitar_genre_id(rows[i].genre));
    }
    // Blues is put before alternative, so a result sorted by name would be noticed.
    const style::LegacyEngineRow picked[] = {style::legacy_engine_row(style::GuitarGenre::Blues),
                                             style::legacy_engine_row(style::GuitarGenre::Alternative)};
    const auto two = build_legacy_profile_manifests(picked);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].id.text(), "blues");
    EXPECT_EQ(two[1].id.text(), "alternative");
    EXPECT_TRUE(build_legacy_profile_manifests({}).empty());
}

}  // namespace
}  // namespace arranger
