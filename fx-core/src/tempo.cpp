/*
 * Gives the length in beats of a timing division by its index, after checking that the index lies
 * inside the table.
 */
#include "fx/tempo.hpp"

#include <array>

#include "support/internal_error.hpp"

namespace fx {

double timing_division_beats(std::size_t index) {
    static constexpr std::array<double, kTimingDivisionCount> kBeats = {
        0.0, 1.0, 0.75, 2.0 / 3.0, 0.5, 0.375, 1.0 / 3.0, 0.25,
    };
    support::require_invariant(index < kBeats.size(), "timing division index within 0..=7");
    return kBeats[index];
}

}  // namespace fx
