// Storage planning of an effect graph before anything is allocated: checked sums of storage sizes
// and the heap estimate that keeps one graph within 64 MiB.
#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>

#include "fx/graph/document.hpp"
#include "fx/storage.hpp"

namespace fx {

inline constexpr std::uint64_t kMaxGraphHeapBytes = 64ull * 1024 * 1024;

// Graphs are planned for finite rates of 8000..384000 Hz; anything else is refused, not clamped.
bool valid_graph_sample_rate(float sample_rate);

// Sum of a few sizes; CapacityOverflow when the bytes or the allocation count overflow.
std::expected<StorageSize, StorageError> sum_storage_sizes(std::initializer_list<StorageSize> sizes);

// Frames of each echo history: max(ceil(max(capacity, 1) * max(rate, 1000) / 1000), 12); none when
// that many frames could never fit the graph's budget (an infinite capacity).
std::optional<std::uint64_t> echo_history_frames(float capacity_ms, float sample_rate);
// Two-channel frames of a chorus node's buffer: 60 ms plus 8 frames of interpolation margin.
std::uint64_t chorus_buffer_samples(float sample_rate);

// The heap of one node's processor at a valid rate: echo histories, the plate reverb, chorus
// buffers, phaser stages (Storage(InvalidShape) outside 2..12) and the studio shapes.
std::expected<StorageSize, GraphBuildError> node_heap_storage(const GraphNode& node, float sample_rate);

// `retained` plus the heap of every node. InvalidSampleRate outside 8000..384000 Hz; TooLarge
// above 64 MiB or on overflow; a node's own planning error passes through.
std::expected<std::uint64_t, GraphBuildError> estimate_graph_storage(std::span<const GraphNode> nodes,
                                                                     float sample_rate, std::uint64_t retained);

}  // namespace fx
