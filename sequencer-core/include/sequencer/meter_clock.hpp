// Meter points and the meter clock: where meters, beat groupings and bar phases change along a
// timeline, and the validated clock that answers "which bar, how far into it, in which meter"
// for any tick.
//
// Build a clock with `build_meter_clock` (or `build_song_clock` for a song), ask positions with
// `locate_clock_position`, and walk a tick range bar by bar:
//
//     auto walk = begin_clock_walk(clock, start, end);
//     while (auto piece = next_clock_segment(walk)) { ... }
//
// Positions and pieces borrow the clock's beat groupings; they must not outlive the clock.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sequencer/time_signature.hpp"
#include "support/error.hpp"

namespace sequencer {

// Most segments a clock may have, and most points a range may collect.
inline constexpr std::size_t kMaxMeterPoints = 65536;

// One meter change of a song.
struct MeterPoint {
    std::vector<std::uint8_t> beat_groups;  // empty, or positive groups summing to the numerator
    std::uint64_t start_tick = 0;           // below the timeline length, strictly increasing
    std::uint64_t phase_ticks = 0;          // offset of start_tick inside its bar
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;

    bool operator==(const MeterPoint&) const = default;
    std::string debug_form() const;
};

// A source tick span and the performance tick span it is copied to.
struct RemapSpan {
    std::uint64_t source_start = 0;
    std::uint64_t source_end = 0;
    std::uint64_t performance_start = 0;
    std::uint64_t performance_end = 0;

    bool operator==(const RemapSpan&) const = default;
};

enum class TimelineErrorKind : std::uint8_t {
    InvalidMeter,
    ZeroResolution,
    InexactResolution,
    ZeroLength,
    TooManyMeterPoints,
    PointOutOfRange,
    UnorderedPoints,
    InvalidBeatGroups,
    InvalidPhase,
    InvalidRange,
    InvalidSpanCount,
    InvalidSpan,
    ArithmeticOverflow,
};

struct TimelineError {
    TimelineErrorKind kind;
    std::string message;  // the full English text
    // The variant name with its named fields, e.g. "UnorderedPoints { index: 2 }".
    std::string diagnostic;

    bool operator==(const TimelineError&) const = default;
    std::string debug_form() const { return diagnostic; }
};

// One stretch of constant meter.
struct ClockSegment {
    std::vector<std::uint8_t> beat_groups;  // copied from the meter point; empty when implicit
    std::uint64_t start_tick = 0;
    std::uint64_t phase_ticks = 0;  // position inside its bar at start_tick
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;
    std::uint64_t unit_ticks = 0;  // ticks per denominator unit
    std::uint64_t bar_ticks = 0;   // ticks per bar
    std::uint64_t first_bar = 0;   // ordinal of the bar in progress at start_tick

    bool operator==(const ClockSegment&) const = default;
};

// The validated clock of one timeline. Only the builders below make one, so every clock in the
// program satisfies their checks; it never changes afterwards.
class MeterClock {
public:
    std::span<const ClockSegment> segments() const { return segments_; }
    std::uint64_t length_ticks() const { return length_ticks_; }
    // The initial meter the clock was built with (for a song, its time signature).
    std::uint8_t numerator() const { return numerator_; }
    std::uint8_t denominator() const { return denominator_; }
    std::uint16_t ticks_per_quarter() const { return ticks_per_quarter_; }

    bool operator==(const MeterClock&) const = default;

private:
    MeterClock() = default;
    friend std::expected<MeterClock, TimelineError> build_meter_clock(std::uint8_t, std::uint8_t,
                                                                      std::uint16_t, std::uint64_t,
                                                                      std::span<const MeterPoint>,
                                                                      std::uint64_t);

    std::vector<ClockSegment> segments_;
    std::uint64_t length_ticks_ = 0;
    std::uint8_t numerator_ = 4;
    std::uint8_t denominator_ = 4;
    std::uint16_t ticks_per_quarter_ = 0;
};

// Where one tick lies in its bar.
struct ClockPosition {
    std::span<const std::uint8_t> beat_groups;
    std::uint64_t unit_ticks = 0;
    std::uint64_t bar_ticks = 0;
    std::uint64_t offset_ticks = 0;  // 0 <= offset < bar_ticks
    std::uint64_t bar = 0;
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;
};

// One item of a bar walk: lies inside one bar and one segment.
struct ClockPiece {
    std::span<const std::uint8_t> beat_groups;
    std::uint64_t start_tick = 0;
    std::uint64_t end_tick = 0;
    std::uint64_t unit_ticks = 0;
    std::uint64_t bar_ticks = 0;
    std::uint64_t offset_ticks = 0;  // offset in the bar at start_tick
    std::uint64_t bar = 0;
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;
};

// State of a bar walk over [cursor, end).
struct ClockWalk {
    const MeterClock* clock = nullptr;
    std::uint64_t cursor = 0;
    std::uint64_t end = 0;
    std::int64_t segment_index = 0;
};

// Bar position of a tick inside one segment.
struct BarPosition {
    std::uint64_t bar = 0;
    std::uint64_t offset_ticks = 0;
    bool operator==(const BarPosition&) const = default;
};

// Display texts and diagnostic forms of every timeline error, for callers that raise one
// themselves (e.g. a song longer than its clock).
TimelineError invalid_range_error(std::uint64_t start, std::uint64_t end,
                                  std::uint64_t length_ticks);

std::expected<MeterClock, TimelineError> build_meter_clock(
    std::uint8_t numerator, std::uint8_t denominator, std::uint16_t ticks_per_quarter,
    std::uint64_t length_ticks, std::span<const MeterPoint> points, std::uint64_t first_bar);

std::expected<ClockPosition, TimelineError> locate_clock_position(const MeterClock& clock,
                                                                  std::uint64_t tick);

// Index of the last segment starting at or before the tick, or -1 when there is none.
std::int64_t find_clock_segment_index(const MeterClock& clock, std::uint64_t tick);

// Bar ordinal and offset of a tick at or after the segment's start.
std::expected<BarPosition, TimelineError> bar_position_in_segment(const ClockSegment& segment,
                                                                  std::uint64_t tick);

// The clock of [start, end) re-based to tick 0; bar ordinals continue those of the source.
std::expected<MeterClock, TimelineError> slice_meter_clock(const MeterClock& clock,
                                                           std::uint64_t start, std::uint64_t end);

// The clock of a performance assembled from source spans laid end to end from tick 0.
std::expected<MeterClock, TimelineError> remap_meter_clock(const MeterClock& clock,
                                                           std::span<const RemapSpan> spans);

// The shortest list of meter points that rebuilds the clock.
std::vector<MeterPoint> canonical_meter_points(const MeterClock& clock);

// A walk over [start, end), which must lie inside the clock.
ClockWalk begin_clock_walk(const MeterClock& clock, std::uint64_t start, std::uint64_t end);

// The next piece of the walk, or nothing once the cursor reaches the end.
std::optional<ClockPiece> next_clock_segment(ClockWalk& walk);

// Element-wise equality of two equally long lists.
bool meter_points_equal(std::span<const MeterPoint> a, std::span<const MeterPoint> b);

std::vector<MeterPoint> clone_meter_points(std::span<const MeterPoint> points);

}  // namespace sequencer
