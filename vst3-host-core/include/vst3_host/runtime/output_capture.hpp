// OutputCapture: what an instance keeps of its processor's output events and parameter changes
// for the whole host block, when it was created with a capture configuration. The player
// engine creates its instances without one.
//
//   auto capture = create_output_capture(config);        // none when nothing is configured
//   reset_output_capture(**capture);                     // preparation, and before each block
//   begin_output_chunk(**capture, start, frames);        // before each process call
//   end_output_block(**capture, block_frames);           // after a successful host block
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "vst3_host/com/output_event_list.hpp"
#include "vst3_host/com/output_parameter_changes.hpp"
#include "vst3_host/model/host_error.hpp"

namespace vst3_host {

struct OutputCaptureConfig {
    std::vector<std::uint32_t> event_output_buses;
    std::size_t event_capacity = 0;
    std::size_t data_byte_capacity = 0;
    std::size_t text_capacity = 0;  // UTF-16 units
    std::size_t parameter_queue_capacity = 0;  // queues one process call may report
    std::size_t point_capacity = 0;            // points all queues of one host block hold

    bool operator==(const OutputCaptureConfig&) const = default;
};

struct OutputCapture {
    bool collected = false;  // a host block completed since the last reset
    std::size_t block_frames = 0;
    OutputCaptureConfig config;  // its bus list sorted
    ComPtr<OutputEventList> events;
    ComPtr<OutputParameterChanges> parameters;
};

// None when no bus and no queue is configured; InvalidOutputCapture for a configuration that
// contradicts itself, OutputCaptureStorage when the storage cannot be reserved.
std::expected<std::optional<OutputCapture>, HostError> create_output_capture(
    OutputCaptureConfig config);

void reset_output_capture(OutputCapture& capture);
std::expected<void, HostError> begin_output_chunk(OutputCapture& capture,
                                                  std::uint64_t chunk_start,
                                                  std::uint64_t chunk_frames);
// A failure resets the capture, so a half-collected block is never read.
std::expected<void, HostError> end_output_block(OutputCapture& capture, std::size_t block_frames);

}  // namespace vst3_host
