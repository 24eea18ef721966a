// Chart meter capture: the clock every performed chart source was composed on, and the
// verification that a stored capture still matches its plan bar for bar.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <vector>

#include "arranger/records.hpp"
#include "arranger/services.hpp"
#include "sequencer/meter_clock.hpp"
#include "sequencer/song.hpp"
#include "sequencer/validated_song.hpp"
#include "sequencer/written_meter.hpp"

namespace arranger {

// Most bars all bar checks of one verification may walk.
inline constexpr std::uint64_t kChartSourceBarBudget = 65536;
// Most source clocks a capture, and most occurrences a plan, may hold.
inline constexpr std::size_t kChartSourceLimit = 512;

// The clock a section song is performed on when it starts at `start_address` of the chart,
// checked bar by bar under the revision and pulse.
std::expected<CapturedSourceClock, GenerationError> chart_source_range_for_bars(
    const sequencer::Song& source, std::uint64_t start_address, std::uint32_t revision,
    sequencer::Pulse pulse);
// The same over a section song the caller has validated.
std::expected<CapturedSourceClock, GenerationError> chart_source_range_for_bars(
    const sequencer::ValidatedSong& source, std::uint64_t start_address, std::uint32_t revision,
    sequencer::Pulse pulse);

// The meter clock of a captured source at `ticks_per_quarter`, first bar 0.
std::expected<sequencer::MeterClock, GenerationError> captured_source_meter_clock(
    const CapturedSourceClock& source, std::uint16_t ticks_per_quarter);

// Walks every bar of the clock, composing its written meter; `bars` counts over all calls of
// one verification and may not pass kChartSourceBarBudget.
std::expected<void, GenerationError> check_chart_source_bars(const sequencer::MeterClock& clock,
                                                             std::uint32_t revision,
                                                             sequencer::Pulse pulse,
                                                             std::uint64_t& bars);

std::expected<void, GenerationError> verify_chart_meter_capture(const ChartMeterCapture& capture,
                                                                const Accompaniment& plan);

// The capture verified, and still the capture of `performed`: its played rhythm instructions
// captured, its clock and meter points the plan's.
std::expected<void, GenerationError> verify_chart_clock_capture(const ChartMeterCapture& capture,
                                                                const Accompaniment& plan,
                                                                const sequencer::Song& performed);
// The same over a performed song the caller has validated.
std::expected<void, GenerationError> verify_chart_clock_capture(
    const ChartMeterCapture& capture, const Accompaniment& plan,
    const sequencer::ValidatedSong& performed);

// A copy of the plan at schema 6 carrying the capture of `performed` with `sources`; it must
// validate and verify. The caller's plan is never changed.
std::expected<Accompaniment, GenerationError> attach_chart_meter_capture(
    const Accompaniment& plan, const sequencer::Song& performed,
    std::map<std::string, CapturedSourceClock> sources);
// The same over a performed song the caller has validated.
std::expected<Accompaniment, GenerationError> attach_chart_meter_capture(
    const Accompaniment& plan, const sequencer::ValidatedSong& performed,
    std::map<std::string, CapturedSourceClock> sources);

// Removes, keeping the order, every warning the meter padding of a chart composition left.
void drop_meter_padding_labels(std::vector<std::string>& labels);

// An invalid-options error owning its own copy of the text.
GenerationError make_owned_error_text(std::string_view text);

}  // namespace arranger
