// Small pieces the bass and drum admissions share: the stop ticks of a part, an ordinary list
// kept whole, a controlled list split into events and origins, the first song item (chord, section) holding a tick, and
// the error shorthands.
#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "arranger/accompaniment/rhythm_controls/admission_records.hpp"
#include "arranger/errors.hpp"

namespace arranger::detail {

inline std::unexpected<RhythmControlError> control_source_failure(std::string_view text) {
    return std::unexpected(RhythmControlError::source(text));
}

inline std::unexpected<RhythmControlError> control_failure_at(sequencer::PlaybackPart part,
                                                              std::uint64_t tick,
                                                              std::string_view text) {
    return std::unexpected(RhythmControlError::at_tick(part, tick, text));
}

// The starts of the Silence spans among one part's instructions, ascending like the list.
inline std::vector<std::uint64_t> silence_starts(
    std::span<const sequencer::PlaybackInstruction> instructions) {
    std::vector<std::uint64_t> stops;
    for (const auto& instruction : instructions) {
        if (std::holds_alternative<sequencer::Silence>(instruction.kind)) {
            stops.push_back(instruction.start_tick);
        }
    }
    return stops;
}

// Every ordinary event, each bound to its own index and not required.
template <typename Event>
std::vector<ControlledEvent<Event>> keep_ordinary(std::span<const Event> events) {
    std::vector<ControlledEvent<Event>> kept;
    kept.reserve(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) kept.push_back({events[i], i, false});
    return kept;
}

template <typename Event>
void split_controlled(std::vector<ControlledEvent<Event>>& controlled, std::vector<Event>& events,
                      std::vector<std::uint64_t>& origins) {
    events.clear();
    origins.clear();
    events.reserve(controlled.size());
    origins.reserve(controlled.size());
    for (auto& c : controlled) {
        events.push_back(std::move(c.event));
        origins.push_back(c.origin);
    }
}

// The first item in list order whose [start, end) holds a tick. Charts keep their chords and
// sections in order without overlaps, where at most one item holds a tick and a binary search
// finds it; any other list is scanned.
template <typename Item, typename Bounds>
class FirstHolding {
public:
    FirstHolding(std::span<const Item> items, Bounds bounds) : items_(items), bounds_(bounds) {
        ordered_ = true;
        for (std::size_t i = 1; i < items_.size() && ordered_; ++i) {
            ordered_ = bounds_(items_[i - 1]).second <= bounds_(items_[i]).first;
        }
    }

    const Item* at(std::uint64_t tick) const {
        if (!ordered_) {
            const auto found = std::ranges::find_if(items_, [&](const Item& item) { return holds(item, tick); });
            return found == items_.end() ? nullptr : &*found;
        }
        const auto after = std::ranges::upper_bound(
            items_, tick, {}, [&](const Item& item) { return bounds_(item).first; });
        if (after == items_.begin()) return nullptr;
        const Item& candidate = *std::prev(after);
        return holds(candidate, tick) ? &candidate : nullptr;
    }

private:
    bool holds(const Item& item, std::uint64_t tick) const {
        const auto [start, end] = bounds_(item);
        return start <= tick && tick < end;
    }

    std::span<const Item> items_;
    Bounds bounds_;
    bool ordered_ = true;
};

}  // namespace arranger::detail
