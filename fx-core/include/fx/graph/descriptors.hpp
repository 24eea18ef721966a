// The parameter catalogue of the graph's node kinds: one fixed, ordered descriptor list per kind
// (423 rows over kinds 1..34), and the binding of a descriptor to a host sample rate.
//
// Positions are what engines see; ids are what documents and run-time changes use. An id means
// the same thing in every kind that has it (7 is always dry/wet or mix).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "fx/graph/node_kind.hpp"
#include "fx/storage.hpp"

namespace fx {

struct ParameterDescriptor {
    std::string_view name;
    std::string_view unit;
    double min = 0.0;
    double max = 0.0;
    double default_value = 0.0;
    double smoothing_ms = 0.0;  // 0: a change applies at once
    std::uint8_t id = 0;
    bool integer = false;
    bool operator==(const ParameterDescriptor&) const = default;
};

// The static rows of one kind code as the catalogue lists them (the biquad's three rows, the
// echo's "Delay" at its 5000 ms ceiling); empty for code 0 and codes above 34.
std::span<const ParameterDescriptor> catalogue_rows(std::uint8_t code);

// The list a node of this kind has: the catalogue rows, without "Gain" for low-pass and
// high-pass biquads, and with the echo's "Delay" capped at the node's capacity (default
// min(capacity, 350)).
std::vector<ParameterDescriptor> descriptors_for_kind(NodeKind kind);

// The descriptor at a sample rate: frequency ceilings at 0.45 (ids 166, 167: 0.42) of the rate,
// the echo delay's floor at one frame, the default held inside the range.
std::expected<ParameterDescriptor, GraphBuildError> host_bind_descriptor(const ParameterDescriptor& descriptor,
                                                                         float sample_rate);

// A node's parameter after binding: the host-bound descriptor and the start value.
struct BoundParameter {
    ParameterDescriptor descriptor;
    std::uint32_t node_identity = 0;
    std::uint8_t id = 0;
    double value = 0.0;
    bool operator==(const BoundParameter&) const = default;
};

std::expected<BoundParameter, GraphBuildError> new_parameter_slot(const ParameterDescriptor& descriptor,
                                                                  std::uint32_t node_identity, double value,
                                                                  float sample_rate);

// Clamped into the bound range and rounded half away from zero for integer descriptors; none for
// a non-finite value.
std::optional<double> constrain_parameter_value(const ParameterDescriptor& bound, double value);

}  // namespace fx
