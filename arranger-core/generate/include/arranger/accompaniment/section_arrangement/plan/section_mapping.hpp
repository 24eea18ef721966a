// The section mapping of a stored plan: its section band settings, its section occurrences
// (where each source section is played in the performance) and the spans of its events; the
// locked segment of one occurrence cut out of a previous plan; the note totals every section
// arrangement stays within; and the chord labels an event carries inside its source section
// and in the performance.
//
//   if (auto ok = verify_section_arrangement_mapping(plan); !ok) return fail(ok.error());
//   auto segment = extract_section_segment(previous, previous.source_occurrences[0]);
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "arranger/accompaniment/playability/generation_error.hpp"
#include "arranger/records.hpp"
#include "sequencer/performance.hpp"

namespace arranger {

inline constexpr std::uint64_t kMaxArrangementBassEvents = 65536;
inline constexpr std::uint64_t kMaxArrangementDrumEvents = 262144;
inline constexpr std::size_t kMaxArrangementOccurrences = 512;
inline constexpr std::size_t kMaxArrangementSections = 512;

struct ArrangementNoteTotals {
    std::uint64_t bass = 0;
    std::uint64_t drums = 0;

    bool operator==(const ArrangementNoteTotals&) const = default;
};

// The totals grown by the counts, or "section arrangement exceeds the supported total note
// count" (invalid options) past 65536 bass or 262144 drum events; an overflowing sum is refused
// the same way, never wrapped.
std::expected<ArrangementNoteTotals, GenerationError> add_arrangement_note_totals(
    ArrangementNoteTotals totals, std::uint64_t bass_count, std::uint64_t drum_count);

// The plan of one occurrence of `previous`: its events on section-relative ticks, cut to the
// occurrence, labelled with the source section and source chord ids, validated. A plan with a
// keyboard part, a guitar capture or a rhythm capture cannot give one; an occurrence that is
// empty or ends past the plan is "invalid arrangement segment bounds". `previous` is only read.
std::expected<Accompaniment, GenerationError> extract_section_segment(
    const Accompaniment& previous, const sequencer::PerformanceRange& occurrence);

// Success when the plan has neither section band settings nor occurrences; otherwise the
// occurrences must be valid, ordered and backed by settings, and every event must lie inside
// one occurrence (a rhythm-capture plan's events may run past their occurrence's end).
std::expected<void, GenerationError> verify_section_arrangement_mapping(const Accompaniment& plan);

// "performance-chord:{step}:{repeat + 1}:{id}"; none stays none.
std::optional<std::string> performed_chord_id_of(const sequencer::PerformanceRange& occurrence,
                                                 const std::optional<std::string>& chord_id);

// The id without this occurrence's "performance-chord:{step}:{repeat + 1}:" prefix; any other
// id, and none, unchanged.
std::optional<std::string> source_chord_id_of(const sequencer::PerformanceRange& occurrence,
                                              const std::optional<std::string>& chord_id);

}  // namespace arranger
