/*
 * Works out how much heap a graph's nodes need, so that an oversized graph is refused with an
 * error. The estimate checks the sample rate, then asks for each node's size and adds the bytes to
 * what is already retained. Basic effects are sized here from their payload or the rate, while the
 * remaining kinds go through the studio shape tables. Failures travel back as error values.
 */
#include "fx/graph/storage_plan.hpp"

#include <algorithm>
#include <cmath>

#include "dsp/sample_rate.hpp"
#include "fx/graph/studio_shape.hpp"
#include "fx/reverb/dattorro.hpp"

namespace fx {
namespace {

GraphBuildError too_large() { return graph_build_error(GraphBuildErrorKind::TooLarge); }

// Two 32-bit channels per frame plus the ring bookkeeping.
std::expected<StorageSize, GraphBuildError> echo_heap(float capacity_ms, float rate) {
    const auto frames = echo_history_frames(capacity_ms, rate);
    if (!frames) return std::unexpected(too_large());
    // For example, 500 ms at 48000 Hz is 24000 frames, so 24000 * 8 + 32 = 192032 bytes in two
    // allocations.
    return StorageSize{*frames * 8 + 32, 2};
}

}  // namespace

bool valid_graph_sample_rate(float sample_rate) {
    return dsp::is_supported_sample_rate(sample_rate);
}

std::optional<std::uint64_t> echo_history_frames(float capacity_ms, float sample_rate) {
    // A NaN capacity counts as the 1 ms floor; validation refuses it before compile gets here.
    const double ms = std::isnan(capacity_ms) ? 1.0 : std::max(static_cast<double>(capacity_ms), 1.0);
    const double frames = std::ceil(ms * std::max(static_cast<double>(sample_rate), 1000.0) / 1000.0);
    // The negated test also rejects NaN, which a NaN rate would produce, and it runs before the
    // cast because converting an out-of-range double to an integer is undefined.
    if (!(frames <= static_cast<double>(kMaxGraphHeapBytes))) return std::nullopt;
    // Short histories are raised to 12 frames: 1 ms at 8000 Hz would otherwise give 8.
    return std::max<std::uint64_t>(static_cast<std::uint64_t>(frames), 12);
}

std::uint64_t chorus_buffer_samples(float sample_rate) {
    // Holds 60 ms rounded up plus 8 extra samples, so 48000 Hz gives 2880 + 8 = 2888. The rate
    // must be finite and not negative for the cast to be defined.
    return static_cast<std::uint64_t>(std::ceil(60.0 * static_cast<double>(sample_rate) / 1000.0)) + 8;
}

std::expected<StorageSize, StorageError> sum_storage_sizes(std::initializer_list<StorageSize> sizes) {
    // An empty list therefore yields a zero size, not an error.
    std::optional<StorageSize> total = StorageSize{};
    for (const StorageSize& size : sizes) {
        total = add_storage(*total, size);
        if (!total) return std::unexpected(storage_error(StorageErrorKind::CapacityOverflow));
    }
    return *total;
}

std::expected<StorageSize, GraphBuildError> node_heap_storage(const GraphNode& node, float sample_rate) {
    switch (static_cast<NodeKindCode>(node.kind.code())) {
        case NodeKindCode::Echo: return echo_heap(node.kind.payload_f32(), sample_rate);
        // Seventeen histories: predelay, four input and four tank all-passes, four tank delays and
        // two output all-passes per channel.
        case NodeKindCode::PlateReverb: return StorageSize{reverb_storage_bytes(sample_rate), 17};
        case NodeKindCode::Chorus: return StorageSize{chorus_buffer_samples(sample_rate) * 8, 2};
        case NodeKindCode::Phaser: {
            const std::uint32_t stages = node.kind.payload_u32();
            if (stages < 2 || stages > 12) {
                return std::unexpected(storage_build_error(storage_error(StorageErrorKind::InvalidShape)));
            }
            // Four stages take 4 * 32 = 128 bytes in one allocation.
            return StorageSize{std::uint64_t{stages} * 32, 1};
        }
        default: break;
    }
    // Keeps the low 16 bits because the shape lookup reads the kind from the first byte and the
    // expander mode from the second.
    const auto shape = shape_for_node_code(static_cast<std::uint32_t>(node.kind.word & 0xFFFF), sample_rate);
    if (!shape) return std::unexpected(shape.error());
    // An empty optional means the kind has no studio shape, which counts as zero heap rather than
    // as a failure.
    if (!*shape) return StorageSize{};
    return heap_storage_of_shape(**shape);
}

std::expected<std::uint64_t, GraphBuildError> estimate_graph_storage(std::span<const GraphNode> nodes,
                                                                     float sample_rate, std::uint64_t retained) {
    if (!valid_graph_sample_rate(sample_rate)) return std::unexpected(graph_build_error(GraphBuildErrorKind::InvalidSampleRate));
    std::uint64_t total = retained;
    for (const GraphNode& node : nodes) {
        const auto heap = node_heap_storage(node, sample_rate);
        if (!heap) return std::unexpected(heap.error());
        // Catches 64-bit wraparound at each step; a wrapped total could slip under the limit
        // tested after the loop.
        if (__builtin_add_overflow(total, heap->bytes, &total)) return std::unexpected(too_large());
    }
    // The limit is inclusive and covers the retained bytes too, so a total equal to
    // kMaxGraphHeapBytes passes.
    if (total > kMaxGraphHeapBytes) return std::unexpected(too_large());
    return total;
}

}  // namespace fx
