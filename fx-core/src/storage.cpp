/*
 * Adds up storage needs, checks them against limits and turns failures into error values that
 * carry both a kind and a readable message. A layout or limit failure becomes a ResourceError,
 * which can in turn be wrapped in a GraphBuildError. Each wrapping puts the inner message in
 * brackets and keeps the inner error as data, so callers can inspect the cause without parsing
 * text.
 */
#include "fx/storage.hpp"

#include <utility>

#include "support/format.hpp"

namespace fx {
namespace {

const char* graph_kind_name(GraphBuildErrorKind kind) {
    switch (kind) {
        case GraphBuildErrorKind::Storage: return "Storage";
        case GraphBuildErrorKind::Resource: return "Resource";
        case GraphBuildErrorKind::Invalid: return "Invalid";
        case GraphBuildErrorKind::TooLarge: return "TooLarge";
        case GraphBuildErrorKind::UnsupportedVersion: return "UnsupportedVersion";
        case GraphBuildErrorKind::InvalidSampleRate: return "InvalidSampleRate";
        case GraphBuildErrorKind::UnequalChannels: return "UnequalChannels";
    }
    // Reached only by a value outside the listed enumerators.
    return "Invalid";
}

}  // namespace

std::string StorageSize::debug_form() const {
    return support::DebugStruct("StorageSize").field("bytes", bytes).field("allocations", allocations).finish();
}

std::string ResourceLimits::debug_form() const {
    return support::DebugStruct("ResourceLimits")
        .field("maximum_bytes", maximum_bytes)
        .field("maximum_allocations", maximum_allocations)
        .finish();
}

StorageError storage_error(StorageErrorKind kind) {
    // Any kind other than InvalidShape is reported as CapacityOverflow, so a new kind needs its
    // own case here.
    return {kind, kind == StorageErrorKind::InvalidShape ? "InvalidShape" : "CapacityOverflow"};
}

ResourceError resource_layout_error(StorageErrorKind layout) {
    return {ResourceErrorKind::Layout, "Layout(" + storage_error(layout).message + ")", layout, std::nullopt};
}

ResourceError resource_limit_error(const ResourceLimitExceeded& e) {
    std::string message = support::DebugStruct("LimitExceeded")
                              .field("required", e.required)
                              .field("retained", e.retained)
                              .field("limits", e.limits)
                              .finish();
    return {ResourceErrorKind::LimitExceeded, std::move(message), std::nullopt, e};
}

std::string GraphBuildError::debug_form() const {
    // For Invalid the message is free text and is wrapped here. For the other kinds the builders
    // below already store the finished form, such as "Storage(InvalidShape)".
    return kind == GraphBuildErrorKind::Invalid ? "Invalid(" + support::debug(message) + ")" : message;
}

GraphBuildError graph_build_error(GraphBuildErrorKind kind) { return {kind, graph_kind_name(kind), {}, {}}; }

GraphBuildError invalid_graph_error(std::string message) {
    return {GraphBuildErrorKind::Invalid, std::move(message), {}, {}};
}

GraphBuildError storage_build_error(const StorageError& error) {
    return {GraphBuildErrorKind::Storage, "Storage(" + error.message + ")", error, {}};
}

GraphBuildError resource_build_error(const ResourceError& error) {
    return {GraphBuildErrorKind::Resource, "Resource(" + error.message + ")", {}, error};
}

std::optional<StorageSize> add_storage(StorageSize a, StorageSize b) {
    StorageSize sum;
    // The builtin returns true when the true sum does not fit the field, so a wrapped total never
    // reaches the limit check.
    if (__builtin_add_overflow(a.bytes, b.bytes, &sum.bytes)) return std::nullopt;
    if (__builtin_add_overflow(a.allocations, b.allocations, &sum.allocations)) return std::nullopt;
    return sum;
}

std::optional<ResourceError> check_resource_limits(StorageSize required, StorageSize retained, ResourceLimits limits) {
    const auto total = add_storage(required, retained);
    if (!total) return resource_layout_error(StorageErrorKind::CapacityOverflow);
    // Reaching a limit exactly is allowed: 60 bytes required plus 40 retained passes a maximum of
    // 100, while 61 plus 40 fails.
    if (total->bytes > limits.maximum_bytes || total->allocations > limits.maximum_allocations) {
        return resource_limit_error({required, retained, limits});
    }
    return std::nullopt;
}

}  // namespace fx
