/*
 * Splits one bar of a published meter into the pieces it is written as, each with its own simple
 * meter, its real start and end ticks and its written length. compose_written_meter checks
 * revision, meter, resolution, pulse and grouping in that order and returns the first failure, so
 * the arithmetic and the switch after them run only on values already checked. The error builders
 * at the end give tick and span failures their fixed kinds and texts.
 */
#include "sequencer/written_meter.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace sequencer {
namespace {

using Error = ChartMeterError;
using Kind = ChartMeterErrorKind;

// The fourteen published chart meters.
constexpr std::array<TimeSignature, 14> kPublishedMeters{{
    {2, 2}, {2, 4}, {3, 2}, {3, 4}, {3, 8}, {4, 4}, {5, 4},
    {6, 4}, {7, 4}, {5, 8}, {6, 8}, {7, 8}, {9, 8}, {12, 8},
}};

// Even eighths play every listed meter but 9/8. Any other pulse is refused for 3/8, 5/8 and 7/8,
// yet plays 3/4, 5/4 and 7/4, because the numerator counts only when the denominator is 8.
bool pulse_can_play(TimeSignature meter, Pulse pulse) {
    if (pulse == Pulse::EvenEighths) return meter != TimeSignature{9, 8};
    return meter.denominator != 8 ||
           (meter.numerator != 3 && meter.numerator != 5 && meter.numerator != 7);
}

bool grouping_is(std::span<const std::uint8_t> grouping, std::uint8_t a, std::uint8_t b) {
    return grouping.size() == 2 && grouping[0] == a && grouping[1] == b;
}

// The grouping a bar is played in, or nothing when the authored one is not allowed.
std::expected<std::vector<std::uint8_t>, Error> resolve_grouping(
    std::uint8_t numerator, std::span<const std::uint8_t> authored) {
    const Error refused{Kind::GroupingNotAllowed,
                        "authored grouping is not an allowed division of this written meter"};
    // Only 5 and 7 leave a choice: 3+2 or 2+3, and 4+3 or 3+4. Without an authored grouping the
    // larger group comes first.
    if (numerator == 5 || numerator == 7) {
        const std::uint8_t big = numerator == 5 ? 3 : 4;
        const std::uint8_t small = numerator - big;
        if (authored.empty()) return std::vector<std::uint8_t>{big, small};
        if (grouping_is(authored, big, small) || grouping_is(authored, small, big))
            return std::vector<std::uint8_t>(authored.begin(), authored.end());
        return std::unexpected(refused);
    }
    // For other numerators even a grouping with the right sum is refused, such as 3+3 for 6/8.
    if (!authored.empty()) return std::unexpected(refused);
    return std::vector<std::uint8_t>{};
}

}  // namespace

std::string_view pulse_name(Pulse pulse) {
    return pulse == Pulse::Triplet ? "Triplet" : "EvenEighths";
}

std::expected<WrittenMeter, ChartMeterError> compose_written_meter(
    std::uint8_t numerator, std::uint8_t denominator, std::uint16_t ticks_per_quarter,
    std::span<const std::uint8_t> authored_grouping, std::uint32_t revision, Pulse pulse) {
    if (revision != kChartMeterRevision)
        return std::unexpected(
            Error{Kind::UnsupportedRevision,
                  fmt::format("unsupported published chart-meter revision {}", revision)});
    const TimeSignature meter{numerator, denominator};
    // Passing this lookup limits the denominator to 2, 4 or 8, so the divisions below never see
    // zero, and the switch has a case for each meter that gets through.
    if (std::find(kPublishedMeters.begin(), kPublishedMeters.end(), meter) ==
        kPublishedMeters.end())
        return std::unexpected(Error{
            Kind::OutsidePolicy,
            fmt::format("this written meter is outside the published fourteen-meter policy: {}",
                        meter.debug_form())});
    const std::uint64_t t = ticks_per_quarter;
    // One denominator unit must be a whole number of ticks. At 3 ticks per quarter, 4/4 passes (12
    // / 4 = 3) but 6/8 is refused, since 12 / 8 leaves a remainder.
    if (t == 0 || (4 * t) % denominator != 0)
        return std::unexpected(
            Error{Kind::ResolutionInexact,
                  "tick resolution cannot represent this written meter exactly"});
    if (!pulse_can_play(meter, pulse))
        return std::unexpected(
            Error{Kind::PulseCannotPlay,
                  fmt::format("the declared style pulse {} cannot play written meter {}",
                              pulse_name(pulse), meter.debug_form())});
    auto grouping = resolve_grouping(numerator, authored_grouping);
    if (!grouping) return std::unexpected(grouping.error());

    const std::uint64_t unit = 4 * t / denominator;
    const std::uint64_t bar = numerator * unit;
    WrittenMeter out{*grouping, {}, kChartMeterRevision, pulse, bar, numerator, denominator};
    std::uint64_t cursor = 0;
    // Appends a piece at the cursor and moves the cursor on, so pieces touch without gaps. The
    // real length and the written length may differ: 6/8 at 960 lasts 2880 ticks, but as a triplet
    // 2/4 its written length is 1920.
    auto piece = [&](std::uint8_t n, std::uint8_t d, std::uint64_t real_ticks) {
        out.pieces.push_back(WrittenMeterPiece{cursor, cursor + real_ticks, n * (4 * t / d), n, d});
        cursor += real_ticks;
    };
    const bool triplet = pulse == Pulse::Triplet;
    // Packs the meter into one number, so 12/8 becomes 1208. Denominators stay below 100, so two
    // meters cannot share a key.
    switch (numerator * 100 + denominator) {
        case 202: piece(4, 4, bar); break;
        case 204:
        case 304:
        case 404:
        case 308:
        case 508: piece(numerator, denominator, bar); break;
        case 302:
        case 604:
            piece(3, 4, 3 * t);
            piece(3, 4, 3 * t);
            break;
        case 504:
        case 704:
            for (std::uint8_t g : out.beat_groups) piece(g, 4, g * t);
            break;
        case 608: triplet ? piece(2, 4, bar) : piece(3, 4, bar); break;
        case 708:
            // At 960 the unit is 480, so 4+3 gives a 2/4 piece of 1920 ticks and then a 3/8 piece
            // of 1440.
            for (std::uint8_t g : out.beat_groups)
                g == 4 ? piece(2, 4, 4 * unit) : piece(3, 8, 3 * unit);
            break;
        // Only the triplet pulse gets here, because pulse_can_play refused even eighths for 9/8.
        case 908: piece(3, 4, bar); break;
        case 1208:
            if (triplet) {
                piece(4, 4, bar);
            } else {
                piece(3, 4, 3 * t);
                piece(3, 4, 3 * t);
            }
            break;
    }
    return out;
}

ChartMeterError tick_outside_measure_error(std::uint64_t tick, std::uint64_t measure_ticks) {
    return {Kind::TickOutsideMeasure,
            fmt::format("tick {} is outside the prepared composition measure of {} ticks", tick,
                        measure_ticks)};
}

ChartMeterError tick_off_grid_error(std::uint64_t tick) {
    return {Kind::TickOffGrid,
            fmt::format("composition tick {} is not exact on the written tick grid", tick)};
}

ChartMeterError span_empty_error() {
    return {Kind::SpanEmpty, "composition span is empty or reversed"};
}

ChartMeterError span_collapses_error() {
    return {Kind::SpanCollapses, "composition span collapses on the chosen written tick grid"};
}

}  // namespace sequencer
