// The cross-calls this library can answer already.
#include "arranger/services.hpp"

#include <algorithm>
#include <utility>

#include "arranger/accompaniment/chart/chart_capture.hpp"

namespace arranger {
namespace {

// A request in the plan's options or in a single section's is enough.
bool asks_for_chart_meter(const Accompaniment& plan) {
    return plan.options.chart_meter.has_value() ||
           std::ranges::any_of(plan.section_settings, [](const auto& entry) {
               return entry.second.options.chart_meter.has_value();
           });
}

}  // namespace

// Without a guitar capture there is nothing to compare, so the answer is false whatever the ranges
// are.
bool section_sources_differ(const std::optional<GuitarCapture>& capture,
                            std::span<const sequencer::PerformanceRange> ranges) {
    if (!capture) return false;
    return !section_sources_equal(capture->ranges, ranges);
}

// A capture that is present is verified against the plan. Without one, the plan passes only if its
// schema is not 6 and no options ask for the chart meter; a schema 6 plan with no capture is
// refused even if nothing asks for it.
std::expected<void, GenerationError> check_chart_pulse_capture(const Accompaniment& plan) {
    if (plan.chart_pulse) return verify_chart_meter_capture(*plan.chart_pulse, plan);
    if (effective_schema(plan) != 6 && !asks_for_chart_meter(plan)) return {};
    return std::unexpected(
        invalid_generation_options("chart pulse settings require an explicit schema 6 clock capture"));
}

// Combines the captured meter points with the plan's own meter, resolution and length, so the
// clock covers the performed timeline.
std::expected<sequencer::MeterClock, GenerationError> performed_chart_meter_clock(
    const ChartMeterCapture& capture, const Accompaniment& plan) {
    auto clock = sequencer::build_meter_clock(plan.numerator, plan.denominator,
                                              plan.ticks_per_quarter, plan.length_ticks,
                                              capture.meter_points, 0);
    if (!clock) return std::unexpected(invalid_generation_options(clock.error().message));
    return std::move(*clock);
}

GuitarCapture clone_guitar_capture(const GuitarCapture& capture) { return capture; }

}  // namespace arranger
