// An ordered bass line walked once from start to end while notes are inserted near the walk's
// position (the pickup, variation and answer passes). Events up to the position sit in `front`,
// where inserting costs only the few events past the slot; the rest wait in `back`, last event
// first, so a long line is never shifted note by note.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "arranger/accompaniment/generate/bass_score.hpp"

namespace arranger::detail {

class ForwardEvents {
public:
    explicit ForwardEvents(std::vector<BassEvent>& events) : events_(events) {
        back_.assign(std::make_move_iterator(events.rbegin()), std::make_move_iterator(events.rend()));
        events.clear();
    }
    ForwardEvents(const ForwardEvents&) = delete;
    ForwardEvents& operator=(const ForwardEvents&) = delete;
    ~ForwardEvents() {
        events_.insert(events_.end(), std::make_move_iterator(back_.rbegin()),
                       std::make_move_iterator(back_.rend()));
    }

    // Brings every event starting at or before `tick` into front().
    std::vector<BassEvent>& through(std::uint64_t tick) {
        while (!back_.empty() && back_.back().start_tick <= tick) {
            events_.push_back(std::move(back_.back()));
            back_.pop_back();
        }
        return events_;
    }

    std::vector<BassEvent>& front() { return events_; }

    // The start of the first event after `tick` (front or back), or `limit`.
    std::uint64_t next_onset_after(std::uint64_t tick, std::uint64_t limit) const {
        const std::size_t i = first_bass_event_from(events_, saturating_next(tick));
        if (i < events_.size()) return std::min(limit, events_[i].start_tick);
        for (auto it = back_.rbegin(); it != back_.rend(); ++it)
            if (it->start_tick > tick) return std::min(limit, it->start_tick);
        return limit;
    }

private:
    static std::uint64_t saturating_next(std::uint64_t tick) {
        return tick == UINT64_MAX ? tick : tick + 1;
    }

    std::vector<BassEvent>& events_;
    std::vector<BassEvent> back_;
};

}  // namespace arranger::detail
