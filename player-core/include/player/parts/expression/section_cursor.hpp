// The section walk the part generators share: notes arrive in tick order and each note's section
// decides its seed pair and when the per-section variant memory starts afresh.
//
//   SectionCursor cursor(plan);
//   for (const auto& event : events)
//       if (cursor.advance(event.start_tick)) state.reset();  // a new section: forget variants
//   pick(cursor.seeds().bass, ...);
#pragma once

#include <cstdint>
#include <span>

#include "arranger/records.hpp"
#include "sequencer/performance.hpp"

namespace player::parts {

// The plan's own section list, else the keyboard part's occurrences, else the guitar capture's
// ranges, else none. Only the plan's own sections carry seed pairs.
struct SectionList {
    std::span<const sequencer::PerformanceRange> sections;
    bool own = false;
};

SectionList plan_section_list(const arranger::Accompaniment& plan);

class SectionCursor {
public:
    explicit SectionCursor(const arranger::Accompaniment& plan);

    // Moves to the section of `tick` (the first whose end lies past it) when the tick is outside
    // the cached one; true when a section was entered. Past the last section the previous one
    // stays in force.
    bool advance(std::uint64_t tick);

    // The entered section's pair when the list is the plan's own, else the plan's default pair.
    const arranger::SeedPair& seeds() const { return seeds_; }

private:
    const arranger::Accompaniment& plan_;
    SectionList list_;
    std::uint64_t start_ = 0;
    std::uint64_t end_ = 0;  // start_ == end_: nothing cached
    arranger::SeedPair seeds_;
};

}  // namespace player::parts
