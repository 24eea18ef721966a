// Tick arithmetic of the plan checks: an end past the 64-bit range saturates, so it can never
// wrap back inside a timeline.
#pragma once

#include <cstdint>
#include <limits>

namespace arranger::detail {

inline constexpr std::uint64_t kLastTick = std::numeric_limits<std::uint64_t>::max();

constexpr std::uint64_t saturating_end(std::uint64_t start, std::uint64_t length) {
    return length > kLastTick - start ? kLastTick : start + length;
}

}  // namespace arranger::detail
