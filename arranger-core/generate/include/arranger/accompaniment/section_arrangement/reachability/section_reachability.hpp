// Section reachability: proves that one common witness of every source section's bass is
// playable at the maximum clock, carries it over to the written clock and proves it there,
// applies the bass touch windows, writes the final witness back into the section plans and
// returns the section bass in song time with its notices.
//
//   auto tempo = maximum_clock_tempo(plans, song.tempo_bpm);
//   auto bass = resolve_section_reachability(song, occurrences, identity, plans, at_maximum, tempo);
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "arranger/accompaniment/playability/generation_error.hpp"
#include "arranger/accompaniment/section_arrangement/reachability/source_bass.hpp"
#include "arranger/events.hpp"
#include "arranger/records.hpp"
#include "sequencer/performance.hpp"
#include "sequencer/song.hpp"

namespace arranger {

struct SectionReachability {
    std::vector<FrettedEvent> bass;  // song ticks, sorted by start
    std::vector<std::string> messages;

    bool operator==(const SectionReachability&) const = default;
};

// The longest hand shift found after each source note.
using BassShiftMap = std::map<SourceNoteKey, std::uint64_t>;

using SectionPlans = std::map<std::string, Accompaniment>;
using MaximumClockBass = std::map<std::string, std::vector<FrettedEvent>>;

// The plans' bass events are rewritten in place; on failure they may already be changed and the
// caller discards the whole plan.
std::expected<SectionReachability, GenerationError> resolve_section_reachability(
    const sequencer::Song& song, std::span<const sequencer::PerformanceRange> occurrences,
    bool canonical_labels, SectionPlans& section_plans, const MaximumClockBass& maximum_clock_bass,
    float maximum_clock_tempo);

// Applies each touch-handed source's bass hand to its witness, windowed from the source's first
// occurrence; the connect rule reaches the next onset early by the note's shift time.
void build_reachability_windows(const sequencer::Song& song,
                                std::span<const sequencer::PerformanceRange> occurrences,
                                const SectionPlans& section_plans, SourceBassMap& sources,
                                const BassShiftMap& shifts);

// The touch rules on one source's present witness events (source ticks); count and order kept.
void compute_bass_touch_windows(const sequencer::Song& song, std::uint64_t first_start,
                                std::vector<FrettedEvent>& events, std::span<const DrumEvent> drums,
                                std::uint8_t bass_hand, const BassShiftMap& shifts,
                                const std::string& source_id,
                                std::span<const std::uint64_t> slots);

// The events of keyed bass items, in order.
std::vector<BassEvent> take_keyed_bass_events(std::vector<MappedBassNote>&& items);

}  // namespace arranger
