// Structural checks of an effect-graph document and the processing order: every node after all
// of its sources, ties to the smaller identity. The first failure is reported.
#pragma once

#include <cstddef>
#include <expected>
#include <vector>

#include "fx/graph/document.hpp"
#include "fx/storage.hpp"

namespace fx {

struct ResolvedInput {
    std::size_t source = 0;  // node index in document order
    double gain = 1.0;
    bool operator==(const ResolvedInput&) const = default;
};

struct ValidatedGraph {
    std::vector<std::size_t> order;                   // node indices in processing order
    std::vector<std::vector<ResolvedInput>> inputs;  // per node, in connection order
    std::size_t output_index = 0;
    bool operator==(const ValidatedGraph&) const = default;
};

std::expected<ValidatedGraph, GraphBuildError> validate_graph(const GraphDocument& document);

}  // namespace fx
