// An ordered bass line walked once from start to end while notes are inserted near the walk's
// position (the pickup, variation and answer passes). Events up to the position sit in `front`,
// where inserting costs only the few events past the slot; the rest are read in place from the
// line the walk started with, so every event is moved (or copied) once, and a long line is never
// shifted note by note.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "arranger/accompaniment/generate/bass_score.hpp"
#include "support/huge_pages.hpp"

namespace arranger::detail {

class ForwardEvents {
public:
    // Walks `events` itself: the walk takes its events over and hands them back as front().
    // `added` is about how many events the pass may add, so the front seldom has to grow.
    ForwardEvents(std::vector<BassEvent>& events, std::size_t added)
        : events_(events), owned_(std::move(events)), rest_(&owned_) {
        start(added);
    }
    // Walks a copy of `source` into `events`, whose old content is dropped; `source` must
    // outlive the walk and stay unchanged.
    ForwardEvents(std::vector<BassEvent>& events, const std::vector<BassEvent>& source,
                  std::size_t added)
        : events_(events), rest_(&source) {
        start(added);
    }
    ForwardEvents(const ForwardEvents&) = delete;
    ForwardEvents& operator=(const ForwardEvents&) = delete;
    ~ForwardEvents() { take_while([](const BassEvent&) { return true; }); }

    // Brings every event starting at or before `tick` into front().
    std::vector<BassEvent>& through(std::uint64_t tick) {
        take_while([tick](const BassEvent& e) { return e.start_tick <= tick; });
        return events_;
    }

    std::vector<BassEvent>& front() { return events_; }

    // The start of the first event after `tick` (front or rest), or `limit`.
    std::uint64_t next_onset_after(std::uint64_t tick, std::uint64_t limit) const {
        const std::size_t i = first_bass_event_from(events_, saturating_next(tick));
        if (i < events_.size()) return std::min(limit, events_[i].start_tick);
        for (std::size_t j = next_; j < rest_->size(); ++j)
            if ((*rest_)[j].start_tick > tick) return std::min(limit, (*rest_)[j].start_tick);
        return limit;
    }

private:
    static std::uint64_t saturating_next(std::uint64_t tick) {
        return tick == UINT64_MAX ? tick : tick + 1;
    }

    void start(std::size_t added) {
        events_.clear();
        events_.reserve(rest_->size() + std::min(added, rest_->size() + 16));
        // A long line's front is a large fresh buffer written once from start to end.
        support::advise_huge_pages(events_.data(), events_.capacity() * sizeof(BassEvent));
    }

    template <class Pred>
    void take_while(Pred pred) {
        const bool owning = rest_ == &owned_;
        for (; next_ < rest_->size() && pred((*rest_)[next_]); ++next_) {
            if (owning) events_.push_back(std::move(owned_[next_]));
            else events_.push_back((*rest_)[next_]);
        }
    }

    std::vector<BassEvent>& events_;
    std::vector<BassEvent> owned_;
    const std::vector<BassEvent>* rest_;
    std::size_t next_ = 0;
};

}  // namespace arranger::detail
