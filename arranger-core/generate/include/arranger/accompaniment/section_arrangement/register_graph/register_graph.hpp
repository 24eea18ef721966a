// Register graph: when a common bass witness is moved to other registers, notes whose written
// relation must survive (an octave leap, an approach resolving by a step) are bound into clusters
// that move by one semitone offset, and neighbouring clusters are constrained so the realised
// intervals stay within what the written contour allows. The offsets are found by arc
// consistency over small domains and a greedy assignment, under one revision budget per call.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "arranger/accompaniment/playability/generation_error.hpp"
#include "arranger/accompaniment/section_arrangement/reachability/source_bass.hpp"

namespace arranger {

inline constexpr std::uint64_t kRegisterGraphRevisionBudget = 65536;

// Kept notes are identified by their position in ascending SourceNoteKey order.
using KeptNotePositions = std::map<SourceNoteKey, std::uint64_t>;

struct LinkedClusters {
    std::vector<std::vector<std::uint64_t>> clusters;  // kept positions, by ascending root
    std::vector<std::uint64_t> cluster_of;             // per kept note

    bool operator==(const LinkedClusters&) const = default;
};

struct RegisterEdge {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::int16_t written = 0;  // later source pitch minus earlier
    std::int16_t lowest = 0;   // allowed realised interval, inclusive
    std::int16_t highest = 0;

    bool operator==(const RegisterEdge&) const = default;
};

// Candidate offsets per cluster, in preference order.
using RegisterDomains = std::vector<std::vector<std::int16_t>>;

struct RegisterTrailEntry {
    std::uint64_t cluster = 0;
    std::vector<std::int16_t> saved;
};

struct RegisterOrderEntry {
    std::uint64_t priority = 0;
    std::uint64_t cluster = 0;

    auto operator<=>(const RegisterOrderEntry&) const = default;
};

// The group attacks not in `omitted`, as distinct source notes in ascending key order.
SourceNoteSet collect_kept_notes(std::span<const BassGroup> groups,
                                 std::span<const MappedBassNote> notes, const SourceNoteSet& omitted);

KeptNotePositions kept_note_positions(const SourceNoteSet& kept);

LinkedClusters build_linked_clusters(std::uint64_t kept_count, std::span<const BassGroup> groups,
                                     std::span<const MappedBassNote> notes,
                                     const SourceBassMap& sources, const KeptNotePositions& positions,
                                     const SourceNoteSet& omitted);

std::vector<RegisterEdge> build_register_edges(std::span<const BassGroup> groups,
                                               std::span<const MappedBassNote> notes,
                                               const SourceBassMap& sources,
                                               const KeptNotePositions& positions,
                                               std::span<const std::uint64_t> cluster_of);

// The kept notes with their linked clusters and register edges, found in one pass over numbered
// witness slots: the same as `collect_kept_notes`, `kept_note_positions`,
// `build_linked_clusters` and `build_register_edges` composed.
struct KeptRegisterGraph {
    std::vector<SourceNoteKey> kept;  // ascending: a kept note's index is its kept position
    LinkedClusters linked;
    std::vector<RegisterEdge> edges;
};

KeptRegisterGraph build_kept_register_graph(const SourceBassMap& sources,
                                            std::span<const MappedBassNote> notes,
                                            std::span<const BassGroup> groups,
                                            const SourceNoteSet& omitted);

// True when arc consistent; false when a domain would empty, a same-cluster edge is violated or
// the budget ran out (the caller tells the last apart by the budget left).
bool propagate_register_graph(RegisterDomains& domains, std::span<const RegisterEdge> edges,
                              std::span<const std::vector<std::uint64_t>> adjacency,
                              std::deque<std::uint64_t>& queue,
                              std::vector<RegisterTrailEntry>& trail, std::uint64_t& budget);

// Solved: every domain holds its chosen offset alone. Not solved: no assignment was found.
std::expected<bool, GenerationError> build_register_graph(RegisterDomains& domains,
                                                          std::uint64_t cluster_count,
                                                          std::span<const RegisterEdge> edges,
                                                          std::span<const RegisterOrderEntry> order);

}  // namespace arranger
