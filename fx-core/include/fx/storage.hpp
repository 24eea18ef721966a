// Storage accounting of effect processors and the errors of planning and building a graph.
// Planning sums node sizes with checked additions; nothing is allocated before it succeeds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace fx {

struct StorageSize {
    std::uint64_t bytes = 0;
    std::uint64_t allocations = 0;
    bool operator==(const StorageSize&) const = default;
    std::string debug_form() const;
};

enum class StorageError : std::uint8_t { InvalidShape = 0, CapacityOverflow = 1 };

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

// `Layout`(StorageError) or `LimitExceeded`{required, retained, limits}.
struct ResourceError {
    std::variant<StorageError, ResourceLimitExceeded> value;
    bool operator==(const ResourceError&) const = default;
    std::string debug_form() const;
};

enum class GraphBuildErrorKind : std::uint8_t {
    Storage,
    Resource,
    Invalid,
    TooLarge,
    UnsupportedVersion,
    InvalidSampleRate,
    UnequalChannels,
};

struct GraphBuildError {
    GraphBuildErrorKind kind = GraphBuildErrorKind::Invalid;
    std::optional<StorageError> storage;    // payload of Storage
    std::optional<ResourceError> resource;  // payload of Resource
    std::string message;                    // payload of Invalid
    bool operator==(const GraphBuildError&) const = default;
    std::string debug_form() const;
};

std::string debug_storage_error(StorageError error);
GraphBuildError storage_build_error(StorageError error);

// Checked sum; CapacityOverflow when either field overflows.
std::optional<StorageSize> add_storage(StorageSize a, StorageSize b);
// Checked resource check: LimitExceeded when retained + required passes the limits.
std::optional<ResourceError> check_resource_limits(StorageSize required, StorageSize retained, ResourceLimits limits);

}  // namespace fx
