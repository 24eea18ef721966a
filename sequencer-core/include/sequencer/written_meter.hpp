// Written chart meters: how a bar of one of the fourteen published chart meters is played as
// pieces of the simple meters the generators know (2/4, 3/4, 4/4, 3/8, 5/8), under an
// even-eighths or a triplet pulse.
//
//     auto meter = compose_written_meter(6, 8, 960, {}, 1, Pulse::Triplet);
//     // one 2/4 piece over [0, 2880): three eighths played as one triplet quarter
//
// Callers that map ticks and spans onto a composed meter report their failures with the same
// error type (TickOutsideMeasure .. SpanCollapses); `chart_meter_error` builds those texts.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sequencer/time_signature.hpp"
#include "support/error.hpp"

namespace sequencer {

enum class Pulse : std::uint8_t { EvenEighths = 0, Triplet = 1 };

// "EvenEighths" or "Triplet".
std::string_view pulse_name(Pulse pulse);

struct WrittenMeterPiece {
    std::uint64_t start_tick = 0;  // real ticks inside the written bar
    std::uint64_t end_tick = 0;
    std::uint64_t written_bar_ticks = 0;  // nominal bar length of the piece's own meter
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;

    bool operator==(const WrittenMeterPiece&) const = default;
};

struct WrittenMeter {
    std::vector<std::uint8_t> beat_groups;  // two groups for numerators 5 and 7, else empty
    std::vector<WrittenMeterPiece> pieces;  // back to back from tick 0
    std::uint32_t revision = 1;
    Pulse pulse = Pulse::EvenEighths;
    std::uint64_t bar_ticks = 0;  // real length of one written bar
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;

    bool operator==(const WrittenMeter&) const = default;
};

enum class ChartMeterErrorKind : std::uint8_t {
    UnsupportedRevision,
    OutsidePolicy,
    PulseCannotPlay,
    GroupingNotAllowed,
    ResolutionInexact,
    TickOutsideMeasure,
    TickOffGrid,
    SpanEmpty,
    SpanCollapses,
};

struct ChartMeterError {
    ChartMeterErrorKind kind;
    std::string message;  // the full English text

    bool operator==(const ChartMeterError&) const = default;
};

// The only published chart-meter revision.
inline constexpr std::uint32_t kChartMeterRevision = 1;

std::expected<WrittenMeter, ChartMeterError> compose_written_meter(
    std::uint8_t numerator, std::uint8_t denominator, std::uint16_t ticks_per_quarter,
    std::span<const std::uint8_t> authored_grouping, std::uint32_t revision, Pulse pulse);

// The errors callers raise when they map onto a composed meter.
ChartMeterError tick_outside_measure_error(std::uint64_t tick, std::uint64_t measure_ticks);
ChartMeterError tick_off_grid_error(std::uint64_t tick);
ChartMeterError span_empty_error();
ChartMeterError span_collapses_error();

}  // namespace sequencer
