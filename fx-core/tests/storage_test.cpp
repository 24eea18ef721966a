/*
 * Pins the exact text of build and resource errors, and the checked sums that decide whether a
 * storage request fits its limits.
 */
#include "fx/storage.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "support/format.hpp"

namespace {

TEST(StorageAccounting, DebugFormsNameVariantsAndFields) {
    EXPECT_EQ(fx::storage_build_error(fx::storage_error(fx::StorageErrorKind::CapacityOverflow)).debug_form(),
              "Storage(CapacityOverflow)");
    EXPECT_EQ(fx::graph_build_error(fx::GraphBuildErrorKind::TooLarge).debug_form(), "TooLarge");
    EXPECT_EQ(fx::graph_build_error(fx::GraphBuildErrorKind::InvalidSampleRate).debug_form(), "InvalidSampleRate");
    EXPECT_EQ(fx::invalid_graph_error("bad node").debug_form(), "Invalid(\"bad node\")");
    // The three pairs are the required size, the retained size and the limits, in that order.
    const fx::ResourceError exceeded = fx::resource_limit_error({{10, 1}, {20, 2}, {25, 8}});
    EXPECT_EQ(exceeded.message,
              "LimitExceeded { required: StorageSize { bytes: 10, allocations: 1 }, retained: StorageSize { bytes: 20, "
              "allocations: 2 }, limits: ResourceLimits { maximum_bytes: 25, maximum_allocations: 8 } }");
    EXPECT_EQ(fx::resource_layout_error(fx::StorageErrorKind::InvalidShape).message, "Layout(InvalidShape)");
}

TEST(StorageAccounting, SumsAreCheckedAndLimitsCarryTheirFigures) {
    EXPECT_EQ(fx::add_storage({10, 1}, {5, 2}), (fx::StorageSize{15, 3}));
    // One byte past the 64-bit maximum yields an empty result instead of wrapping to 0.
    EXPECT_FALSE(fx::add_storage({std::numeric_limits<std::uint64_t>::max(), 0}, {1, 0}));
    // An empty result means the request fits. Limits are inclusive: 10 + 20 bytes exactly meet 30,
    // while 10 + 21 exceed it.
    EXPECT_FALSE(fx::check_resource_limits({10, 1}, {20, 2}, {30, 3}));
    EXPECT_EQ(fx::check_resource_limits({10, 1}, {21, 2}, {30, 3}),
              fx::resource_limit_error({{10, 1}, {21, 2}, {30, 3}}));
    // A sum that overflows is reported as a layout error, not as an exceeded limit.
    EXPECT_EQ(fx::check_resource_limits({std::numeric_limits<std::uint64_t>::max(), 1}, {1, 0}, {30, 3}),
              fx::resource_layout_error(fx::StorageErrorKind::CapacityOverflow));
}

}  // namespace
