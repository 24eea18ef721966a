// Storage accounting of effect processors and the errors of planning and building a graph.
// Planning sums node sizes with checked additions; nothing is allocated before it succeeds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "support/error.hpp"

namespace fx {

struct StorageSize {
    std::uint64_t bytes = 0;
    std::uint64_t allocations = 0;
    bool operator==(const StorageSize&) const = default;
    std::string debug_form() const;
};

enum class StorageErrorKind : std::uint8_t { InvalidShape = 0, CapacityOverflow = 1 };

// A storage layout that cannot be planned. The message is the kind's name ("InvalidShape",
// "CapacityOverflow").
struct StorageError {
    StorageErrorKind kind = StorageErrorKind::InvalidShape;
    std::string message;
    bool operator==(const StorageError&) const = default;
};

StorageError storage_error(StorageErrorKind kind);

struct ResourceLimits {
    std::uint64_t maximum_bytes = 0;
    std::uint64_t maximum_allocations = 0;
    bool operator==(const ResourceLimits&) const = default;
    std::string debug_form() const;
};

struct ResourceLimitExceeded {
    StorageSize required;
    StorageSize retained;
    ResourceLimits limits;
    bool operator==(const ResourceLimitExceeded&) const = default;
};

enum class ResourceErrorKind : std::uint8_t { Layout, LimitExceeded };

// The message is the debug form: "Layout(CapacityOverflow)" or
// "LimitExceeded { required: StorageSize { .. }, retained: .., limits: ResourceLimits { .. } }".
struct ResourceError {
    ResourceErrorKind kind = ResourceErrorKind::Layout;
    std::string message;
    std::optional<StorageErrorKind> layout;          // payload of Layout
    std::optional<ResourceLimitExceeded> exceeded;  // payload of LimitExceeded
    bool operator==(const ResourceError&) const = default;
};

ResourceError resource_layout_error(StorageErrorKind layout);
ResourceError resource_limit_error(const ResourceLimitExceeded& exceeded);

enum class GraphBuildErrorKind : std::uint8_t {
    Storage,
    Resource,
    Invalid,
    TooLarge,
    UnsupportedVersion,
    InvalidSampleRate,
    UnequalChannels,
};

// The message of Invalid is its own text; every other kind shows its debug form
// ("Storage(CapacityOverflow)", "Resource(Layout(InvalidShape))", "TooLarge", ...).
struct GraphBuildError {
    GraphBuildErrorKind kind = GraphBuildErrorKind::Invalid;
    std::string message;
    std::optional<StorageError> storage;    // payload of Storage
    std::optional<ResourceError> resource;  // payload of Resource
    bool operator==(const GraphBuildError&) const = default;
    // The kind's name with its payload: Invalid("text") for Invalid, the message otherwise.
    std::string debug_form() const;
};

// A kind without payload (TooLarge, UnsupportedVersion, InvalidSampleRate, UnequalChannels).
GraphBuildError graph_build_error(GraphBuildErrorKind kind);
GraphBuildError invalid_graph_error(std::string message);
GraphBuildError storage_build_error(const StorageError& error);
GraphBuildError resource_build_error(const ResourceError& error);

// Checked sum; CapacityOverflow when either field overflows.
std::optional<StorageSize> add_storage(StorageSize a, StorageSize b);
// Checked resource check: LimitExceeded when retained + required passes the limits.
std::optional<ResourceError> check_resource_limits(StorageSize required, StorageSize retained, ResourceLimits limits);

}  // namespace fx
