// Latency compensation: nodes that delay their signal (saturation and harmonic drive oversampling,
// the limiter's and the expander's look-ahead) would put the branches meeting at a mix point out
// of time. The plan holds back every earlier input of a node to its latest one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "fx/graph/document.hpp"
#include "fx/graph/validate.hpp"
#include "fx/storage.hpp"

namespace fx {

struct LatencyPlan {
    // Per node in document order: one delay in frames per input, or empty when none is needed.
    std::vector<std::vector<std::uint64_t>> compensation;
    std::uint64_t graph_latency = 0;  // frames on the output node's path
    bool operator==(const LatencyPlan&) const = default;
};

LatencyPlan plan_latency_compensation(std::span<const GraphNode> nodes, std::span<const std::size_t> order,
                                      std::span<const std::vector<ResolvedInput>> inputs, std::size_t output_index);

struct DelayMemory {
    std::uint64_t frames = 0;
    std::uint64_t bytes = 0;  // two 32-bit floats per frame
    bool operator==(const DelayMemory&) const = default;
};

inline constexpr std::uint64_t kMaxDelayFrames = (std::uint64_t{1} << 60) - 1;
inline constexpr std::uint64_t kDelayLineRecordBytes = 40;
inline constexpr std::uint64_t kConnectionBytes = 16;
inline constexpr std::uint64_t kDelayFrameBytes = 8;

// The memory of one node's compensation delays; CapacityOverflow above 2^60 - 1 frames.
std::expected<std::vector<DelayMemory>, StorageError> plan_delay_memory(std::span<const std::uint64_t> delays);

}  // namespace fx
