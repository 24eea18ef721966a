/*
 * Follows a performance section by section and supplies the random seeds for the current one. The
 * cursor starts with the plan's seeds and moves when a tick leaves its range, telling the caller
 * so.
 */
#include "player/parts/expression/section_cursor.hpp"

#include <algorithm>

#include "arranger/accompaniment/generate/seed_locks.hpp"

namespace player::parts {

SectionList plan_section_list(const arranger::Accompaniment& plan) {
    if (!plan.source_occurrences.empty()) return {plan.source_occurrences, true};
    if (plan.keyboard) return {plan.keyboard->occurrences, false};
    if (plan.guitar_capture) return {plan.guitar_capture->ranges, false};
    return {};
}

SectionCursor::SectionCursor(const arranger::Accompaniment& plan)
    : plan_(plan), list_(plan_section_list(plan)), seeds_(arranger::plan_seed_pair(plan)) {}

bool SectionCursor::advance(std::uint64_t tick) {
    if (list_.sections.empty() || (start_ <= tick && tick < end_)) return false;
    // The binary search needs sections ordered by their ends.
    const auto found = std::partition_point(list_.sections.begin(), list_.sections.end(),
                                            [&](const sequencer::PerformanceRange& r) { return r.performance_end <= tick; });
    if (found == list_.sections.end()) return false;
    start_ = found->performance_start;
    end_ = found->performance_end;
    // Ranges borrowed from the keyboard or guitar still report section changes but keep the plan's
    // seeds.
    if (list_.own) seeds_ = arranger::section_seed_pair(plan_, found->section_id);
    return true;
}

}  // namespace player::parts
