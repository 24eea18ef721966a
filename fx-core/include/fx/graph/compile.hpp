// Compiling an effect graph at a sample rate: validation, the processing order, every node's
// parameters bound to the rate, its processor plan and storage, the latency plan and the storage
// totals of the whole runtime. Compiling allocates only its result; it never runs on the audio
// thread.
//
//   auto compiled = fx::compile_graph(document, 48000.0f);
//   if (!compiled) show(compiled.error().message);
#pragma once

#include <cstdint>
#include <expected>
#include <variant>
#include <vector>

#include "fx/graph/descriptors.hpp"
#include "fx/graph/document.hpp"
#include "fx/graph/latency.hpp"
#include "fx/graph/studio_shape.hpp"
#include "fx/graph/validate.hpp"
#include "fx/reverb/dattorro.hpp"
#include "fx/storage.hpp"

namespace fx {

struct EchoPlan {
    std::uint64_t history_frames = 0;
    bool operator==(const EchoPlan&) const = default;
};
struct ChorusNodePlan {
    std::uint64_t buffer_samples = 0;
    bool operator==(const ChorusNodePlan&) const = default;
};
struct PhaserNodePlan {
    std::uint32_t stages = 0;
    bool operator==(const PhaserNodePlan&) const = default;
};

// Kinds 0..3, 6..9 need no plan; the echo, plate reverb, chorus and phaser size their memory; the
// studio kinds carry their shape.
using ProcessorPlan = std::variant<std::monostate, EchoPlan, ReverbLayout, ChorusNodePlan, PhaserNodePlan, StudioShape>;

struct NodePlan {
    NodeKind kind;
    std::uint32_t identity = 0;
    std::vector<BoundParameter> parameters;  // one per descriptor, in descriptor order
    ProcessorPlan processor;
    StorageSize storage;  // processor record plus heap
    bool operator==(const NodePlan&) const = default;
};

struct CompiledGraph {
    ValidatedGraph graph;
    std::vector<NodePlan> nodes;  // document order
    LatencyPlan latency;
    StorageSize storage;  // the whole runtime
    std::uint64_t storage_estimate = 0;  // the heap budget figure the graph was admitted by
    GraphDocument document;
    float sample_rate = 48000.0f;
};

std::expected<CompiledGraph, GraphBuildError> compile_graph(const GraphDocument& document, float sample_rate);

}  // namespace fx
