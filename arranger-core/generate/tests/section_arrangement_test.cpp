/*
 * Exercises the planner that gives each section of a chart its own band plan and lays that plan
 * out at every place the section is performed. The helpers build small charts, performance
 * sequences and per-section settings, which the tests pass to plan_section_arrangement in one of
 * two forms, slow practice or chart source. Results are checked against the same section planned
 * alone, against an earlier plan whose parts are locked, or against an exact refusal message.
 * Further tests cover the drum total, the drum recovery check and a seeded run of random requests
 * in which accepted plans feed later rounds as the previous plan.
 */
#include "arranger/accompaniment/section_arrangement/plan/section_arrangement.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "arranger/accompaniment/generate/plan_validation.hpp"
#include "arranger/accompaniment/section_arrangement/plan/section_mapping.hpp"
#include "arranger/accompaniment/section_arrangement/plan/section_planners.hpp"
#include "arranger/accompaniment/section_arrangement/plan/section_song.hpp"
#include "generation_fixtures.hpp"

namespace arranger {
namespace {

using sequencer::PerformanceSequence;
using sequencer::SequenceStep;

// Ticks in one bar of the test charts. A four-bar section is 4 * 3840 = 15360 ticks long, so in
// the eight-bar chart the chorus starts at 15360 and ends at 30720.
constexpr std::uint64_t kBar = 3840;

// A built-in catalogue style (a repairable bass source, so the maximum-clock road is walked).
const style::StyleManifest& band_style() {
    // The manifest is copied into a function-local static, so the returned reference stays valid
    // across tests and each caller sees the same style.
    static const style::StyleManifest manifest = testing::all_generation_manifests().front();
    return manifest;
}

GenerationOptions slow_options(std::uint64_t seed = kDefaultGenerationSeed) {
    GenerationOptions options;
    // 1 is the value that the planner accepts here; the refusal test uses 2 as an invalid one.
    options.slow_practice = 1;
    options.seed = seed;
    return options;
}

// Asks for an explicit pulse. Chart source locks depend on it: a locked section is refused if its
// pulse differs from the captured one or if the request is left out.
GenerationOptions chart_options(sequencer::Pulse pulse = sequencer::Pulse::EvenEighths) {
    GenerationOptions options;
    options.chart_meter = ChartMeterRequest{1, pulse};
    return options;
}

// Every listed section gets the same style and its own copy of the options, so a test can change
// one section through at() without touching the other.
SectionSettingsMap settings_for(std::initializer_list<std::string> sections,
                                const GenerationOptions& options) {
    SectionSettingsMap out;
    for (const std::string& id : sections) {
        out.emplace(id, SectionBandSettings{band_style().id.text(), band_style(), options});
    }
    return out;
}

// Verse, chorus, verse: two four-bar sections, the verse played again at the end.
PerformanceSequence verse_chorus_verse() {
    // Each step holds its id, the section it plays and its repeat count. The step ids differ from
    // the section ids on purpose: the two verse steps share a section but must be labelled apart,
    // as "intro" and "outro".
    return PerformanceSequence{{{"intro", "verse", 1}, {"middle", "chorus", 1}, {"outro", "verse", 1}}, 1};
}

// Practice tempo below every built-in style's minimum.
constexpr float kPracticeTempo = 40.0f;

// Eight bars, of which the verse takes the first four and the chorus the last four.
sequencer::Song practice_chart(float tempo = kPracticeTempo) { return testing::pop_chart(8, tempo); }

// A successful plan becomes a fixed text that equals none of the expected refusals. A request that
// wrongly succeeds then fails the comparison with a readable difference, and error() is never
// called on a result that holds a value.
std::string message_of(const std::expected<Accompaniment, GenerationError>& plan) {
    return plan ? std::string("(a plan)") : plan.error().message;
}

// The section planned on its own, as its own song: what every occurrence of it must play.
Accompaniment section_alone(const sequencer::Song& chart, const std::string& id,
                            const GenerationOptions& options) {
    // Cuts the section out as a song whose ticks start at zero, so callers must add the
    // occurrence's start before comparing with the full arrangement. The checks are EXPECT because
    // a fatal ASSERT cannot be used in a function that returns a value.
    auto song = build_slow_section_song(chart, id);
    EXPECT_TRUE(song.has_value());
    auto plan = plan_slow_practice_section(*song, band_style(), options, nullptr);
    EXPECT_TRUE(plan.has_value()) << plan.error().message;
    return *plan;
}

std::vector<DrumEvent> drums_in(const Accompaniment& plan, const sequencer::PerformanceRange& o) {
    std::vector<DrumEvent> out;
    for (const DrumEvent& e : plan.drums) {
        // The range is half open: a hit exactly on the boundary between two occurrences belongs to
        // the later one and is not counted twice. Ticks stay absolute and the plan's order is
        // kept.
        if (e.tick >= o.performance_start && e.tick < o.performance_end) out.push_back(e);
    }
    return out;
}

TEST(PlanSectionArrangement, SlowPracticePlansEachSectionOnceAndPlaysItsDrumsAtEveryOccurrence) {
    const sequencer::Song chart = practice_chart();
    const auto plan = plan_section_arrangement(chart, verse_chorus_verse(),
                                               settings_for({"verse", "chorus"}, slow_options()),
                                               nullptr, SectionArrangementForm::SlowPractice);
    // Fatal on failure, since the lines below dereference the plan. The streamed error message is
    // only evaluated when the check fails, so error() is not touched on success.
    ASSERT_TRUE(plan.has_value()) << plan.error().message;
    ASSERT_TRUE(validate_accompaniment(*plan).has_value());
    EXPECT_EQ(effective_schema(*plan), 4u);
    EXPECT_EQ(plan->tempo_bpm, kPracticeTempo);
    // Three occurrences of four bars: 3 * 4 * 3840 = 46080 ticks, although the chart itself has
    // only eight bars.
    EXPECT_EQ(plan->length_ticks, 3 * 4 * kBar);
    // Settings and laws are held once per section, not per occurrence, so the repeated verse adds
    // nothing: two entries against three occurrences.
    EXPECT_EQ(plan->section_settings.size(), 2u);
    EXPECT_EQ(plan->section_laws.size(), 2u);
    for (const auto& [id, settings] : plan->section_settings) {
        EXPECT_TRUE(settings.manifest.has_value()) << id;
    }
    ASSERT_EQ(plan->source_occurrences.size(), 3u);
    // The occurrences' events are merged into one list per part, which must stay in tick order
    // across section boundaries. Equal ticks are allowed, as simultaneous hits are normal.
    EXPECT_TRUE(std::ranges::is_sorted(plan->drums, {}, &DrumEvent::tick));
    EXPECT_TRUE(std::ranges::is_sorted(plan->bass, {}, &FrettedEvent::start_tick));

    // Every occurrence plays its section's own plan, shifted to where it is performed and
    // labelled with the step that plays it.
    for (const sequencer::PerformanceRange& o : plan->source_occurrences) {
        SCOPED_TRACE(o.step_id);
        const Accompaniment alone = section_alone(chart, o.section_id, slow_options());
        const std::vector<DrumEvent> played = drums_in(*plan, o);
        ASSERT_EQ(played.size(), alone.drums.size());
        // Without this, a section with no drums would pass the loop below without comparing
        // anything.
        ASSERT_FALSE(played.empty());
        for (std::size_t i = 0; i < played.size(); ++i) {
            DrumEvent expected = alone.drums[i];
            // Turns the standalone event into the one expected here. For the step "outro", which
            // starts after eight bars, a hit at tick 0 moves to 30720 and gets the section label
            // "performance-section:outro:1". The chord label keeps the source chord id as its last
            // part. The final 1 is the repeat number, fixed because each step plays once. Every
            // other field must match unchanged.
            expected.tick += o.performance_start;
            expected.section_id = "performance-section:" + o.step_id + ":1";
            expected.chord_id = "performance-chord:" + o.step_id + ":1:" + *alone.drums[i].chord_id;
            EXPECT_EQ(played[i], expected) << i;
        }
    }
    // Both verses are one source: the same drums, and the same written bass notes.
    const auto& first = plan->source_occurrences[0];
    const auto& last = plan->source_occurrences[2];
    EXPECT_EQ(drums_in(*plan, first).size(), drums_in(*plan, last).size());
    // Lists start and pitch relative to the occurrence, so two plays at different places can be
    // compared directly. Other fields are left out, since labels name the step and differ between
    // "intro" and "outro".
    auto pitches_in = [&](const sequencer::PerformanceRange& o) {
        std::vector<std::pair<std::uint64_t, std::optional<std::uint8_t>>> out;
        for (const BassEvent& e : plan->bass) {
            if (e.start_tick >= o.performance_start && e.start_tick < o.performance_end) {
                out.emplace_back(e.start_tick - o.performance_start, e.pitch);
            }
        }
        return out;
    };
    // Two empty lists would also be equal, so the first verse must have bass notes for the
    // comparison to mean anything.
    EXPECT_FALSE(pitches_in(first).empty());
    EXPECT_EQ(pitches_in(first), pitches_in(last));
}

TEST(PlanSectionArrangement, RepeatsAndTheIdentityPerformanceNameTheirOccurrences) {
    const sequencer::Song chart = practice_chart();
    const SectionSettingsMap settings = settings_for({"verse", "chorus"}, slow_options());
    struct Case {
        PerformanceSequence sequence;
        std::vector<std::string> section_labels;  // one per occurrence
        // True when events must keep the chart's own chord ids instead of the "performance-chord:"
        // form.
        bool source_chord_ids;
    };
    // The first case plays one step twice, so its two plays share a step id and differ only in the
    // repeat number. The second passes an empty sequence, which stands for the chart in its
    // written order and leaves the section labels as plain "verse" and "chorus".
    const Case cases[] = {
        {PerformanceSequence{{{"v", "verse", 2}, {"c", "chorus", 1}}, 1},
         {"performance-section:v:1", "performance-section:v:2", "performance-section:c:1"}, false},
        // The chart itself, played as written: events keep the source ids.
        {PerformanceSequence{}, {"verse", "chorus"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section_labels.front());
        const auto plan = plan_section_arrangement(chart, c.sequence, settings, nullptr,
                                                   SectionArrangementForm::SlowPractice);
        ASSERT_TRUE(plan.has_value()) << plan.error().message;
        ASSERT_EQ(plan->source_occurrences.size(), c.section_labels.size());
        for (std::size_t i = 0; i < c.section_labels.size(); ++i) {
            const auto& o = plan->source_occurrences[i];
            const std::vector<DrumEvent> played = drums_in(*plan, o);
            ASSERT_FALSE(played.empty());
            for (const DrumEvent& e : played) {
                EXPECT_EQ(e.section_id, c.section_labels[i]);
                ASSERT_TRUE(e.chord_id.has_value());
                // repeat_index counts from 0 while the labels count from 1, so the second play of
                // step "v" has index 1 and the prefix "performance-chord:v:2:".
                const std::string prefix = "performance-chord:" + o.step_id + ":" +
                                           std::to_string(o.repeat_index + 1) + ":";
                // One check covers both cases: the prefix must be present for a real sequence and
                // absent when the source ids are kept.
                EXPECT_EQ(e.chord_id->starts_with(prefix), !c.source_chord_ids) << *e.chord_id;
            }
        }
    }
}

TEST(PlanSectionArrangement, SchemaFollowsTheSlowPracticeRequest) {
    struct Case {
        float tempo;
        std::optional<std::uint32_t> slow;
        std::uint32_t schema;
    };
    // A tempo the style can play without slow practice, used to separate the effect of the tempo
    // from that of the option.
    const float playable = band_style().tempo.preferred_bpm;
    // The first two cases share the option and differ in tempo, and both give schema 4; the last
    // two share the tempo and differ in the option, giving 4 and 2. The form is SlowPractice
    // throughout, so neither the form nor the tempo decides the schema, but the option does.
    for (const Case c : {Case{kPracticeTempo, 1u, 4}, Case{playable, 1u, 4}, Case{playable, {}, 2}}) {
        SCOPED_TRACE(c.tempo);
        GenerationOptions options;
        options.slow_practice = c.slow;
        const auto plan = plan_section_arrangement(practice_chart(c.tempo), verse_chorus_verse(),
                                                   settings_for({"verse", "chorus"}, options),
                                                   nullptr, SectionArrangementForm::SlowPractice);
        ASSERT_TRUE(plan.has_value()) << plan.error().message;
        EXPECT_EQ(effective_schema(*plan), c.schema);
        EXPECT_TRUE(validate_accompaniment(*plan).has_value());
    }
}

TEST(PlanSectionArrangement, IsDeterministicAndLeavesItsInputsAlone) {
    const sequencer::Song chart = practice_chart();
    const SectionSettingsMap settings = settings_for({"verse", "chorus"}, slow_options());
    // Snapshots taken before the first call, so a change made by either run would show in the
    // comparisons at the end.
    const sequencer::Song chart_before = chart;
    const SectionSettingsMap settings_before = settings;
    const auto a = plan_section_arrangement(chart, verse_chorus_verse(), settings, nullptr,
                                            SectionArrangementForm::SlowPractice);
    const auto b = plan_section_arrangement(chart, verse_chorus_verse(), settings, nullptr,
                                            SectionArrangementForm::SlowPractice);
    ASSERT_TRUE(a.has_value()) << a.error().message;
    // Compares the whole plans, so any field that varied between two equal requests would fail
    // here, not only the notes.
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(chart, chart_before);
    EXPECT_EQ(settings, settings_before);
}

TEST(PlanSectionArrangement, ChartSourceFormCapturesEverySourceClock) {
    // Uses the style's preferred tempo, not the practice tempo, because chart_options does not ask
    // for slow practice.
    const sequencer::Song chart = testing::pop_chart(8, band_style().tempo.preferred_bpm);
    const auto plan = plan_section_arrangement(chart, verse_chorus_verse(),
                                               settings_for({"verse", "chorus"}, chart_options()),
                                               nullptr, SectionArrangementForm::ChartSource);
    ASSERT_TRUE(plan.has_value()) << plan.error().message;
    EXPECT_TRUE(validate_accompaniment(*plan).has_value());
    EXPECT_EQ(effective_schema(*plan), 6u);
    ASSERT_TRUE(plan->chart_pulse.has_value());
    // Clocks are keyed by section, so the verse has one entry even though it is performed twice.
    ASSERT_EQ(plan->chart_pulse->source_clocks.size(), 2u);
    // Each clock sits at its section's address in the chart, not where it is performed.
    EXPECT_EQ(plan->chart_pulse->source_clocks.at("verse").start, 0u);
    EXPECT_EQ(plan->chart_pulse->source_clocks.at("chorus").start, 4 * kBar);
    EXPECT_EQ(plan->chart_pulse->source_clocks.at("chorus").end, 8 * kBar);
    EXPECT_EQ(drums_in(*plan, plan->source_occurrences[0]).size(),
              drums_in(*plan, plan->source_occurrences[2]).size());
}

TEST(PlanSectionArrangement, LockedSectionsKeepTheirPreviousParts) {
    const sequencer::Song chart = practice_chart();
    // The earlier plan uses seed 1 and the new one seed 2, with the sequence and chart unchanged.
    // Parts that are free to change can then differ, while a locked part must be carried over.
    const auto previous = plan_section_arrangement(chart, verse_chorus_verse(),
                                                   settings_for({"verse", "chorus"}, slow_options(1)),
                                                   nullptr, SectionArrangementForm::SlowPractice);
    ASSERT_TRUE(previous.has_value()) << previous.error().message;

    SectionSettingsMap settings = settings_for({"verse", "chorus"}, slow_options(2));
    // Locks only the verse's drums. The lock is set per section, so it must hold at both verse
    // occurrences and leave the chorus to the new seed.
    settings.at("verse").options.locks[kDrumsPart] = true;
    const auto plan = plan_section_arrangement(chart, verse_chorus_verse(), settings, &*previous,
                                               SectionArrangementForm::SlowPractice);
    ASSERT_TRUE(plan.has_value()) << plan.error().message;
    for (const auto& o : plan->source_occurrences) {
        SCOPED_TRACE(o.step_id);
        const bool locked = o.section_id == "verse";
        // Works in both directions: verse drums must be identical, and chorus drums must differ,
        // so the test relies on seeds 1 and 2 giving different chorus drums. The new plan's ranges
        // can be used on the previous plan because both perform the same sequence of the same
        // chart.
        EXPECT_EQ(drums_in(*plan, o) == drums_in(*previous, o), locked);
    }
}

TEST(PlanSectionArrangement, ChartSourceLockHoldsOnlyOnTheCapturedClock) {
    const sequencer::Song chart = testing::pop_chart(8, band_style().tempo.preferred_bpm);
    const auto previous = plan_section_arrangement(
        chart, verse_chorus_verse(), settings_for({"verse", "chorus"}, chart_options()), nullptr,
        SectionArrangementForm::ChartSource);
    ASSERT_TRUE(previous.has_value()) << previous.error().message;

    struct Case {
        // The verse's new pulse request; the chorus keeps the one used for the previous plan.
        std::optional<ChartMeterRequest> policy;
        std::string error;  // empty: the lock holds
    };
    // The previous plan was captured with even eighths. Asking for the same pulse keeps the lock,
    // asking for triplets is refused as a changed source, and leaving the request out is refused
    // as an invalid option, since the lock cannot do without an explicit pulse.
    const Case cases[] = {
        {ChartMeterRequest{1, sequencer::Pulse::EvenEighths}, ""},
        {ChartMeterRequest{1, sequencer::Pulse::Triplet},
         "locked accompaniment is incompatible: locked source changed its canonical address, meter "
         "map, grouping, phase or player pulse"},
        {std::nullopt, "invalid generation options: a chart source lock needs its explicit pulse policy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        SectionSettingsMap settings = settings_for({"verse", "chorus"}, chart_options());
        settings.at("verse").options.chart_meter = c.policy;
        settings.at("verse").options.locks[kDrumsPart] = true;
        const auto plan = plan_section_arrangement(chart, verse_chorus_verse(), settings,
                                                   &*previous, SectionArrangementForm::ChartSource);
        if (c.error.empty()) {
            ASSERT_TRUE(plan.has_value()) << plan.error().message;
            // Looks at the last occurrence, the second verse, to show that the lock also covers
            // the later play of the section.
            EXPECT_EQ(drums_in(*plan, plan->source_occurrences[2]),
                      drums_in(*previous, previous->source_occurrences[2]));
        } else {
            EXPECT_EQ(message_of(plan), c.error);
        }
    }
}

TEST(PlanSectionArrangement, RefusesWhatItCannotPlan) {
    const sequencer::Song chart = practice_chart();
    const SectionSettingsMap both = settings_for({"verse", "chorus"}, slow_options());
    // Shows that the unchanged request does plan, so a refusal below comes from what the case
    // changes. It is also the base for the altered previous plans.
    const auto valid_previous = plan_section_arrangement(chart, verse_chorus_verse(), both, nullptr,
                                                         SectionArrangementForm::SlowPractice);
    ASSERT_TRUE(valid_previous.has_value()) << valid_previous.error().message;
    // A valid plan that performs the chorus alone. A verse lock against it has nothing to be
    // carried over from, which one of the cases needs.
    const auto chorus_only = plan_section_arrangement(
        chart, PerformanceSequence{{{"c", "chorus", 1}}, 1}, both, nullptr,
        SectionArrangementForm::SlowPractice);
    ASSERT_TRUE(chorus_only.has_value()) << chorus_only.error().message;

    // Returns an altered copy of the working settings, so each case differs from a plannable
    // request in one place and cases cannot affect each other.
    auto with = [&](auto change) {
        SectionSettingsMap s = both;
        change(s);
        return s;
    };
    sequencer::Song metered = chart;
    // A single meter point is enough for slow practice to refuse the chart, as it will not drop
    // meter information silently.
    metered.schema = 3;
    metered.meter_points = {sequencer::MeterPoint{{}, 0, 0, 4, 4}};
    sequencer::Song instructed = chart;
    instructed.schema = 3;
    instructed.playback_instructions = {sequencer::PlaybackInstruction{0, kBar}};
    // Both altered plans are copies, so the valid plan stays intact. One only gains a guitar
    // capture; the other gets zero ticks per quarter, which fails validation.
    Accompaniment guitar_previous = *valid_previous;
    guitar_previous.guitar_capture = GuitarCapture{};
    Accompaniment broken_previous = *valid_previous;
    broken_previous.ticks_per_quarter = 0;
    // The expected text is taken from the validator itself, as it is further down for the sequence
    // and the options. The test then checks that the planner passes the message on, and does not
    // depend on its wording.
    const auto broken_error = validate_accompaniment(broken_previous);
    ASSERT_FALSE(broken_error.has_value());
    const PerformanceSequence unknown{{{"x", "bridge", 1}}, 1};
    const auto sequence_error = sequencer::compile_performance(chart, unknown);
    ASSERT_FALSE(sequence_error.has_value());
    SectionSettingsMap too_many = both;
    // Runs until the map holds one entry more than the limit. The added sections are not
    // performed, so the number of settings alone causes the refusal.
    for (int i = 0; too_many.size() <= kMaxArrangementSections; ++i) {
        too_many.emplace("extra-" + std::to_string(i), both.at("verse"));
    }

    GenerationOptions bad_options = slow_options();
    bad_options.slow_practice = 2;
    const auto options_error = validate_generation_options(bad_options);
    ASSERT_FALSE(options_error.has_value());

    const std::string kGuitar =
        "invalid generation options: guitar source composition requires the shared guitar planner "
        "adapter";
    struct Case {
        const char* name;
        sequencer::Song chart;
        PerformanceSequence sequence;
        SectionSettingsMap settings;
        // Not owned: null, or a pointer to one of the plans above, which must outlive the table.
        const Accompaniment* previous;
        SectionArrangementForm form;
        std::string error;
    };
    const auto slow = SectionArrangementForm::SlowPractice;
    // Every row expects an exact message, so a request refused for a different reason than the one
    // intended also fails. Rows that change one section leave the other valid, which shows that a
    // single bad section refuses the whole arrangement.
    const Case cases[] = {
        {"guitar in one section", chart, verse_chorus_verse(),
         with([](auto& s) { s.at("chorus").options.guitar = GuitarConfiguration{}; }), nullptr,
         slow, kGuitar},
        {"guitar lock", chart, verse_chorus_verse(),
         with([](auto& s) { s.at("verse").options.locks[kGuitarPart] = true; }), nullptr, slow,
         kGuitar},
        {"previous guitar", chart, verse_chorus_verse(), both, &guitar_previous, slow, kGuitar},
        {"chart source with played controls", instructed, verse_chorus_verse(), both, nullptr,
         SectionArrangementForm::ChartSource,
         "invalid song model: chart source generation requires ordinary captured notes; apply "
         "played controls independently on the performed clock"},
        {"slow practice with meters", metered, verse_chorus_verse(), both, nullptr, slow,
         "invalid song model: slow-practice section generation does not yet admit meter maps or "
         "played controls; they cannot be discarded"},
        {"sequence error", chart, unknown, both, nullptr, slow,
         "invalid song model: " + sequence_error.error().message},
        {"too many settings", chart, verse_chorus_verse(), too_many, nullptr, slow,
         "invalid generation options: section arrangements require a bounded, nonempty performance"},
        {"invalid previous", chart, verse_chorus_verse(), both, &broken_previous, slow,
         broken_error.error().message},
        {"the only section unsettled", chart, PerformanceSequence{{{"v", "verse", 1}}, 1}, {},
         nullptr, slow, "invalid generation options: missing band settings for section 'verse'"},
        {"missing settings", chart, verse_chorus_verse(),
         with([](auto& s) { s.erase("chorus"); }), nullptr, slow,
         "invalid generation options: missing band settings for section 'chorus'"},
        {"lock without previous", chart, verse_chorus_verse(),
         with([](auto& s) { s.at("chorus").options.locks[kDrumsPart] = true; }), nullptr, slow,
         "locked accompaniment is incompatible: locked section tracks require a previous "
         "accompaniment"},
        {"lock of a section the previous plan never played", chart, verse_chorus_verse(),
         with([](auto& s) { s.at("verse").options.locks[kBassPart] = true; }), &*chorus_only, slow,
         "locked accompaniment is incompatible: the previous plan has no verifiable mapping for "
         "this locked section"},
        {"invalid options", chart, verse_chorus_verse(),
         with([&](auto& s) { s.at("verse").options = bad_options; }), nullptr, slow,
         options_error.error().message},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = plan_section_arrangement(c.chart, c.sequence, c.settings, c.previous, c.form);
        // A request that is planned after all shows up here as "(a plan)" against the expected
        // message.
        EXPECT_EQ(message_of(plan), c.error);
    }
}

TEST(PlanSectionArrangement, StopsAtTheDrumTotalBeforeSearchingTheBass) {
    // One long section played as often as a performance allows: its drums, every play counted,
    // pass the supported total.
    const sequencer::Song chart = testing::pop_chart(128, kPracticeTempo);
    const SectionSettingsMap settings = settings_for({"verse", "chorus"}, slow_options());
    const Accompaniment verse = section_alone(chart, "verse", slow_options());
    PerformanceSequence sequence;
    // Sixteen steps of 32 repeats give 512 plays of the verse. The chorus settings go unused,
    // which is accepted.
    for (int step = 0; step < 16; ++step) {
        sequence.steps.push_back(SequenceStep{"s" + std::to_string(step), "verse", 32});
    }
    // Guards the premise: if the standalone verse had too few drums for 512 plays to pass the
    // limit, the expected refusal would not be due. The step and repeat counts here must match the
    // loop above.
    ASSERT_GT(verse.drums.size() * 16 * 32, kMaxArrangementDrumEvents);
    const auto plan = plan_section_arrangement(chart, sequence, settings, nullptr,
                                               SectionArrangementForm::SlowPractice);
    EXPECT_EQ(message_of(plan),
              "invalid generation options: section arrangement exceeds the supported total note count");
}

TEST(SectionDrumRecovery, TestsOnlySlowPracticePlansInTheirStoredOrder) {
    const sequencer::Song chart = practice_chart();
    const auto plan = plan_section_arrangement(chart, verse_chorus_verse(),
                                               settings_for({"verse", "chorus"}, slow_options()),
                                               nullptr, SectionArrangementForm::SlowPractice);
    ASSERT_TRUE(plan.has_value()) << plan.error().message;
    // The recovery check takes the song as performed, with its repeats laid out, so the sequence
    // is compiled here from the same chart and steps that produced the plan.
    const auto performed = sequencer::compile_performance(chart, verse_chorus_verse());
    ASSERT_TRUE(performed.has_value());
    EXPECT_TRUE(check_section_drum_recovery(performed->song, *plan).has_value());

    // Three hand strokes at once need three hands, whatever the tempo.
    Accompaniment crowded = *plan;
    DrumEvent snare;
    snare.piece = sequencer::DrumPiece::Snare;
    snare.tick = 0;
    // Puts three equal strokes at the front. Their tick is 0, the earliest possible, so the list
    // stays in tick order and the check fails because of the crowding, not a disordered list.
    crowded.drums.insert(crowded.drums.begin(), 3, snare);
    EXPECT_FALSE(check_section_drum_recovery(performed->song, crowded).has_value());
    EXPECT_FALSE(check_chart_drum_recovery(performed->song, crowded, 200).has_value());
    // Slow practice is recorded both on the plan and in each section's settings, so both are
    // cleared. The section check then accepts the same crowded drums, which shows that it only
    // judges slow-practice plans.
    crowded.options.slow_practice.reset();
    for (auto& [id, settings] : crowded.section_settings) settings.options.slow_practice.reset();
    EXPECT_TRUE(check_section_drum_recovery(performed->song, crowded).has_value());
}

}  // namespace
}  // namespace arranger

namespace arranger {
namespace {

// Random sequences, tempos (some outside every style's range or not numbers), flags, locks and
// forms: each gives a plan that validates, or a message; no broken invariant escapes.
TEST(PlanSectionArrangement, RandomRequestsGiveAPlanOrAMessage) {
    // A fixed seed, so a failing round can be reproduced with the same build; the trace names the
    // round.
    std::mt19937_64 random(0x5EC710A5);
    // The practice tempo is listed twice to make it more likely. Zero and NaN are there to be
    // handled as ordinary input, without an exception.
    const float tempos[] = {kPracticeTempo, kPracticeTempo, 90.0f, 120.0f, 300.0f, 0.0f, std::nanf("")};
    const auto& manifests = testing::all_generation_manifests();
    std::optional<Accompaniment> previous;
    int planned = 0;
    for (int round = 0; round < 80; ++round) {
        SCOPED_TRACE(round);
        // Gives charts of 4, 6, 8 or 10 bars.
        const sequencer::Song chart = testing::pop_chart(4 + 2 * (random() % 4), tempos[random() % 7]);
        PerformanceSequence sequence;
        const std::size_t steps = random() % 4;  // none: the chart as written
        for (std::size_t i = 0; i < steps; ++i) {
            sequence.steps.push_back(SequenceStep{"s" + std::to_string(i),
                                                  random() % 2 ? "verse" : "chorus",
                                                  static_cast<std::uint16_t>(random() % 8 == 0 ? 0 : 1 + random() % 3)});
        }
        const auto form = random() % 3 == 0 ? SectionArrangementForm::ChartSource
                                            : SectionArrangementForm::SlowPractice;
        SectionSettingsMap settings;
        for (const char* id : {"verse", "chorus"}) {
            // Now and then a section has no settings, which must lead to a message if that section
            // is performed.
            if (random() % 20 == 0) continue;
            // Each section draws its own style, so verse and chorus can differ, unlike in the
            // settings_for helper.
            const style::StyleManifest& manifest = manifests[random() % manifests.size()];
            GenerationOptions options;
            options.seed = random();
            // Slow practice is left out in a quarter of the draws, and a tenth of the rest use 2,
            // a value that option validation refuses.
            if (random() % 4 != 0) options.slow_practice = random() % 10 == 0 ? 2u : 1u;
            if (form == SectionArrangementForm::ChartSource || random() % 5 == 0) {
                options.chart_meter = ChartMeterRequest{1, sequencer::Pulse::EvenEighths};
            }
            // Locks are drawn whether or not a previous plan exists, so some requests lock a part
            // with nothing to take it from.
            options.locks[kBassPart] = random() % 6 == 0;
            options.locks[kDrumsPart] = random() % 6 == 0;
            options.alt_time = static_cast<std::uint8_t>(random() % 10 == 0 ? random() % 3 : 0);
            settings.emplace(id, SectionBandSettings{manifest.id.text(), manifest, options});
        }
        // Declared before the call, so that the macro can wrap the assignment and the result is
        // still in scope afterwards.
        std::expected<Accompaniment, GenerationError> plan = std::unexpected(GenerationError{});
        ASSERT_NO_THROW(plan = plan_section_arrangement(chart, sequence, settings,
                                                        previous ? &*previous : nullptr, form));
        if (!plan) {
            EXPECT_FALSE(plan.error().message.empty());
            continue;
        }
        ++planned;
        EXPECT_TRUE(validate_accompaniment(*plan).has_value());
        EXPECT_FALSE(plan->source_occurrences.empty());
        // About half of the accepted plans become the previous plan for later rounds. Locks are
        // then tried against plans from another chart, sequence, style or form. This comes last
        // because the move empties the plan that the checks above read.
        if (random() % 2 == 0) previous = std::move(*plan);
    }
    // Without this, a planner that refused every request would pass the whole test.
    EXPECT_GT(planned, 0);
}

}  // namespace
}  // namespace arranger
