// Positions in a ring of `length` slots.
//   dsp::advance_ring(pos, length);   // pos + 1, back to 0 at the end
#pragma once

#include <concepts>

namespace dsp {

// Moves `position` (below `length`) one slot on, wrapping to 0 past the last slot.
template <std::unsigned_integral P, std::unsigned_integral L>
constexpr void advance_ring(P& position, L length) {
    if (++position == length) position = 0;
}

}  // namespace dsp
