/*
 * Settles the final bass of each source section so that one fingering serves all its linked copies
 * in the performance. Each source has a witness with one slot per written note, and an empty slot
 * marks an omitted note. A search at the maximum tempo comes first; its omissions and pitches are
 * laid over the written notes before a second search at the song's own tempo. Sections with a bass
 * hand setting then get touch windows that allow for hand shifts. Last, the witnesses are written
 * back into the plans and mapped to performed events.
 */
#include "arranger/accompaniment/section_arrangement/reachability/section_reachability.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "arranger/accompaniment/generate/touch.hpp"
#include "arranger/accompaniment/section_arrangement/repair_search/common_witness.hpp"
#include "support/internal_error.hpp"

namespace arranger {

namespace {

using style::BassSourceKind;

// Limits only how many indices a notice lists, not how many notes may be omitted.
constexpr std::size_t kListedOmissions = 16;

// Everything but the length, which the maximum clock may shorten.
bool same_but_length(FrettedEvent a, const FrettedEvent& b) {
    // The first note is a copy, so its length can be overwritten and the full equality then covers
    // all the other fields.
    a.length = b.length;
    return a == b;
}

// A locked bass is never repairable, which keeps the player's locked notes out of the repair.
bool repairable_plan(const Accompaniment& plan) {
    return !plan.options.locks[kBassPart] && plan.manifest && plan.manifest->recipe_revision == 4 &&
           plan.manifest->engine.catalog_recipe.has_value();
}

// A hand value of zero means no touch windows, and a locked bass is left out whatever its hand
// value.
bool touch_handed(const Accompaniment& plan) {
    return !plan.options.locks[kBassPart] && plan.options.bass_hand != 0;
}

const Accompaniment& plan_of(const SectionPlans& plans, const std::string& id) {
    const auto found = plans.find(id);
    support::require_invariant(found != plans.end(), "no entry found for key");
    return found->second;
}

// Starts each source with a full witness. The reference bass may differ from the written one in
// note lengths only, since slots are matched by index from here on.
std::expected<SourceBassMap, GenerationError> build_maximum_clock_map(
    const SectionPlans& plans, const MaximumClockBass& maximum_clock_bass) {
    SourceBassMap sources;
    for (const auto& [id, plan] : plans) {
        const auto found = maximum_clock_bass.find(id);
        if (found == maximum_clock_bass.end()) {
            return std::unexpected(invalid_generation_options("missing maximum-clock source reference"));
        }
        const std::vector<FrettedEvent>& events = found->second;
        // Comes before the loop below, which uses one index for both lists.
        if (events.size() != plan.bass.size()) {
            return std::unexpected(
                invalid_generation_options(fmt::format("source {}: reference changes note count", id)));
        }
        for (std::size_t i = 0; i < events.size(); ++i) {
            // A note shortened from 240 to 200 ticks passes; the same note with another pitch is
            // refused.
            if (!same_but_length(events[i], plan.bass[i])) {
                return std::unexpected(invalid_generation_options(
                    fmt::format("source {}: maximum clock changes written note {}", id, i)));
            }
        }
        SourceBassEntry entry;
        entry.source_events = events;
        entry.witness.assign(events.begin(), events.end());
        entry.repairable = repairable_plan(plan);
        entry.sampled = plan.sampled_revision.has_value();
        // A plan without a timbre is treated as finger bass.
        entry.kind = plan.timbre ? plan.timbre->bass_source_kind : BassSourceKind::Finger;
        sources.emplace(id, std::move(entry));
    }
    return sources;
}

// The written bass with the maximum clock's omissions and pitches.
SourceBassMap build_active_map(const SectionPlans& plans, const SourceBassMap& at_maximum) {
    SourceBassMap sources;
    for (const auto& [id, plan] : plans) {
        const SourceBassEntry& maximum = source_entry_of(at_maximum, id);
        SourceBassEntry entry;
        entry.source_events = plan.bass;
        // Goes through the maximum clock's slots, so both witnesses have the same length and slot
        // numbers.
        for (std::size_t slot = 0; slot < maximum.witness.size(); ++slot) {
            if (!maximum.witness[slot]) {
                // Adds an empty slot instead of skipping, so that later notes keep their written
                // index.
                entry.witness.emplace_back();
                continue;
            }
            support::require_invariant(slot < plan.bass.size(), "witness slot has a written note");
            // Starts from the written note to keep its length at the song's tempo; only the pitch
            // comes from the maximum clock.
            FrettedEvent event = plan.bass[slot];
            event.pitch = maximum.witness[slot]->pitch;
            entry.witness.emplace_back(std::move(event));
        }
        entry.repairable = maximum.repairable;
        entry.sampled = maximum.sampled;
        entry.kind = maximum.kind;
        sources.emplace(id, std::move(entry));
    }
    return sources;
}

// Records, per source note, the longest shift to the next note over all performed copies. The loop
// condition adds to the index instead of subtracting from the size, so an empty list runs no step.
BassShiftMap build_shift_map(const sequencer::Song& song, std::span<const MappedBassNote> notes,
                             const SourceBassMap& sources, const NotePositions& positions) {
    BassShiftMap shifts;
    for (std::uint64_t i = 0; i + 1 < notes.size(); ++i) {
        // Pairs that cross into another source are skipped. When a source directly follows itself,
        // the last note of one copy and the first of the next still form a pair.
        if (notes[i].source_id != notes[i + 1].source_id) continue;
        const BassSourceKind kind = source_entry_of(sources, notes[i].source_id).kind;
        if (kind == BassSourceKind::Synth) continue;
        const auto a = positions.find(i);
        const auto b = positions.find(i + 1);
        // An unknown position counts as the largest possible time, which then wins over the times
        // of the other copies.
        const std::uint64_t shift =
            a == positions.end() || b == positions.end()
                ? std::numeric_limits<std::uint64_t>::max()
                : shift_time_ticks(song, kind == BassSourceKind::Acoustic ? 28 : 18, a->second,
                                   b->second);
        std::uint64_t& entry = shifts[notes[i].key()];
        // A new entry starts at zero. If two copies need 30 and 45 ticks, 45 is kept, so the one
        // shared note leaves time for both.
        entry = std::max(entry, shift);
    }
    return shifts;
}

// The full count is always given: with 20 omissions the notice says 20 and lists the first 16, as
// zero-based indices into the written bass.
std::string omission_notice(const std::string& id, std::span<const std::uint64_t> absent) {
    std::string listed;
    for (std::size_t i = 0; i < absent.size() && i < kListedOmissions; ++i) {
        if (i != 0) listed += ", ";
        listed += fmt::format("{}", absent[i]);
    }
    return fmt::format(
        "Bass source {}: omitted {} weak source ornaments (first indices [{}]) for a common "
        "linked-copy fingering; required arrivals remain present.",
        id, absent.size(), listed);
}

// Writes every source's final witness into its plan; one notice per source with omissions.
std::vector<std::string> write_back(const SourceBassMap& sources, SectionPlans& plans) {
    std::vector<std::string> notices;
    for (const auto& [id, entry] : sources) {
        std::vector<std::uint64_t> absent;
        std::vector<FrettedEvent> present;
        for (std::size_t slot = 0; slot < entry.witness.size(); ++slot) {
            if (entry.witness[slot]) {
                present.push_back(*entry.witness[slot]);
            } else {
                absent.push_back(slot);
            }
        }
        if (!absent.empty()) notices.push_back(omission_notice(id, absent));
        const auto plan = plans.find(id);
        support::require_invariant(plan != plans.end(), "no entry found for key");
        // Closes the gaps, so plan indices no longer equal slot numbers. This must therefore
        // follow all the steps that match a plan's bass to slots.
        plan->second.bass = std::move(present);
    }
    return notices;
}

}  // namespace

// On success section_plans holds the final bass of each section, and the returned events hold it
// as performed. An error can only occur before the write back, so a failed call leaves the plans
// as they were.
std::expected<SectionReachability, GenerationError> resolve_section_reachability(
    const sequencer::Song& song, std::span<const sequencer::PerformanceRange> occurrences,
    bool canonical_labels, SectionPlans& section_plans, const MaximumClockBass& maximum_clock_bass,
    float maximum_clock_tempo) {
    auto at_maximum = build_maximum_clock_map(section_plans, maximum_clock_bass);
    if (!at_maximum) return std::unexpected(std::move(at_maximum.error()));
    // Changes the tempo on a copy, as the second search and the touch windows need the song at its
    // own tempo.
    sequencer::Song fastest = song;
    fastest.tempo_bpm = maximum_clock_tempo;
    // This proof is dropped once it succeeds; what carries over is the state of at_maximum.
    if (auto proof = search_common_bass_witness(fastest, occurrences, canonical_labels, *at_maximum, true);
        !proof) {
        return std::unexpected(std::move(proof.error()));
    }

    SourceBassMap active = build_active_map(section_plans, *at_maximum);
    // The positions and messages of this second search are the ones used below.
    auto proof = search_common_bass_witness(song, occurrences, canonical_labels, active, false);
    if (!proof) return std::unexpected(std::move(proof.error()));

    const bool windowed = std::ranges::any_of(
        section_plans, [](const auto& entry) { return touch_handed(entry.second); });
    if (windowed) {
        // This mapping serves only to measure shifts, with note indices that match the proof's
        // positions.
        auto notes = map_occurrence_source_bass(active, occurrences, canonical_labels);
        if (!notes) return std::unexpected(std::move(notes.error()));
        const BassShiftMap shifts = build_shift_map(song, *notes, active, proof->positions);
        build_reachability_windows(song, occurrences, section_plans, active, shifts);
    }

    // Mapped again because the touch windows may have changed the notes since the mapping above.
    auto notes = map_occurrence_source_bass(active, occurrences, canonical_labels);
    if (!notes) return std::unexpected(std::move(notes.error()));
    SectionReachability out;
    out.messages = std::move(proof->messages);
    for (std::string& notice : write_back(active, section_plans)) out.messages.push_back(std::move(notice));
    out.bass = take_keyed_bass_events(std::move(*notes));
    return out;
}

void build_reachability_windows(const sequencer::Song& song,
                                std::span<const sequencer::PerformanceRange> occurrences,
                                const SectionPlans& section_plans, SourceBassMap& sources,
                                const BassShiftMap& shifts) {
    std::map<std::string, std::uint64_t> first_start;
    for (const auto& occurrence : occurrences) {
        // Emplace ignores later copies: a section listed at 0 and then at 7680 keeps 0, and its
        // windows are worked out at that place.
        first_start.emplace(occurrence.section_id, occurrence.performance_start);
    }
    for (auto& [id, entry] : sources) {
        const Accompaniment& plan = plan_of(section_plans, id);
        if (!touch_handed(plan)) continue;
        std::vector<FrettedEvent> events;
        std::vector<std::uint64_t> slots;
        for (std::size_t slot = 0; slot < entry.witness.size(); ++slot) {
            if (!entry.witness[slot]) continue;
            // Packs the present notes together and remembers their slots. With slot 1 of three
            // empty, two events remain and slots holds 0 and 2.
            events.push_back(std::move(*entry.witness[slot]));
            slots.push_back(slot);
        }
        const auto start = first_start.find(id);
        support::require_invariant(start != first_start.end(), "source keys retained");
        compute_bass_touch_windows(song, start->second, events, plan.drums, plan.options.bass_hand,
                                   shifts, id, slots);
        support::require_invariant(events.size() == slots.size(), "touch windows keep every note");
        // Puts each note back in its old slot. The count check before this guards the pairing, and
        // the empty slots stay empty.
        for (std::size_t i = 0; i < slots.size(); ++i) entry.witness[slots[i]] = std::move(events[i]);
    }
}

void compute_bass_touch_windows(const sequencer::Song& song, std::uint64_t first_start,
                                std::vector<FrettedEvent>& events, std::span<const DrumEvent> drums,
                                std::uint8_t bass_hand, const BassShiftMap& shifts,
                                const std::string& source_id,
                                std::span<const std::uint64_t> slots) {
    // Turns a position in the packed list into a source slot and looks up its shift. The string
    // argument is ignored because all the events belong to one source. A position out of range, or
    // a note without a recorded shift, gives no value.
    const BassReleaseLookup release = [&](std::string_view,
                                          std::size_t position) -> std::optional<std::uint64_t> {
        if (position >= slots.size()) return std::nullopt;
        const auto found = shifts.find(SourceNoteKey{source_id, slots[position]});
        if (found == shifts.end()) return std::nullopt;
        return found->second;
    };
    apply_bass_touch_in_window(song, first_start, events, drums, bass_hand, release);
}

// Keeps the order of the mapped notes and drops their source keys. The items are consumed, and the
// caller's vector is left empty.
std::vector<BassEvent> take_keyed_bass_events(std::vector<MappedBassNote>&& items) {
    std::vector<BassEvent> events;
    events.reserve(items.size());
    for (MappedBassNote& item : items) events.push_back(std::move(item.event));
    items.clear();
    return events;
}

}  // namespace arranger
