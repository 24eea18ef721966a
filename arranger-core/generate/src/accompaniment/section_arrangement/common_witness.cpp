/*
 * Searches for one set of edits to the source bass that passes the strict check in all its repair
 * groups. The search loads a state from the frontier into the source map, maps the song's
 * occurrences from it, cuts the groups down to repairable stretches and puts those to the group
 * oracle. If all groups pass strictly, that state wins; otherwise the oracle's failures and
 * proposals are projected into successor states and the loop goes on. The source map is shared and
 * edited in place, so expansion must put it back after each projection. A state limit, a visited
 * set and a trimmed frontier bound the work.
 */
#include "arranger/accompaniment/section_arrangement/repair_search/common_witness.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "arranger/accompaniment/section_arrangement/bass_projection/canonical_projection.hpp"
#include "arranger/accompaniment/section_arrangement/repair_search/witness_state.hpp"
#include "support/internal_error.hpp"

namespace arranger {

namespace {

// Tried in this order for each candidate note around a failure. The zero entry is a trial of its
// own: it still passes a forced register, unlike the plain projection made with none.
constexpr std::int16_t kForcedOffsets[] = {-12, 12, -24, 24, 0};

bool is_repairable(const SourceBassMap& sources, const MappedBassNote& note) {
    return source_entry_of(sources, note.source_id).repairable;
}

// What one state's expansion gathered from the oracle. The fingerings are kept in the order the
// groups gave them and only made a map for the winning state.
struct Expansion {
    WitnessProposals proposals;
    // Repairable notes the accepted realisations left out. Being a set, it holds a source note
    // once even when several occurrences dropped it.
    SourceNoteSet omitted;
    // Ids of preserved sources that a realisation dropped or would change in pitch or length; used
    // only to word the failure reason.
    std::set<std::string> touched;
    std::vector<std::pair<std::uint64_t, FretboardCandidate>> positions;
    // Lowest failing positions over the groups, as indexes into the mapped note list rather than
    // into a group. They decide where expansion looks for repairs.
    std::optional<std::uint64_t> first_strict;
    std::optional<std::uint64_t> first_relaxed;
    // Starts true, so a state with no repair groups at all goes straight to the contour check.
    bool all_strict_ok = true;
};

// Keeps the minimum, with an empty optional standing for "no failure yet", so the order in which
// groups report does not matter.
void lower(std::optional<std::uint64_t>& first, std::uint64_t position) {
    if (!first || position < *first) first = position;
}

std::string quoted_set(const std::set<std::string>& ids) {
    std::string text = "{";
    for (const std::string& id : ids) {
        // The opening brace already counts as one character, so a size above one means an id has
        // been written and a separator is due. An empty set gives "{}".
        if (text.size() > 1) text += ", ";
        text += fmt::format("\"{}\"", id);
    }
    return text + "}";
}

// Later groups overwrite the fingering of a seam note an earlier group also placed.
NotePositions position_map(std::span<const std::pair<std::uint64_t, FretboardCandidate>> placed) {
    NotePositions positions;
    for (const auto& [position, candidate] : placed) positions.insert_or_assign(position, candidate);
    return positions;
}

// Files the proposals of all groups under their source notes, each list in group order: a
// counting sort by slot number, which ascends as the keys do.
WitnessProposals file_proposals(std::vector<WitnessProposal>& proposals,
                                const SourceBassMap& sources) {
    SourceSlotNumbers numbers(sources);
    std::vector<std::uint64_t> slot_of(proposals.size());
    // Counts are stored one place up so that the running sum turns them into start offsets. With
    // three slots and proposals in slots 2, 0, 2 the array goes from 0,1,0,2 to 0,1,1,3: slot 0
    // owns range 0 to 1, slot 1 is empty and slot 2 owns 1 to 3.
    std::vector<std::size_t> count(numbers.total() + 1, 0);
    for (std::size_t i = 0; i < proposals.size(); ++i) {
        slot_of[i] = numbers.of(proposals[i].source_id, proposals[i].event_index);
        ++count[slot_of[i] + 1];
    }
    for (std::size_t slot = 0; slot < numbers.total(); ++slot) count[slot + 1] += count[slot];
    std::vector<std::size_t> order(proposals.size());
    // A separate copy advances as places are handed out, because the loop below still needs the
    // untouched offsets as range bounds. Taking proposals in input order keeps each slot's list in
    // group order: the example gives the order 1, 0, 2.
    std::vector<std::size_t> next(count.begin(), count.end() - 1);
    for (std::size_t i = 0; i < proposals.size(); ++i) order[next[slot_of[i]]++] = i;
    WitnessProposals filed;
    for (std::uint64_t slot = 0; slot < numbers.total(); ++slot) {
        // Slots without proposals get no key, so a list found in the result is never empty.
        if (count[slot] == count[slot + 1]) continue;
        std::vector<WitnessProposal> list;
        list.reserve(count[slot + 1] - count[slot]);
        for (std::size_t k = count[slot]; k < count[slot + 1]; ++k) {
            // Each index occurs once in the order, so no proposal is moved from twice.
            list.push_back(std::move(proposals[order[k]]));
        }
        filed.emplace_hint(filed.end(), numbers.key(slot), std::move(list));
    }
    return filed;
}

// The strict-check keys of the last state's repair groups, end to end, with the memo entry of
// each. Most groups of the next state have the same key at the same place, which comparing in
// turn confirms faster than hashing it.
struct RecentGroupKeys {
    std::string keys;
    // End offset of each key in the joined text; a key begins where the one before it ended. With
    // ends 40 and 95, group 1 owns bytes 40 to 95.
    std::vector<std::size_t> ends;
    // Points into the memo without owning anything, so the memo must outlive this record and its
    // entries must stay at their addresses while it grows.
    std::vector<const GroupCheckMemo::mapped_type*> remembered;

    const GroupCheckMemo::mapped_type* same_as(std::size_t group, std::string_view key) const {
        if (group >= ends.size()) return nullptr;
        const std::size_t begin = group == 0 ? 0 : ends[group - 1];
        return std::string_view(keys).substr(begin, ends[group] - begin) == key ? remembered[group]
                                                                               : nullptr;
    }
};

// Asks the oracle about every repair group; fails only when the written-clock pass would drop
// a note the maximum clock kept. Groups the memo already admitted strictly are read in place.
std::expected<Expansion, GenerationError> evaluate_groups(
    const sequencer::Song& song, std::span<const BassGroup> repair_groups,
    std::span<const MappedBassNote> notes, const SourceBassMap& sources,
    const SourceNoteSet& metrical, bool maximum_clock, std::string& last_reason,
    GroupCheckMemo& memo, RecentGroupKeys& recent) {
    Expansion out;
    PitchedProjection gathered;
    std::string key;
    RecentGroupKeys seen;
    seen.keys.reserve(recent.keys.size());
    seen.ends.reserve(repair_groups.size());
    seen.remembered.reserve(repair_groups.size());
    const auto realised = [&](std::span<const FrettedEvent> events, const FretboardSolution& solution,
                              const BassGroup& group,
                              bool strict_ok) -> std::expected<void, GenerationError> {
        // Dropping notes is a legitimate outcome only at the maximum clock. At the written clock
        // it ends the whole search with an error instead of becoming an omission to try.
        if (!maximum_clock && !solution.dropped.empty()) {
            return std::unexpected(invalid_generation_options(
                "native bass realization would remove a maximum-tempo selected note"));
        }
        append_pitched_projection(gathered, song, group, events, solution, notes, sources, strict_ok);
        return {};
    };
    const auto remembered = [&](std::size_t g) -> const GroupCheckMemo::mapped_type* {
        // A null result covers both a different key and a matching key with no stored entry;
        // either way the memo itself is asked next.
        if (const auto* same = recent.same_as(g, key)) return same;
        const auto found = memo.find(key);
        return found == memo.end() ? nullptr : &found->second;
    };
    for (std::size_t g = 0; g < repair_groups.size(); ++g) {
        const BassGroup& group = repair_groups[g];
        write_strict_check_key(song, group, notes, sources, key);
        const GroupCheckMemo::mapped_type* known = remembered(g);
        // A remembered failure gives no hit and takes the slower branch, where the oracle finds
        // the same strict failure in the memo and goes on to its looser checks.
        const auto hit = known != nullptr ? remembered_strict_success(*known) : std::nullopt;
        if (hit) {
            if (auto done = realised(hit->events, *hit->realisation, group, true); !done) {
                return std::unexpected(std::move(done.error()));
            }
        } else {
            const GroupVerdict verdict =
                group_oracle_evaluate(song, group, notes, sources, metrical, maximum_clock, &memo);
            // For a key not seen before, the oracle has just stored its strict result under these
            // same bytes, so a second lookup finds the entry to hand on to the next state.
            if (known == nullptr) known = remembered(g);
            if (verdict.strict_failed) lower(out.first_strict, verdict.strict_failure_note);
            if (verdict.relaxed_failed) lower(out.first_relaxed, verdict.relaxed_failure_note);
            // The last group with a reason wins, and the text outlives this call so that the final
            // error can quote it.
            if (verdict.reason) last_reason = *verdict.reason;
            out.all_strict_ok = out.all_strict_ok && verdict.strict_ok;
            if (verdict.realisation) {
                if (auto done = realised(verdict.events, *verdict.realisation, group, verdict.strict_ok);
                    !done) {
                    return std::unexpected(std::move(done.error()));
                }
            }
        }
        seen.keys += key;
        seen.ends.push_back(seen.keys.size());
        seen.remembered.push_back(known);
    }
    // Replaced only after the loop, since the lookups above compare against the previous state's
    // keys until the last group is done.
    recent = std::move(seen);
    out.proposals = file_proposals(gathered.proposals, sources);
    out.omitted.insert(gathered.omitted_repairable.begin(), gathered.omitted_repairable.end());
    out.touched.insert(gathered.touched_preserved.begin(), gathered.touched_preserved.end());
    out.positions = std::move(gathered.positions);
    return out;
}

// One state's successors: projections of what the oracle learnt, each pushed when it changed
// the witness and the map restored after each.
class Expander {
public:
    // The source map must already hold the state being expanded: the constructor encodes it as the
    // witness that each projection starts from and is restored to.
    Expander(const sequencer::Song& song, SourceBassMap& sources, const Expansion& found,
             std::span<const MappedBassNote> notes, std::span<const BassGroup> repair_groups,
             const SourceNoteSet& metrical, std::uint64_t end, const std::set<WitnessItems>& visited,
             std::vector<SearchState>& frontier)
        : song_(song), sources_(sources), found_(found), notes_(notes), groups_(repair_groups),
          metrical_(metrical), end_(end), visited_(visited), frontier_(frontier),
          saved_(encode_witness_state(sources)) {}

    std::expected<void, GenerationError> project(const SourceNoteSet& omitted, bool free_register,
                                                 std::optional<ForcedRegister> forced = {}) {
        ProjectionRequest request{notes_, groups_,       &found_.proposals, &omitted,
                                  end_,   free_register, std::move(forced)};
        request.metrical = &metrical_;
        // The cache serves only requests that omit nothing. It is built on the first of these and
        // stays valid because the map is put back to the saved witness before the next one.
        if (omitted.empty()) {
            if (!unomitted_) unomitted_ = build_projection_cache(sources_, request);
            request.cache = &*unomitted_;
        }
        auto changed = project_canonical_bass(song_, sources_, request);
        if (!changed) return std::unexpected(std::move(changed.error()));
        // The push must come before the restore, because it reads the new state out of the edited
        // map.
        if (*changed) push_search_state(sources_, end_, visited_, frontier_);
        restore_witness_state(sources_, saved_);
        return {};
    }

private:
    const sequencer::Song& song_;
    SourceBassMap& sources_;
    const Expansion& found_;
    std::span<const MappedBassNote> notes_;
    std::span<const BassGroup> groups_;
    const SourceNoteSet& metrical_;
    std::uint64_t end_;
    const std::set<WitnessItems>& visited_;
    std::vector<SearchState>& frontier_;
    WitnessItems saved_;
    // Shared by every projection that omits nothing: each starts from the same saved witness.
    std::optional<ProjectionCache> unomitted_;
};

std::expected<void, GenerationError> expand(const sequencer::Song& song, SourceBassMap& sources,
                                            const Expansion& found,
                                            std::span<const MappedBassNote> notes,
                                            std::span<const BassGroup> repair_groups,
                                            const SourceNoteSet& metrical, bool maximum_clock,
                                            const std::set<WitnessItems>& visited,
                                            std::vector<SearchState>& frontier) {
    // The relaxed failure is preferred because it remains even with looser lengths and, at the
    // maximum clock, optional ornaments. The strict failure stands in when the relaxed check
    // passed in all groups.
    const std::uint64_t end = found.first_relaxed.value_or(found.first_strict.value_or(0));
    Expander expander(song, sources, found, notes, repair_groups, metrical, end, visited, frontier);
    const SourceNoteSet none;
    if (auto done = expander.project(none, maximum_clock); !done) return done;
    // The empty test also protects the size minus one below, which would wrap round on an unsigned
    // zero.
    if (maximum_clock && !notes.empty()) {
        std::vector<bool> grouped(notes.size(), false);
        for (const BassGroup& group : repair_groups) {
            for (const std::uint64_t p : group.notes) {
                support::require_invariant(p < notes.size(), "bass group note lies in the list");
                grouped[p] = true;
            }
        }
        const std::uint64_t last = std::min<std::uint64_t>(notes.size() - 1, end + 1);
        // Tries registers from two notes before the failure to one after, clamped to the list.
        // With the failure at 7 in a list of 20 this covers 5 to 8, at most 20 projections for the
        // five offsets. Preserved notes and notes outside the repair groups are passed over.
        for (std::uint64_t p = end > 2 ? end - 2 : 0; p <= last; ++p) {
            if (!is_repairable(sources, notes[p]) || !grouped[p]) continue;
            for (const std::int16_t offset : kForcedOffsets) {
                auto done = expander.project(none, true, ForcedRegister{notes[p].key(), offset});
                if (!done) return done;
            }
        }
    }
    if (maximum_clock && found.first_relaxed) {
        const std::uint64_t first = *found.first_relaxed;
        // Tries leaving out one ornament at a time among the three notes before the relaxed
        // failure, never the failing note itself. For a failure at 7 these are 4, 5 and 6. The end
        // equals the first relaxed failure here, so the range stays inside the list.
        for (std::uint64_t p = first > 3 ? first - 3 : 0; p < end; ++p) {
            if (!is_omittable_ornament(sources, metrical, notes[p])) continue;
            if (auto done = expander.project({notes[p].key()}, true); !done) return done;
        }
    }
    // Finally offers as one state the omission of all the notes the oracle's realisations dropped
    // together.
    if (!found.omitted.empty()) return expander.project(found.omitted, maximum_clock);
    return {};
}

}  // namespace

// Cuts each group into stretches of repairable notes, keeping just the preserved notes that touch
// them as fixed seams. For preserved P and repairable R in the order P1 P2 R3 P4 R5 P6 P7 P8 R9
// P10 P11, the result is 2,3,4,5,6 and 8,9,10. Sources of preserved runs of two or more notes that
// border a repairable note are reported through the set.
std::vector<BassGroup> build_repair_groups(std::vector<BassGroup> groups,
                                           std::span<const MappedBassNote> notes,
                                           const SourceBassMap& sources,
                                           std::set<std::string>& preserved) {
    std::vector<BassGroup> out;
    SourceEntryLookup entry_of(sources);
    const auto repairable_at = [&](std::uint64_t position) {
        support::require_invariant(position < notes.size(), "bass group note lies in the list");
        return entry_of(notes[position].source_id).repairable;
    };
    const auto note_preserved_run = [&](const std::vector<std::uint64_t>& run) {
        if (run.size() < 2) return;
        for (const std::uint64_t position : run) preserved.insert(notes[position].source_id);
    };
    for (BassGroup& group : groups) {
        // A group with nothing to repair is left out, and its sources are not reported as
        // preserved either.
        if (std::ranges::none_of(group.notes, repairable_at)) continue;
        // With nothing preserved the whole group is one stretch.
        if (std::ranges::all_of(group.notes, repairable_at)) {
            out.push_back(std::move(group));
            continue;
        }
        std::vector<std::uint64_t> segment;
        std::vector<std::uint64_t> run;
        bool started = false;
        for (const std::uint64_t position : group.notes) {
            if (!repairable_at(position)) {
                run.push_back(position);
                continue;
            }
            if (!run.empty()) {
                // Before the first repairable note only the nearest preserved note matters, so the
                // rest of a leading run is cut away.
                if (!started) {
                    segment.push_back(run.back());
                } else if (run.size() == 1) {
                    // A lone preserved note stays inside the segment and so ties both sides into
                    // one check.
                    segment.push_back(run.front());
                } else {
                    // A longer preserved stretch is fixed: it closes this segment at its first
                    // note and opens the next at its last.
                    segment.push_back(run.front());
                    out.push_back({std::move(segment), group.kind});
                    segment = {run.back()};
                }
                note_preserved_run(run);
                run.clear();
            }
            segment.push_back(position);
            started = true;
        }
        // A trailing run supplies only its first note, the one the last repairable note has to
        // lead into.
        if (!run.empty()) {
            segment.push_back(run.front());
            note_preserved_run(run);
        }
        out.push_back({std::move(segment), group.kind});
    }
    return out;
}

std::expected<CommonWitness, GenerationError> search_common_bass_witness(
    const sequencer::Song& song, std::span<const sequencer::PerformanceRange> occurrences,
    bool canonical_labels, SourceBassMap& sources, bool maximum_clock) {
    const auto clock = sequencer::build_song_clock(song);
    if (!clock) return std::unexpected(invalid_generation_options(clock.error().message));

    std::vector<SearchState> frontier;
    {
        // The search starts from the witness the caller passed in, with the notes it already omits
        // counted in.
        WitnessItems items = encode_witness_state(sources);
        const auto omitted = static_cast<std::uint64_t>(std::ranges::count(
            items, WitnessItemTag::Omitted, &WitnessStateItem::tag));
        frontier.push_back({std::move(items), omitted, 0, 0});
    }
    std::set<WitnessItems> visited;
    // Kept across all states, since a repair tends to leave most groups as they were and their
    // checks can be reused.
    GroupCheckMemo memo;
    RecentGroupKeys recent;
    std::string last_reason;
    std::uint64_t taken = 0;
    while (taken < kWitnessStateLimit && !frontier.empty()) {
        SearchState state = std::move(frontier.back());
        frontier.pop_back();
        // Must run before the items are moved into the visited set on the line after next. A
        // winning state is left applied, which is how the caller receives the repaired sources.
        apply_witness_state(sources, state.items);
        // Counts states taken from the frontier, repeats included, so duplicates use up the limit
        // as well.
        ++taken;
        if (!visited.insert(std::move(state.items)).second) continue;

        auto notes = map_occurrence_source_bass(sources, occurrences, canonical_labels);
        if (!notes) return std::unexpected(std::move(notes.error()));
        auto metrical = collect_metrical_notes(*clock, *notes);
        if (!metrical) return std::unexpected(std::move(metrical.error()));
        const BassAdmissionGroups admitted = admit_bass_source_kind(*notes, sources);

        std::set<std::string> preserved;
        const std::vector<BassGroup> repair_groups =
            build_repair_groups(std::move(admitted.groups), *notes, sources, preserved);
        std::vector<std::string> messages;
        for (const std::string& id : preserved) {
            messages.push_back(fmt::format(
                "Bass source {}: legacy/locked internal performance is preserved; the new "
                "maximum-tempo proof covers new notes and their immediate fixed seam attacks only.",
                id));
        }

        auto found = evaluate_groups(song, repair_groups, *notes, sources, *metrical, maximum_clock,
                                     last_reason, memo, recent);
        if (!found) return std::unexpected(std::move(found.error()));
        if (found->all_strict_ok) {
            // A strictly playable state that breaks the contour ends the search with an error; the
            // remaining frontier is not tried.
            if (!keeps_bass_contour(sources, *notes, repair_groups)) {
                return std::unexpected(invalid_generation_options(
                    "common source bass witness changes the original musical contour"));
            }
            NotePositions positions = position_map(found->positions);
            for (const TechniqueChange& change : admitted.changes) {
                messages.push_back(explain_technique_change(*notes, positions, song, change));
            }
            return CommonWitness{std::move(messages), std::move(positions)};
        }

        if (auto expanded = expand(song, sources, *found, *notes, repair_groups, *metrical,
                                   maximum_clock, visited, frontier);
            !expanded) {
            return std::unexpected(std::move(expanded.error()));
        }
        // The prefix does not pile up from state to state: reaching this point means a group
        // failed strictly, and that failure wrote a fresh reason during the evaluation above.
        if (!found->touched.empty()) {
            last_reason =
                fmt::format("preserved/locked sources: {}; {}", quoted_set(found->touched), last_reason);
        }
        trim_frontier(frontier, kWitnessFrontierLimit);
    }
    // Reached either when the frontier runs empty or when the state limit is hit; the count and
    // the limits in the message tell the two apart.
    return std::unexpected(make_generation_error(
        GenerationErrorKind::IncompatibleLock,
        fmt::format("source-canonical bass admission has no common witness after {} states (limit "
                    "{}, frontier {}); {}",
                    taken, kWitnessStateLimit, kWitnessFrontierLimit, last_reason)));
}

}  // namespace arranger
