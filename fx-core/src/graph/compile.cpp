/*
 * Turns a graph document into a compiled graph: validated order, latency compensation, one plan
 * per node and a byte and allocation total. Validation comes first because the latency planning
 * reads its order and inputs. Each node then has its parameters bound to the sample rate and its
 * processor planned, and its storage is added to the fixed overhead. Sums are checked for
 * overflow, and the first error ends the compilation.
 */
#include "fx/graph/compile.hpp"

#include <utility>

#include "fx/graph/storage_plan.hpp"

namespace fx {
namespace {

// Record sizes the runtime's own layout decides; only the heap rules and the limits are fixed.
constexpr std::uint64_t kNodeRecordBytes = 128;
constexpr std::uint64_t kParameterSlotBytes = 96;  // smoothed value and bound descriptor
constexpr std::uint64_t kProcessorRecordBytes = 256;
constexpr std::uint64_t kOrderEntryBytes = 8;
constexpr std::uint64_t kOutputFrameBytes = 8;  // two 32-bit samples

using Result = std::expected<CompiledGraph, GraphBuildError>;

GraphBuildError overflow() { return storage_build_error(storage_error(StorageErrorKind::CapacityOverflow)); }

// Sums byte counts, each non-zero count being one allocation.
class AllocationSum {
public:
    // add(3, 128) counts 384 bytes in one allocation, while a zero count adds neither. On failure
    // the total keeps its previous value.
    bool add(std::uint64_t count, std::uint64_t unit_bytes) {
        std::uint64_t bytes = 0;
        if (__builtin_mul_overflow(count, unit_bytes, &bytes)) return false;
        const auto sum = add_storage(total_, {bytes, bytes > 0 ? 1u : 0u});
        if (!sum) return false;
        total_ = *sum;
        return true;
    }
    StorageSize total() const { return total_; }

private:
    StorageSize total_;
};

// Node records, processing order, input lists, output frames and compensation lines.
std::expected<StorageSize, GraphBuildError> fixed_overhead(const GraphDocument& document, const LatencyPlan& latency) {
    const std::uint64_t n = document.nodes.size();
    AllocationSum records, order, input_lists, frames, lines;
    bool ok = records.add(n, kNodeRecordBytes) && order.add(n, kOrderEntryBytes) && frames.add(n, kOutputFrameBytes);
    for (std::size_t i = 0; ok && i < document.nodes.size(); ++i) {
        ok = input_lists.add(document.nodes[i].inputs.size(), kConnectionBytes);
        const auto& delays = latency.compensation[i];
        std::uint64_t line_count = 0;
        // Only inputs with a real delay get a line record: delays {0, 96, 42} need two records,
        // held in one allocation per node.
        for (const std::uint64_t d : delays) line_count += d > 0 ? 1 : 0;
        ok = ok && lines.add(line_count, kDelayLineRecordBytes);
        const auto memory = plan_delay_memory(delays);
        if (!memory) return std::unexpected(storage_build_error(memory.error()));
        // Each line's frames are a separate allocation, unlike the records, which are grouped per
        // node.
        for (const DelayMemory& line : *memory) ok = ok && lines.add(line.frames, kDelayFrameBytes);
    }
    if (!ok) return std::unexpected(overflow());
    const auto total = sum_storage_sizes({records.total(), order.total(), input_lists.total(), frames.total(),
                                          lines.total()});
    if (!total) return std::unexpected(storage_build_error(total.error()));
    return *total;
}

// Slots follow the descriptor order, whatever the order in the node, and later code passes the
// values on by position. A parameter the node leaves out takes the descriptor's default, which is
// then constrained to the rate's range like a set value.
std::expected<std::vector<BoundParameter>, GraphBuildError> bind_parameters(const GraphNode& node, float rate) {
    const auto descriptors = descriptors_for_kind(node.kind);
    std::vector<BoundParameter> bound;
    bound.reserve(descriptors.size());
    for (const ParameterDescriptor& descriptor : descriptors) {
        const auto set = node.parameters.find(descriptor.id);
        const double value = set != node.parameters.end() ? set->second : descriptor.default_value;
        auto slot = new_parameter_slot(descriptor, node.identity, value, rate);
        if (!slot) return std::unexpected(slot.error());
        bound.push_back(std::move(*slot));
    }
    return bound;
}

struct PlannedProcessor {
    ProcessorPlan plan;
    StorageSize storage;
};

// Adds the processor record, as one more allocation, to the heap the node needs.
std::expected<PlannedProcessor, GraphBuildError> with_record(ProcessorPlan plan, const GraphNode& node, float rate) {
    const auto heap = node_heap_storage(node, rate);
    if (!heap) return std::unexpected(heap.error());
    const auto total = add_storage(*heap, {kProcessorRecordBytes, 1});
    if (!total) return std::unexpected(overflow());
    return PlannedProcessor{std::move(plan), *total};
}

// Picks the plan by kind. Codes below kFirstStudioCode without a case of their own need no layout
// data and carry an empty plan; the others get a shape computed for the rate.
std::expected<PlannedProcessor, GraphBuildError> plan_processor(const GraphNode& node, float rate) {
    const NodeKind kind = node.kind;
    switch (static_cast<NodeKindCode>(kind.code())) {
        // The input, level and balance nodes read their parameter slots and keep no state.
        case NodeKindCode::StereoInput:
        case NodeKindCode::LevelBalance:
        case NodeKindCode::Level: return PlannedProcessor{};
        case NodeKindCode::Echo: {
            const auto frames = echo_history_frames(kind.payload_f32(), rate);
            if (!frames) return std::unexpected(overflow());
            return with_record(EchoPlan{*frames}, node, rate);
        }
        case NodeKindCode::PlateReverb: {
            auto layout = plan_reverb_layout(rate);
            if (!layout) return std::unexpected(storage_build_error(layout.error()));
            return with_record(std::move(*layout), node, rate);
        }
        case NodeKindCode::Chorus: return with_record(ChorusNodePlan{chorus_buffer_samples(rate)}, node, rate);
        case NodeKindCode::Phaser: return with_record(PhaserNodePlan{kind.payload_u32()}, node, rate);
        default: break;
    }
    if (kind.code() < kFirstStudioCode) return with_record(std::monostate{}, node, rate);
    // Two failures are possible here: an error from the lookup, or success without a shape, which
    // is reported as InvalidShape.
    auto shape = shape_for_node_code(static_cast<std::uint32_t>(kind.word & 0xFFFF), rate);
    if (!shape) return std::unexpected(shape.error());
    if (!*shape) return std::unexpected(storage_build_error(storage_error(StorageErrorKind::InvalidShape)));
    const auto storage = storage_of_shape(**shape);
    if (!storage) return std::unexpected(storage.error());
    // The shape's storage is taken as it is; with_record and its record size are not involved on
    // this path.
    return PlannedProcessor{std::move(**shape), *storage};
}

// Parameters are bound before the processor is planned, so a node with both a bad value and a bad
// size reports the value.
std::expected<NodePlan, GraphBuildError> plan_node(const GraphNode& node, float rate) {
    auto parameters = bind_parameters(node, rate);
    if (!parameters) return std::unexpected(parameters.error());
    auto processor = plan_processor(node, rate);
    if (!processor) return std::unexpected(processor.error());
    AllocationSum slots;
    if (!slots.add(parameters->size(), kParameterSlotBytes)) return std::unexpected(overflow());
    const auto storage = add_storage(processor->storage, slots.total());
    if (!storage) return std::unexpected(overflow());
    return NodePlan{node.kind, node.identity, std::move(*parameters), std::move(processor->plan), *storage};
}

}  // namespace

// Nothing partial is returned: an error at any step discards the work so far.
Result compile_graph(const GraphDocument& document, float sample_rate) {
    auto validated = validate_graph(document);
    if (!validated) return std::unexpected(validated.error());

    CompiledGraph compiled;
    compiled.latency = plan_latency_compensation(document.nodes, validated->order, validated->inputs,
                                                 validated->output_index);
    std::uint64_t delayed_frames = 0;
    for (const auto& delays : compiled.latency.compensation) {
        for (const std::uint64_t d : delays) {
            // The limit applies to the compensation delays of the whole graph together, and is
            // tested after each addition so a huge sum stops early.
            if (__builtin_add_overflow(delayed_frames, d, &delayed_frames) || delayed_frames > kMaxDelayFrames) {
                return std::unexpected(overflow());
            }
        }
    }
    // This estimate is made apart from the detailed total below and both are kept in the result;
    // if it fails, no node is planned.
    const auto budget = estimate_graph_storage(document.nodes, sample_rate, 0);
    if (!budget) return std::unexpected(budget.error());
    const auto overhead = fixed_overhead(document, compiled.latency);
    if (!overhead) return std::unexpected(overhead.error());

    StorageSize total = *overhead;
    compiled.nodes.reserve(document.nodes.size());
    // Plans are stored in document order, not processing order, so a node's index is the same in
    // document.nodes and compiled.nodes.
    for (const GraphNode& node : document.nodes) {
        auto plan = plan_node(node, sample_rate);
        if (!plan) return std::unexpected(plan.error());
        const auto sum = add_storage(total, plan->storage);
        if (!sum) return std::unexpected(overflow());
        total = *sum;
        compiled.nodes.push_back(std::move(*plan));
    }
    // Moved only now, since nothing after this point reads `validated`.
    compiled.graph = std::move(*validated);
    compiled.storage = total;
    compiled.storage_estimate = *budget;
    compiled.document = document;
    compiled.sample_rate = sample_rate;
    return compiled;
}

}  // namespace fx
