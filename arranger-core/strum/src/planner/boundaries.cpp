// Actual source-order boundaries of a looping performance: where one captured source hands over
// to the next, the hands must be ready for the next source's first note in the time the real
// boundary leaves; otherwise the leaving source's final authored gesture gives way.
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "arranger/services.hpp"
#include "arranger/strum/admission.hpp"
#include "arranger/strum/planner/assembly.hpp"
#include "arranger/strum/route.hpp"
#include "arranger/strum/spans.hpp"
#include "support/internal_error.hpp"
#include "tick_arith.hpp"

namespace arranger {
namespace {

constexpr char kYieldText[] =
    "authored final role yields to the actual outgoing source-order hand boundary";
constexpr char kNoEntryText[] =
    "actual source-order boundary leaves no complete harmonic entry with the captured hand "
    "preparation; locked scores were retained";

// Links one played range to its captured source. Both pointers refer to storage owned by the
// caller of keep_boundary_entries, so the range list and the source map must stay unchanged while
// a kept entry is in use. first_tick is a performance tick, while first_index counts into the
// source's own note list.
struct KeptEntry {
    const sequencer::PerformanceRange* entry = nullptr;
    const BoundarySource* source = nullptr;
    std::uint64_t first_tick = 0;
    std::uint64_t first_index = 0;
};

std::unexpected<GuitarPlanError> bounded(std::string_view text) {
    return std::unexpected(GuitarPlanError::bounded_preparation(text));
}

std::unexpected<GuitarPlanError> composition(std::string_view text) {
    return std::unexpected(source_composition_error(text));
}

// The totals are added with saturation, so very large note counts cannot wrap around and slip
// under the cap. A source without a capture has nothing to verify and adds nothing.
std::expected<void, GuitarPlanError> check_stored_witnesses(const BoundarySourceMap& sources) {
    std::uint64_t notes = 0;
    for (const auto& [key, source] : sources) {
        if (!source.capture) continue;
        if (auto ok = verify_stored_physical_witness(*source.capture); !ok) return ok;
        notes = sat_add(notes, source.capture->notes.size());
    }
    if (notes > kMaxBoundaryNotes) return bounded("canonical boundary notes");
    return {};
}

// Halving search that needs the notes ordered by onset. When no note starts at or after the tick
// it returns the size of the list, so the result must be compared with a limit before it is used
// as an index.
std::size_t first_onset_at_or_after(const std::vector<GuitarNote>& notes, std::uint64_t tick) {
    return static_cast<std::size_t>(
        std::ranges::partition_point(notes, [&](const GuitarNote& n) { return n.onset_tick < tick; }) -
        notes.begin());
}

// Reduces the performance to the ranges that really play a note. Ranges with no capture, or with
// no onset in their window, are dropped, so the entries on either side of them become neighbours
// and the silence between them counts as time for the hands.
std::expected<std::vector<KeptEntry>, GuitarPlanError> keep_boundary_entries(
    const BoundarySourceMap& sources, std::span<const sequencer::PerformanceRange> ranges) {
    std::vector<KeptEntry> kept;
    for (const auto& entry : ranges) {
        const auto found = sources.find(entry.section_id);
        if (found == sources.end()) return composition("missing boundary source");
        const BoundarySource& source = found->second;
        if (!source.capture) continue;
        // Guards the two unsigned subtractions below, which would otherwise wrap to huge ticks.
        if (entry.source_start < source.source_start || entry.source_end < source.source_start) {
            return bounded("source boundary underflow");
        }
        // Range ticks are placed on the same scale as source_start, while captured notes count
        // from the start of their source, so the window is shifted before the notes are searched.
        const std::uint64_t start = entry.source_start - source.source_start;
        const std::uint64_t end = entry.source_end - source.source_start;
        if (start >= end || end > source.capture->length_ticks) {
            return composition("source boundary lies outside canonical score");
        }
        const auto& notes = source.capture->notes;
        if (notes.empty()) continue;
        // The window is half-open: a note starting exactly at the end belongs to whatever follows.
        // Equal indices therefore mean that no onset falls inside.
        const std::size_t first = first_onset_at_or_after(notes, start);
        const std::size_t past = first_onset_at_or_after(notes, end);
        if (first >= past) continue;
        std::uint64_t tick = 0;
        // The search guarantees an onset at or after start, so the subtraction cannot wrap. With
        // an onset at 960, a window start of 480 and a performance start of 3840, the first note
        // is played at 480 + 3840 = 4320.
        if (__builtin_add_overflow(notes[first].onset_tick - start, entry.performance_start, &tick)) {
            return bounded("source boundary overflow");
        }
        kept.push_back({&entry, &source, tick, first});
    }
    return kept;
}

// Pairs each kept entry with the one after it, and when looping also pairs the last with the
// first. A single looping entry is thus paired with itself. With nothing kept the loop body never
// runs, so front() is not reached on an empty list.
std::expected<std::vector<SourceTransition>, GuitarPlanError> boundary_transitions(
    const std::vector<KeptEntry>& kept, std::uint64_t loop_length, bool looping) {
    std::vector<SourceTransition> transitions;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const KeptEntry& item = kept[i];
        const bool last = i + 1 == kept.size();
        if (last && !looping) continue;
        const KeptEntry& next = last ? kept.front() : kept[i + 1];
        std::uint64_t next_tick = next.first_tick;
        // The first entry is heard again one loop later. With a loop of 7680 and a first note at
        // 240, the target is 7920, and a last range ending at 7680 leaves a gap of 240 ticks.
        if (last && __builtin_add_overflow(next_tick, loop_length, &next_tick)) {
            return bounded("loop boundary overflow");
        }
        // A range that stops before its source does is a clipped occurrence. The source's final
        // gesture does not stand at that handover, so it has nothing to give way there.
        if (item.entry->source_end != item.source->source_end) continue;
        // Also protects the gap subtraction below from wrapping when the next note would come
        // before this range has ended.
        if (next_tick < item.entry->performance_end) return composition("overlapping source boundary");
        transitions.push_back({item.entry->section_id, next.entry->section_id,
                               next_tick - item.entry->performance_end, next.first_index});
    }
    return transitions;
}

// The smaller ceiling; a NaN gives way to the other value.
float smaller_ceiling(float a, float b) {
    // std::min returns its first argument when the comparison is false, so a NaN in that position
    // would pass through. The result is NaN only when both inputs are.
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::min(a, b);
}

// Transitions are built from captured sources only, so a miss here is an internal inconsistency
// and throws instead of returning a planning error.
const CapturedGuitarSource& present(const BoundarySourceMap& sources, const std::string& key) {
    const auto found = sources.find(key);
    if (found == sources.end() || !found->second.capture) {
        throw support::InternalError("no entry found for key");
    }
    return *found->second.capture;
}

// Voicing, setup and note indices are stored as plain numbers in the captures, so each one read
// through here is checked against its list first.
template <typename T>
const T& at(const std::vector<T>& list, std::uint64_t index, const char* what) {
    if (index >= list.size()) throw support::InternalError(what);
    return list[index];
}

// Combined result over all the boundaries one source leaves through. deadline is the latest tick,
// counted from the start of the leaving source, at which its fretted notes may still be held. fits
// tells whether the picking hand can reach every next note in time.
struct BoundaryFit {
    std::uint64_t deadline = 0;
    bool fits = true;
};

// Measures every outgoing boundary on the leaving source's own tick scale and keeps the strictest
// answer: the smallest deadline, and a fit only if all of them fit. One capture serves every
// occurrence of the source, so it has to satisfy all of them together.
std::expected<BoundaryFit, GuitarPlanError> fit_final_gesture(
    const CapturedGuitarSource& s, const BoundarySourceMap& original,
    std::span<const SourceTransition* const> outgoing, const GuitarVoicing& v, const HandTiming& hand,
    const GuitarNote& last) {
    // Starting from the source length means a generous gap can never push the deadline past the
    // end of the source.
    BoundaryFit fit{s.length_ticks, true};
    for (const SourceTransition* t : outgoing) {
        // The entering side is read from the untouched map, so the result does not depend on which
        // sources have already been trimmed.
        const CapturedGuitarSource& n = present(original, t->entering);
        const GuitarNote& f = at(n.notes, t->first_note, "boundary note index out of range");
        const GuitarVoicing& w = at(n.voicings, f.voicing, "boundary voicing index out of range");
        std::uint64_t available = 0;
        // Local tick at which the next source's first note sounds: a source of 7680 ticks followed
        // by a gap of 240 gives 7920.
        if (__builtin_add_overflow(t->gap, s.length_ticks, &available)) {
            return bounded("boundary preparation overflow");
        }
        const float tempo =
            smaller_ceiling(s.witness.planning_ceiling_bpm, n.witness.planning_ceiling_bpm);
        const auto cost = grip_transition_cost(voicing_grip(v), voicing_grip(w), hand);
        const std::uint64_t fret =
            ms_to_ticks_at_ceiling(static_cast<double>(cost.cost_ms), tempo, s.ticks_per_quarter);
        // Picking time is a fixed recovery plus a return cost for each string crossed. With a
        // recovery of 60 ms, 10 ms per string and three strings to cross, it is 90 ms.
        const double pick_ms = static_cast<double>(hand.pick_recovery_ms) +
                               static_cast<double>(distance(last.string, f.string)) *
                                   static_cast<double>(hand.pick_return_ms_per_string);
        const std::uint64_t pick = ms_to_ticks_at_ceiling(pick_ms, tempo, s.ticks_per_quarter);
        // With the next note at 7920 and a grip change of 400 ticks, the deadline becomes 7520,
        // earlier than a source end of 7680. If the change needs more than the available time, the
        // subtraction saturates at zero.
        fit.deadline = std::min(fit.deadline, sat_sub(available, fret));
        fit.fits = fit.fits && sat_add(last.onset_tick, pick) <= available;
    }
    return fit;
}

// The id set is built once so each note needs only one lookup. Erasing keeps the remaining notes
// in order, which the next pass relies on when it takes the last one.
void remove_gesture_notes(CapturedGuitarSource& s, const GuitarGesture& g) {
    const std::set<std::uint64_t> members(g.note_ids.begin(), g.note_ids.end());
    std::erase_if(s.notes, [&](const GuitarNote& n) { return members.contains(n.note_id); });
}

// Gives way final gestures of `s` until its end fits every outgoing boundary, then re-admits it.
std::expected<void, GuitarPlanError> fit_source_end(
    CapturedGuitarSource& s, const BoundarySourceMap& original,
    std::span<const SourceTransition* const> outgoing) {
    // Each pass either finishes or removes one gesture. The last gesture on a voicing is never
    // removed, so the loop condition is false only for a source that had no gestures to begin
    // with; such a source goes straight to admission.
    while (!s.gestures.empty()) {
        if (s.notes.empty()) throw support::InternalError("a source with gestures but no notes");
        // Taken as a copy because the gesture is still needed after pop_back, for its note ids and
        // its first onset.
        const GuitarGesture g = s.gestures.back();
        const GuitarVoicing& v = at(s.voicings, g.voicing, "boundary voicing index out of range");
        const GuitarSetup& setup = at(s.setups, v.setup, "boundary setup index out of range");
        const HandTiming hand = setup.input.hand;
        auto fit = fit_final_gesture(s, original, outgoing, v, hand, s.notes.back());
        if (!fit) return std::unexpected(fit.error());
        // Shortest time a fretted note has to sound, converted at the leaving source's own tempo
        // ceiling.
        const std::uint64_t gate = ms_to_ticks_at_ceiling(
            hand.minimum_gate_ms, s.witness.planning_ceiling_bpm, s.ticks_per_quarter);
        // Only notes of the final voicing that need a finger are bound by the deadline. Open
        // strings hold no finger down, so they may ring on while the hand moves.
        const auto final_fretted = [&](const GuitarNote& n) {
            return n.voicing == g.voicing && n.fret != 0;
        };
        // With a deadline of 7520 and a gate of 120 ticks, an onset at 7400 still passes and one
        // at 7401 does not.
        const bool gated = std::ranges::all_of(s.notes, [&](const GuitarNote& n) {
            return !final_fretted(n) || sat_add(n.onset_tick, gate) <= fit->deadline;
        });
        if (gated && fit->fits) {
            // Notes are shortened only once both hands fit. The gate test has already shown that
            // the deadline lies at least one gate after each of these onsets, so the cut cannot
            // take a note below the minimum.
            for (GuitarNote& n : s.notes) {
                if (final_fretted(n)) n.end_tick = std::min(n.end_tick, fit->deadline);
            }
            break;
        }
        // The count includes the gesture itself, so two means another gesture still sounds this
        // voicing. Removing the only one would leave its harmony without an entry, which is
        // reported as an error at that gesture's onset.
        const auto same_voicing = std::ranges::count_if(
            s.gestures, [&](const GuitarGesture& other) { return other.voicing == g.voicing; });
        if (same_voicing < 2) {
            return std::unexpected(GuitarPlanError::witness_at_tick(kNoEntryText, g.first_onset_tick));
        }
        const std::string label = v.label;
        s.gestures.pop_back();
        remove_gesture_notes(s, g);
        push_role_yield(s.witness.role_yields, label, kYieldText, g.first_onset_tick);
    }
    // The stored witness described the score before the edits. The yields are recorded first so
    // that admission sees them, then the whole witness is replaced and checked against the edited
    // notes.
    auto witness = admit_guitar_source(s);
    if (!witness) return std::unexpected(witness.error());
    s.witness = std::move(*witness);
    return verify_stored_physical_witness(s);
}

}  // namespace

GuitarPlanError source_composition_error(std::string_view message) {
    return GuitarPlanError::composition(message);
}

// The order of the tests matters: both intervals are shown to be nonempty before their lengths are
// subtracted and compared. A range played at 3840 to 7680 from source ticks 0 to 3840 passes when
// performed_start is 3840, the source covers those ticks and the limit is at least 7680.
bool boundary_is_exact(const sequencer::PerformanceRange& entry, const BoundarySource& source,
                       std::uint64_t performed_start, std::uint64_t performed_limit) {
    return entry.performance_start == performed_start &&
           performed_start < entry.performance_end && entry.performance_end <= performed_limit &&
           entry.source_start < entry.source_end && entry.source_start >= source.source_start &&
           entry.source_end <= source.source_end &&
           entry.source_end - entry.source_start == entry.performance_end - entry.performance_start;
}

// Either every affected source is adjusted or none is. Work goes into a copy that replaces the
// caller's map at the very end, so an error at any earlier point leaves the input as it was.
std::expected<void, GuitarPlanError> admit_source_boundaries(
    BoundarySourceMap& sources, std::span<const sequencer::PerformanceRange> ranges,
    std::uint64_t loop_length, bool looping, const std::set<std::string>& locked) {
    if (sources.size() > kMaxBoundarySources || ranges.size() > kMaxBoundaryRanges) {
        return bounded("source boundary graph");
    }
    if (auto ok = check_stored_witnesses(sources); !ok) return ok;
    auto kept = keep_boundary_entries(sources, ranges);
    if (!kept) return std::unexpected(kept.error());
    auto transitions = boundary_transitions(*kept, loop_length, looping);
    if (!transitions) return std::unexpected(transitions.error());

    // The copy also keeps the original map fixed for the neighbour lookups and for the source
    // pointers held by the kept entries.
    BoundarySourceMap adjusted = sources;
    std::vector<const SourceTransition*> outgoing;
    for (const auto& [key, source] : sources) {
        // Locked sources and those of another policy revision are never changed, but they still
        // count as the entering side of someone else's boundary.
        if (!source.capture || source.capture->policy_revision != 2 || locked.contains(key)) continue;
        outgoing.clear();
        // A source played several times can leave towards different neighbours, so all of its
        // exits are collected before it is fitted.
        for (const SourceTransition& t : *transitions) {
            if (t.leaving == key) outgoing.push_back(&t);
        }
        if (outgoing.empty()) continue;
        auto& target = adjusted.at(key);
        if (auto ok = fit_source_end(*target.capture, sources, outgoing); !ok) return ok;
    }
    sources = std::move(adjusted);
    return {};
}

}  // namespace arranger
