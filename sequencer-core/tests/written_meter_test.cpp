/*
 * Checks how a written meter is turned into bar pieces on a tick grid, and which refusal wins when
 * the input is wrong in several ways. One table lists accepted combinations of meter, pulse and
 * grouping with their exact tick spans, and a second lists refusals with their full texts. The
 * four meter and pulse pairings absent from the first table, 9/8 in even eighths and 3/8, 5/8 and
 * 7/8 in triplets, appear as refusals in the second.
 */
#include "sequencer/written_meter.hpp"

#include <gtest/gtest.h>

namespace sequencer {
namespace {

using enum Pulse;

// (meter, real start, real end, nominal bar) of each piece, at 960 ticks per quarter.
struct P {
    std::uint8_t n, d;
    // The real length is end minus start; nominal is the length the piece's own n/d would have.
    // They differ when a triplet pulse stretches a piece: 6/8 becomes a 2/4 piece of nominal 1920
    // ticks lasting 2880, a ratio of 3 to 2.
    std::uint64_t start, end, nominal;
};

TEST(WrittenMeter, ComposesEveryChartMeterPulseAndGrouping) {
    struct Case {
        std::uint8_t n, d;
        Pulse pulse;
        std::vector<std::uint8_t> authored;
        // Stays empty for meters that have no grouping. With nothing authored, 5/4 and 5/8 fall
        // back to 3+2, and 7/4 and 7/8 to 4+3.
        std::vector<std::uint8_t> groups;  // expected grouping used
        // Numerator times 4 times 960 over the denominator, so 7/8 gives 7 * 480 = 3360. The pulse
        // does not change it.
        std::uint64_t bar;
        std::vector<P> pieces;
    };
    // The pieces of a row join without gaps and cover the whole bar. Grouping sets their order:
    // 7/8 as 4+3 is a 2/4 of 1920 ticks then a 3/8 of 1440, and 3+4 swaps them. 5/8 is the
    // exception, staying one piece whichever grouping is used. The pulse can change the split too:
    // 12/8 is two 3/4 pieces in even eighths but a single stretched 4/4 in triplets.
    const std::vector<Case> cases = {
        {2, 2, EvenEighths, {}, {}, 3840, {{4, 4, 0, 3840, 3840}}},
        {2, 2, Triplet, {}, {}, 3840, {{4, 4, 0, 3840, 3840}}},
        {2, 4, EvenEighths, {}, {}, 1920, {{2, 4, 0, 1920, 1920}}},
        {2, 4, Triplet, {}, {}, 1920, {{2, 4, 0, 1920, 1920}}},
        {3, 2, EvenEighths, {}, {}, 5760, {{3, 4, 0, 2880, 2880}, {3, 4, 2880, 5760, 2880}}},
        {3, 2, Triplet, {}, {}, 5760, {{3, 4, 0, 2880, 2880}, {3, 4, 2880, 5760, 2880}}},
        {3, 4, EvenEighths, {}, {}, 2880, {{3, 4, 0, 2880, 2880}}},
        {3, 4, Triplet, {}, {}, 2880, {{3, 4, 0, 2880, 2880}}},
        {3, 8, EvenEighths, {}, {}, 1440, {{3, 8, 0, 1440, 1440}}},
        {4, 4, EvenEighths, {}, {}, 3840, {{4, 4, 0, 3840, 3840}}},
        {4, 4, Triplet, {}, {}, 3840, {{4, 4, 0, 3840, 3840}}},
        {5, 4, EvenEighths, {}, {3, 2}, 4800, {{3, 4, 0, 2880, 2880}, {2, 4, 2880, 4800, 1920}}},
        {5, 4, Triplet, {3, 2}, {3, 2}, 4800, {{3, 4, 0, 2880, 2880}, {2, 4, 2880, 4800, 1920}}},
        {5, 4, EvenEighths, {2, 3}, {2, 3}, 4800, {{2, 4, 0, 1920, 1920}, {3, 4, 1920, 4800, 2880}}},
        {5, 4, Triplet, {2, 3}, {2, 3}, 4800, {{2, 4, 0, 1920, 1920}, {3, 4, 1920, 4800, 2880}}},
        {6, 4, EvenEighths, {}, {}, 5760, {{3, 4, 0, 2880, 2880}, {3, 4, 2880, 5760, 2880}}},
        {6, 4, Triplet, {}, {}, 5760, {{3, 4, 0, 2880, 2880}, {3, 4, 2880, 5760, 2880}}},
        {7, 4, EvenEighths, {}, {4, 3}, 6720, {{4, 4, 0, 3840, 3840}, {3, 4, 3840, 6720, 2880}}},
        {7, 4, Triplet, {4, 3}, {4, 3}, 6720, {{4, 4, 0, 3840, 3840}, {3, 4, 3840, 6720, 2880}}},
        {7, 4, EvenEighths, {3, 4}, {3, 4}, 6720, {{3, 4, 0, 2880, 2880}, {4, 4, 2880, 6720, 3840}}},
        {7, 4, Triplet, {3, 4}, {3, 4}, 6720, {{3, 4, 0, 2880, 2880}, {4, 4, 2880, 6720, 3840}}},
        {5, 8, EvenEighths, {}, {3, 2}, 2400, {{5, 8, 0, 2400, 2400}}},
        {5, 8, EvenEighths, {2, 3}, {2, 3}, 2400, {{5, 8, 0, 2400, 2400}}},
        {6, 8, EvenEighths, {}, {}, 2880, {{3, 4, 0, 2880, 2880}}},
        {6, 8, Triplet, {}, {}, 2880, {{2, 4, 0, 2880, 1920}}},
        {7, 8, EvenEighths, {}, {4, 3}, 3360, {{2, 4, 0, 1920, 1920}, {3, 8, 1920, 3360, 1440}}},
        {7, 8, EvenEighths, {3, 4}, {3, 4}, 3360, {{3, 8, 0, 1440, 1440}, {2, 4, 1440, 3360, 1920}}},
        {9, 8, Triplet, {}, {}, 4320, {{3, 4, 0, 4320, 2880}}},
        {12, 8, EvenEighths, {}, {}, 5760, {{3, 4, 0, 2880, 2880}, {3, 4, 2880, 5760, 2880}}},
        {12, 8, Triplet, {}, {}, 5760, {{4, 4, 0, 5760, 3840}}},
    };
    for (const Case& c : cases) {
        // The unary plus promotes the 8-bit values to int; without it they would print as
        // characters.
        SCOPED_TRACE(testing::Message() << +c.n << "/" << +c.d << " " << pulse_name(c.pulse)
                                        << " authored " << c.authored.size());
        const auto meter = compose_written_meter(c.n, c.d, 960, c.authored, 1, c.pulse);
        ASSERT_TRUE(meter.has_value()) << meter.error().message;
        EXPECT_EQ(meter->beat_groups, c.groups);
        EXPECT_EQ(meter->bar_ticks, c.bar);
        EXPECT_EQ(meter->revision, 1u);
        EXPECT_EQ(meter->pulse, c.pulse);
        EXPECT_EQ(meter->numerator, c.n);
        EXPECT_EQ(meter->denominator, c.d);
        // Stops here on a count mismatch, since the loop indexes both vectors by the same i.
        ASSERT_EQ(meter->pieces.size(), c.pieces.size());
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            const WrittenMeterPiece& got = meter->pieces[i];
            const P& want = c.pieces[i];
            // The field order differs from P: ticks first, then the meter. The extra parentheses
            // keep the macro from splitting the braced list at its commas.
            EXPECT_EQ(got, (WrittenMeterPiece{want.start, want.end, want.nominal, want.n, want.d}))
                << "piece " << i;
        }
    }
}

// The order of checks is part of the contract, because it decides which message the user sees for
// input with more than one fault.
TEST(WrittenMeter, ChecksRevisionThenPolicyThenResolutionThenPulseThenGrouping) {
    struct Case {
        const char* name;
        std::uint8_t n, d;
        std::uint16_t tpq;
        std::vector<std::uint8_t> authored;
        std::uint32_t revision;
        Pulse pulse;
        ChartMeterErrorKind kind;
        const char* message;
    };
    // The "before" rows break several rules at once, and the expected kind shows which is checked
    // first. At 30 ticks per quarter a sixteenth is 7.5 ticks, so 3/16 fails on resolution as well
    // as policy; at 1 tick an eighth is half a tick, so 9/8 fails before its pulse is looked at.
    // In the grouping rows the sums are right (2+2+1 = 5, 5+2 = 7, 2+2 = 4), so a correct total
    // alone does not make a grouping acceptable.
    const Case cases[] = {
        {"revision before everything", 3, 16, 0, {1}, 2, Triplet,
         ChartMeterErrorKind::UnsupportedRevision, "unsupported published chart-meter revision 2"},
        {"policy before resolution", 3, 16, 30, {}, 1, EvenEighths, ChartMeterErrorKind::OutsidePolicy,
         "this written meter is outside the published fourteen-meter policy: "
         "TimeSignature { numerator: 3, denominator: 16 }"},
        {"zero resolution", 4, 4, 0, {}, 1, EvenEighths, ChartMeterErrorKind::ResolutionInexact,
         "tick resolution cannot represent this written meter exactly"},
        {"resolution before pulse", 9, 8, 1, {}, 1, EvenEighths,
         ChartMeterErrorKind::ResolutionInexact,
         "tick resolution cannot represent this written meter exactly"},
        {"even eighths cannot play 9/8", 9, 8, 960, {}, 1, EvenEighths,
         ChartMeterErrorKind::PulseCannotPlay,
         "the declared style pulse EvenEighths cannot play written meter "
         "TimeSignature { numerator: 9, denominator: 8 }"},
        {"triplet cannot play 3/8", 3, 8, 960, {}, 1, Triplet, ChartMeterErrorKind::PulseCannotPlay,
         "the declared style pulse Triplet cannot play written meter "
         "TimeSignature { numerator: 3, denominator: 8 }"},
        {"triplet cannot play 5/8", 5, 8, 960, {}, 1, Triplet, ChartMeterErrorKind::PulseCannotPlay,
         "the declared style pulse Triplet cannot play written meter "
         "TimeSignature { numerator: 5, denominator: 8 }"},
        {"pulse before grouping", 7, 8, 960, {9}, 1, Triplet, ChartMeterErrorKind::PulseCannotPlay,
         "the declared style pulse Triplet cannot play written meter "
         "TimeSignature { numerator: 7, denominator: 8 }"},
        {"5/4 in three groups", 5, 4, 960, {2, 2, 1}, 1, EvenEighths,
         ChartMeterErrorKind::GroupingNotAllowed,
         "authored grouping is not an allowed division of this written meter"},
        {"7/8 as 5+2", 7, 8, 960, {5, 2}, 1, EvenEighths, ChartMeterErrorKind::GroupingNotAllowed,
         "authored grouping is not an allowed division of this written meter"},
        {"4/4 with any grouping", 4, 4, 960, {2, 2}, 1, EvenEighths,
         ChartMeterErrorKind::GroupingNotAllowed,
         "authored grouping is not an allowed division of this written meter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto meter = compose_written_meter(c.n, c.d, c.tpq, c.authored, c.revision, c.pulse);
        // error() may only be read when there is no value, so this has to end the test otherwise.
        ASSERT_FALSE(meter.has_value());
        EXPECT_EQ(meter.error().kind, c.kind);
        EXPECT_EQ(meter.error().message, c.message);
    }
}

TEST(WrittenMeter, CoarseResolutionsThatDivideExactlyCompose) {
    // At 6 ticks per quarter an eighth is exactly 3 ticks, so the 3/8 bar is 9. Only divisibility
    // matters, not how fine the grid is.
    const auto meter = compose_written_meter(3, 8, 6, {}, 1, EvenEighths);
    ASSERT_TRUE(meter.has_value());
    EXPECT_EQ(meter->bar_ticks, 9u);
    // 3/8 is a single piece, so it ends where the bar does; at() throws if there are no pieces.
    EXPECT_EQ(meter->pieces.at(0).end_tick, 9u);
}

TEST(WrittenMeter, CallerErrorsHaveTheirTexts) {
    // These errors are built directly from the caller's values, with no meter composed. Here 3840
    // is the length of a 4/4 bar at 960 ticks, and 4000 lies past its end.
    EXPECT_EQ(tick_outside_measure_error(4000, 3840).message,
              "tick 4000 is outside the prepared composition measure of 3840 ticks");
    EXPECT_EQ(tick_off_grid_error(7).message, "composition tick 7 is not exact on the written tick grid");
    EXPECT_EQ(span_empty_error().message, "composition span is empty or reversed");
    // A span that collapses on the grid has its own text, separate from one that was empty or
    // reversed to begin with.
    EXPECT_EQ(span_collapses_error().message,
              "composition span collapses on the chosen written tick grid");
}

}  // namespace
}  // namespace sequencer
