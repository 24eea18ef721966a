#include "fx/storage.hpp"

#include "support/format.hpp"

namespace fx {

std::string StorageSize::debug_form() const {
    return support::DebugStruct("StorageSize").field("bytes", bytes).field("allocations", allocations).finish();
}

std::string ResourceLimits::debug_form() const {
    return support::DebugStruct("ResourceLimits")
        .field("maximum_bytes", maximum_bytes)
        .field("maximum_allocations", maximum_allocations)
        .finish();
}

std::string debug_storage_error(StorageError error) {
    return error == StorageError::InvalidShape ? "InvalidShape" : "CapacityOverflow";
}

std::string ResourceError::debug_form() const {
    if (const auto* layout = std::get_if<StorageError>(&value)) return "Layout(" + debug_storage_error(*layout) + ")";
    const auto& e = std::get<ResourceLimitExceeded>(value);
    return support::DebugStruct("LimitExceeded")
        .field("required", e.required)
        .field("retained", e.retained)
        .field("limits", e.limits)
        .finish();
}

std::string GraphBuildError::debug_form() const {
    switch (kind) {
        case GraphBuildErrorKind::Storage:
            return "Storage(" + debug_storage_error(storage.value_or(StorageError::InvalidShape)) + ")";
        case GraphBuildErrorKind::Resource:
            return "Resource(" + (resource ? resource->debug_form() : std::string("?")) + ")";
        case GraphBuildErrorKind::Invalid: return "Invalid(" + support::debug(message) + ")";
        case GraphBuildErrorKind::TooLarge: return "TooLarge";
        case GraphBuildErrorKind::UnsupportedVersion: return "UnsupportedVersion";
        case GraphBuildErrorKind::InvalidSampleRate: return "InvalidSampleRate";
        case GraphBuildErrorKind::UnequalChannels: return "UnequalChannels";
    }
    return "Invalid";
}

GraphBuildError storage_build_error(StorageError error) {
    GraphBuildError e;
    e.kind = GraphBuildErrorKind::Storage;
    e.storage = error;
    e.message = "Storage(" + debug_storage_error(error) + ")";
    return e;
}

std::optional<StorageSize> add_storage(StorageSize a, StorageSize b) {
    StorageSize sum;
    if (__builtin_add_overflow(a.bytes, b.bytes, &sum.bytes)) return std::nullopt;
    if (__builtin_add_overflow(a.allocations, b.allocations, &sum.allocations)) return std::nullopt;
    return sum;
}

std::optional<ResourceError> check_resource_limits(StorageSize required, StorageSize retained, ResourceLimits limits) {
    const auto total = add_storage(required, retained);
    if (!total) return ResourceError{StorageError::CapacityOverflow};
    if (total->bytes > limits.maximum_bytes || total->allocations > limits.maximum_allocations) {
        return ResourceError{ResourceLimitExceeded{required, retained, limits}};
    }
    return std::nullopt;
}

}  // namespace fx
