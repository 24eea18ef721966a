/*
 * Reserves and drives the buffers that collect a plug-in's output events and output parameter
 * changes. create_output_capture validates the configuration and reserves the parts asked for;
 * begin_output_chunk passes each chunk's position on, and end_output_block closes the block and
 * marks the result as collected. Both parts are optional, so each step tests for them.
 */
#include "vst3_host/runtime/output_capture.hpp"

#include <algorithm>
#include <utility>

namespace vst3_host {

namespace {

// The largest count the plug-in's 32-bit indices can address.
constexpr std::size_t kMaxCaptureCapacity = 2'147'483'647;

// Expects the bus list to be sorted, because it looks for repeated buses among neighbours only.
// Buses and event capacity must be given together or not at all, and so must queues and points.
bool is_consistent(const OutputCaptureConfig& c) {
    const bool buses = !c.event_output_buses.empty();
    if (buses != (c.event_capacity > 0)) return false;
    if (!buses && (c.data_byte_capacity > 0 || c.text_capacity > 0)) return false;
    if ((c.parameter_queue_capacity == 0) != (c.point_capacity == 0)) return false;
    if (std::adjacent_find(c.event_output_buses.begin(), c.event_output_buses.end()) !=
        c.event_output_buses.end())
        return false;
    return c.event_capacity <= kMaxCaptureCapacity &&
           c.parameter_queue_capacity <= kMaxCaptureCapacity &&
           c.point_capacity <= kMaxCaptureCapacity;
}

}  // namespace

std::expected<std::optional<OutputCapture>, HostError> create_output_capture(
    OutputCaptureConfig config) {
    std::sort(config.event_output_buses.begin(), config.event_output_buses.end());
    if (!is_consistent(config)) return std::unexpected(HostError::invalid_output_capture());
    // Asking for no output is valid: the result is a success holding no capture, not an error.
    if (config.event_output_buses.empty() && config.parameter_queue_capacity == 0)
        return std::nullopt;

    OutputCapture capture;
    if (!config.event_output_buses.empty()) {
        auto events = reserve_output_event_list(config.event_capacity, config.data_byte_capacity,
                                                config.text_capacity);
        if (!events) return std::unexpected(std::move(events.error()));
        capture.events = std::move(*events);
    }
    if (config.parameter_queue_capacity > 0) {
        auto parameters =
            reserve_output_parameter_changes(config.parameter_queue_capacity, config.point_capacity);
        if (!parameters) return std::unexpected(std::move(parameters.error()));
        capture.parameters = std::move(*parameters);
    }
    // Moved last, since the capacities are read from `config` above.
    capture.config = std::move(config);
    return capture;
}

void reset_output_capture(OutputCapture& capture) {
    capture.collected = false;
    capture.block_frames = 0;
    if (capture.events) reset_output_events(*capture.events);
    if (capture.parameters) reset_output_parameters(*capture.parameters);
}

std::expected<void, HostError> begin_output_chunk(OutputCapture& capture,
                                                  std::uint64_t chunk_start,
                                                  std::uint64_t chunk_frames) {
    // The event part reports no failure, so the result is that of the parameter part alone.
    if (capture.events) begin_output_chunk(*capture.events, chunk_start, chunk_frames);
    if (capture.parameters)
        return begin_output_parameter_chunk(*capture.parameters, chunk_start, chunk_frames);
    return {};
}

std::expected<void, HostError> end_output_block(OutputCapture& capture, std::size_t block_frames) {
    if (capture.events) end_output_block(*capture.events);
    if (capture.parameters) {
        if (auto ended = end_output_parameter_block(*capture.parameters); !ended) {
            // Drops the events as well, so a failed block leaves no half of its output behind.
            reset_output_capture(capture);
            return ended;
        }
    }
    // Set only once both parts have ended, together with the block length the output belongs to.
    capture.collected = true;
    capture.block_frames = block_frames;
    return {};
}

}  // namespace vst3_host
