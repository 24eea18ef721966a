#include "arranger/accompaniment/section_arrangement/bass_projection/canonical_projection.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "arranger/accompaniment/section_arrangement/register_graph/register_graph.hpp"
#include "section_ticks.hpp"
#include "support/internal_error.hpp"

namespace arranger {

namespace {

constexpr std::uint64_t kCurrentPriority = std::numeric_limits<std::uint64_t>::max() - 1;
constexpr std::uint64_t kFixedPriority = std::numeric_limits<std::uint64_t>::max();
constexpr std::int16_t kFixedOffsets[] = {-24, -12, 0, 12, 24};
// The register a four-string bass line may sound in, lowest E to the top of its usual range.
constexpr int kLowestBassPitch = 28;
constexpr int kHighestBassPitch = 55;

struct Candidate {
    std::uint64_t priority = 0;
    std::int16_t offset = 0;
};

int written_pitch(const FrettedEvent& written) {
    support::require_invariant(written.pitch.has_value(), "kept source note is pitched");
    return *written.pitch;
}

const FrettedEvent& witness_of(const SourceBassMap& sources, const SourceNoteKey& key) {
    const SourceBassEntry& entry = source_entry_of(sources, key.source_id);
    support::require_invariant(key.event_index < entry.witness.size() &&
                                   entry.witness[key.event_index].has_value() &&
                                   entry.witness[key.event_index]->pitch.has_value(),
                               "kept note has a pitched witness");
    return *entry.witness[key.event_index];
}

std::uint64_t distance(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

std::vector<Candidate> cluster_candidates(const SourceBassMap& sources,
                                          std::span<const SourceNoteKey> members,
                                          const ProjectionRequest& request) {
    std::vector<Candidate> candidates;
    for (const SourceNoteKey& key : members) {
        const auto found = request.proposals->find(key);
        if (found == request.proposals->end()) continue;
        const int written = written_pitch(written_event_of(sources, key));
        for (const WitnessProposal& proposal : found->second) {
            candidates.push_back({distance(proposal.note_position, request.failure_position),
                                  static_cast<std::int16_t>(int{proposal.pitch} - written)});
        }
    }
    for (const SourceNoteKey& key : members) {
        const int written = written_pitch(written_event_of(sources, key));
        candidates.push_back(
            {kCurrentPriority, static_cast<std::int16_t>(int{*witness_of(sources, key).pitch} - written)});
    }
    for (const std::int16_t offset : kFixedOffsets) candidates.push_back({kFixedPriority, offset});
    std::ranges::stable_sort(candidates, [](const Candidate& a, const Candidate& b) {
        if (a.priority != b.priority) return a.priority < b.priority;
        if (std::abs(a.offset) != std::abs(b.offset)) return std::abs(a.offset) < std::abs(b.offset);
        return a.offset < b.offset;
    });
    return candidates;
}

bool accepts(const SourceBassMap& sources, const SourceNoteKey& key, std::int16_t offset,
             bool free_register) {
    const int target = written_pitch(written_event_of(sources, key)) + offset;
    if (target < kLowestBassPitch || target > kHighestBassPitch) return false;
    if (offset != 0 && !source_entry_of(sources, key.source_id).repairable) return false;
    if (free_register) return true;
    const auto& slot = source_entry_of(sources, key.source_id).witness[key.event_index];
    return slot && slot->pitch && int{*slot->pitch} == target;
}

std::vector<std::int16_t> cluster_domain(const SourceBassMap& sources,
                                         std::span<const SourceNoteKey> members,
                                         std::span<const Candidate> candidates, bool free_register) {
    std::vector<std::int16_t> domain;
    for (const Candidate& candidate : candidates) {
        if (std::ranges::find(domain, candidate.offset) != domain.end()) continue;
        const bool all = std::ranges::all_of(members, [&](const SourceNoteKey& key) {
            return accepts(sources, key, candidate.offset, free_register);
        });
        if (all) domain.push_back(candidate.offset);
    }
    return domain;
}

std::expected<void, GenerationError> check_omissions(const sequencer::Song& song,
                                                     const SourceBassMap& sources,
                                                     const ProjectionRequest& request) {
    const auto clock = sequencer::build_song_clock(song);
    if (!clock) return std::unexpected(invalid_generation_options(clock.error().message));
    const auto metrical = collect_metrical_notes(*clock, request.notes);
    if (!metrical) return std::unexpected(metrical.error());
    for (const SourceNoteKey& key : *request.omitted) {
        if (!is_omittable_ornament(sources, *metrical, {key.source_id, key.event_index, {}})) {
            return std::unexpected(invalid_generation_options(
                "canonical repair attempted to omit a required or metrical bass attack"));
        }
    }
    return {};
}

// Writes the chosen offsets and proposal lengths into the witness of every repairable note.
std::expected<bool, GenerationError> apply_offsets(
    const sequencer::Song& song, SourceBassMap& sources, const ProjectionRequest& request,
    const std::vector<std::vector<SourceNoteKey>>& clusters, const RegisterDomains& domains) {
    const std::uint64_t release = section_ticks::release_ticks(song);
    bool changed = false;
    for (std::size_t c = 0; c < clusters.size(); ++c) {
        for (const SourceNoteKey& key : clusters[c]) {
            SourceBassEntry& entry = sources.find(key.source_id)->second;
            if (!entry.repairable) continue;
            FrettedEvent& witness = *entry.witness[key.event_index];
            std::uint64_t length = witness.length;
            if (const auto found = request.proposals->find(key);
                found != request.proposals->end() && !found->second.empty()) {
                length = std::ranges::min(found->second, {}, &WitnessProposal::length).length;
            }
            const FrettedEvent& written = entry.source_events[key.event_index];
            const std::uint64_t half = written.length / 2 + written.length % 2;
            if (section_ticks::saturating_sub(written.length, length) > release || length < half) {
                return std::unexpected(invalid_generation_options(fmt::format(
                    "source {} note {} would exceed its original active-clock gate budget",
                    key.source_id, key.event_index)));
            }
            const auto pitch = static_cast<std::uint8_t>(*written.pitch + domains[c].front());
            if (witness.pitch != pitch || witness.length != length) changed = true;
            witness.pitch = pitch;
            witness.length = length;
        }
    }
    return changed;
}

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
    const SourceNoteSet kept = collect_kept_notes(request.groups, request.notes, *request.omitted);
    const KeptNotePositions positions = kept_note_positions(kept);
    const LinkedClusters linked = build_linked_clusters(kept.size(), request.groups, request.notes,
                                                        sources, positions, *request.omitted);
    const std::vector<RegisterEdge> edges = build_register_edges(
        request.groups, request.notes, sources, positions, linked.cluster_of);
    const std::vector<SourceNoteKey> by_position(kept.begin(), kept.end());

    std::vector<std::vector<SourceNoteKey>> clusters;
    RegisterDomains domains;
    std::vector<RegisterOrderEntry> order;
    for (std::size_t c = 0; c < linked.clusters.size(); ++c) {
        std::vector<SourceNoteKey> members;
        for (const std::uint64_t p : linked.clusters[c]) members.push_back(by_position[p]);
        std::vector<Candidate> candidates = cluster_candidates(sources, members, request);
        order.push_back({candidates.front().priority, c});
        if (request.forced && std::ranges::find(members, request.forced->note) != members.end()) {
            candidates = {{0, request.forced->offset}};
        }
        domains.push_back(cluster_domain(sources, members, candidates, request.free_register));
        if (domains.back().empty()) return false;
        clusters.push_back(std::move(members));
    }
    std::ranges::sort(order);
    auto solved = build_register_graph(domains, clusters.size(), edges, order);
    if (!solved) return std::unexpected(solved.error());
    if (!*solved) return false;

    auto changed = apply_offsets(song, sources, request, clusters, domains);
    if (!changed) return changed;
    if (auto omitted = omit_notes(sources, *request.omitted); !omitted) {
        return std::unexpected(omitted.error());
    }
    if (!*changed && request.omitted->empty()) return false;
    return keeps_bass_contour(sources, request.notes, request.groups);
}

}  // namespace arranger
