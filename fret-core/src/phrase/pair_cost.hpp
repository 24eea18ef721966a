// Lean costing of candidate pairs for the transition tables.
//
// The tables need only each pair's total, millions of times; explanations rebuild the full
// alignment table and the eight components for the few pairs of a chosen route. The cost of an
// alignment path is w0 × its moved semitones + w1 × its added and dropped voices, so the final
// cell's cost alone gives the first two components' sum; which of several equally cheap paths the
// full table keeps does not change it. The phrase tests check both forms agree.
//
// Alignment costs stay below 2^30: at most six matches of 127 semitones and twelve added or dropped
// voices at the largest 16-bit weights is about 5.1e7. So 2^30 marks an unreachable cell, and sums
// that start from it stay at or above it without overflowing 31 bits.
#pragma once

#include <array>
#include <cstdint>

#include "fret/phrase_tables.hpp"

namespace fret::detail {

inline constexpr std::uint32_t kUnreachedAlignment = 1u << 30;

struct PairFeatures {
    std::uint64_t cost = 0;   // components 2..7 (bass, top, position, travel, fingers, strings)
    unsigned held_mask = 0;   // bit s: string s is held
};

PairFeatures pair_features(const PhraseCandidate& a, const PhraseCandidate& b,
                           const std::array<std::uint16_t, 8>& weights);

std::uint32_t alignment_cost(const PhraseCandidate& a, const PhraseCandidate& b, unsigned held_mask,
                             std::uint32_t move_weight, std::uint32_t voice_weight);

// Four alignments from the same earlier candidate at once, one per lane.
void alignment_costs4(const PhraseCandidate& a, const std::array<const PhraseCandidate*, 4>& b,
                      const std::array<unsigned, 4>& held_masks, std::uint32_t move_weight,
                      std::uint32_t voice_weight, std::array<std::uint32_t, 4>& out);

}  // namespace fret::detail
