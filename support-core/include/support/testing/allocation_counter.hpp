// Counting allocator for tests and benchmarks: proves that a real-time path neither allocates
// nor frees. Link `support-testing` to replace global operator new/delete with counting ones.
//
//   support::testing::AllocationScope scope;   // counts this thread's calls from here on
//   render(block);
//   EXPECT_EQ(scope.allocations(), 0u);
//   EXPECT_EQ(scope.frees(), 0u);
#pragma once

#include <cstddef>

namespace support::testing {

// Calls made by the current thread since program start.
std::size_t thread_allocation_count();
std::size_t thread_free_count();

class AllocationScope {
public:
    AllocationScope()
        : allocations_at_start_(thread_allocation_count()), frees_at_start_(thread_free_count()) {}
    std::size_t allocations() const { return thread_allocation_count() - allocations_at_start_; }
    std::size_t frees() const { return thread_free_count() - frees_at_start_; }

private:
    std::size_t allocations_at_start_;
    std::size_t frees_at_start_;
};

}  // namespace support::testing
