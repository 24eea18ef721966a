/*
 * Flattens the witness slots of a source map into a list of items, writes such a list back, and
 * keeps a bounded set of these lists as search states. Items carry no ids: encoding and writing
 * both walk the map in its own order, so a list fits only a map with the same sources and slot
 * counts. push_search_state appends unseen states without sorting, and trim_frontier orders them
 * and leaves the best one at the back.
 */
#include "arranger/accompaniment/section_arrangement/repair_search/witness_state.hpp"

#include <algorithm>
#include <cstdlib>

#include "support/internal_error.hpp"

namespace arranger {

WitnessItems encode_witness_state(const SourceBassMap& sources) {
    WitnessItems items;
    for (const auto& [id, entry] : sources) {
        for (const auto& slot : entry.witness) {
            if (!slot) {
                items.push_back({});
            } else if (slot->pitch) {
                items.push_back({WitnessItemTag::Pitched, *slot->pitch, slot->length});
            } else {
                // The 0 is a filler; the tag separates it from a real pitch 0, and a fixed value
                // lets equal states compare equal.
                items.push_back({WitnessItemTag::Unpitched, 0, slot->length});
            }
        }
    }
    return items;
}

namespace {

// Compares only what an item records: omission, pitch and length. A slot that differs from its
// written event in another field still counts as held.
bool holds(const std::optional<FrettedEvent>& slot, const WitnessStateItem& item) {
    if (item.tag == WitnessItemTag::Omitted) return !slot.has_value();
    if (!slot.has_value() || slot->length != item.length) return false;
    if (item.tag == WitnessItemTag::Pitched) return slot->pitch == item.pitch;
    return !slot->pitch.has_value();
}

// Rebuilds slots from their written events, so fields other than pitch and length come from the
// source again. With only_changed set, slots that already match are left untouched.
void write_witness_state(SourceBassMap& sources, const WitnessItems& items, bool only_changed) {
    std::size_t next = 0;
    for (auto& [id, entry] : sources) {
        support::require_invariant(entry.witness.size() <= entry.source_events.size(),
                                   "every witness slot has a written event");
        for (std::size_t slot = 0; slot < entry.witness.size(); ++slot, ++next) {
            support::require_invariant(next < items.size(), "witness state covers every slot");
            const WitnessStateItem& item = items[next];
            if (only_changed && holds(entry.witness[slot], item)) continue;
            if (item.tag == WitnessItemTag::Omitted) {
                entry.witness[slot].reset();
                continue;
            }
            FrettedEvent event = entry.source_events[slot];
            event.pitch = item.tag == WitnessItemTag::Pitched ? std::optional(item.pitch)
                                                              : std::nullopt;
            event.length = item.length;
            entry.witness[slot] = std::move(event);
        }
    }
    // A list that is too long is noticed only here, after the slots have been written.
    support::require_invariant(next == items.size(), "witness state matches the map");
}

}  // namespace

void apply_witness_state(SourceBassMap& sources, const WitnessItems& items) {
    write_witness_state(sources, items, false);
}

void restore_witness_state(SourceBassMap& sources, const WitnessItems& items) {
    write_witness_state(sources, items, true);
}

// Two semitones of movement and 120 ticks of shortening cost 2120; omitting a note of velocity 80
// costs 108000. The cap of 999 keeps any shortening below one semitone, and lengthening is free.
std::uint64_t witness_cost(const SourceBassMap& sources) {
    std::uint64_t cost = 0;
    for (const auto& [id, entry] : sources) {
        const std::size_t count = std::min(entry.source_events.size(), entry.witness.size());
        for (std::size_t i = 0; i < count; ++i) {
            const FrettedEvent& written = entry.source_events[i];
            const auto& slot = entry.witness[i];
            if (!slot) {
                cost += 100000 + 100 * std::uint64_t{written.velocity};
                continue;
            }
            const int moved = int{slot->pitch.value_or(0)} - int{written.pitch.value_or(0)};
            const std::uint64_t shortened =
                written.length > slot->length ? written.length - slot->length : 0;
            cost += 1000 * static_cast<std::uint64_t>(std::abs(moved)) +
                    std::min<std::uint64_t>(shortened, 999);
        }
    }
    return cost;
}

// Puts the worse state first: more omissions, then the lower position, then the higher cost.
bool frontier_before(const SearchState& a, const SearchState& b) {
    if (a.omitted != b.omitted) return a.omitted > b.omitted;
    if (a.position != b.position) return a.position < b.position;
    return a.cost > b.cost;
}

void push_search_state(const SourceBassMap& sources, std::uint64_t position,
                       const std::set<WitnessItems>& visited, std::vector<SearchState>& frontier) {
    WitnessItems items = encode_witness_state(sources);
    if (visited.contains(items)) return;
    // A list already waiting is dropped even if it arrives with another position; the queued state
    // keeps its own.
    if (std::ranges::any_of(frontier, [&](const SearchState& s) { return s.items == items; })) {
        return;
    }
    // Must be counted before items is moved into the new state.
    const auto omitted = static_cast<std::uint64_t>(std::ranges::count_if(
        items, [](const WitnessStateItem& item) { return item.tag == WitnessItemTag::Omitted; }));
    frontier.push_back({std::move(items), omitted, position, witness_cost(sources)});
}

// Removes from the front, where the worst states sit: with 5 states and a limit of 2, the first 3
// go. Among equals the stable sort keeps the later ones.
void trim_frontier(std::vector<SearchState>& frontier, std::size_t limit) {
    std::ranges::stable_sort(frontier, frontier_before);
    if (frontier.size() > limit) {
        frontier.erase(frontier.begin(),
                       frontier.begin() + static_cast<std::ptrdiff_t>(frontier.size() - limit));
    }
}

}  // namespace arranger
