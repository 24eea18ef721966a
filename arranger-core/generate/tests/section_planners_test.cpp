/*
 * Checks two planners that compose a single section, one for slow practice and one for charts with
 * written meters. Where slow practice puts the song under the style's minimum tempo, the parts are
 * composed at that minimum while the plan keeps the song's own tempo. The tests prove this by
 * composing a second plan directly at the reference tempo and comparing bass and drums. Locked
 * parts come from a previous plan passed in by pointer, so those tests first build one and then
 * alter the song or options around it.
 */
#include "arranger/accompaniment/section_arrangement/plan/section_planners.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "arranger/accompaniment/chart/chart_capture.hpp"
#include "arranger/accompaniment/generate/generation.hpp"
#include "arranger/accompaniment/generate/plan_validation.hpp"
#include "chart_fixtures.hpp"
#include "generation_fixtures.hpp"

namespace arranger {
namespace {

// Copies a built-in style and changes just its minimum tempo, so that a test can place its song on
// either side of a known limit.
style::StyleManifest slowest_at(float minimum) {
    style::StyleManifest manifest = testing::all_generation_manifests().front();
    manifest.tempo.minimum_bpm = minimum;
    return manifest;
}

// Revision 1 is the accepted one; the refusal test below passes 2 to show that another number is
// turned down.
GenerationOptions slow_practice() {
    GenerationOptions options;
    options.slow_practice = 1;
    return options;
}

TEST(PlanSlowPracticeSection, ComposesAtTheStyleMinimumAndStoresThePracticeTempo) {
    const style::StyleManifest manifest = slowest_at(80);
    struct Case {
        float tempo;
        float composed_at;
    };
    // With a minimum of 80, a song at 60 is composed at 80, while one at 100 is composed at 100.
    // Slow practice therefore raises a tempo that is too low and leaves an admitted one alone.
    for (const Case c : {Case{60, 80}, Case{100, 100}}) {
        SCOPED_TRACE(c.tempo);
        const sequencer::Song song = testing::pop_chart(4, c.tempo);
        const auto plan = plan_slow_practice_section(song, manifest, slow_practice(), nullptr);
        ASSERT_TRUE(plan.has_value()) << plan.error().message;
        // The stored tempo is the song's, even where the parts were composed faster.
        EXPECT_EQ(plan->tempo_bpm, c.tempo);
        EXPECT_EQ(effective_schema(*plan), 4u);
        EXPECT_EQ(plan->options, slow_practice());

        // The parts are those of the plain generator run at the composing tempo.
        sequencer::Song composed = song;
        composed.tempo_bpm = c.composed_at;
        // Runs with default options, without the slow-practice flag. Equal parts then show that
        // the flag affects the composing tempo and the stored data, but not the notes themselves.
        const auto reference = generate_accompaniment_for_style(composed, manifest, {}, nullptr);
        ASSERT_TRUE(reference.has_value()) << reference.error().message;
        EXPECT_EQ(plan->bass, reference->bass);
        EXPECT_EQ(plan->drums, reference->drums);
    }
}

TEST(PlanSlowPracticeSection, RefusesBelowTheMinimumWithoutSlowPracticeAndMistimedLocks) {
    const style::StyleManifest manifest = slowest_at(80);
    const sequencer::Song slow_song = testing::pop_chart(4, 60);
    // An absent flag and an unsupported revision are both refused at 60 BPM, but by different
    // checks, so the message is compared for the absent one alone.
    for (const std::optional<std::uint32_t> flag : {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{2}}) {
        GenerationOptions options;
        options.slow_practice = flag;
        const auto refused = plan_slow_practice_section(slow_song, manifest, options, nullptr);
        ASSERT_FALSE(refused.has_value());
        // Revision 2 is refused by the options check itself; no flag reaches the tempo rule.
        if (!flag) {
            EXPECT_EQ(refused.error().message,
                      "invalid generation options: below-style-minimum generation requires an "
                      "explicit source slow-practice revision; old sources can only preserve both "
                      "locked tracks");
        }
    }

    const sequencer::Song song = testing::pop_chart(4, 100);
    // Needs no slow-practice flag, since 100 BPM is above the minimum of 80. This plan supplies
    // the bass that is locked below.
    const auto previous = plan_slow_practice_section(song, manifest, {}, nullptr);
    ASSERT_TRUE(previous.has_value()) << previous.error().message;
    GenerationOptions locked = slow_practice();
    locked.locks[kBassPart] = true;
    sequencer::Song faster = song;
    // Both 100 and 101 are tempos the style admits, so the refusal is about the locked bass: it
    // was made at 100 and is not moved to another tempo.
    faster.tempo_bpm = 101;
    const auto mistimed = plan_slow_practice_section(faster, manifest, locked, &*previous);
    ASSERT_FALSE(mistimed.has_value());
    EXPECT_EQ(mistimed.error().message,
              "locked accompaniment is incompatible: locked sources must already match the actual "
              "practice tempo before reference planning");
}

}  // namespace
}  // namespace arranger

namespace arranger {
namespace {

using sequencer::MeterPoint;
using sequencer::Pulse;

// A built-in style at 80..=200 BPM that lists the components of 7/8 and 4/4.
style::StyleManifest chart_source_style() {
    style::StyleManifest manifest = testing::all_generation_manifests().front();
    manifest.tempo.minimum_bpm = 80;
    manifest.tempo.maximum_bpm = 200;
    // 7/8 itself is not listed. Its 4+3 grouping gives four eighths, which is 2/4, and three
    // eighths, which is 3/8; 4/4 covers the last two bars.
    manifest.supported_time_signatures = {{2, 4}, {3, 8}, {4, 4}};
    return manifest;
}

// Four bars of 7/8 grouped 4+3, then two of 4/4, one chord a bar, in one section.
sequencer::Song seven_eight_source(float tempo = 100) {
    sequencer::Song song;
    song.name = "source";
    song.schema = 3;
    song.tempo_bpm = tempo;
    song.time_signature = {7, 8};
    // A 7/8 bar is 7 * 480 = 3360 ticks at 960 to the quarter, so the second meter starts after
    // four of them, at 13440.
    song.meter_points = {MeterPoint{{4, 3}, 0, 0, 7, 8}, MeterPoint{{}, 4 * 3360, 0, 4, 4}};
    // 13440 + 7680 = 21120 ticks. The section below spans the same length, so the two must change
    // together.
    song.length_ticks = 4 * 3360 + 2 * 3840;
    song.sections.push_back({"verse", "Verse", 0, song.length_ticks, 1.0f, 2});
    // Has to agree with the meter points above: the six lengths add up to the song's 21120 ticks
    // and put each chord on a bar line.
    const std::uint64_t bars[] = {3360, 3360, 3360, 3360, 3840, 3840};
    song.chords = testing::one_chord_per_bar(bars);
    return song;
}

// Chart planning demands an explicit pulse, so the chart tests start from these options. The
// refusal test removes the request to show what happens without it.
GenerationOptions chart_options(Pulse pulse = Pulse::EvenEighths) {
    GenerationOptions options;
    options.chart_meter = ChartMeterRequest{1, pulse};
    return options;
}

std::string options_error(std::string_view detail) {
    return "invalid generation options: " + std::string(detail);
}

TEST(PlanChartSourceSection, SevenEightComposesOnItsWrittenMetersAndItsCaptureVerifies) {
    const sequencer::Song song = seven_eight_source();
    // No previous plan is needed here because no part is locked.
    const auto plan = plan_chart_source_section(song, chart_source_style(), chart_options(), nullptr);
    ASSERT_TRUE(plan.has_value()) << plan.error().message;
    EXPECT_EQ(effective_schema(*plan), 6u);
    EXPECT_EQ(plan->options, chart_options());
    ASSERT_TRUE(plan->chart_pulse.has_value());
    // The capture keeps the written meters as they are, including the 4+3 grouping, which is what
    // later comparisons with the song depend on.
    EXPECT_EQ(plan->chart_pulse->meter_points, song.meter_points);
    EXPECT_TRUE(plan->chart_pulse->source_clocks.empty());
    EXPECT_FALSE(plan->bass.empty());
    EXPECT_FALSE(plan->drums.empty());
    EXPECT_TRUE(validate_accompaniment(*plan));
    EXPECT_TRUE(verify_chart_clock_capture(*plan->chart_pulse, *plan, song));

    // The capture belongs to this song: another tempo no longer matches it.
    sequencer::Song faster = song;
    // A difference of one BPM is enough; meters, sections and chords are untouched.
    faster.tempo_bpm = 101;
    const auto moved = verify_chart_clock_capture(*plan->chart_pulse, *plan, faster);
    ASSERT_FALSE(moved.has_value());
    EXPECT_EQ(moved.error().message,
              options_error("captured chart clock differs from the current performed song"));
    // Attaching a capture again is no way round the mismatch: it fails with the same message as
    // the direct check.
    const auto reattached = attach_chart_meter_capture(*plan, faster, {});
    ASSERT_FALSE(reattached.has_value());
    EXPECT_EQ(reattached.error().message, moved.error().message);

    // Played bass or drum instructions need a rhythm capture; comping marks do not.
    sequencer::Song comping = song;
    comping.playback_instructions.push_back(
        {0, 960, sequencer::SuppressAttacks{}, sequencer::PlaybackPart::Comping});
    EXPECT_TRUE(verify_chart_clock_capture(*plan->chart_pulse, *plan, comping));
    sequencer::Song played = song;
    // Same span and same instruction as the comping mark above. Only the part differs, so the part
    // decides whether the capture is refused.
    played.playback_instructions.push_back(
        {0, 960, sequencer::SuppressAttacks{}, sequencer::PlaybackPart::Drums});
    const auto discarded = verify_chart_clock_capture(*plan->chart_pulse, *plan, played);
    ASSERT_FALSE(discarded.has_value());
    EXPECT_EQ(discarded.error().message,
              options_error("chart clock capture cannot discard played rhythm instructions"));
}

TEST(PlanChartSourceSection, SlowPracticeComposesAtTheStyleMinimumAndKeepsThePracticeTempo) {
    GenerationOptions options = chart_options();
    // Together with the 60 BPM song this puts the source under the style's minimum of 80, the one
    // situation in which the composing tempo and the stored tempo differ.
    options.slow_practice = 1;
    const auto plan = plan_chart_source_section(seven_eight_source(60), chart_source_style(),
                                                options, nullptr);
    ASSERT_TRUE(plan.has_value()) << plan.error().message;
    // Composing at 80 must not leak into the plan, which keeps the 60 BPM the song asks for.
    EXPECT_EQ(plan->tempo_bpm, 60.0f);
    EXPECT_EQ(plan->options.slow_practice, std::optional<std::uint32_t>{1});

    // The same section at the minimum composes the same parts.
    const auto at_minimum = plan_chart_source_section(seven_eight_source(80), chart_source_style(),
                                                      chart_options(), nullptr);
    ASSERT_TRUE(at_minimum.has_value()) << at_minimum.error().message;
    // The seed and pulse are the same in both runs, so equal parts show that the 60 BPM song was
    // really composed at 80.
    EXPECT_EQ(plan->bass, at_minimum->bass);
    EXPECT_EQ(plan->drums, at_minimum->drums);

    // Without slow practice the tempo is outside what the style admits.
    const auto refused = plan_chart_source_section(seven_eight_source(60), chart_source_style(),
                                                   chart_options(), nullptr);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message,
              options_error("chart composition needs an admitted style reference tempo"));
}

TEST(PlanChartSourceSection, LockedSegmentKeepsItsPartsAndMustMatchTheSourceExactly) {
    const sequencer::Song song = seven_eight_source();
    const style::StyleManifest manifest = chart_source_style();
    const auto previous = plan_chart_source_section(song, manifest, chart_options(), nullptr);
    ASSERT_TRUE(previous.has_value()) << previous.error().message;

    GenerationOptions locked = chart_options();
    locked.locks[kBassPart] = true;
    locked.locks[kDrumsPart] = true;
    // A different seed would give different parts if they were composed again. Finding the old
    // ones unchanged shows that they were taken from the previous plan.
    locked.seed ^= 0x5A5A;
    const auto kept = plan_chart_source_section(song, manifest, locked, &*previous);
    ASSERT_TRUE(kept.has_value()) << kept.error().message;
    EXPECT_EQ(kept->bass, previous->bass);
    EXPECT_EQ(kept->drums, previous->drums);
    EXPECT_EQ(kept->options.locks[kBassPart], true);

    // Only the drums locked: the bass is new, the drums are the segment's.
    GenerationOptions drums_only = chart_options();
    // Leaves the bass free, so one call must both keep a part and compose another around it.
    drums_only.locks[kDrumsPart] = true;
    drums_only.seed ^= 0x5A5A;
    const auto half = plan_chart_source_section(song, manifest, drums_only, &*previous);
    ASSERT_TRUE(half.has_value()) << half.error().message;
    EXPECT_EQ(half->drums, previous->drums);
    // Holds because the seed was changed above. With the old seed the bass could come out the same
    // and prove nothing.
    EXPECT_NE(half->bass, previous->bass);

    const std::string differs =
        "locked accompaniment is incompatible: locked chart source differs in native tempo, "
        "meter, phase or pulse policy";
    struct Case {
        const char* name;
        std::function<void(sequencer::Song&, GenerationOptions&)> change;
    };
    // Each edit touches one property that the locked notes depend on. The tempo case moves by just
    // half a BPM, so the match has to be exact and not rounded.
    const Case cases[] = {
        {"grouping", [](sequencer::Song& s, GenerationOptions&) {
             // 3 + 4 still makes 7, so the bar keeps its 3360 ticks and the grouping is the single
             // difference.
             s.meter_points[0].beat_groups = {3, 4};
         }},
        {"meter of the second point", [](sequencer::Song& s, GenerationOptions&) {
             // Turns the 4/4 point into 2/4 at the same tick, which shows that meter points after
             // the first are compared too.
             s.meter_points[1].numerator = 2;
         }},
        {"tempo", [](sequencer::Song& s, GenerationOptions&) { s.tempo_bpm = 100.5f; }},
        {"pulse", [](sequencer::Song&, GenerationOptions& o) {
             // Relies on the request being present, which holds because the locked options are
             // built from chart_options.
             o.chart_meter->mode = Pulse::Triplet;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The song and options are copied for each case, so one edit cannot carry over into the
        // next.
        sequencer::Song changed = song;
        GenerationOptions options = locked;
        c.change(changed, options);
        const auto refused = plan_chart_source_section(changed, manifest, options, &*previous);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message, differs);
    }
}

// Song, style and starting options are the ones accepted in the first chart test, so each refusal
// is caused by the single change its case makes.
TEST(PlanChartSourceSection, RefusesSourcesWithoutTheirPolicyOrItsCapture) {
    const sequencer::Song song = seven_eight_source();
    const style::StyleManifest manifest = chart_source_style();
    struct Case {
        const char* name;
        std::function<void(GenerationOptions&)> change;
        std::string message;
    };
    const Case cases[] = {
        {"no pulse policy", [](GenerationOptions& o) { o.chart_meter.reset(); },
         options_error("every performed chart source needs its explicit pulse policy; legacy "
                       "sources are not silently reinterpreted")},
        // The options check itself refuses a chart pulse on a scaled clock.
        {"alt time", [](GenerationOptions& o) { o.alt_time = 2; },
         options_error("unsupported chart meter revision or scaled source interpretation")},
        {"guitar lock", [](GenerationOptions& o) { o.locks[kGuitarPart] = true; },
         options_error("chart source rhythm requires normal ALT and an independent guitar capture")},
        {"bass lock without a segment", [](GenerationOptions& o) { o.locks[kBassPart] = true; },
         options_error("locked chart source requires its previous canonical capture")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GenerationOptions options = chart_options();
        c.change(options);
        // Passes no previous plan, which is what the bass lock case needs: a locked part has
        // nowhere to come from and the call is refused.
        const auto refused = plan_chart_source_section(song, manifest, options, nullptr);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message, c.message);
    }
}

}  // namespace
}  // namespace arranger
