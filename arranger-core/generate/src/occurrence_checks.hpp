// The shape every stored section occurrence must have, shared by the keyboard part's
// occurrences and the plan's section mapping.
#pragma once

#include <cstdint>
#include <string_view>

#include "sequencer/performance.hpp"
#include "support/unicode_text.hpp"

namespace arranger::detail {

inline constexpr std::size_t kMaxOccurrenceIdChars = 256;
inline constexpr std::uint16_t kMaxOccurrenceRepeatIndex = 31;

inline bool occurrence_id_fits(std::string_view id) {
    return !id.empty() && support::count_scalar_values(id) <= kMaxOccurrenceIdChars;
}

// Both ids 1..=256 characters, repeat index at most 31, a nonempty source span, a nonempty
// performance span starting at or after `previous_end`, ending by `length` and as long as the
// source span.
inline bool occurrence_is_well_formed(const sequencer::PerformanceRange& o,
                                      std::uint64_t previous_end, std::uint64_t length) {
    return occurrence_id_fits(o.step_id) && occurrence_id_fits(o.section_id) &&
           o.repeat_index <= kMaxOccurrenceRepeatIndex && o.source_start < o.source_end &&
           o.performance_start >= previous_end && o.performance_start < o.performance_end &&
           o.performance_end <= length &&
           o.performance_end - o.performance_start == o.source_end - o.source_start;
}

}  // namespace arranger::detail
