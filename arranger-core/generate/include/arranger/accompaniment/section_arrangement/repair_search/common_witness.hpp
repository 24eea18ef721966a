// The common-witness repair search: a bounded best-first search over witness states (the whole
// witness of every source) for one that every group of bass attacks admits at once and that keeps
// the written contour. Each expansion asks the group oracle about every repair group and lets the
// canonical projection propose successors; at most 128 states are taken and the frontier keeps
// its best 32.
#pragma once

#include <cstdint>
#include <expected>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "arranger/accompaniment/playability/generation_error.hpp"
#include "arranger/accompaniment/section_arrangement/reachability/group_oracle.hpp"
#include "arranger/accompaniment/section_arrangement/reachability/source_bass.hpp"
#include "sequencer/performance.hpp"
#include "sequencer/song.hpp"

namespace arranger {

inline constexpr std::uint64_t kWitnessStateLimit = 128;
inline constexpr std::size_t kWitnessFrontierLimit = 32;

struct CommonWitness {
    std::vector<std::string> messages;  // preserved-source notices, then technique changes
    NotePositions positions;            // the winning state's fingering per mapped note

    bool operator==(const CommonWitness&) const = default;
};

// The stretches of repairable notes of each group, each with the nearest preserved note on
// either side as its fixed seam; `preserved` gathers the sources of runs of two or more
// preserved notes. A group with no preserved note is passed on as it is.
std::vector<BassGroup> build_repair_groups(std::vector<BassGroup> groups,
                                           std::span<const MappedBassNote> notes,
                                           const SourceBassMap& sources,
                                           std::set<std::string>& preserved);

// `maximum_clock`: the pass at the fastest tempo (omissions and register moves allowed) rather
// than the written clock. On success the map holds the winning witness.
std::expected<CommonWitness, GenerationError> search_common_bass_witness(
    const sequencer::Song& song, std::span<const sequencer::PerformanceRange> occurrences,
    bool canonical_labels, SourceBassMap& sources, bool maximum_clock);

}  // namespace arranger
