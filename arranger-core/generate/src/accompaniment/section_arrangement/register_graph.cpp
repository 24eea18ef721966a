/*
 * Builds a constraint graph over the kept bass notes and narrows the register offsets each cluster
 * of notes may take. Consecutive notes whose written interval must not change are merged into
 * clusters that share one offset, and neighbouring kept notes in a group give edges that bound the
 * interval between their clusters. The graph can be built stepwise, from kept notes to positions,
 * clusters and edges, or in one pass by build_kept_register_graph. build_register_graph then
 * prunes the offset domains against the edges and fixes clusters in the given order, undoing
 * failed trials through a trail and drawing on a single revision budget.
 */
#include "arranger/accompaniment/section_arrangement/register_graph/register_graph.hpp"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "support/internal_error.hpp"

namespace arranger {

namespace {

// Holds non-owning pointers into the source events, so a pair must not outlive the SourceBassMap
// it was read from.
struct PitchedPair {
    const FrettedEvent* a;
    const FrettedEvent* b;
    int written;  // pitch of b minus pitch of a
};

// Resolves a mapped note back to the event it came from, so intervals are measured on the source's
// written pitches and not on the mapped note's own event.
const FrettedEvent& written_event(const SourceBassMap& sources, const MappedBassNote& note) {
    const auto found = sources.find(note.source_id);
    support::require_invariant(found != sources.end(), "no entry found for key");
    support::require_invariant(note.event_index < found->second.source_events.size(),
                               "register note index lies inside its source");
    return found->second.source_events[note.event_index];
}

// The order of the arguments sets the sign: a at 40 and b at 47 give 7, and swapping them gives
// -7. Both events must carry a pitch, because the optionals are dereferenced right after the
// check.
PitchedPair pitched_pair(const SourceBassMap& sources, const MappedBassNote& a,
                         const MappedBassNote& b) {
    const FrettedEvent& first = written_event(sources, a);
    const FrettedEvent& second = written_event(sources, b);
    support::require_invariant(first.pitch.has_value() && second.pitch.has_value(),
                               "register graph pair is pitched");
    return {&first, &second, int{*second.pitch} - int{*first.pitch}};
}

const MappedBassNote& mapped_at(std::span<const MappedBassNote> notes, std::uint64_t position) {
    support::require_invariant(position < notes.size(), "bass group note lies in the list");
    return notes[position];
}

// An empty result means the note was not kept; callers use it to skip the note, not as an error.
std::optional<std::uint64_t> kept_position(const KeptNotePositions& positions,
                                           const MappedBassNote& note) {
    const auto found = positions.find(note.key());
    if (found == positions.end()) return std::nullopt;
    return found->second;
}

// Whether the written relation of a and b must survive any register move unchanged.
bool linked(const PitchedPair& pair) {
    const int d = std::abs(pair.written);
    // An octave-role first note is decided by distance alone, so 12 links in either direction and
    // 11 does not. An approach links when it lies at most 2 semitones from the next note; at 3 it
    // stays in its own cluster unless another link joins them, and is held by its edge range
    // instead.
    if (pair.a->role == NoteRole::Octave) return d == 12;
    return (pair.b->role == NoteRole::Octave && d == 12) ||
           (pair.a->role == NoteRole::Approach && d <= 2);
}

// Gives the inclusive, signed bounds for the realised interval from a to b. The order of the tests
// is the precedence: an exact octave wins over a passing tone, and an approach as first note wins
// over a passing tone as second.
std::pair<std::int16_t, std::int16_t> allowed_range(const PitchedPair& pair) {
    const int d = std::abs(pair.written);
    const auto w = static_cast<std::int16_t>(pair.written);
    const auto passing = [d]() -> std::pair<std::int16_t, std::int16_t> {
        // A written distance of 7 must stay within a fifth either way, while 8 or more may use the
        // full octave. The direction may flip in both cases.
        return d < 8 ? std::pair<std::int16_t, std::int16_t>{-7, 7}
                     : std::pair<std::int16_t, std::int16_t>{-12, 12};
    };
    const bool a_octave = pair.a->role == NoteRole::Octave;
    const bool b_octave = pair.b->role == NoteRole::Octave;
    const bool b_passing = pair.b->role == NoteRole::PassingTone;
    if (a_octave) {
        // Equal bounds pin the interval with its sign: a written -12 gives -12 to -12, so a leap
        // down cannot turn into a leap up.
        if (d == 12) return {w, w};
        return b_passing ? passing() : std::pair<std::int16_t, std::int16_t>{-12, 12};
    }
    if (b_octave && d == 12) return {w, w};
    if (pair.a->role == NoteRole::PassingTone) return passing();
    // An approach resolves by at most a step, however far it was written from its target.
    if (pair.a->role == NoteRole::Approach) return {-2, 2};
    if (b_passing) return passing();
    return {-12, 12};
}

// Each step points x at its grandparent and moves there, which shortens the path for later
// lookups. With the chain 3 to 2 to 1 to 0, a search from 3 sets the parent of 3 to 1 and ends at
// root 0.
std::uint64_t find_root(std::vector<std::uint64_t>& parent, std::uint64_t x) {
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

bool within(const RegisterEdge& edge, int realised) {
    return realised >= edge.lowest && realised <= edge.highest;
}

// Tests whether offset x has at least one partner in the other domain. The realised interval is
// written + to - from, so revised_is_from decides which side x is put on. With written 7, from 0
// and to -12 the result is -5, which fits -7 to 7; an empty other domain supports nothing.
bool is_supported(const RegisterEdge& edge, std::int16_t x, std::span<const std::int16_t> other,
                  bool revised_is_from) {
    return std::ranges::any_of(other, [&](std::int16_t y) {
        const int from = revised_is_from ? x : y;
        const int to = revised_is_from ? y : x;
        return within(edge, edge.written + to - from);
    });
}

// Offsets of the revised side that some offset of the other side supports.
std::vector<std::int16_t> supported(const RegisterEdge& edge, std::span<const std::int16_t> revised,
                                    std::span<const std::int16_t> other, bool revised_is_from) {
    // The order of the survivors is preserved, which matters because the search later tries
    // offsets from the front of the domain.
    std::vector<std::int16_t> kept;
    for (const std::int16_t x : revised) {
        if (is_supported(edge, x, other, revised_is_from)) kept.push_back(x);
    }
    return kept;
}

GenerationError budget_error() {
    return invalid_generation_options(fmt::format(
        "source-canonical register graph exceeded {} edge revisions; no playability witness was "
        "committed",
        kRegisterGraphRevisionBudget));
}

// Entries are undone newest first, so a cluster saved several times ends with its oldest saved
// domain, the state before the trial began. The saved vectors are moved out, hence the clear at
// the end.
void restore(RegisterDomains& domains, std::vector<RegisterTrailEntry>& trail) {
    for (auto it = trail.rbegin(); it != trail.rend(); ++it) {
        domains[it->cluster] = std::move(it->saved);
    }
    trail.clear();
}

}  // namespace

// A note is kept when it is an attack and its key is not omitted. The result is a set of keys, so
// a note that occurs in several groups counts once.
SourceNoteSet collect_kept_notes(std::span<const BassGroup> groups,
                                 std::span<const MappedBassNote> notes, const SourceNoteSet& omitted) {
    SourceNoteSet kept;
    for (const BassGroup& group : groups) {
        for (const std::uint64_t position : group.notes) {
            const MappedBassNote& note = mapped_at(notes, position);
            if (is_bass_attack(note.event) && !omitted.contains(note.key())) kept.insert(note.key());
        }
    }
    return kept;
}

// Numbers the keys from 0 without gaps in the set's iteration order, so positions can index plain
// vectors of size kept.size().
KeptNotePositions kept_note_positions(const SourceNoteSet& kept) {
    KeptNotePositions positions;
    std::uint64_t next = 0;
    for (const SourceNoteKey& key : kept) positions.emplace(key, next++);
    return positions;
}

// Merges notes with a union-find over kept positions. Links are sought just between direct
// neighbours in a group, so a note that is not kept breaks the chain and the notes on its two
// sides are not compared. A kept note without links forms a cluster of one.
LinkedClusters build_linked_clusters(std::uint64_t kept_count, std::span<const BassGroup> groups,
                                     std::span<const MappedBassNote> notes,
                                     const SourceBassMap& sources, const KeptNotePositions& positions,
                                     const SourceNoteSet& omitted) {
    std::vector<std::uint64_t> parent(kept_count);
    for (std::uint64_t i = 0; i < kept_count; ++i) parent[i] = i;
    for (const BassGroup& group : groups) {
        for (std::size_t i = 1; i < group.notes.size(); ++i) {
            const MappedBassNote& a = mapped_at(notes, group.notes[i - 1]);
            const MappedBassNote& b = mapped_at(notes, group.notes[i]);
            const auto pa = kept_position(positions, a);
            const auto pb = kept_position(positions, b);
            if (!pa || !pb || omitted.contains(a.key()) || omitted.contains(b.key())) continue;
            support::require_invariant(*pa < kept_count && *pb < kept_count,
                                       "kept note position lies in range");
            if (!linked(pitched_pair(sources, a, b))) continue;
            const std::uint64_t root_a = find_root(parent, *pa);
            const std::uint64_t root_b = find_root(parent, *pb);
            // The root of a always survives, so a root need not be the smallest member: linking a
            // at position 3 to b at position 1 leaves 3 as root.
            if (root_a != root_b) parent[root_b] = root_a;
        }
    }
    // The ordered map numbers clusters by ascending root, and the ascending loop keeps the members
    // of each cluster sorted.
    std::map<std::uint64_t, std::vector<std::uint64_t>> by_root;
    for (std::uint64_t i = 0; i < kept_count; ++i) by_root[find_root(parent, i)].push_back(i);
    LinkedClusters out;
    out.cluster_of.resize(kept_count);
    for (auto& [root, members] : by_root) {
        // clusters.size() is the index this cluster is about to get, so it has to be read before
        // the push_back below.
        for (const std::uint64_t member : members) out.cluster_of[member] = out.clusters.size();
        out.clusters.push_back(std::move(members));
    }
    return out;
}

// Joins each kept note to the previous kept note of the same group, stepping over notes that were
// not kept. No edge crosses a group boundary, and both ends may fall in the same cluster.
std::vector<RegisterEdge> build_register_edges(std::span<const BassGroup> groups,
                                               std::span<const MappedBassNote> notes,
                                               const SourceBassMap& sources,
                                               const KeptNotePositions& positions,
                                               std::span<const std::uint64_t> cluster_of) {
    std::vector<RegisterEdge> edges;
    for (const BassGroup& group : groups) {
        const MappedBassNote* previous = nullptr;
        std::uint64_t previous_cluster = 0;
        for (const std::uint64_t position : group.notes) {
            const MappedBassNote& note = mapped_at(notes, position);
            const auto kept = kept_position(positions, note);
            if (!kept) continue;
            support::require_invariant(*kept < cluster_of.size(), "kept note has a cluster");
            const std::uint64_t cluster = cluster_of[*kept];
            if (previous != nullptr) {
                const PitchedPair pair = pitched_pair(sources, *previous, note);
                const auto [lowest, highest] = allowed_range(pair);
                edges.push_back({previous_cluster, cluster, static_cast<std::int16_t>(pair.written),
                                 lowest, highest});
            }
            previous = &note;
            previous_cluster = cluster;
        }
    }
    return edges;
}

namespace {

// The largest 64-bit value cannot collide with a real position or cluster index, both of which
// count up from 0.
constexpr std::uint64_t kNotKept = std::numeric_limits<std::uint64_t>::max();

}  // namespace

// Works on flat slot numbers, so that keyed lookups are replaced by vector indexing. The passes
// depend on each other: slots are marked, then numbered, then linked into clusters, and edges come
// last because they store cluster indices.
KeptRegisterGraph build_kept_register_graph(const SourceBassMap& sources,
                                            std::span<const MappedBassNote> notes,
                                            std::span<const BassGroup> groups,
                                            const SourceNoteSet& omitted) {
    SourceSlotNumbers numbers(sources);
    std::vector<bool> dropped(numbers.total(), false);
    for (const SourceNoteKey& key : omitted) {
        // An omitted key that has no slot in the sources is ignored.
        if (const auto slot = numbers.find(key.source_id, key.event_index)) dropped[*slot] = true;
    }
    // Slot of every group note, groups one after another: group g's run starts at first[g].
    std::vector<std::uint64_t> slot_run;
    std::vector<std::size_t> first(groups.size());
    std::vector<std::uint64_t> kept_at(numbers.total(), kNotKept);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        first[g] = slot_run.size();
        for (const std::uint64_t position : groups[g].notes) {
            const MappedBassNote& note = mapped_at(notes, position);
            const std::uint64_t slot = numbers.of(note.source_id, note.event_index);
            slot_run.push_back(slot);
            // The 0 is a mere mark for "kept"; the loop over the slots below replaces it with the
            // real position. If slots 2, 5 and 6 are marked, they become positions 0, 1 and 2.
            if (is_bass_attack(note.event) && !dropped[slot]) kept_at[slot] = 0;
        }
    }
    // Entry i of the returned run belongs to groups[g].notes[i]. The pointer refers into slot_run,
    // which must not grow from here on.
    const auto slots = [&](std::size_t g) { return slot_run.data() + first[g]; };
    KeptRegisterGraph out;
    for (std::uint64_t slot = 0; slot < numbers.total(); ++slot) {
        if (kept_at[slot] == kNotKept) continue;
        kept_at[slot] = out.kept.size();
        out.kept.push_back(numbers.key(slot));
    }
    const std::uint64_t kept_count = out.kept.size();

    std::vector<std::uint64_t> parent(kept_count);
    for (std::uint64_t i = 0; i < kept_count; ++i) parent[i] = i;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (std::size_t i = 1; i < groups[g].notes.size(); ++i) {
            const std::uint64_t pa = kept_at[slots(g)[i - 1]];
            const std::uint64_t pb = kept_at[slots(g)[i]];
            if (pa == kNotKept || pb == kNotKept) continue;
            // Plain indexing is enough here because mapped_at checked these same positions while
            // the slots were collected.
            const MappedBassNote& a = notes[groups[g].notes[i - 1]];
            const MappedBassNote& b = notes[groups[g].notes[i]];
            if (!linked(pitched_pair(sources, a, b))) continue;
            const std::uint64_t root_a = find_root(parent, pa);
            const std::uint64_t root_b = find_root(parent, pb);
            if (root_a != root_b) parent[root_b] = root_a;
        }
    }
    // Clusters in ascending order of their roots, members ascending.
    std::vector<std::uint64_t> cluster_of_root(kept_count, kNotKept);
    std::vector<std::uint64_t> roots(kept_count);
    for (std::uint64_t i = 0; i < kept_count; ++i) {
        // Roots are stored once all unions are done; a root read earlier could still be merged
        // under another one.
        roots[i] = find_root(parent, i);
        cluster_of_root[roots[i]] = 0;
    }
    for (std::uint64_t root = 0; root < kept_count; ++root) {
        if (cluster_of_root[root] == kNotKept) continue;
        cluster_of_root[root] = out.linked.clusters.size();
        out.linked.clusters.emplace_back();
    }
    out.linked.cluster_of.resize(kept_count);
    for (std::uint64_t i = 0; i < kept_count; ++i) {
        const std::uint64_t cluster = cluster_of_root[roots[i]];
        out.linked.cluster_of[i] = cluster;
        out.linked.clusters[cluster].push_back(i);
    }

    // Here previous skips over notes that were not kept, unlike the link pass above. A run of
    // kept, not kept, kept yields one edge but no link.
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const MappedBassNote* previous = nullptr;
        std::uint64_t previous_cluster = 0;
        for (std::size_t i = 0; i < groups[g].notes.size(); ++i) {
            const std::uint64_t kept = kept_at[slots(g)[i]];
            if (kept == kNotKept) continue;
            const MappedBassNote& note = notes[groups[g].notes[i]];
            const std::uint64_t cluster = out.linked.cluster_of[kept];
            if (previous != nullptr) {
                const PitchedPair pair = pitched_pair(sources, *previous, note);
                const auto [lowest, highest] = allowed_range(pair);
                out.edges.push_back({previous_cluster, cluster,
                                     static_cast<std::int16_t>(pair.written), lowest, highest});
            }
            previous = &note;
            previous_cluster = cluster;
        }
    }
    return out;
}

// Removes offsets without a partner until no queued edge is left. It returns false on a
// contradiction or a spent budget, with the queue emptied but the domains still narrowed; undoing
// that through the trail is up to the caller.
bool propagate_register_graph(RegisterDomains& domains, std::span<const RegisterEdge> edges,
                              std::span<const std::vector<std::uint64_t>> adjacency,
                              std::deque<std::uint64_t>& queue,
                              std::vector<RegisterTrailEntry>& trail, std::uint64_t& budget) {
    // Mirrors which edges are waiting, so that an edge is not queued again while it is still in
    // the queue.
    std::vector<bool> queued(edges.size(), false);
    for (const std::uint64_t index : queue) {
        support::require_invariant(index < edges.size(), "queued register edge exists");
        queued[index] = true;
    }
    // Narrows `cluster` against `other`; false when it would empty.
    const auto revise = [&](const RegisterEdge& edge, std::uint64_t cluster, std::uint64_t other,
                            bool is_from) {
        // Most revisions remove nothing: only build a new domain once something goes.
        const bool all_kept = std::ranges::all_of(domains[cluster], [&](std::int16_t x) {
            return is_supported(edge, x, domains[other], is_from);
        });
        if (all_kept) return true;
        auto kept = supported(edge, domains[cluster], domains[other], is_from);
        if (kept.empty()) return false;
        // The old domain moves into the trail as the new one takes its place, so every narrowing
        // can be reversed.
        trail.push_back({cluster, std::exchange(domains[cluster], std::move(kept))});
        // A smaller domain may strip support from neighbouring offsets, so the edges at this
        // cluster are checked again.
        for (const std::uint64_t touching : adjacency[cluster]) {
            if (queued[touching]) continue;
            queued[touching] = true;
            queue.push_back(touching);
        }
        return true;
    };
    while (!queue.empty()) {
        const std::uint64_t index = queue.front();
        queue.pop_front();
        // Cleared before the revision, so an edge that narrows one of its own ends can queue
        // itself once more.
        queued[index] = false;
        // The budget is tested with work still waiting, so using the last unit on the final edge
        // still succeeds.
        if (budget == 0) {
            queue.clear();
            return false;
        }
        --budget;
        const RegisterEdge& edge = edges[index];
        support::require_invariant(edge.from < domains.size() && edge.to < domains.size(),
                                   "register edge names existing clusters");
        // Both notes move by the same offset, which cancels out, so the written interval itself
        // must fit. A written 13 against -12 to 12 fails whatever the offset.
        if (edge.from == edge.to) {
            if (!within(edge, edge.written)) {
                queue.clear();
                return false;
            }
            continue;
        }
        // The second call already sees the narrowed from side. If it then narrows the to side, the
        // edge is queued again and from is rechecked.
        if (!revise(edge, edge.from, edge.to, true) || !revise(edge, edge.to, edge.from, false)) {
            queue.clear();
            return false;
        }
    }
    return true;
}

// Returns true when each cluster named in order is down to one offset, false when no offset fits
// at some step, and an error when the budget runs out. Domains are changed in place and may be
// partly narrowed when the result is false.
std::expected<bool, GenerationError> build_register_graph(RegisterDomains& domains,
                                                          std::uint64_t cluster_count,
                                                          std::span<const RegisterEdge> edges,
                                                          std::span<const RegisterOrderEntry> order) {
    support::require_invariant(domains.size() == cluster_count, "one register domain per cluster");
    std::vector<std::vector<std::uint64_t>> adjacency(cluster_count);
    for (std::uint64_t i = 0; i < edges.size(); ++i) {
        support::require_invariant(edges[i].from < cluster_count && edges[i].to < cluster_count,
                                   "register edge names existing clusters");
        adjacency[edges[i].from].push_back(i);
        // An edge within one cluster is listed once, not twice.
        if (edges[i].to != edges[i].from) adjacency[edges[i].to].push_back(i);
    }
    // The initial pass and every trial share this budget; restoring a failed trial does not refund
    // it.
    std::uint64_t budget = kRegisterGraphRevisionBudget;
    std::vector<RegisterTrailEntry> trail;
    std::deque<std::uint64_t> queue;
    for (std::uint64_t i = 0; i < edges.size(); ++i) queue.push_back(i);
    if (!propagate_register_graph(domains, edges, adjacency, queue, trail, budget)) {
        if (budget == 0) return std::unexpected(budget_error());
        return false;
    }
    // Drops the saved domains of the initial pass, so that a failed trial cannot undo narrowing
    // that holds for every choice.
    trail.clear();
    for (const RegisterOrderEntry& entry : order) {
        support::require_invariant(entry.cluster < cluster_count, "ordered cluster exists");
        auto& domain = domains[entry.cluster];
        if (domain.size() == 1) continue;
        // With no edge to carry a choice anywhere, the first offset always stands.
        if (!domain.empty() && adjacency[entry.cluster].empty()) {
            domain.resize(1);
            continue;
        }
        // A copy is needed because the trial overwrites the domain being walked. An empty domain
        // gives no choices and ends in false.
        const std::vector<std::int16_t> choices = domain;
        bool decided = false;
        for (const std::int16_t offset : choices) {
            // The full domain is saved before it is fixed to one offset, so restore brings it back
            // last.
            trail.push_back({entry.cluster, domains[entry.cluster]});
            domains[entry.cluster] = {offset};
            // Earlier propagation left the other edges consistent, so starting from the edges of
            // the changed cluster is enough. If from is fixed at 0 on an edge written 10 with
            // bounds -12 to 12, an offset of 12 on the to side would give 22 and is removed.
            queue.assign(adjacency[entry.cluster].begin(), adjacency[entry.cluster].end());
            if (propagate_register_graph(domains, edges, adjacency, queue, trail, budget)) {
                // Commits the choice together with all narrowing it caused. Later entries do not
                // reopen it, so clusters early in order get their preferred offsets first.
                trail.clear();
                decided = true;
                break;
            }
            restore(domains, trail);
            if (budget == 0) return std::unexpected(budget_error());
        }
        if (!decided) return false;
    }
    return true;
}

}  // namespace arranger
