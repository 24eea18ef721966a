// Witness states of the common-witness search: the whole witness of every source flattened to
// one item per slot, so states can be compared, remembered as visited, ranked in the frontier
// and written back into the source map.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "arranger/accompaniment/section_arrangement/reachability/source_bass.hpp"

namespace arranger {

enum class WitnessItemTag : std::uint8_t { Unpitched = 0, Pitched = 1, Omitted = 2 };

// Normalised on encoding (no pitch unless pitched, no length when omitted), so the defaulted
// comparisons are the state equality: two omitted slots are equal whatever they held.
struct WitnessStateItem {
    WitnessItemTag tag = WitnessItemTag::Omitted;
    std::uint8_t pitch = 0;
    std::uint64_t length = 0;

    auto operator<=>(const WitnessStateItem&) const = default;
};

using WitnessItems = std::vector<WitnessStateItem>;

struct SearchState {
    WitnessItems items;
    std::uint64_t omitted = 0;
    std::uint64_t position = 0;  // mapped-note position at which the parent failed
    std::uint64_t cost = 0;

    bool operator==(const SearchState&) const = default;
};

// Sources in key order, slots in order.
WitnessItems encode_witness_state(const SourceBassMap& sources);

// Rewrites every slot from its item: a copy of the written event with the item's pitch and
// length, or omitted.
void apply_witness_state(SourceBassMap& sources, const WitnessItems& items);

// `apply_witness_state` for a map that call wrote and that has since changed only in witness
// pitches, lengths and omissions: only the slots that differ from their items are rewritten.
void restore_witness_state(SourceBassMap& sources, const WitnessItems& items);

// How far the witness strays from the written bass: omissions weigh most (louder ones more),
// then pitch moves, then shortening (at most 999 per note).
std::uint64_t witness_cost(const SourceBassMap& sources);

// True when `a` belongs nearer the front of the frontier than `b` (the back is taken first):
// more omissions, then an earlier failure, then a higher cost.
bool frontier_before(const SearchState& a, const SearchState& b);

// Appends the map's state unless it was visited or is already waiting in the frontier.
void push_search_state(const SourceBassMap& sources, std::uint64_t position,
                       const std::set<WitnessItems>& visited, std::vector<SearchState>& frontier);

// Orders the frontier stably and keeps its best `limit` states (the back ones).
void trim_frontier(std::vector<SearchState>& frontier, std::size_t limit);

}  // namespace arranger
