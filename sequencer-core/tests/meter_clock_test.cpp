/*
 * Tests how a meter clock is built from an initial meter and a list of meter points, then located,
 * walked, sliced, remapped and reduced back to canonical points. Fixed tables pin down exact
 * segments, error kinds and message texts. The parameterized fixture then builds random but valid
 * meter maps at several resolutions and compares clocks by the positions they report, not by their
 * internal segments, so two clocks with different segment lists still count as equal when they
 * place each tick alike.
 */
#include "sequencer/meter_clock.hpp"

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "support/internal_error.hpp"

namespace sequencer {
namespace {

// Takes the arguments in reading order, start then meter, while MeterPoint itself begins with the
// groups and puts the phase before the meter.
MeterPoint point(std::uint64_t start, std::uint8_t n, std::uint8_t d, std::uint64_t phase = 0,
                 std::vector<std::uint8_t> groups = {}) {
    return MeterPoint{std::move(groups), start, phase, n, d};
}

// Builds a clock that the calling test expects to be valid, counting bars from 0. A refused input
// throws with the error text, so a broken setup fails the test there instead of reading a value
// that does not exist.
MeterClock plain_clock(std::uint64_t length, std::vector<MeterPoint> points = {},
                       std::uint8_t n = 4, std::uint8_t d = 4, std::uint16_t tpq = 960) {
    auto clock = build_meter_clock(n, d, tpq, length, points, 0);
    if (!clock) throw std::runtime_error(clock.error().message);
    return *clock;
}

TEST(TimeSignature, ValidationNamesTheFirstBadField) {
    struct Case {
        std::uint8_t numerator, denominator;
        const char* error;  // nullptr = valid
    };
    // The row 0/3 is wrong in both fields and expects the numerator text, which fixes the order of
    // the checks. The rows 32/32 and 33/4 sit on either side of the upper limit, and 64 shows that
    // a power of two can still be too large.
    const Case cases[] = {
        {1, 1, nullptr},
        {32, 32, nullptr},
        {7, 8, nullptr},
        {0, 4, "time-signature numerator 0 must be in 1..=32"},
        {33, 4, "time-signature numerator 33 must be in 1..=32"},
        {0, 3, "time-signature numerator 0 must be in 1..=32"},
        {4, 0, "time-signature denominator 0 must be a power of two in 1..=32"},
        {4, 12, "time-signature denominator 12 must be a power of two in 1..=32"},
        {4, 64, "time-signature denominator 64 must be a power of two in 1..=32"},
    };
    for (const Case& c : cases) {
        // The unary plus turns the byte into an int, so the trace prints a number instead of a
        // character.
        SCOPED_TRACE(testing::Message() << +c.numerator << "/" << +c.denominator);
        const auto result = validate_time_signature(c.numerator, c.denominator);
        if (c.error == nullptr) {
            EXPECT_TRUE(result.has_value());
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().message, c.error);
        }
    }
}

// The unit is the length of one denominator note. For 6/8 at 960 ticks per quarter it is 480,
// which makes the bar 6 * 480 = 2880.
struct SegmentExpect {
    std::uint64_t start, first_bar;
    std::uint8_t numerator, denominator;
    std::uint64_t unit_ticks, bar_ticks;
};

TEST(MeterClock, BuildsTheWorkedExamples) {
    struct Case {
        const char* name;
        std::uint8_t n, d;
        std::uint16_t tpq;
        std::uint64_t length;
        std::vector<MeterPoint> points;
        std::vector<SegmentExpect> segments;
    };
    // A bar of 4/4 lasts 3840 ticks here, so tick 1440 lies inside bar 0. A point there with phase
    // 0 starts bar 1, while phase 1440 in the same meter carries on bar 0. At tick 7680 two full
    // bars have passed, so the new segment starts with ordinal 2 and no bar is cut short.
    const Case cases[] = {
        {"point at tick 0 replaces the implicit segment", 4, 4, 960, 15360,
         {point(0, 3, 4)}, {{0, 0, 3, 4, 960, 2880}}},
        {"seven-eight at 24 ticks per quarter", 7, 8, 24, 1000, {}, {{0, 0, 7, 8, 12, 84}}},
        {"mid-bar change on the bar grid closes the bar", 4, 4, 960, 20000,
         {point(1440, 3, 4)}, {{0, 0, 4, 4, 960, 3840}, {1440, 1, 3, 4, 960, 2880}}},
        {"mid-bar change continuing the grid keeps the bar", 4, 4, 960, 20000,
         {point(1440, 4, 4, 1440)}, {{0, 0, 4, 4, 960, 3840}, {1440, 0, 4, 4, 960, 3840}}},
        {"same phase in another meter still closes the bar", 4, 4, 960, 20000,
         {point(1440, 3, 4, 1440)}, {{0, 0, 4, 4, 960, 3840}, {1440, 1, 3, 4, 960, 2880}}},
        {"change on a bar line keeps the ordinal", 4, 4, 960, 20000,
         {point(7680, 6, 8)}, {{0, 0, 4, 4, 960, 3840}, {7680, 2, 6, 8, 480, 2880}}},
        {"five-eight with groups 3+2", 4, 4, 960, 20000,
         {point(3840, 5, 8, 0, {3, 2})}, {{0, 0, 4, 4, 960, 3840}, {3840, 1, 5, 8, 480, 2400}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto clock = build_meter_clock(c.n, c.d, c.tpq, c.length, c.points, 0);
        ASSERT_TRUE(clock.has_value()) << clock.error().message;
        EXPECT_EQ(clock->numerator(), c.n);
        EXPECT_EQ(clock->denominator(), c.d);
        // Must stop the test on a mismatch, because the loop below indexes both lists with the
        // expected size.
        ASSERT_EQ(clock->segments().size(), c.segments.size());
        for (std::size_t i = 0; i < c.segments.size(); ++i) {
            const ClockSegment& s = clock->segments()[i];
            const SegmentExpect& e = c.segments[i];
            EXPECT_EQ(s.start_tick, e.start);
            EXPECT_EQ(s.first_bar, e.first_bar);
            EXPECT_EQ(s.numerator, e.numerator);
            EXPECT_EQ(s.denominator, e.denominator);
            EXPECT_EQ(s.unit_ticks, e.unit_ticks);
            EXPECT_EQ(s.bar_ticks, e.bar_ticks);
        }
    }
}

TEST(MeterClock, RefusesBadInputWithExactTexts) {
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // A point at tick 0 replaces the implicit first segment, but points starting at tick 1 leave
    // it in place. So 65536 points from tick 0 make 65536 segments and pass, while the same number
    // from tick 1 would need one segment more and is refused.
    std::vector<MeterPoint> at_zero(65536), at_one(65536), too_many(65537);
    for (std::size_t i = 0; i < at_zero.size(); ++i) at_zero[i] = point(i, 4, 4);
    for (std::size_t i = 0; i < at_one.size(); ++i) at_one[i] = point(i + 1, 4, 4);
    for (std::size_t i = 0; i < too_many.size(); ++i) too_many[i] = point(i, 4, 4);
    struct Case {
        const char* name;
        std::uint8_t n, d;
        std::uint16_t tpq;
        std::uint64_t length;
        std::vector<MeterPoint> points;
        // Ordinal of the clock's first bar. It is 0 except in the two rows that test overflow of
        // the bar number.
        std::uint64_t first_bar;
        TimelineErrorKind kind;
        std::string message;
    };
    // In the fractional row, 3/16 at resolution 30 would need 4 * 30 / 16 = 7.5 ticks per unit. In
    // the first overflow row one whole bar fits, so the end tick would already belong to bar max +
    // 1. In the second, the point at tick 100 closes bar max early and would need the same
    // impossible ordinal.
    const Case cases[] = {
        {"invalid initial meter", 0, 4, 960, 100, {}, 0, TimelineErrorKind::InvalidMeter,
         "invalid time signature TimeSignature { numerator: 0, denominator: 4 }"},
        {"zero resolution", 4, 4, 0, 100, {}, 0, TimelineErrorKind::ZeroResolution,
         "quarter-note resolution must be nonzero"},
        {"inexact resolution", 3, 16, 30, 100, {}, 0, TimelineErrorKind::InexactResolution,
         "meter TimeSignature { numerator: 3, denominator: 16 } has fractional "
         "denominator-unit ticks at resolution 30"},
        {"zero length", 4, 4, 960, 0, {}, 0, TimelineErrorKind::ZeroLength,
         "timeline length must be nonzero"},
        {"65536 points not starting at 0", 4, 4, 960, 100000, at_one, 0,
         TimelineErrorKind::TooManyMeterPoints, "meter-point count exceeds 65536"},
        {"65537 points", 4, 4, 960, 100000, too_many, 0, TimelineErrorKind::TooManyMeterPoints,
         "meter-point count exceeds 65536"},
        {"point at the end", 4, 4, 960, 3840, {point(0, 4, 4), point(3840, 3, 4)}, 0,
         TimelineErrorKind::PointOutOfRange, "meter point 1 must start before timeline end 3840"},
        {"points not increasing", 4, 4, 960, 9000, {point(10, 4, 4), point(10, 3, 4)}, 0,
         TimelineErrorKind::UnorderedPoints,
         "meter points must have strictly increasing start ticks (point 1)"},
        {"bad point meter", 4, 4, 960, 9000, {point(10, 4, 5)}, 0, TimelineErrorKind::InvalidMeter,
         "invalid time signature TimeSignature { numerator: 4, denominator: 5 }"},
        {"groups do not sum", 4, 4, 960, 9000, {point(0, 5, 8, 0, {3, 3})}, 0,
         TimelineErrorKind::InvalidBeatGroups,
         "meter point 0 groups must be positive and sum to the numerator"},
        {"zero group", 4, 4, 960, 9000, {point(0, 5, 8, 0, {5, 0})}, 0,
         TimelineErrorKind::InvalidBeatGroups,
         "meter point 0 groups must be positive and sum to the numerator"},
        {"phase of a whole bar", 4, 4, 960, 9000, {point(100, 3, 4, 2880)}, 0,
         TimelineErrorKind::InvalidPhase, "meter point 0 phase 2880 must be less than bar length 2880"},
        {"bar ordinal past 64 bits at the end", 4, 4, 960, 3840, {}, max,
         TimelineErrorKind::ArithmeticOverflow, "bar ordinal exceeds the integer timeline range"},
        {"closing the last representable bar early", 4, 4, 960, 9000, {point(100, 3, 4)}, max,
         TimelineErrorKind::ArithmeticOverflow, "bar ordinal exceeds the integer timeline range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto clock = build_meter_clock(c.n, c.d, c.tpq, c.length, c.points, c.first_bar);
        ASSERT_FALSE(clock.has_value());
        EXPECT_EQ(clock.error().kind, c.kind);
        EXPECT_EQ(clock.error().message, c.message);
    }
    // The accepting side of the point limit, kept next to the refusals so that both sides of the
    // boundary are tested.
    EXPECT_EQ(build_meter_clock(4, 4, 960, 100000, at_zero, 0)->segments().size(), 65536u);
}

TEST(MeterClock, ErrorsCarryADiagnosticForm) {
    // A 3/4 bar is 2880 ticks at this resolution, so 2879 is the largest valid phase and 2880 the
    // first one refused.
    const auto clock = build_meter_clock(4, 4, 960, 9000, std::vector{point(100, 3, 4, 2880)}, 0);
    ASSERT_FALSE(clock.has_value());
    EXPECT_EQ(clock.error().debug_form(),
              "InvalidPhase { index: 0, phase_ticks: 2880, bar_ticks: 2880 }");
}

TEST(MeterClock, LocatesTicksUpToTheEnd) {
    // Two bars of 4/4 end at 7680, where 3/4 begins as bar 2. The end tick 10000 can still be
    // located, at offset 10000 - 7680 = 2320, although it lies just after the last tick that
    // sounds.
    const MeterClock clock = plain_clock(10000, {point(7680, 3, 4, 0, {2, 1})});
    struct Case {
        std::uint64_t tick, bar, offset;
        std::uint8_t numerator;
        std::size_t groups;
    };
    const Case cases[] = {
        {0, 0, 0, 4, 0}, {3839, 0, 3839, 4, 0}, {3840, 1, 0, 4, 0},
        {7680, 2, 0, 3, 2}, {10000, 2, 2320, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tick);
        const auto at = locate_clock_position(clock, c.tick);
        ASSERT_TRUE(at.has_value());
        EXPECT_EQ(at->bar, c.bar);
        EXPECT_EQ(at->offset_ticks, c.offset);
        EXPECT_EQ(at->numerator, c.numerator);
        EXPECT_EQ(at->beat_groups.size(), c.groups);
    }
    // A single tick past the end is reported as a range that starts and ends at that tick.
    const auto past = locate_clock_position(clock, 10001);
    ASSERT_FALSE(past.has_value());
    EXPECT_EQ(past.error().kind, TimelineErrorKind::InvalidRange);
    EXPECT_EQ(past.error().message, "range 10001..10001 is outside timeline 0..10000");
    // A segment owns its start tick but not the start of the next one, so the index changes
    // exactly at 7680.
    EXPECT_EQ(find_clock_segment_index(clock, 7679), 0);
    EXPECT_EQ(find_clock_segment_index(clock, 7680), 1);
}

// Drains a walk into a list. The walk object holds the progress, so it is begun once and then
// advanced until it returns nothing.
std::vector<ClockPiece> walk_all(const MeterClock& clock, std::uint64_t start, std::uint64_t end) {
    std::vector<ClockPiece> pieces;
    auto walk = begin_clock_walk(clock, start, end);
    while (auto piece = next_clock_segment(walk)) pieces.push_back(*piece);
    return pieces;
}

TEST(MeterClock, BarWalkSplitsAtBarLinesAndRangeEnds) {
    const MeterClock clock = plain_clock(20000);
    struct Case {
        std::uint64_t start, end;
        std::vector<std::array<std::uint64_t, 4>> pieces;  // start, end, offset, bar
    };
    // The range 500..5000 crosses the bar line at 3840, so it yields two pieces, and the second
    // starts at offset 0 of bar 1. An empty range is valid and yields no piece.
    const Case cases[] = {
        {500, 2500, {{500, 2500, 500, 0}}},
        {500, 5000, {{500, 3840, 500, 0}, {3840, 5000, 0, 1}}},
        {7000, 7000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end);
        const auto pieces = walk_all(clock, c.start, c.end);
        ASSERT_EQ(pieces.size(), c.pieces.size());
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].start_tick, c.pieces[i][0]);
            EXPECT_EQ(pieces[i].end_tick, c.pieces[i][1]);
            EXPECT_EQ(pieces[i].offset_ticks, c.pieces[i][2]);
            EXPECT_EQ(pieces[i].bar, c.pieces[i][3]);
        }
    }
    // A walk range past the end throws an internal error, unlike locate_clock_position, which
    // returns an error value for a tick past the end. Callers of the walk must check their range
    // first.
    EXPECT_THROW(begin_clock_walk(clock, 0, 20001), support::InternalError);
}

TEST(MeterClock, SliceAndRemapRefuseBadRanges) {
    const MeterClock clock = plain_clock(7680);
    struct Case {
        const char* name;
        std::vector<RemapSpan> spans;
        TimelineErrorKind kind;
        std::string message;
    };
    // Each span lists source start, source end, performance start and performance end. In the gap
    // row the first span ends at 10 and the second starts at 11, so the error names span 1.
    const Case cases[] = {
        {"no spans", {}, TimelineErrorKind::InvalidSpanCount, "remapping needs 1..=65536 spans"},
        {"source past the end", {{0, 7681, 0, 7681}}, TimelineErrorKind::InvalidRange,
         "range 0..7681 is outside timeline 0..7680"},
        {"reversed source", {{10, 5, 0, 5}}, TimelineErrorKind::InvalidRange,
         "range 10..5 is outside timeline 0..7680"},
        {"empty source", {{5, 5, 0, 0}}, TimelineErrorKind::InvalidSpan,
         "remapping span 0: source and performance spans must be nonempty"},
        {"first span not at zero", {{0, 10, 10, 20}}, TimelineErrorKind::InvalidSpan,
         "remapping span 0: performance spans must be contiguous and start at zero"},
        {"gap between spans", {{0, 10, 0, 10}, {0, 10, 11, 21}}, TimelineErrorKind::InvalidSpan,
         "remapping span 1: performance spans must be contiguous and start at zero"},
        {"lengths differ", {{0, 10, 0, 11}}, TimelineErrorKind::InvalidSpan,
         "remapping span 0: source and performance lengths must match"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto remapped = remap_meter_clock(clock, c.spans);
        ASSERT_FALSE(remapped.has_value());
        EXPECT_EQ(remapped.error().kind, c.kind);
        EXPECT_EQ(remapped.error().message, c.message);
    }
    EXPECT_EQ(slice_meter_clock(clock, 10, 7681).error().message,
              "range 10..7681 is outside timeline 0..7680");
    // A reversed range and an empty one fail differently: 10..9 is an invalid range, while 10..10
    // lies within the clock but would give a slice of zero length.
    EXPECT_EQ(slice_meter_clock(clock, 10, 9).error().kind, TimelineErrorKind::InvalidRange);
    EXPECT_EQ(slice_meter_clock(clock, 10, 10).error().kind, TimelineErrorKind::ZeroLength);
}

TEST(MeterClock, RemappingRepeatedBarsNumbersTheCopyOnAndNeedsNoPoints) {
    const MeterClock clock = plain_clock(3840);
    // Plays the one source bar twice. The copy starts at 3840, exactly on a bar line and in the
    // same meter, so the 4/4 grid runs on unbroken, its bar gets ordinal 1 and no meter point is
    // needed.
    const std::vector<RemapSpan> spans{{0, 3840, 0, 3840}, {0, 3840, 3840, 7680}};
    const auto remapped = remap_meter_clock(clock, spans);
    ASSERT_TRUE(remapped.has_value()) << remapped.error().message;
    EXPECT_EQ(locate_clock_position(*remapped, 3840)->bar, 1u);
    EXPECT_TRUE(canonical_meter_points(*remapped).empty());
}

TEST(MeterClock, RemappingAMidBarSectionFirstKeepsItsPhase) {
    // Source: 4/4, then 3/4 from bar 1; play [5760, 8640) (mid-bar in 3/4) then [0, 3840).
    const MeterClock clock = plain_clock(20000, {point(3840, 3, 4)});
    // The 3/4 bar starts at 3840, so source tick 5760 lies 1920 ticks into it, and that becomes
    // the phase of the first point. The 4/4 section follows at 2880 with phase 0, and the clock's
    // initial meter is taken from what is played first.
    const std::vector<RemapSpan> spans{{5760, 8640, 0, 2880}, {0, 3840, 2880, 6720}};
    const auto remapped = remap_meter_clock(clock, spans);
    ASSERT_TRUE(remapped.has_value()) << remapped.error().message;
    const auto points = canonical_meter_points(*remapped);
    const std::vector<MeterPoint> expected{point(0, 3, 4, 1920), point(2880, 4, 4)};
    EXPECT_TRUE(meter_points_equal(points, expected));
    EXPECT_EQ(remapped->numerator(), 3);
}

// Random meter maps: every property the clock's users rely on, at several resolutions.
class RandomMeterMaps : public testing::TestWithParam<std::uint16_t> {
protected:
    // Holds the arguments of build_meter_clock, so a test can build the clock again from the same
    // initial meter and length with other points.
    struct Map {
        std::uint8_t n, d;
        std::uint64_t length;
        std::vector<MeterPoint> points;
    };

    std::pair<std::uint8_t, std::uint8_t> random_meter() {
        static constexpr std::uint8_t kDenominators[] = {1, 2, 4, 8, 16, 32};
        const auto n = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(1, 13)(rng_));
        const auto d = kDenominators[std::uniform_int_distribution<int>(0, 5)(rng_)];
        return {n, d};
    }

    Map random_map() {
        const std::uint16_t tpq = GetParam();
        auto [n, d] = random_meter();
        Map map{n, d, tpq * std::uniform_int_distribution<std::uint64_t>(1, 200)(rng_), {}};
        const int count = std::uniform_int_distribution<int>(0, 12)(rng_);
        // Starting at 0 or 1 with equal chance covers both a point that replaces the implicit
        // first segment and one that follows it by a single tick.
        std::uint64_t tick = std::uniform_int_distribution<int>(0, 1)(rng_) ? 0 : 1;
        for (int i = 0; i < count && tick < map.length; ++i) {
            auto [pn, pd] = random_meter();
            // Dividing before multiplying loses nothing, because four quarters divide evenly by 32
            // at each tested resolution: 4 * 24 / 32 = 3.
            const std::uint64_t bar = std::uint64_t{tpq} * 4 / pd * pn;
            MeterPoint p{{}, tick, 0, pn, pd};
            // The remainder keeps the phase below the bar length, which the clock demands.
            if (rng_() % 2) p.phase_ticks = rng_() % bar;
            // Two groups need a numerator of at least 2. With 1, the remainder below would divide
            // by zero. For 5, the first group is 1 to 4 and the second takes the rest, so both are
            // positive and sum to 5.
            if (rng_() % 3 == 0 && pn >= 2) {
                const auto first = static_cast<std::uint8_t>(1 + rng_() % (pn - 1));
                p.beat_groups = {first, static_cast<std::uint8_t>(pn - first)};
            }
            map.points.push_back(std::move(p));
            // Adding at least 1 keeps the start ticks strictly increasing, and the loop condition
            // stops before a point could reach the end.
            tick += 1 + rng_() % (std::uint64_t{tpq} * 12);
        }
        return map;
    }

    MeterClock build(const Map& map, std::uint64_t first_bar = 0) {
        auto clock = build_meter_clock(map.n, map.d, GetParam(), map.length, map.points, first_bar);
        if (!clock) throw std::runtime_error(clock.error().message);
        return *clock;
    }

    // Both bounds are included, and lo must not exceed hi.
    std::uint64_t random_tick(std::uint64_t lo, std::uint64_t hi) {
        return std::uniform_int_distribution<std::uint64_t>(lo, hi)(rng_);
    }

    // Compares everything a position reports, with the groups by content, so positions from two
    // separate clocks can be equal.
    static void expect_same_position(const ClockPosition& a, const ClockPosition& b) {
        EXPECT_EQ(a.bar, b.bar);
        EXPECT_EQ(a.offset_ticks, b.offset_ticks);
        EXPECT_EQ(a.bar_ticks, b.bar_ticks);
        EXPECT_EQ(a.numerator, b.numerator);
        EXPECT_EQ(a.denominator, b.denominator);
        EXPECT_TRUE(std::ranges::equal(a.beat_groups, b.beat_groups));
    }

    // The fixed seed makes a failure repeatable, and adding the resolution gives each parameter
    // its own maps. GoogleTest creates a new fixture for each test, so each one starts its
    // sequence afresh.
    std::mt19937_64 rng_{0x5eed0000u + GetParam()};
};

TEST_P(RandomMeterMaps, BarWalksTileTheirRangeExactly) {
    for (int round = 0; round < 200; ++round) {
        const Map map = random_map();
        const MeterClock clock = build(map);
        const std::uint64_t start = random_tick(0, map.length);
        // The end may equal the start. The walk then gives no piece and the cursor check after the
        // loop still holds.
        const std::uint64_t end = random_tick(start, map.length);
        SCOPED_TRACE(testing::Message() << "round " << round << " range " << start << ".." << end);
        std::uint64_t cursor = start;
        for (const ClockPiece& piece : walk_all(clock, start, end)) {
            // Together with the final check on the cursor, this proves that the pieces leave no
            // gap and do not overlap.
            ASSERT_EQ(piece.start_tick, cursor);
            ASSERT_LT(piece.start_tick, piece.end_tick);
            // A piece must end at or before its bar line. Equality is the case where it runs up to
            // the line.
            ASSERT_LE(piece.offset_ticks + (piece.end_tick - piece.start_tick), piece.bar_ticks);
            const auto at = locate_clock_position(clock, piece.start_tick);
            ASSERT_TRUE(at.has_value());
            EXPECT_EQ(piece.bar, at->bar);
            EXPECT_EQ(piece.offset_ticks, at->offset_ticks);
            EXPECT_EQ(piece.numerator, at->numerator);
            cursor = piece.end_tick;
        }
        EXPECT_EQ(cursor, end);
    }
}

TEST_P(RandomMeterMaps, CanonicalPointsRebuildTheSameClock) {
    for (int round = 0; round < 200; ++round) {
        const Map map = random_map();
        // A first bar of 7 on both clocks shows that ordinals count on from a value other than 0.
        const MeterClock clock = build(map, 7);
        const auto canonical = canonical_meter_points(clock);
        // Reducing to canonical points may drop redundant points but must never add any.
        EXPECT_LE(canonical.size(), map.points.size());
        const auto rebuilt =
            build_meter_clock(map.n, map.d, GetParam(), map.length, canonical, 7);
        ASSERT_TRUE(rebuilt.has_value()) << rebuilt.error().message;
        // Reducing a second time must change nothing, otherwise the form would not be canonical.
        EXPECT_EQ(canonical_meter_points(*rebuilt), canonical);
        for (int probe = 0; probe < 50; ++probe) {
            const std::uint64_t tick = random_tick(0, map.length);
            SCOPED_TRACE(testing::Message() << "round " << round << " tick " << tick);
            expect_same_position(*locate_clock_position(*rebuilt, tick),
                                 *locate_clock_position(clock, tick));
        }
    }
}

TEST_P(RandomMeterMaps, SlicedBarOrdinalsContinueTheSource) {
    for (int round = 0; round < 200; ++round) {
        const Map map = random_map();
        const MeterClock clock = build(map);
        // Leaving out the last tick here and adding 1 to the start below keeps the slice at one
        // tick or more, since an empty slice is refused.
        const std::uint64_t start = random_tick(0, map.length - 1);
        const std::uint64_t end = random_tick(start + 1, map.length);
        const auto slice = slice_meter_clock(clock, start, end);
        ASSERT_TRUE(slice.has_value()) << slice.error().message;
        EXPECT_EQ(slice->length_ticks(), end - start);
        for (int probe = 0; probe < 50; ++probe) {
            const std::uint64_t tick = random_tick(0, end - start);
            SCOPED_TRACE(testing::Message() << "round " << round << " tick " << tick);
            // A slice tick is relative to the slice, so the source is asked at start + tick. Bar
            // numbers must match too: a slice does not count from 0 again.
            expect_same_position(*locate_clock_position(*slice, tick),
                                 *locate_clock_position(clock, start + tick));
        }
    }
}

TEST_P(RandomMeterMaps, RemappingOneIdentitySpanKeepsEveryPosition) {
    for (int round = 0; round < 100; ++round) {
        const Map map = random_map();
        const MeterClock clock = build(map);
        // One span covering the whole source and placed at tick 0 must leave each position as it
        // was, bar ordinals included.
        const std::vector<RemapSpan> identity{{0, map.length, 0, map.length}};
        const auto remapped = remap_meter_clock(clock, identity);
        ASSERT_TRUE(remapped.has_value()) << remapped.error().message;
        for (int probe = 0; probe < 50; ++probe) {
            const std::uint64_t tick = random_tick(0, map.length);
            SCOPED_TRACE(testing::Message() << "round " << round << " tick " << tick);
            expect_same_position(*locate_clock_position(*remapped, tick),
                                 *locate_clock_position(clock, tick));
        }
    }
}

// Each resolution is a multiple of 8, so a thirty-second unit is a whole number of ticks and each
// random meter can be built.
INSTANTIATE_TEST_SUITE_P(TicksPerQuarter, RandomMeterMaps, testing::Values(24, 96, 960, 9600));

}  // namespace
}  // namespace sequencer
