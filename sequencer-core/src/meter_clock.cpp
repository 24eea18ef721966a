/*
 * Turns a list of meter points into a clock of back-to-back segments and answers which bar a tick
 * falls in and how far into it. build_meter_clock checks the input and numbers the bars; lookups
 * and walks then read the finished clock by binary search and bar arithmetic. Slicing and
 * remapping go the other way: they collect meter points from ranges of an existing clock and feed
 * them back through build_meter_clock, so derived clocks pass the same checks. Bad input returns a
 * TimelineError, while must_locate throws when a finished clock breaks its own rules.
 */
#include "sequencer/meter_clock.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "support/internal_error.hpp"

namespace sequencer {
namespace {

// 128 bits hold a tick distance plus a phase plus a bar number without wrapping, so overflow can
// be tested after the sum. __extension__ keeps pedantic builds from warning about the non-standard
// type.
__extension__ typedef unsigned __int128 Wide;

constexpr std::uint64_t kMaxTick = std::numeric_limits<std::uint64_t>::max();

TimelineError make_error(TimelineErrorKind kind, std::string message, std::string diagnostic) {
    return TimelineError{kind, std::move(message), std::move(diagnostic)};
}

TimelineError invalid_meter(std::uint8_t numerator, std::uint8_t denominator) {
    const TimeSignature meter{numerator, denominator};
    return make_error(TimelineErrorKind::InvalidMeter,
                      fmt::format("invalid time signature {}", meter.debug_form()),
                      support::DebugStruct("InvalidMeter").field("meter", meter).finish());
}

TimelineError zero_length() {
    return make_error(TimelineErrorKind::ZeroLength, "timeline length must be nonzero",
                      "ZeroLength");
}

TimelineError too_many_points() {
    return make_error(TimelineErrorKind::TooManyMeterPoints,
                      fmt::format("meter-point count exceeds {}", kMaxMeterPoints),
                      "TooManyMeterPoints");
}

TimelineError arithmetic_overflow() {
    return make_error(TimelineErrorKind::ArithmeticOverflow,
                      "bar ordinal exceeds the integer timeline range", "ArithmeticOverflow");
}

TimelineError invalid_span(std::size_t index, std::string_view reason) {
    return make_error(
        TimelineErrorKind::InvalidSpan, fmt::format("remapping span {}: {}", index, reason),
        support::DebugStruct("InvalidSpan").field("index", index).field("reason", reason).finish());
}

// unit_ticks is the length of one denominator note; bar_ticks is numerator times that.
struct Geometry {
    std::uint64_t unit_ticks;
    std::uint64_t bar_ticks;
};

// A bad meter is reported ahead of a zero resolution, and both ahead of an inexact one. At 960
// ticks per quarter, 6/8 gives a unit of 3840 / 8 = 480 and a bar of 2880.
std::expected<Geometry, TimelineError> meter_geometry(std::uint8_t numerator,
                                                      std::uint8_t denominator,
                                                      std::uint16_t ticks_per_quarter) {
    if (!validate_time_signature(numerator, denominator))
        return std::unexpected(invalid_meter(numerator, denominator));
    if (ticks_per_quarter == 0)
        return std::unexpected(make_error(TimelineErrorKind::ZeroResolution,
                                          "quarter-note resolution must be nonzero",
                                          "ZeroResolution"));
    const std::uint64_t whole = std::uint64_t{ticks_per_quarter} * 4;
    // A unit must be a whole number of ticks. At resolution 6, 24 % 32 leaves 24 and a /32 meter
    // is refused, while 24 % 8 is 0 and a /8 meter gets 3-tick units.
    if (whole % denominator != 0) {
        const TimeSignature meter{numerator, denominator};
        return std::unexpected(make_error(
            TimelineErrorKind::InexactResolution,
            fmt::format("meter {} has fractional denominator-unit ticks at resolution {}",
                        meter.debug_form(), ticks_per_quarter),
            support::DebugStruct("InexactResolution")
                .field("meter", meter)
                .field("ticks_per_quarter", ticks_per_quarter)
                .finish()));
    }
    const std::uint64_t unit = whole / denominator;
    // The product stays small, as a unit is at most 65535 * 4 ticks and the numerator at most 32.
    // The unit is at least 1, so bar_ticks can serve as a divisor.
    return Geometry{unit, unit * numerator};
}

// An empty list means no grouping and passes. For numerator 7, groups 2+2+3 pass, while 2+2+2
// falls short and 0+7 has an empty group.
bool groups_valid(const MeterPoint& point) {
    if (point.beat_groups.empty()) return true;
    // More groups than units could not all be positive and still fit the bar, so the loop is
    // skipped.
    if (point.beat_groups.size() > point.numerator) return false;
    unsigned sum = 0;
    for (std::uint8_t g : point.beat_groups) {
        if (g == 0) return false;
        sum += g;
    }
    return sum == point.numerator;
}

// Locating a tick that a validated clock covers cannot fail; a failure means a broken clock.
BarPosition must_locate(const ClockSegment& segment, std::uint64_t tick) {
    auto position = bar_position_in_segment(segment, tick);
    if (!position) throw support::InternalError("validated clock positions cannot overflow");
    return *position;
}

// Needs a segment at or before tick. build_meter_clock ensures one at tick 0; a clock without
// segments would give -1 and trip the check.
std::size_t segment_index_at(const MeterClock& clock, std::uint64_t tick) {
    const std::int64_t index = find_clock_segment_index(clock, tick);
    support::require_invariant(index >= 0, "a built clock has a segment at tick 0");
    return static_cast<std::size_t>(index);
}

// The meter points of source range [start, end) placed at origin, appended to out.
std::expected<void, TimelineError> collect_range_meter_points(const MeterClock& clock,
                                                              std::uint64_t start,
                                                              std::uint64_t end,
                                                              std::uint64_t origin,
                                                              std::vector<MeterPoint>& out) {
    auto append = [&](MeterPoint point) -> std::expected<void, TimelineError> {
        // The limit covers the whole of out, so the spans of one remapping share it.
        if (out.size() >= kMaxMeterPoints) return std::unexpected(too_many_points());
        out.push_back(std::move(point));
        return {};
    };
    const auto segments = clock.segments();
    const std::size_t first = segment_index_at(clock, start);
    const ClockSegment& at_start = segments[first];
    // The range may open mid-bar, so the segment in force at start becomes a point whose phase is
    // the part of the bar already gone. With 3840-tick bars from tick 0, a start at 5000 gives
    // phase 1160, and the next bar line follows 2680 ticks later.
    const BarPosition position = must_locate(at_start, start);
    if (auto ok = append(MeterPoint{at_start.beat_groups, origin, position.offset_ticks,
                                    at_start.numerator, at_start.denominator});
        !ok)
        return ok;
    // A segment starting inside the range keeps its own phase. One starting exactly at end is left
    // out, because the range is half-open.
    for (std::size_t i = first + 1; i < segments.size() && segments[i].start_tick < end; ++i) {
        const ClockSegment& segment = segments[i];
        const std::uint64_t offset = segment.start_tick - start;
        // Tested before the addition below, which would otherwise wrap to a small tick.
        if (offset > kMaxTick - origin) return std::unexpected(arithmetic_overflow());
        if (auto ok = append(MeterPoint{segment.beat_groups, offset + origin, segment.phase_ticks,
                                        segment.numerator, segment.denominator});
            !ok)
            return ok;
    }
    return {};
}

}  // namespace

std::string MeterPoint::debug_form() const {
    return fmt::format(
        "MeterPoint {{ beat_groups: [{}], start_tick: {}, phase_ticks: {}, numerator: {}, "
        "denominator: {} }}",
        fmt::join(beat_groups, ", "), start_tick, phase_ticks, numerator, denominator);
}

// A single bad tick is reported through this as well, with the tick given as both ends of the
// range.
TimelineError invalid_range_error(std::uint64_t start, std::uint64_t end,
                                  std::uint64_t length_ticks) {
    return make_error(
        TimelineErrorKind::InvalidRange,
        fmt::format("range {}..{} is outside timeline 0..{}", start, end, length_ticks),
        support::DebugStruct("InvalidRange")
            .field("start", start)
            .field("end", end)
            .field("length_ticks", length_ticks)
            .finish());
}

// Counts whole bars from first_bar over the distance into the segment plus its phase. With
// 3840-tick bars, phase 960, first_bar 4 and a tick 3000 past the start, x is 3960, which gives
// bar 5 at offset 120.
std::expected<BarPosition, TimelineError> bar_position_in_segment(const ClockSegment& segment,
                                                                  std::uint64_t tick) {
    // An earlier tick would wrap the unsigned subtraction below, and a zero bar length would
    // divide by zero.
    support::require_invariant(tick >= segment.start_tick && segment.bar_ticks != 0,
                               "a segment is located only at or after its start");
    const Wide x = Wide{tick - segment.start_tick} + segment.phase_ticks;
    const Wide bar = Wide{segment.first_bar} + x / segment.bar_ticks;
    // The remainder is below bar_ticks and fits, so the bar number is the one value that needs a
    // range check.
    if (bar > kMaxTick) return std::unexpected(arithmetic_overflow());
    return BarPosition{static_cast<std::uint64_t>(bar),
                       static_cast<std::uint64_t>(x % segment.bar_ticks)};
}

std::expected<MeterClock, TimelineError> build_meter_clock(
    std::uint8_t numerator, std::uint8_t denominator, std::uint16_t ticks_per_quarter,
    std::uint64_t length_ticks, std::span<const MeterPoint> points, std::uint64_t first_bar) {
    // The top-level meter is checked even when a point at tick 0 takes its place, and its geometry
    // also proves the resolution is nonzero.
    const auto initial = meter_geometry(numerator, denominator, ticks_per_quarter);
    if (!initial) return std::unexpected(initial.error());
    if (length_ticks == 0) return std::unexpected(zero_length());
    // The top-level meter gets a segment of its own when no point starts at tick 0. That segment
    // counts towards kMaxMeterPoints, leaving room for one point fewer.
    const bool implicit = points.empty() || points.front().start_tick != 0;
    if (points.size() > kMaxMeterPoints - (implicit ? 1 : 0))
        return std::unexpected(too_many_points());

    MeterClock clock;
    clock.segments_.reserve(points.size() + (implicit ? 1 : 0));
    if (implicit)
        clock.segments_.push_back(ClockSegment{
            {}, 0, 0, numerator, denominator, initial->unit_ticks, initial->bar_ticks, first_bar});
    for (std::size_t i = 0; i < points.size(); ++i) {
        const MeterPoint& point = points[i];
        if (point.start_tick >= length_ticks)
            return std::unexpected(make_error(
                TimelineErrorKind::PointOutOfRange,
                fmt::format("meter point {} must start before timeline end {}", i, length_ticks),
                support::DebugStruct("PointOutOfRange")
                    .field("index", i)
                    .field("length_ticks", length_ticks)
                    .finish()));
        // Strict order rules out two points on one tick, which would make an empty segment, and
        // the binary search in find_clock_segment_index depends on it.
        if (i > 0 && point.start_tick <= points[i - 1].start_tick)
            return std::unexpected(make_error(
                TimelineErrorKind::UnorderedPoints,
                fmt::format("meter points must have strictly increasing start ticks (point {})", i),
                support::DebugStruct("UnorderedPoints").field("index", i).finish()));
        const auto geometry = meter_geometry(point.numerator, point.denominator, ticks_per_quarter);
        if (!geometry) return std::unexpected(geometry.error());
        if (!groups_valid(point))
            return std::unexpected(make_error(
                TimelineErrorKind::InvalidBeatGroups,
                fmt::format("meter point {} groups must be positive and sum to the numerator", i),
                support::DebugStruct("InvalidBeatGroups").field("index", i).finish()));
        // A phase is an offset into a bar under way, so it stays below the bar length; a full bar
        // would be offset 0 of the next one.
        if (point.phase_ticks >= geometry->bar_ticks)
            return std::unexpected(
                make_error(TimelineErrorKind::InvalidPhase,
                           fmt::format("meter point {} phase {} must be less than bar length {}", i,
                                       point.phase_ticks, geometry->bar_ticks),
                           support::DebugStruct("InvalidPhase")
                               .field("index", i)
                               .field("phase_ticks", point.phase_ticks)
                               .field("bar_ticks", geometry->bar_ticks)
                               .finish()));

        // Used as it stands by a point at tick 0, so a slice that opens mid-bar can keep the bar
        // number of its source.
        std::uint64_t bar = first_bar;
        if (!clock.segments_.empty()) {
            // A point on a bar line of the running grid, or one continuing that grid in the same
            // meter, keeps the bar in progress; any other mid-bar point closes it early.
            const ClockSegment& last = clock.segments_.back();
            // The last segment still governs up to this tick, so this gives the bar in progress as
            // the new meter takes over.
            const auto at = bar_position_in_segment(last, point.start_tick);
            if (!at) return std::unexpected(at.error());
            bar = at->bar;
            const bool same_meter =
                last.numerator == point.numerator && last.denominator == point.denominator;
            // With 3840-tick 4/4 bars from tick 0, a 3/4 point at 5760 falls 1920 ticks into the
            // second bar, cuts it short and takes the next number. A 4/4 point there with phase
            // 1920 continues the bar and keeps its number.
            if (at->offset_ticks != 0 && (at->offset_ticks != point.phase_ticks || !same_meter)) {
                if (bar == kMaxTick) return std::unexpected(arithmetic_overflow());
                ++bar;
            }
        }
        clock.segments_.push_back(
            ClockSegment{point.beat_groups, point.start_tick, point.phase_ticks, point.numerator,
                         point.denominator, geometry->unit_ticks, geometry->bar_ticks, bar});
    }
    // Bar numbers do not fall as ticks rise, so once the end can be located, the ticks before it
    // can be too. must_locate relies on this.
    if (auto end = bar_position_in_segment(clock.segments_.back(), length_ticks); !end)
        return std::unexpected(end.error());

    clock.length_ticks_ = length_ticks;
    // Stored even when a point at tick 0 overrides it, because canonical_meter_points compares the
    // first segment with this meter.
    clock.numerator_ = numerator;
    clock.denominator_ = denominator;
    clock.ticks_per_quarter_ = ticks_per_quarter;
    return clock;
}

// Gives the last segment starting at or before tick: upper_bound finds the first one after it, and
// the step back picks its predecessor. With starts 0, 3840 and 9600, ticks 3840 and 9599 both give
// 1. A tick beyond the end gives the last index, and an empty clock gives -1.
std::int64_t find_clock_segment_index(const MeterClock& clock, std::uint64_t tick) {
    const auto segments = clock.segments();
    const auto after = std::upper_bound(
        segments.begin(), segments.end(), tick,
        [](std::uint64_t t, const ClockSegment& segment) { return t < segment.start_tick; });
    return static_cast<std::int64_t>(after - segments.begin()) - 1;
}

std::expected<ClockPosition, TimelineError> locate_clock_position(const MeterClock& clock,
                                                                  std::uint64_t tick) {
    // The end tick itself is accepted and measured by the last segment, so after full bars it sits
    // at offset 0 of the bar that would follow.
    if (tick > clock.length_ticks())
        return std::unexpected(invalid_range_error(tick, tick, clock.length_ticks()));
    const ClockSegment& segment = clock.segments()[segment_index_at(clock, tick)];
    const auto at = bar_position_in_segment(segment, tick);
    if (!at) return std::unexpected(at.error());
    return ClockPosition{
        segment.beat_groups, segment.unit_ticks, segment.bar_ticks, at->offset_ticks, at->bar,
        segment.numerator,   segment.denominator};
}

std::expected<MeterClock, TimelineError> slice_meter_clock(const MeterClock& clock,
                                                           std::uint64_t start, std::uint64_t end) {
    if (end < start || end > clock.length_ticks())
        return std::unexpected(invalid_range_error(start, end, clock.length_ticks()));
    // Tested after the range, so an empty slice inside the clock is a zero length, while one
    // beyond its end is a bad range.
    if (end == start) return std::unexpected(zero_length());
    const auto at = locate_clock_position(clock, start);
    if (!at) return std::unexpected(at.error());
    std::vector<MeterPoint> points;
    if (auto ok = collect_range_meter_points(clock, start, end, 0, points); !ok)
        return std::unexpected(ok.error());
    // Ticks restart at 0 but bar numbers do not: a slice that starts in the middle of bar 7 begins
    // with bar 7.
    return build_meter_clock(at->numerator, at->denominator, clock.ticks_per_quarter(), end - start,
                             points, at->bar);
}

// Joins pieces of the source clock in performance order, numbered from bar 0. Source ranges may
// repeat or come out of order, but the performance side must be gapless. All spans are checked
// before the first point is collected.
std::expected<MeterClock, TimelineError> remap_meter_clock(const MeterClock& clock,
                                                           std::span<const RemapSpan> spans) {
    if (spans.empty() || spans.size() > kMaxMeterPoints)
        return std::unexpected(make_error(
            TimelineErrorKind::InvalidSpanCount,
            fmt::format("remapping needs 1..={} spans", kMaxMeterPoints), "InvalidSpanCount"));
    std::uint64_t running = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const RemapSpan& span = spans[i];
        if (span.source_end < span.source_start || span.source_end > clock.length_ticks())
            return std::unexpected(
                invalid_range_error(span.source_start, span.source_end, clock.length_ticks()));
        // A reversed source range was refused above, so equality is its remaining empty case. The
        // performance side has had no such test and needs <=.
        if (span.source_end == span.source_start || span.performance_end <= span.performance_start)
            return std::unexpected(
                invalid_span(i, "source and performance spans must be nonempty"));
        // running holds the end of the span before, so this one test catches gaps, overlaps and a
        // first span that does not start at 0. After 0..3840, a span starting at 4000 fails.
        if (span.performance_start != running)
            return std::unexpected(
                invalid_span(i, "performance spans must be contiguous and start at zero"));
        // Equal lengths mean time is moved but not stretched, so offsets and phases carry over
        // unchanged.
        if (span.source_end - span.source_start != span.performance_end - span.performance_start)
            return std::unexpected(invalid_span(i, "source and performance lengths must match"));
        running = span.performance_end;
    }
    std::vector<MeterPoint> points;
    for (const RemapSpan& span : spans)
        if (auto ok = collect_range_meter_points(clock, span.source_start, span.source_end,
                                                 span.performance_start, points);
            !ok)
            return std::unexpected(ok.error());
    // Each span adds at least one point and the first lands on tick 0, so front() exists and
    // supplies the top-level meter. Where two spans join mid-bar, build_meter_clock decides
    // whether the bar carries on.
    return build_meter_clock(points.front().numerator, points.front().denominator,
                             clock.ticks_per_quarter(), running, points, 0);
}

// Leaves out points that restate what the clock would do anyway, so a clock in one plain meter
// gives an empty list.
std::vector<MeterPoint> canonical_meter_points(const MeterClock& clock) {
    const auto segments = clock.segments();
    std::vector<MeterPoint> points;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const ClockSegment& segment = segments[i];
        bool redundant;
        // build_meter_clock would insert the top-level meter at tick 0 by itself, with phase 0 and
        // no groups, so a first segment equal to that needs no point.
        if (i == 0) {
            redundant = segment.numerator == clock.numerator() &&
                        segment.denominator == clock.denominator() && segment.phase_ticks == 0 &&
                        segment.beat_groups.empty();
        } else {
            const ClockSegment& previous = segments[i - 1];
            // Redundant when the previous grid, run on to this tick, arrives at the same phase in
            // the same meter and groups. A repeated 4/4 on a bar line is dropped; one in the
            // middle of a bar with phase 0 restarts the bar and is kept.
            redundant =
                segment.numerator == previous.numerator &&
                segment.denominator == previous.denominator &&
                segment.beat_groups == previous.beat_groups &&
                must_locate(previous, segment.start_tick).offset_ticks == segment.phase_ticks;
        }
        if (!redundant)
            points.push_back(MeterPoint{segment.beat_groups, segment.start_tick,
                                        segment.phase_ticks, segment.numerator,
                                        segment.denominator});
    }
    return points;
}

// The walk holds a pointer to the clock, which must outlive it. An empty range is allowed and
// gives no pieces.
ClockWalk begin_clock_walk(const MeterClock& clock, std::uint64_t start, std::uint64_t end) {
    support::require_invariant(start <= end && end <= clock.length_ticks(),
                               "a clock walk stays inside its clock");
    return ClockWalk{&clock, start, end, find_clock_segment_index(clock, start)};
}

// Returns the next stretch lying within one bar and one segment and moves the cursor to its end.
// Calling until nullopt covers the range without gaps.
std::optional<ClockPiece> next_clock_segment(ClockWalk& walk) {
    if (walk.cursor >= walk.end) return std::nullopt;
    support::require_invariant(
        walk.clock != nullptr && walk.end <= walk.clock->length_ticks() && walk.segment_index >= 0,
        "a clock walk stays inside its clock");
    const auto segments = walk.clock->segments();
    // The cursor moves forward, so the scan resumes from the last segment used instead of
    // searching again.
    auto index = static_cast<std::size_t>(walk.segment_index);
    while (index + 1 < segments.size() && segments[index + 1].start_tick <= walk.cursor) ++index;
    walk.segment_index = static_cast<std::int64_t>(index);
    const ClockSegment& segment = segments[index];
    const BarPosition at = must_locate(segment, walk.cursor);

    const std::uint64_t limit =
        index + 1 < segments.size() ? segments[index + 1].start_tick : walk.clock->length_ticks();
    // The nearest of next segment, next bar line and end of walk closes the piece. With 3840-tick
    // bars, a walk from 1000 to 5000 steps by 2840 and then 1160. The cursor lies before all
    // three, so the step is nonzero and the walk ends.
    const std::uint64_t step = std::min(
        {limit - walk.cursor, segment.bar_ticks - at.offset_ticks, walk.end - walk.cursor});
    ClockPiece piece{
        segment.beat_groups, walk.cursor, walk.cursor + step, segment.unit_ticks, segment.bar_ticks,
        at.offset_ticks,     at.bar,      segment.numerator,  segment.denominator};
    walk.cursor += step;
    return piece;
}

// The four-iterator form compares lengths too, so a list differs from its own longer extension.
bool meter_points_equal(std::span<const MeterPoint> a, std::span<const MeterPoint> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

std::vector<MeterPoint> clone_meter_points(std::span<const MeterPoint> points) {
    return {points.begin(), points.end()};
}

}  // namespace sequencer
