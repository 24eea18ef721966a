// Canonical bass projection: turns what the group oracle learnt into one new witness for every
// source at once. One register offset per linked-copy cluster (chosen through the register
// graph), new pitches and shorter lengths for repairable notes, and the asked-for weak ornaments
// omitted; the result says whether the witness changed and still keeps the written contour.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "arranger/accompaniment/playability/generation_error.hpp"
#include "arranger/accompaniment/section_arrangement/reachability/group_oracle.hpp"
#include "arranger/accompaniment/section_arrangement/reachability/source_bass.hpp"
#include "arranger/accompaniment/section_arrangement/register_graph/register_graph.hpp"
#include "sequencer/song.hpp"

namespace arranger {

using WitnessProposals = std::map<SourceNoteKey, std::vector<WitnessProposal>>;

// A note whose cluster must take one offset, whatever else is proposed.
struct ForcedRegister {
    SourceNoteKey note;
    std::int16_t offset = 0;
};

// The linked-copy clusters (their notes) and register edges of one set of mapped notes, groups
// and omissions; they depend on the written notes only, so one layout serves every projection of
// a witness state that omits the same notes.
struct RegisterLayout {
    std::vector<std::vector<SourceNoteKey>> clusters;
    std::vector<RegisterEdge> edges;
};

RegisterLayout build_register_layout(const SourceBassMap& sources,
                                     std::span<const MappedBassNote> notes,
                                     std::span<const BassGroup> groups, const SourceNoteSet& omitted);

// An offset a cluster may take and how strongly it is wanted (smaller first).
struct RegisterCandidate {
    std::uint64_t priority = 0;
    std::int16_t offset = 0;
};

// What the domains read of one kept note.
struct ClusterMember {
    int written = 0;
    int current = 0;  // the witness pitch
    bool repairable = false;
    const std::vector<WitnessProposal>* proposals = nullptr;
};

struct ProjectionRequest;

// Everything a projection derives before its forced offset and register freedom apply: the
// layout, the members of each cluster and their ranked candidates, and the decision order. One
// cache serves every projection from the same witness, proposals, omissions and failure.
//
// Only the clusters some register edge touches go to the register graph, renumbered in cluster
// order with their edges and decisions in the same order: the graph would settle every other
// cluster on the first offset of its domain without spending any of its budget.
struct ProjectionCache {
    RegisterLayout layout;
    std::vector<std::vector<ClusterMember>> members;
    std::vector<std::vector<RegisterCandidate>> candidates;
    std::vector<RegisterOrderEntry> order;  // sorted
    std::vector<std::uint64_t> graph_cluster;  // per cluster: its graph number, or kOutsideGraph
    std::vector<RegisterEdge> graph_edges;
    std::vector<RegisterOrderEntry> graph_order;
    std::uint64_t graph_clusters = 0;
};

inline constexpr std::uint64_t kOutsideGraph = std::numeric_limits<std::uint64_t>::max();

ProjectionCache build_projection_cache(const SourceBassMap& sources, const ProjectionRequest& request);

struct ProjectionRequest {
    std::span<const MappedBassNote> notes;
    std::span<const BassGroup> groups;
    const WitnessProposals* proposals = nullptr;
    const SourceNoteSet* omitted = nullptr;
    std::uint64_t failure_position = 0;
    bool free_register = false;  // false: every cluster keeps its current witness pitches
    std::optional<ForcedRegister> forced;
    const ProjectionCache* cache = nullptr;  // built from this request and the current witness
    const SourceNoteSet* metrical = nullptr;  // the notes' metrical set, when the caller has it
};

// True when the witness changed and keeps the contour. The map may be partly rewritten on a
// failure; the caller restores it.
std::expected<bool, GenerationError> project_canonical_bass(const sequencer::Song& song,
                                                            SourceBassMap& sources,
                                                            const ProjectionRequest& request);

}  // namespace arranger
