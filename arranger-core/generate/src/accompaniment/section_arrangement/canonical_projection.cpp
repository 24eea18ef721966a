/*
 * Chooses one pitch offset for each cluster of linked bass notes and writes the shifted notes into
 * the sources' witnesses. Offsets are ranked from repair proposals, present pitches and fixed
 * steps; clusters without edges take the first that suits all their members, while connected ones
 * are settled together through the register graph. Lengths and omissions are applied once the
 * offsets are known. A prepared cache can serve calls that differ only in the forced choice or the
 * register freedom. It holds present pitches and pointers to the proposals, so it goes stale when
 * either changes.
 */
#include "arranger/accompaniment/section_arrangement/bass_projection/canonical_projection.hpp"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "arranger/accompaniment/section_arrangement/register_graph/register_graph.hpp"
#include "section_ticks.hpp"
#include "support/internal_error.hpp"

namespace arranger {

namespace {

// A proposal's priority is its distance from the failure, so these two top values rank a present
// pitch behind the proposals and the fixed steps last.
constexpr std::uint64_t kCurrentPriority = std::numeric_limits<std::uint64_t>::max() - 1;
constexpr std::uint64_t kFixedPriority = std::numeric_limits<std::uint64_t>::max();
// Steps of whole octaves. Their order here has no effect, because the candidates are sorted
// afterwards.
constexpr std::int16_t kFixedOffsets[] = {-24, -12, 0, 12, 24};
// The register a four-string bass line may sound in, lowest E to the top of its usual range.
constexpr int kLowestBassPitch = 28;
constexpr int kHighestBassPitch = 55;

using Candidate = RegisterCandidate;
using Member = ClusterMember;

// Pairs the written pitch from the source with the present pitch from its witness. The proposals
// are kept by pointer, so they must outlive the member and any cache that holds it.
Member member_of(SourceEntryLookup& entry_of, const SourceNoteKey& key,
                 const std::vector<WitnessProposal>* proposals) {
    const SourceBassEntry& entry = entry_of(key.source_id);
    support::require_invariant(
        key.event_index < entry.source_events.size() && key.event_index < entry.witness.size(),
        "mapped bass note index lies inside its source");
    const FrettedEvent& written = entry.source_events[key.event_index];
    support::require_invariant(written.pitch.has_value(), "kept source note is pitched");
    const auto& slot = entry.witness[key.event_index];
    support::require_invariant(slot.has_value() && slot->pitch.has_value(),
                               "kept note has a pitched witness");
    return {*written.pitch, *slot->pitch, entry.repairable, proposals};
}

// The members of every kept note, in key order; the proposals are in key order too, so one walk
// pairs them.
std::vector<Member> kept_members(const SourceBassMap& sources, std::span<const SourceNoteKey> kept,
                                 const WitnessProposals& proposals) {
    std::vector<Member> members;
    members.reserve(kept.size());
    SourceEntryLookup entry_of(sources);
    auto proposal = proposals.begin();
    for (const SourceNoteKey& key : kept) {
        while (proposal != proposals.end() && proposal->first < key) ++proposal;
        // A kept note without proposals gets a null pointer, which the later steps take to mean
        // that nothing was proposed.
        const bool found = proposal != proposals.end() && proposal->first == key;
        members.push_back(member_of(entry_of, key, found ? &proposal->second : nullptr));
    }
    return members;
}

// Orders by priority, then by the smaller move, then downward before upward. The fixed offsets
// therefore come out as 0, -12, 12, -24, 24.
bool candidate_before(const Candidate& a, const Candidate& b) {
    if (a.priority != b.priority) return a.priority < b.priority;
    if (std::abs(a.offset) != std::abs(b.offset)) return std::abs(a.offset) < std::abs(b.offset);
    return a.offset < b.offset;
}

// A stable sort; a cluster holds a handful of candidates, which insertion sorts without the
// buffer a merge sort asks for.
void sort_candidates(std::vector<Candidate>& candidates) {
    if (candidates.size() > 32) {
        std::ranges::stable_sort(candidates, candidate_before);
        return;
    }
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        const Candidate moving = candidates[i];
        std::size_t at = i;
        // The comparison is strict, so the shift stops at an equal neighbour and equal candidates
        // keep their order.
        for (; at > 0 && candidate_before(moving, candidates[at - 1]); --at) {
            candidates[at] = candidates[at - 1];
        }
        candidates[at] = moving;
    }
}

// Subtracts the smaller from the larger, because an unsigned difference would wrap the other way:
// 3 and 10 give 7 in either order.
std::uint64_t distance(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

// Turns pitches into offsets from each member's written pitch, so that one number can move a whole
// cluster. For a note written at 40, a proposal of 52 gives 12 and a present pitch of 28 gives
// -12. Duplicates may occur, and the fixed offsets ensure that the list is never empty.
std::vector<Candidate> cluster_candidates(std::span<const Member> members,
                                          std::uint64_t failure_position) {
    std::vector<Candidate> candidates;
    std::size_t count = members.size() + std::size(kFixedOffsets);
    for (const Member& member : members) {
        if (member.proposals != nullptr) count += member.proposals->size();
    }
    candidates.reserve(count);
    for (const Member& member : members) {
        if (member.proposals == nullptr) continue;
        for (const WitnessProposal& proposal : *member.proposals) {
            candidates.push_back({distance(proposal.note_position, failure_position),
                                  static_cast<std::int16_t>(int{proposal.pitch} - member.written)});
        }
    }
    for (const Member& member : members) {
        candidates.push_back({kCurrentPriority, static_cast<std::int16_t>(member.current - member.written)});
    }
    for (const std::int16_t offset : kFixedOffsets) candidates.push_back({kFixedPriority, offset});
    sort_candidates(candidates);
    return candidates;
}

// The offset counts from the written pitch, not the present one: for a note written at 40, 12
// gives 52 and fits, while 24 gives 64 and is refused. A note that is not repairable takes offset
// 0 alone. Without a free register, the target must also be the pitch the note already has.
bool accepts(const Member& member, std::int16_t offset, bool free_register) {
    const int target = member.written + offset;
    if (target < kLowestBassPitch || target > kHighestBassPitch) return false;
    if (offset != 0 && !member.repairable) return false;
    return free_register || member.current == target;
}

// Keeps the offsets that every member accepts, without repeats and in candidate order, so the
// front is the preferred one. Without a free register at most one offset can survive, the one all
// members already have.
std::vector<std::int16_t> cluster_domain(std::span<const Member> members,
                                         std::span<const Candidate> candidates, bool free_register) {
    std::vector<std::int16_t> domain;
    for (const Candidate& candidate : candidates) {
        if (std::ranges::find(domain, candidate.offset) != domain.end()) continue;
        const bool all = std::ranges::all_of(members, [&](const Member& member) {
            return accepts(member, candidate.offset, free_register);
        });
        if (all) domain.push_back(candidate.offset);
    }
    return domain;
}

// The front of `cluster_domain`, without building the rest.
std::optional<std::int16_t> first_offset(std::span<const Member> members,
                                         std::span<const Candidate> candidates, bool free_register) {
    // Repeated offsets need no filter here, since a repeat would be refused just as it was the
    // first time.
    for (const Candidate& candidate : candidates) {
        const bool all = std::ranges::all_of(members, [&](const Member& member) {
            return accepts(member, candidate.offset, free_register);
        });
        if (all) return candidate.offset;
    }
    return std::nullopt;
}

// Renumbers the clusters that have edges into a compact range. With four clusters and one edge
// from 1 to 3, those two become 0 and 1, the others stay kOutsideGraph, and the edge becomes 0 to
// 1. The first pass only marks; numbers are given afterwards in cluster order, so they do not
// depend on the order of the edges.
void lay_out_graph(ProjectionCache& cache) {
    const std::size_t clusters = cache.layout.clusters.size();
    cache.graph_cluster.assign(clusters, kOutsideGraph);
    for (const RegisterEdge& edge : cache.layout.edges) {
        support::require_invariant(edge.from < clusters && edge.to < clusters,
                                   "register edge names existing clusters");
        cache.graph_cluster[edge.from] = 0;
        cache.graph_cluster[edge.to] = 0;
    }
    for (std::uint64_t& number : cache.graph_cluster) {
        if (number != kOutsideGraph) number = cache.graph_clusters++;
    }
    for (RegisterEdge edge : cache.layout.edges) {
        edge.from = cache.graph_cluster[edge.from];
        edge.to = cache.graph_cluster[edge.to];
        cache.graph_edges.push_back(edge);
    }
    // Copies the ranking for the clusters in the graph, so cache.order must already be filled and
    // sorted.
    for (const RegisterOrderEntry& entry : cache.order) {
        const std::uint64_t number = cache.graph_cluster[entry.cluster];
        if (number != kOutsideGraph) cache.graph_order.push_back({entry.priority, number});
    }
}

std::expected<void, GenerationError> check_omissions(const sequencer::Song& song,
                                                     const SourceBassMap& sources,
                                                     const ProjectionRequest& request) {
    std::optional<SourceNoteSet> own;
    // The metrical notes are collected only if the caller did not supply them, and own keeps the
    // new set alive for the reference below.
    if (request.metrical == nullptr) {
        const auto clock = sequencer::build_song_clock(song);
        if (!clock) return std::unexpected(invalid_generation_options(clock.error().message));
        auto metrical = collect_metrical_notes(*clock, request.notes);
        if (!metrical) return std::unexpected(metrical.error());
        own = std::move(*metrical);
    }
    const SourceNoteSet& metrical = request.metrical != nullptr ? *request.metrical : *own;
    for (const SourceNoteKey& key : *request.omitted) {
        if (!is_omittable_ornament(sources, metrical, {key.source_id, key.event_index, {}})) {
            return std::unexpected(invalid_generation_options(
                "canonical repair attempted to omit a required or metrical bass attack"));
        }
    }
    return {};
}

// Writes the chosen offsets and proposal lengths into the witness of every repairable note.
std::expected<bool, GenerationError> apply_offsets(const sequencer::Song& song,
                                                   SourceBassMap& sources,
                                                   const ProjectionCache& cache,
                                                   std::span<const std::int16_t> offsets) {
    const std::uint64_t release = section_ticks::release_ticks(song);
    bool changed = false;
    // Kept notes of one source come together: the last source found is tried first.
    SourceBassEntry* last = nullptr;
    const std::string* last_id = nullptr;  // the map's own key of `last`
    for (std::size_t c = 0; c < cache.layout.clusters.size(); ++c) {
        for (std::size_t m = 0; m < cache.layout.clusters[c].size(); ++m) {
            const Member& member = cache.members[c][m];
            // For these notes accepts allows offset 0 alone, so there is no pitch to write, and
            // their length is left as it is too.
            if (!member.repairable) continue;
            const SourceNoteKey& key = cache.layout.clusters[c][m];
            if (last == nullptr || *last_id != key.source_id) {
                // member_of looked up this key when the cache was built, so the result is used
                // untested and sources must still hold the entry. The loop adds and removes no
                // entries, so both pointers stay valid.
                const auto found = sources.find(key.source_id);
                last = &found->second;
                last_id = &found->first;
            }
            SourceBassEntry& entry = *last;
            FrettedEvent& witness = *entry.witness[key.event_index];
            std::uint64_t length = witness.length;
            if (member.proposals != nullptr && !member.proposals->empty()) {
                // The shortest proposed length is taken whichever proposal led to the offset, so
                // pitch and length may come from different proposals.
                length = std::ranges::min_element(*member.proposals, {}, &WitnessProposal::length)->length;
            }
            const std::uint64_t written = entry.source_events[key.event_index].length;
            // Rounds half upward without forming written + 1, which could overflow: 5 gives 3.
            const std::uint64_t half = written / 2 + written % 2;
            // A note may lose at most the release time and must keep at least half its written
            // length. With a release of 30, a note of 480 may shrink to 450 but not to 449; a note
            // of 40 cut to 15 loses only 25, yet fails because its half is 20.
            if (section_ticks::saturating_sub(written, length) > release || length < half) {
                return std::unexpected(invalid_generation_options(fmt::format(
                    "source {} note {} would exceed its original active-clock gate budget",
                    key.source_id, key.event_index)));
            }
            // The sum fits a byte because accepts has held it between the lowest and highest bass
            // pitch. It starts from the written pitch, so repeated projections do not pile one
            // offset on another.
            const auto pitch = static_cast<std::uint8_t>(member.written + offsets[c]);
            if (witness.pitch != pitch || witness.length != length) changed = true;
            witness.pitch = pitch;
            witness.length = length;
        }
    }
    return changed;
}

// Empties the witness slot but keeps its place, so the event indices of the other notes do not
// shift. Each key must name an existing source, since the search result is used untested.
std::expected<void, GenerationError> omit_notes(SourceBassMap& sources,
                                                const SourceNoteSet& omitted) {
    for (const SourceNoteKey& key : omitted) {
        SourceBassEntry& entry = sources.find(key.source_id)->second;
        auto& slot = entry.witness[key.event_index];
        support::require_invariant(slot.has_value(), "omitted note is present in its witness");
        if (!is_optional_note(*slot)) {
            return std::unexpected(
                invalid_generation_options("canonical repair attempted to omit a required note"));
        }
        slot.reset();
    }
    return {};
}

}  // namespace

namespace {

// The graph's clusters hold positions in its kept list. They are turned into note keys here, so
// the layout can be used after the graph is gone.
RegisterLayout layout_of(const KeptRegisterGraph& graph) {
    RegisterLayout layout;
    layout.edges = graph.edges;
    layout.clusters.reserve(graph.linked.clusters.size());
    for (const auto& cluster : graph.linked.clusters) {
        std::vector<SourceNoteKey>& members = layout.clusters.emplace_back();
        members.reserve(cluster.size());
        for (const std::uint64_t p : cluster) members.push_back(graph.kept[p]);
    }
    return layout;
}

}  // namespace

RegisterLayout build_register_layout(const SourceBassMap& sources,
                                     std::span<const MappedBassNote> notes,
                                     std::span<const BassGroup> groups, const SourceNoteSet& omitted) {
    return layout_of(build_kept_register_graph(sources, notes, groups, omitted));
}

ProjectionCache build_projection_cache(const SourceBassMap& sources,
                                       const ProjectionRequest& request) {
    const KeptRegisterGraph graph =
        build_kept_register_graph(sources, request.notes, request.groups, *request.omitted);
    const std::vector<Member> by_position = kept_members(sources, graph.kept, *request.proposals);
    ProjectionCache cache;
    cache.layout = layout_of(graph);
    const std::size_t clusters = graph.linked.clusters.size();
    cache.members.reserve(clusters);
    cache.candidates.reserve(clusters);
    cache.order.reserve(clusters);
    for (std::size_t c = 0; c < clusters; ++c) {
        std::vector<Member>& members = cache.members.emplace_back();
        members.reserve(graph.linked.clusters[c].size());
        // Members follow the same positions in the same order as the layout's clusters, because
        // apply_offsets reads both with one pair of indices.
        for (const std::uint64_t p : graph.linked.clusters[c]) members.push_back(by_position[p]);
        cache.candidates.push_back(cluster_candidates(members, request.failure_position));
        // The candidates are sorted, so the front carries the cluster's best priority. A cluster
        // with a proposal 5 away from the failure thus ranks ahead of one without proposals.
        cache.order.push_back({cache.candidates.back().front().priority, c});
    }
    std::ranges::sort(cache.order);
    lay_out_graph(cache);
    return cache;
}

// False covers several outcomes: no offsets fit, nothing changed, or the contour was not kept. In
// the first case sources are still untouched, but the contour is judged after the witnesses have
// been written.
std::expected<bool, GenerationError> project_canonical_bass(const sequencer::Song& song,
                                                            SourceBassMap& sources,
                                                            const ProjectionRequest& request) {
    support::require_invariant(request.proposals != nullptr && request.omitted != nullptr,
                               "projection request names its proposals and omissions");
    if (!request.omitted->empty()) {
        if (auto checked = check_omissions(song, sources, request); !checked) {
            return std::unexpected(checked.error());
        }
    }
    ProjectionCache own;
    // A supplied cache is not compared with the request. It must have been built from the same
    // notes, groups, omissions, proposals and failure position.
    if (request.cache == nullptr) own = build_projection_cache(sources, request);
    const ProjectionCache& cache = request.cache != nullptr ? *request.cache : own;
    const auto& clusters = cache.layout.clusters;

    // Stays empty when no cluster holds the forced note, and then nothing is forced.
    std::optional<std::size_t> forced_cluster;
    if (request.forced) {
        for (std::size_t c = 0; c < clusters.size() && !forced_cluster; ++c) {
            if (std::ranges::find(clusters[c], request.forced->note) != clusters[c].end()) forced_cluster = c;
        }
    }
    std::vector<std::int16_t> offsets(clusters.size());
    RegisterDomains domains(cache.graph_clusters);
    // The forced offset replaces its cluster's whole candidate list but still goes through
    // accepts. One that leaves the bass range, or moves a note that is not repairable, makes the
    // projection return false.
    const Candidate forced{0, request.forced ? request.forced->offset : std::int16_t{0}};
    for (std::size_t c = 0; c < clusters.size(); ++c) {
        const std::span<const Candidate> candidates =
            forced_cluster == c ? std::span<const Candidate>(&forced, 1) : cache.candidates[c];
        // A cluster without edges constrains no other, so its first acceptable offset is final and
        // the solver need not see it.
        if (cache.graph_cluster[c] == kOutsideGraph) {
            const auto first = first_offset(cache.members[c], candidates, request.free_register);
            if (!first) return false;
            offsets[c] = *first;
            continue;
        }
        auto& domain = domains[cache.graph_cluster[c]];
        domain = cluster_domain(cache.members[c], candidates, request.free_register);
        if (domain.empty()) return false;
    }
    auto solved =
        build_register_graph(domains, cache.graph_clusters, cache.graph_edges, cache.graph_order);
    if (!solved) return std::unexpected(solved.error());
    if (!*solved) return false;
    // The solver works on the domains in place, and the front of each is then read as the chosen
    // offset. The lookup leads back from layout index to graph number.
    for (std::size_t c = 0; c < clusters.size(); ++c) {
        if (cache.graph_cluster[c] != kOutsideGraph) offsets[c] = domains[cache.graph_cluster[c]].front();
    }

    auto changed = apply_offsets(song, sources, cache, offsets);
    if (!changed) return changed;
    if (auto omitted = omit_notes(sources, *request.omitted); !omitted) {
        return std::unexpected(omitted.error());
    }
    // An omission counts as a change in itself, so the contour check is skipped only when pitches,
    // lengths and notes have all stayed as they were.
    if (!*changed && request.omitted->empty()) return false;
    return keeps_bass_contour(sources, request.notes, request.groups);
}

}  // namespace arranger
