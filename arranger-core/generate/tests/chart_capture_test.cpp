/*
 * Exercises the three stages of keeping a chart's meter with a plan: working out the tick range of
 * a source, counting its bars against a budget, and verifying a stored capture against the plan
 * that performs it. The verification tests build one consistent plan, break it in a single place
 * and compare the whole error text, so they also fix which rule is reported first. The range tests
 * look for the last accepted value and the first refused one. A final test covers the removal of
 * padding labels.
 */
#include "arranger/accompaniment/chart/chart_capture.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "plan_fixtures.hpp"

namespace arranger {
namespace {

using sequencer::MeterPoint;
using sequencer::Pulse;

// Messages are compared in full, so this prefix must stay equal to the one that errors of kind
// InvalidOptions carry.
std::string options_text(std::string_view detail) {
    return "invalid generation options: " + std::string(detail);
}

// A schema 3 song of `bars` whole bars of one meter.
sequencer::Song meter_song(std::uint8_t n, std::uint8_t d, std::uint64_t bars,
                           std::uint16_t ticks_per_quarter = 960) {
    sequencer::Song song;
    song.name = "source";
    song.schema = 3;
    song.time_signature = {n, d};
    song.ticks_per_quarter = ticks_per_quarter;
    // Multiplying before dividing keeps the division exact: three bars of 7/8 at 960 give 3 * 960
    // * 4 * 7 / 8 = 10080 ticks.
    song.length_ticks = bars * ticks_per_quarter * 4 * n / d;
    return song;
}

TEST(ChartSourceRange, EveryChartMeterUnderBothPulsesComposesOrNamesTheMeterError) {
    const std::pair<std::uint8_t, std::uint8_t> meters[] = {
        {2, 2}, {2, 4}, {3, 2}, {3, 4}, {3, 8}, {4, 4}, {5, 4},
        {6, 4}, {7, 4}, {5, 8}, {6, 8}, {7, 8}, {9, 8}, {12, 8},
    };
    int refused = 0;
    for (const auto& [n, d] : meters) {
        for (const Pulse pulse : {Pulse::EvenEighths, Pulse::Triplet}) {
            SCOPED_TRACE(testing::Message() << +n << "/" << +d << " " << sequencer::pulse_name(pulse));
            const sequencer::Song song = meter_song(n, d, 3);
            // The source starts at 1000 rather than 0, so a result that forgot to add the start
            // address would be noticed.
            const auto got = chart_source_range_for_bars(song, 1000, 1, pulse);
            // Serves as the reference: where the meter cannot be composed under this pulse, the
            // range call must fail with the same detail text, and where it can, the range must
            // succeed.
            const auto bar = sequencer::compose_written_meter(n, d, 960, {}, 1, pulse);
            if (!bar) {
                ++refused;
                ASSERT_FALSE(got.has_value());
                EXPECT_EQ(got.error().message, options_text(bar.error().message));
                continue;
            }
            ASSERT_TRUE(got.has_value()) << got.error().message;
            EXPECT_EQ(*got, (CapturedSourceClock{{}, 1, pulse, 1000, 1000 + song.length_ticks, n, d}));
        }
    }
    // Some meters cannot be played under one of the pulses; the table must reach them.
    EXPECT_GT(refused, 0);
    // Fourteen meters under two pulses make 28 combinations, so the two bounds together require at
    // least one refusal and at least one success.
    EXPECT_LT(refused, 28);
}

TEST(ChartSourceRange, RefusesBadSongsOverflowingAddressesAndTheBarPastTheBudget) {
    sequencer::Song broken = meter_song(4, 4, 1);
    // A song of no length fails the check of the song itself, which gives another error kind than
    // a bad option.
    broken.length_ticks = 0;
    const auto bad_song = chart_source_range_for_bars(broken, 0, 1, Pulse::EvenEighths);
    ASSERT_FALSE(bad_song.has_value());
    EXPECT_EQ(bad_song.error().kind, GenerationErrorKind::InvalidSongModel);

    const sequencer::Song bar = meter_song(4, 4, 1);
    const std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
    // The bar is 3840 ticks long, so this start puts the end exactly on the largest 64-bit value,
    // which is accepted; a start one tick later would wrap around.
    EXPECT_TRUE(chart_source_range_for_bars(bar, last - bar.length_ticks, 1, Pulse::EvenEighths));
    const auto overflow = chart_source_range_for_bars(bar, last - bar.length_ticks + 1, 1,
                                                      Pulse::EvenEighths);
    ASSERT_FALSE(overflow.has_value());
    EXPECT_EQ(overflow.error().message, options_text("chart source address overflow"));

    const auto revision = chart_source_range_for_bars(bar, 0, 2, Pulse::EvenEighths);
    ASSERT_FALSE(revision.has_value());
    EXPECT_EQ(revision.error().kind, GenerationErrorKind::InvalidOptions);

    // 2/4 at the coarsest resolution keeps 65,537 bars inside a song's length.
    EXPECT_TRUE(chart_source_range_for_bars(meter_song(2, 4, 65536, 24), 0, 1, Pulse::EvenEighths));
    // At 24 ticks a quarter a 2/4 bar is only 48 ticks, so 65,537 bars come to 3,145,776 ticks.
    // The song is still valid, and the bar budget is what refuses it.
    const auto budget =
        chart_source_range_for_bars(meter_song(2, 4, 65537, 24), 0, 1, Pulse::EvenEighths);
    ASSERT_FALSE(budget.has_value());
    EXPECT_EQ(budget.error().message, options_text("captured chart sources exceed the bar budget"));
}

TEST(ChartSourceBars, TheBudgetIsSharedByEveryCheckOfOneVerification) {
    // 3840 * 4 ticks of 4/4 at 960 a quarter is four bars, which sets the distances from the
    // budget used below.
    const auto clock = sequencer::build_meter_clock(4, 4, 960, 3840 * 4, {}, 0);
    ASSERT_TRUE(clock.has_value());
    // The running count is passed in and updated by the check. Starting four below the budget, the
    // four bars fill it exactly and are accepted.
    std::uint64_t bars = kChartSourceBarBudget - 4;
    EXPECT_TRUE(check_chart_source_bars(*clock, 1, Pulse::EvenEighths, bars));
    EXPECT_EQ(bars, kChartSourceBarBudget);
    // With room for three bars only, the same clock must be refused.
    bars = kChartSourceBarBudget - 3;
    EXPECT_FALSE(check_chart_source_bars(*clock, 1, Pulse::EvenEighths, bars));
}

// Verse: two bars of 7/8 at chart address 0; chorus: one bar of 4/4 at 6720. Performed as
// verse, chorus, verse.
Accompaniment captured_plan() {
    Accompaniment plan = testing_support::plain_plan();
    plan.numerator = 7;
    plan.denominator = 8;
    plan.length_ticks = 17280;
    // Set before the section settings are built from these options, so that both sections hold the
    // same meter request. One case below changes the mode inside the verse's own copy.
    plan.options.chart_meter = ChartMeterRequest{1, Pulse::EvenEighths};
    plan.section_settings["verse"] = testing_support::rock_settings(plan.options);
    plan.section_settings["chorus"] = testing_support::rock_settings(plan.options);
    // The numbers are source start and end, then performance start and end. The third entry plays
    // source 0..6720 again at 10560..17280, so source and performance addresses differ there.
    plan.source_occurrences = {
        {"one", "verse", 0, 6720, 0, 6720, 0},
        {"two", "chorus", 6720, 10560, 6720, 10560, 0},
        {"three", "verse", 0, 6720, 10560, 17280, 0},
    };
    ChartMeterCapture capture;
    // Only changes of meter are listed. The plan itself opens in 7/8, so the points are 4/4 at
    // 6720, where the chorus starts, and 7/8 again at 10560, its end.
    capture.meter_points = {MeterPoint{{}, 6720, 0, 4, 4}, MeterPoint{{}, 10560, 0, 7, 8}};
    capture.source_clocks["verse"] = CapturedSourceClock{{}, 1, Pulse::EvenEighths, 0, 6720, 7, 8};
    capture.source_clocks["chorus"] =
        CapturedSourceClock{{}, 1, Pulse::EvenEighths, 6720, 10560, 4, 4};
    plan.chart_pulse = capture;
    set_effective_schema(plan, 6);
    return plan;
}

TEST(VerifyChartMeterCapture, AcceptsAFaithfulCaptureAndNamesEachBrokenRule) {
    // The unchanged plan has to pass both entry points first; otherwise the refusals below would
    // prove nothing about the single changes.
    const Accompaniment good = captured_plan();
    ASSERT_TRUE(verify_chart_meter_capture(*good.chart_pulse, good));
    EXPECT_TRUE(check_chart_pulse_capture(good));

    constexpr std::string_view kMembership =
        "chart meter capture requires schema 6 and exact source membership";
    constexpr std::string_view kPolicy = "captured chart policy differs from its source settings";
    struct Case {
        const char* name;
        std::function<void(Accompaniment&)> change;
        std::string_view message;
    };
    const std::vector<Case> cases = {
        {"revision 2", [](Accompaniment& p) { p.chart_pulse->revision = 2; }, kMembership},
        {"schema 5", [](Accompaniment& p) { set_effective_schema(p, 5); }, kMembership},
        {"a settings entry without a clock",
         [](Accompaniment& p) { p.section_settings["bridge"] = p.section_settings["verse"]; },
         kMembership},
        {"no pulse in the options", [](Accompaniment& p) { p.options.chart_meter.reset(); }, kPolicy},
        {"a source clock with another pulse",
         [](Accompaniment& p) { p.chart_pulse->source_clocks["chorus"].pulse = Pulse::Triplet; },
         kPolicy},
        {"too many points",
         [](Accompaniment& p) {
             // This clock gets kMaxMeterPoints - 1 points and the plan already has two performed
             // ones, so together they come to one more than kMaxMeterPoints.
             p.chart_pulse->source_clocks["verse"].meter_points.resize(sequencer::kMaxMeterPoints - 1);
         },
         "captured chart maps exceed the point budget"},
        {"a clock nothing performs",
         [](Accompaniment& p) {
             // The chorus clock stays in the capture although no occurrence names it now. The
             // source end is left at 10560, beyond the verse, so the unused clock must be reported
             // before the range.
             p.source_occurrences[1].section_id = "verse";
             p.source_occurrences[1].source_start = 0;
         },
         "chart capture must contain exactly its performed source clocks"},
        {"first source on another pulse",
         [](Accompaniment& p) { p.section_settings["verse"].options.chart_meter->mode = Pulse::Triplet; },
         "chart plan's primary pulse differs from its first source"},
        {"a one-tick gap",
         [](Accompaniment& p) {
             // Both starts move together, so source and performance keep equal lengths of 3839
             // ticks and the hole between 6720 and 6721 is the only fault.
             p.source_occurrences[1].performance_start += 1;
             p.source_occurrences[1].source_start += 1;
         },
         "captured chart occurrences must cover one contiguous performance"},
        {"one tick past its source",
         [](Accompaniment& p) {
             // The source end, performance end and plan length all grow by one tick, which keeps
             // lengths and coverage in step. Only the verse's end at 6720 is overrun.
             p.source_occurrences[2].source_end += 1;
             p.source_occurrences[2].performance_end += 1;
             p.length_ticks += 1;
         },
         "chart occurrence is outside its canonical source"},
        {"the verse again grouped 3+4",
         [](Accompaniment& p) { p.chart_pulse->meter_points[1].beat_groups = {3, 4}; },
         "performed chart meter, grouping or phase differs from its source"},
        {"the chorus shifted by a phase",
         [](Accompaniment& p) { p.chart_pulse->meter_points[0].phase_ticks = 960; },
         "performed chart meter, grouping or phase differs from its source"},
        {"a tail nothing covers", [](Accompaniment& p) { p.length_ticks += 3360; },
         "captured chart occurrences do not cover the whole performance"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh plan, so one change cannot leak into the next.
        Accompaniment plan = captured_plan();
        c.change(plan);
        const auto got = verify_chart_meter_capture(*plan.chart_pulse, plan);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().message, options_text(c.message));
        const auto through_validator = check_chart_pulse_capture(plan);
        ASSERT_FALSE(through_validator.has_value());
        // Compares the whole error, so the validator has to pass the verifier's result on
        // unchanged.
        EXPECT_EQ(through_validator.error(), got.error());
    }
}

TEST(VerifyChartMeterCapture, CountsTheBarBudgetOverEverySourceClock) {
    // Two sources of 32,768 bars each fit; one bar more in the second does not.
    Accompaniment plan = captured_plan();
    // A 2/4 bar at 960 ticks a quarter is 1920 ticks. Two such halves make 65,536 bars.
    const std::uint64_t half = 32768ull * 1920;
    plan.numerator = 2;
    plan.denominator = 4;
    // Both sources are in 2/4 like the plan, so there is no meter change to record.
    plan.chart_pulse->meter_points.clear();
    plan.chart_pulse->source_clocks["verse"] = CapturedSourceClock{{}, 1, Pulse::EvenEighths, 0, half, 2, 4};
    plan.chart_pulse->source_clocks["chorus"] =
        CapturedSourceClock{{}, 1, Pulse::EvenEighths, half, 2 * half, 2, 4};
    plan.source_occurrences = {{"one", "verse", 0, half, 0, half, 0},
                               {"two", "chorus", half, 2 * half, half, 2 * half, 0}};
    plan.length_ticks = 2 * half;
    EXPECT_TRUE(verify_chart_meter_capture(*plan.chart_pulse, plan));

    // Only the clock grows, while the occurrences stay as they were. The budget therefore counts
    // the full length of each source and not just the part performed.
    plan.chart_pulse->source_clocks["chorus"].end += 1920;
    const auto over = verify_chart_meter_capture(*plan.chart_pulse, plan);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().message, options_text("captured chart sources exceed the bar budget"));
}

TEST(MeterPaddingLabels, DropsOnlyPaddingWarningsAndKeepsTheRestInOrder) {
    std::vector<std::string> labels = {
        "chord meter-padding: bar 3", "verse: kept", "chord meter-padding:", "chorus: chord meter-padding: inside",
        "Chord meter-padding: case differs"};
    // A label goes only if it begins with the exact prefix: the bare prefix is dropped, while the
    // same words later in a label or with a capital letter are kept.
    drop_meter_padding_labels(labels);
    EXPECT_EQ(labels, (std::vector<std::string>{"verse: kept", "chorus: chord meter-padding: inside",
                                                "Chord meter-padding: case differs"}));
    const GenerationError error = make_owned_error_text("performed chart source is missing its explicit pulse policy");
    EXPECT_EQ(error.kind, GenerationErrorKind::InvalidOptions);
    EXPECT_EQ(error.message, options_text("performed chart source is missing its explicit pulse policy"));
}

}  // namespace
}  // namespace arranger
