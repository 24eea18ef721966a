/*
 * Repeats each section's source bass wherever the song performs it, and answers questions about
 * the resulting notes. A source entry holds written events and, slot for slot, a witness that is
 * empty where a note is left out. map_occurrence_source_bass copies the filled slots into one
 * list, and each copy keeps its source id and slot so that its written event can be found again.
 * admit_bass_source_kind groups such a list, keeps_bass_contour checks groups, and
 * collect_metrical_notes gathers the on-beat set that is_omittable_ornament takes. The lookup,
 * numbering and ranking classes hold pointers to strings or entries they were given, which must
 * outlive them.
 */
#include "arranger/accompaniment/section_arrangement/reachability/source_bass.hpp"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <limits>

#include <fmt/format.h>

#include "arranger/accompaniment/section_arrangement/plan/section_mapping.hpp"
#include "support/internal_error.hpp"

namespace arranger {

namespace {

using style::BassSourceKind;

// For notes that must already have an entry: a missing id breaks an invariant and is not reported
// as a generation error.
const SourceBassEntry& entry_of(const SourceBassMap& sources, const std::string& id) {
    const auto found = sources.find(id);
    support::require_invariant(found != sources.end(), "mapped bass note has a source entry");
    return found->second;
}

// The index must fit both lists, so a caller may read the witness slot at the same index without
// another check.
const FrettedEvent& source_event_of(const SourceBassEntry& entry, std::uint64_t index) {
    support::require_invariant(index < entry.source_events.size() && index < entry.witness.size(),
                               "mapped bass note index lies inside its source");
    return entry.source_events[index];
}

// A note without a pitch cannot form an interval, so it breaks an invariant here instead of
// counting as pitch 0.
int pitch_of(const std::optional<std::uint8_t>& pitch) {
    support::require_invariant(pitch.has_value(), "contour check compares pitched notes");
    return *pitch;
}

// Canonical labels name only the section, so repeated occurrences share a source label and the
// chord label stays as it was. Otherwise step id and play number tell them apart: step id 4 with
// repeat index 0 gives performance-section:4:1.
void relabel(FrettedEvent& event, const sequencer::PerformanceRange& occurrence,
             bool canonical_labels) {
    if (canonical_labels) {
        event.source_label = occurrence.section_id;
        return;
    }
    // The repeat number is 16-bit like the index it counts from.
    const auto play = static_cast<std::uint16_t>(occurrence.repeat_index + 1);
    event.source_label = fmt::format("performance-section:{}:{}", occurrence.step_id, play);
    if (event.chord_label) {
        event.chord_label =
            fmt::format("performance-chord:{}:{}:{}", occurrence.step_id, play, *event.chord_label);
    }
}

// Walks the notes that still have a witness and compares each played interval with the written one
// between the same two notes. The first pair that breaks one of three role-based rules rejects the
// whole group.
bool group_keeps_contour(SourceEntryLookup& entry_of, std::span<const MappedBassNote> notes,
                         const BassGroup& group) {
    // A lone attack has no interval to keep.
    if (group.notes.size() < 2) {
        for (const std::uint64_t position : group.notes) {
            support::require_invariant(position < notes.size(), "bass group note lies in the list");
        }
        return true;
    }
    const FrettedEvent* previous_source = nullptr;
    const FrettedEvent* previous_witness = nullptr;
    for (const std::uint64_t position : group.notes) {
        support::require_invariant(position < notes.size(), "bass group note lies in the list");
        const MappedBassNote& note = notes[position];
        const SourceBassEntry& entry = entry_of(note.source_id);
        const FrettedEvent& source = source_event_of(entry, note.event_index);
        const auto& witness = entry.witness[note.event_index];
        // An omitted note leaves the previous pointers alone, so the next surviving note is
        // measured against the last surviving one, in both the written and the played line.
        if (!witness) continue;
        if (previous_source != nullptr) {
            const int written = pitch_of(source.pitch) - pitch_of(previous_source->pitch);
            const int played = pitch_of(witness->pitch) - pitch_of(previous_witness->pitch);
            // Only the earlier note's role counts here, while the two tests below accept the role
            // on either side. A played move of 2 semitones passes and one of 3 fails, whatever was
            // written.
            const bool approach_leaps =
                previous_source->role == NoteRole::Approach && std::abs(played) > 2;
            const auto has_role = [&](NoteRole role) {
                return previous_source->role == role || source.role == role;
            };
            // Direction matters: a written +12 played as -12 fails just as one played as 0 does.
            const bool octave_turns =
                has_role(NoteRole::Octave) && std::abs(written) == 12 && played != written;
            // A written 5 may be played as -7 but not as 8. Written intervals of 8 or more are not
            // tested.
            const bool passing_leaps =
                has_role(NoteRole::PassingTone) && std::abs(written) <= 7 && std::abs(played) >= 8;
            if (approach_leaps || octave_turns || passing_leaps) return false;
        }
        previous_source = &source;
        previous_witness = &*witness;
    }
    return true;
}

}  // namespace

const SourceBassEntry& source_entry_of(const SourceBassMap& sources, const std::string& id) {
    const auto found = sources.find(id);
    support::require_invariant(found != sources.end(), "no entry found for key");
    return found->second;
}

// Remembers the last entry found, so a run of notes from one source costs a single search. The
// cached pointers go stale if that entry is erased from the map between calls.
const SourceBassEntry& SourceEntryLookup::operator()(const std::string& id) {
    if (last_ == nullptr || *last_id_ != id) {
        const auto found = sources_.find(id);
        support::require_invariant(found != sources_.end(), missing_);
        last_ = &found->second;
        last_id_ = &found->first;
    }
    return *last_;
}

// Gives each witness slot one running number: sources with 3 and 2 slots start at 0 and 3, and the
// total is 5. The map must yield its ids in ascending order, because lookup searches them by
// halving.
SourceSlotNumbers::SourceSlotNumbers(const SourceBassMap& sources) {
    sources_.reserve(sources.size());
    for (const auto& [id, entry] : sources) {
        sources_.push_back({&id, entry.witness.size(), total_});
        total_ += entry.witness.size();
    }
}

// Answers with nothing for an unknown id or an index past the slots, where the method of breaks an
// invariant instead.
std::optional<std::uint64_t> SourceSlotNumbers::find(const std::string& id, std::uint64_t index) {
    const Source* source = lookup(id);
    if (source == nullptr || index >= source->slots) return std::nullopt;
    return source->first + index;
}

std::uint64_t SourceSlotNumbers::of(const std::string& id, std::uint64_t index) {
    const Source* source = lookup(id);
    support::require_invariant(source != nullptr, "no entry found for key");
    support::require_invariant(index < source->slots, "mapped bass note index lies inside its source");
    return source->first + index;
}

// Turns a slot number back into id and index. With starts 0 and 3, slot 3 finds no later start, so
// stepping back gives the second source and index 0. A source without slots shares its start with
// the next one; stepping back lands on the last of the equal starts, which is the one that owns
// the slot.
SourceNoteKey SourceSlotNumbers::key(std::uint64_t slot) const {
    support::require_invariant(slot < total_, "slot number lies in the map");
    const auto after = std::ranges::upper_bound(sources_, slot, {}, &Source::first);
    const Source& source = *std::prev(after);
    return {*source.id, slot - source.first};
}

const SourceSlotNumbers::Source* SourceSlotNumbers::lookup(const std::string& id) {
    if (last_ != nullptr && *last_->id == id) return last_;
    const auto at = std::ranges::lower_bound(
        sources_, id, {}, [](const Source& s) -> const std::string& { return *s.id; });
    if (at == sources_.end() || *at->id != id) return nullptr;
    last_ = &*at;
    return last_;
}

void SourceIdRanks::add(const std::string& id) {
    // Notes of one source mostly come together; repeats are dropped when ranking.
    if (ids_.empty() || *ids_.back() != id) ids_.push_back(&id);
}

// Must run after the last add and before of, which relies on sorted, unique ids. Equal texts at
// different addresses merge, because the text is compared and not the pointer.
void SourceIdRanks::rank() {
    const auto text = [](const std::string* id) -> const std::string& { return *id; };
    std::ranges::sort(ids_, {}, text);
    const auto repeats = std::ranges::unique(ids_, {}, text);
    ids_.erase(repeats.begin(), repeats.end());
}

// Ranks follow text order, so comparing two ranks gives the same result as comparing the ids:
// adding b, a, b ranks a as 0 and b as 1.
std::uint64_t SourceIdRanks::of(const std::string& id) const {
    const auto at = std::ranges::lower_bound(ids_, id, {},
                                             [](const std::string* s) -> const std::string& { return *s; });
    support::require_invariant(at != ids_.end() && **at == id, "ranked source id was added");
    return static_cast<std::uint64_t>(at - ids_.begin());
}

const FrettedEvent& written_event_of(const SourceBassMap& sources, const SourceNoteKey& key) {
    return source_event_of(source_entry_of(sources, key.source_id), key.event_index);
}

// Works in two passes. The first confirms that each occurrence has a source and that the summed
// note count is accepted, before anything is reserved; the second can therefore use the result of
// find unchecked.
std::expected<std::vector<MappedBassNote>, GenerationError> map_occurrence_source_bass(
    const SourceBassMap& sources, std::span<const sequencer::PerformanceRange> occurrences,
    bool canonical_labels) {
    ArrangementNoteTotals totals;
    for (const auto& occurrence : occurrences) {
        const auto found = sources.find(occurrence.section_id);
        if (found == sources.end()) {
            return std::unexpected(invalid_generation_options("occurrence has no source bass"));
        }
        const auto present = static_cast<std::uint64_t>(
            std::ranges::count_if(found->second.witness, [](const auto& slot) { return slot.has_value(); }));
        auto added = add_arrangement_note_totals(totals, present, 0);
        if (!added) return std::unexpected(std::move(added.error()));
        totals = *added;
    }
    std::vector<MappedBassNote> mapped;
    mapped.reserve(totals.bass);
    for (const auto& occurrence : occurrences) {
        const SourceBassEntry& entry = sources.find(occurrence.section_id)->second;
        for (std::uint64_t slot = 0; slot < entry.witness.size(); ++slot) {
            if (!entry.witness[slot]) continue;
            FrettedEvent event = *entry.witness[slot];
            // Subtracting on the right keeps the test itself from wrapping, so the addition below
            // cannot overflow.
            if (event.start_tick > std::numeric_limits<std::uint64_t>::max() - occurrence.performance_start) {
                return std::unexpected(invalid_generation_options("source bass mapping overflows"));
            }
            event.start_tick += occurrence.performance_start;
            relabel(event, occurrence, canonical_labels);
            // Stores the slot number, not a count of filled slots, so the index still finds the
            // written event when earlier slots are empty.
            mapped.push_back({occurrence.section_id, slot, std::move(event)});
        }
    }
    const auto earlier = [](const MappedBassNote& a, const MappedBassNote& b) {
        return static_cast<std::int64_t>(a.event.start_tick) <
               static_cast<std::int64_t>(b.event.start_tick);
    };
    // Occurrences usually come in song order, and a sorted list is its own stable sort.
    if (!std::ranges::is_sorted(mapped, earlier)) std::ranges::stable_sort(mapped, earlier);
    return mapped;
}

// Sorts attacks into groups by source kind; notes that are no attack and synth notes are passed
// over without ending a run. Finger notes at 0 and 1 followed by a pick note at 2 give groups {0,
// 1} and {2} and the change {1, 2}. A later finger note opens a third group, since groups follow
// runs and not kinds.
BassAdmissionGroups admit_bass_source_kind(std::span<const MappedBassNote> notes,
                                           const SourceBassMap& sources) {
    BassAdmissionGroups out;
    std::optional<BassSourceKind> run_kind;
    std::size_t run_group = 0;
    std::uint64_t run_last = 0;
    std::optional<std::size_t> acoustic_group;
    SourceEntryLookup entry_of(sources, "mapped bass note has a source entry");
    for (std::uint64_t position = 0; position < notes.size(); ++position) {
        const MappedBassNote& note = notes[position];
        if (!is_bass_attack(note.event)) continue;
        const SourceBassEntry& entry = entry_of(note.source_id);
        if (entry.kind == BassSourceKind::Synth) continue;
        if (entry.kind == BassSourceKind::Acoustic) {
            // Acoustic notes share one group however far apart they lie, and they neither end a
            // run nor record a change.
            if (!acoustic_group) {
                acoustic_group = out.groups.size();
                out.groups.push_back({{}, BassSourceKind::Acoustic});
            }
            out.groups[*acoustic_group].notes.push_back(position);
            continue;
        }
        BassSourceKind kind = entry.kind;
        // For a sampled finger source the note's own technique decides, so one source can supply
        // both finger and pick runs.
        if (kind == BassSourceKind::Finger && entry.sampled) {
            kind = note.event.technique == BassTechnique::Pick ? BassSourceKind::Pick
                                                               : BassSourceKind::Finger;
        }
        if (run_kind != kind) {
            // The first run has no predecessor and so records no change.
            if (run_kind) out.changes.push_back({run_last, position});
            run_group = out.groups.size();
            out.groups.push_back({{}, kind});
            run_kind = kind;
        }
        out.groups[run_group].notes.push_back(position);
        run_last = position;
    }
    return out;
}

bool keeps_bass_contour(const SourceBassMap& sources, std::span<const MappedBassNote> notes,
                        std::span<const BassGroup> groups) {
    SourceEntryLookup entry_of(sources, "mapped bass note has a source entry");
    return std::ranges::all_of(
        groups, [&](const BassGroup& group) { return group_keeps_contour(entry_of, notes, group); });
}

// The on-beat test uses the source key, so a note that falls on a beat in one occurrence is
// protected in all of them. Whether it is optional is read from the written event, not from the
// mapped copy.
bool is_omittable_ornament(const SourceBassMap& sources, const SourceNoteSet& metrical,
                           const MappedBassNote& note) {
    const SourceBassEntry& entry = entry_of(sources, note.source_id);
    const FrettedEvent& source = source_event_of(entry, note.event_index);
    return entry.repairable && !metrical.contains(note.key()) && is_optional_note(source);
}

std::expected<SourceNoteSet, GenerationError> collect_metrical_notes(
    const sequencer::MeterClock& clock, std::span<const MappedBassNote> notes) {
    SourceIdRanks ranks;
    std::vector<const MappedBassNote*> on_beat;
    for (const MappedBassNote& note : notes) {
        const auto position = sequencer::locate_clock_position(clock, note.event.start_tick);
        if (!position) return std::unexpected(invalid_generation_options(position.error().message));
        // A zero unit would divide by zero, so only offset 0 counts as a beat then. With a unit of
        // 480, offset 960 is on a beat and 720 is not.
        const bool beat = position->unit_ticks == 0
                              ? position->offset_ticks == 0
                              : position->offset_ticks % position->unit_ticks == 0;
        if (!beat) continue;
        on_beat.push_back(&note);
        ranks.add(note.source_id);
    }
    // A note recurs once per occurrence: sort the keys as numbers and add each once, in order.
    ranks.rank();
    std::vector<std::pair<std::pair<std::uint64_t, std::uint64_t>, const MappedBassNote*>> keys;
    keys.reserve(on_beat.size());
    for (const MappedBassNote* note : on_beat) {
        keys.push_back({{ranks.of(note->source_id), note->event_index}, note});
    }
    std::ranges::sort(keys, {}, [](const auto& k) { return k.first; });
    SourceNoteSet metrical;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Sorting has put equal keys side by side, so a look at the previous one is enough to find
        // a repeat.
        if (i > 0 && keys[i].first == keys[i - 1].first) continue;
        metrical.emplace_hint(metrical.end(), keys[i].second->source_id, keys[i].second->event_index);
    }
    return metrical;
}

}  // namespace arranger
