// The ring pair a delay engine is built on, allocated only after checking that the plan holds
// the engine's longest delay at its sample rate: a plan made for a lower rate would let reads
// run past the rings.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "fx/history/buffer.hpp"
#include "support/internal_error.hpp"

namespace fx {

inline std::array<HistoryBuffer, 2> new_checked_ring_pair(const HistoryPlan& plan, double ms, double sample_rate,
                                                          const char* invariant) {
    const auto needed = static_cast<std::uint64_t>(std::ceil(ms * sample_rate * 0.001)) + 3;
    support::require_invariant(plan.rings.size() == 2 && plan.rings[0].length >= needed && plan.rings[1].length >= needed,
                               invariant);
    return new_history_bank<2>(plan);
}

}  // namespace fx
