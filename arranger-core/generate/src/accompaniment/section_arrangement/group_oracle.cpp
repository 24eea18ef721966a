/*
 * Judges whether a bass group can be played and turns the solver's answer into proposals for the
 * source notes. The evaluation goes from a strict check to looser ones and returns the realisation
 * it settles on together with the notes that failed. Checks pass through an optional memo keyed by
 * the exact bytes of their input, so a caller can find a known strict success without running the
 * solver. The projection then maps placements back to source notes, shortening lengths where the
 * hand needs time to move. Indexes inside a group and positions in the mapped list are distinct,
 * and most steps translate between them.
 */
#include "arranger/accompaniment/section_arrangement/reachability/group_oracle.hpp"

#include <algorithm>
#include <cstdlib>
#include <variant>

#include <fmt/format.h>

#include "arranger/accompaniment/generate/catalog_reachability/admission.hpp"
#include "section_ticks.hpp"
#include "support/format.hpp"
#include "support/internal_error.hpp"

namespace arranger {

namespace {

using style::BassSourceKind;

// The section arrangement's one hand: no early release and the full gate, so the solver's
// approach and octave rules still apply.
PlayerBassLimits group_limits(bool octave_shift) {
    PlayerBassLimits limits;
    limits.release_ms = 0;
    limits.retained_gate_percent = 100;
    limits.electric = {30, 60, 8, 18, 4, 12, PickingTechnique::AlternatePick, octave_shift};
    limits.acoustic = {35, 70, 10, 28, 3, 12, PickingTechnique::Fingerstyle, octave_shift};
    return limits;
}

const MappedBassNote& mapped_at(std::span<const MappedBassNote> notes, std::uint64_t position) {
    support::require_invariant(position < notes.size(), "bass group note lies in the list");
    return notes[position];
}

// Turns an index within the group into a position in the mapped note list: for a group holding 4,
// 5, 9, index 2 gives 9.
std::uint64_t group_note(const BassGroup& group, std::uint64_t index) {
    support::require_invariant(index < group.notes.size(), "failing note lies inside its group");
    return group.notes[index];
}

// The technique a note is checked with inside its group.
BassTechnique group_technique(BassSourceKind kind, const MappedBassNote& note,
                              const SourceBassMap& sources) {
    // The order of the tests matters: in a pick group even preserved notes are checked as picked,
    // while in other groups a preserved note is checked as fingered whatever technique it carries.
    if (kind == BassSourceKind::Pick) return BassTechnique::Pick;
    if (!source_entry_of(sources, note.source_id).repairable) return BassTechnique::Finger;
    if (kind == BassSourceKind::Acoustic && note.event.technique == BassTechnique::Pick) {
        return BassTechnique::Finger;
    }
    return note.event.technique;
}

std::vector<FrettedEvent> group_events(const BassGroup& group,
                                       std::span<const MappedBassNote> notes,
                                       const SourceBassMap& sources) {
    std::vector<FrettedEvent> events;
    events.reserve(group.notes.size());
    // Yields one event per group note in the same order; the relaxed variant and the solver's
    // source indexes depend on that match.
    for (const std::uint64_t position : group.notes) {
        const MappedBassNote& note = mapped_at(notes, position);
        FrettedEvent event = note.event;
        event.technique = group_technique(group.kind, note, sources);
        events.push_back(std::move(event));
    }
    return events;
}

// The group index of the note an admission error names.
std::uint64_t failing_index(const BassAdmissionError& error) {
    // A contour error concerns a pair of notes, and the later one is taken as the place to repair.
    if (error.kind == BassAdmissionErrorKind::ContourNotRetained) return error.later;
    if (error.kind == BassAdmissionErrorKind::CatalogUnreachable && error.error) {
        switch (error.error->kind) {
            case FretboardErrorKind::UnsupportedPitch:
            case FretboardErrorKind::UnsupportedArticulation:
            case FretboardErrorKind::RequiredNoteUnreachable: return error.error->index;
            // Other fretboard errors are not taken to name a note, so the blame falls back to
            // index 0, the first note of the group.
            default: break;
        }
    }
    return 0;
}

std::string kind_name(BassSourceKind kind) { return std::string(bass_source_kind_name(kind)); }

// No source note may sound at two pitches, and a preserved note must sound as written.
bool keeps_one_pitch_per_source_note(const BassGroup& group, std::span<const MappedBassNote> notes,
                                     const SourceBassMap& sources, const FretboardSolution& solution,
                                     std::span<const FrettedEvent> solved) {
    // Holds the first pitch seen for each source note. If one note is placed at pitch 40 in one
    // occurrence and at 52 in another, the second insertion finds 40 and the solution is refused,
    // as one source note cannot store both.
    std::map<SourceNoteKey, std::optional<std::uint8_t>> realised;
    const std::size_t count = std::min(solution.placements.size(), solved.size());
    // Placement i and solved event i describe the same note; the source index leads from there
    // back to the group.
    for (std::size_t i = 0; i < count; ++i) {
        const MappedBassNote& note =
            mapped_at(notes, group_note(group, solution.placements[i].source_index));
        const auto pitch = solved[i].pitch;
        const auto [at, fresh] = realised.emplace(note.key(), pitch);
        if (!fresh && at->second != pitch) return false;
        if (!source_entry_of(sources, note.source_id).repairable && pitch != note.event.pitch) {
            return false;
        }
    }
    return true;
}

std::vector<FrettedEvent> relaxed_events(const sequencer::Song& song, const BassGroup& group,
                                         std::span<const MappedBassNote> notes,
                                         const SourceBassMap& sources, const SourceNoteSet& metrical,
                                         std::vector<FrettedEvent> events, bool maximum_clock) {
    // Expects one event per group note, in group order. Preserved notes become required and keep
    // their length, so only repairable notes gain any freedom.
    const std::uint64_t release = section_ticks::release_ticks(song);
    for (std::size_t i = 0; i < events.size(); ++i) {
        const MappedBassNote& note = mapped_at(notes, group.notes[i]);
        if (!source_entry_of(sources, note.source_id).repairable) {
            events[i].required = true;
            continue;
        }
        // At the maximum clock a repairable note off the metrical set keeps the required flag it
        // came with, which is what lets the solver drop an ornament. At the written clock all
        // notes are required.
        if (!maximum_clock || metrical.contains(note.key())) events[i].required = true;
        // Starts from the written length rather than the mapped one, so cuts made by earlier
        // repairs do not add up.
        events[i].length =
            section_ticks::relaxed_length(written_event_of(sources, note.key()).length, release);
    }
    return events;
}

// Copies the object's raw bytes, which suits the plain numbers, flags and enums passed here. A
// type with padding or pointers would make equal values give different keys.
template <typename T>
void append_bytes(std::string& key, const T& value) {
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void append_text(std::string& key, const std::optional<std::string>& text) {
    // The size comes first so that neighbouring labels cannot run together, and the largest size
    // marks a missing label, which keeps it apart from an empty one.
    append_bytes(key, text ? text->size() : std::string::npos);
    if (text) key += *text;
}

void begin_check_key(std::string& key, const sequencer::Song& song, BassSourceKind kind,
                     bool octave_shift) {
    key.clear();
    // Clock, group kind and octave permission belong in the key because the check depends on them
    // as well as on the events; without them a result could be reused for the wrong question.
    append_bytes(key, song.tempo_bpm);
    append_bytes(key, song.ticks_per_quarter);
    append_bytes(key, kind);
    append_bytes(key, octave_shift);
}

// The required flag and technique are passed apart so a group's strict key can be written
// straight from its mapped notes.
void append_event_key(std::string& key, const FrettedEvent& e, bool required,
                      BassTechnique technique) {
    append_bytes(key, e.start_tick);
    append_bytes(key, e.length);
    // Widened to an int so that -1 can stand for "no pitch" outside the range of an eight-bit
    // pitch.
    append_bytes(key, e.pitch ? int{*e.pitch} : -1);
    append_bytes(key, required);
    append_bytes(key, e.role);
    append_bytes(key, technique);
    append_bytes(key, e.attribute);
    append_bytes(key, e.velocity);
    append_text(key, e.chord_label);
    append_text(key, e.source_label);
}

std::string check_key(const sequencer::Song& song, BassSourceKind kind,
                      std::span<const FrettedEvent> events, bool octave_shift) {
    std::string key;
    // Only an estimate to save reallocations; labels can make the key longer.
    key.reserve(16 + events.size() * 40);
    begin_check_key(key, song, kind, octave_shift);
    for (const FrettedEvent& e : events) append_event_key(key, e, e.required, e.technique);
    return key;
}

const FrettedEvent& written_in(const SourceBassEntry& entry, std::uint64_t index) {
    // The index has to fit both the written events and the witness entries, which run in parallel
    // for one source.
    support::require_invariant(index < entry.source_events.size() && index < entry.witness.size(),
                               "mapped bass note index lies inside its source");
    return entry.source_events[index];
}

// The check through the memo when there is one.
std::expected<FretboardSolution, BassAdmissionError> remembered_check(
    const sequencer::Song& song, BassSourceKind kind, std::vector<FrettedEvent>& events,
    bool octave_shift, GroupCheckMemo* memo) {
    // The events are both input and output: the check may rewrite them, and the caller goes on
    // with the rewritten list.
    if (memo == nullptr) return check_group_reachability(song, kind, events, octave_shift);
    // The key must be taken before the check runs, while the events still hold the question and
    // not the answer.
    std::string key = check_key(song, kind, events, octave_shift);
    if (const auto found = memo->find(key); found != memo->end()) {
        // Restores the events as the first check left them, so a remembered result looks the same
        // to the caller as a fresh one.
        events = found->second.second;
        return found->second.first;
    }
    auto result = check_group_reachability(song, kind, events, octave_shift);
    // Failures are stored too, which spares the solver when a later state asks about the same
    // unplayable group.
    memo->emplace(std::move(key), std::pair{result, events});
    return result;
}

}  // namespace

std::expected<FretboardSolution, BassAdmissionError> check_group_reachability(
    const sequencer::Song& song, BassSourceKind kind, std::vector<FrettedEvent>& events,
    bool octave_shift) {
    auto result = check_catalog_bass_reachability(song, kind, events, song.tempo_bpm,
                                                  group_limits(octave_shift));
    if (!result) return std::unexpected(std::move(result.error()));
    // The check can succeed with another alternative than a physical admission; for a bass group
    // that would be an internal error, not a playability failure.
    auto* admitted = std::get_if<BassAdmission>(&*result);
    support::require_invariant(admitted != nullptr, "bass groups are physical");
    return std::move(admitted->solution);
}

void write_strict_check_key(const sequencer::Song& song, const BassGroup& group,
                            std::span<const MappedBassNote> notes, const SourceBassMap& sources,
                            std::string& key) {
    // Must stay byte for byte equal to the key the strict check builds: no octave shift, all notes
    // required and the technique taken from the group. If the two drift apart, lookups by this key
    // stop finding the strict results.
    begin_check_key(key, song, group.kind, false);
    for (const std::uint64_t position : group.notes) {
        const MappedBassNote& note = mapped_at(notes, position);
        append_event_key(key, note.event, true, group_technique(group.kind, note, sources));
    }
}

std::optional<RememberedRealisation> remembered_strict_success(
    const GroupCheckMemo::mapped_type& remembered) {
    // A remembered failure gives the same empty answer as no success at all; a caller who needs
    // the difference must look at the memo entry.
    if (!remembered.first) return std::nullopt;
    // The solution is handed out as a pointer into the memo entry, so it may be used only while
    // that entry exists.
    return RememberedRealisation{remembered.second, &*remembered.first};
}

std::optional<RememberedRealisation> find_remembered_strict_success(
    const sequencer::Song& song, const BassGroup& group, std::span<const MappedBassNote> notes,
    const SourceBassMap& sources, const GroupCheckMemo& memo, std::string& key) {
    write_strict_check_key(song, group, notes, sources, key);
    const auto found = memo.find(key);
    if (found == memo.end()) return std::nullopt;
    return remembered_strict_success(found->second);
}

GroupVerdict group_oracle_evaluate(const sequencer::Song& song, const BassGroup& group,
                                   std::span<const MappedBassNote> notes,
                                   const SourceBassMap& sources, const SourceNoteSet& metrical,
                                   bool maximum_clock, GroupCheckMemo* memo) {
    // Kept with its original required flags, because the relaxed variant is built from it and must
    // know which notes were optional. The strict copy overrides those flags.
    const std::vector<FrettedEvent> own = group_events(group, notes, sources);
    std::vector<FrettedEvent> strict = own;
    for (FrettedEvent& event : strict) event.required = true;

    GroupVerdict verdict;
    std::vector<FrettedEvent> solved = strict;
    // First step: all notes required, lengths as mapped and no octave shifts. Only success here
    // sets the strict flag; the realisations found further down serve as proposals for repair and
    // do not admit the group.
    auto checked = remembered_check(song, group.kind, solved, false, memo);
    if (checked) {
        verdict.strict_ok = true;
        verdict.events = std::move(solved);
        verdict.realisation = std::move(*checked);
        return verdict;
    }
    verdict.strict_failed = true;
    verdict.strict_failure_note = group_note(group, failing_index(checked.error()));
    {
        // Plain indexing is enough, since building the group's events has already checked each of
        // its positions against the list.
        const MappedBassNote& failing = notes[verdict.strict_failure_note];
        verdict.reason = fmt::format("{} source {} note {} at tick {} pitch {}: {}",
                                     kind_name(group.kind), failing.source_id, failing.event_index,
                                     failing.event.start_tick, support::debug(failing.event.pitch),
                                     checked.error().message);
    }

    const std::vector<FrettedEvent> relaxed =
        relaxed_events(song, group, notes, sources, metrical, own, maximum_clock);

    if (maximum_clock) {
        std::vector<FrettedEvent> shifted = strict;
        // Second step, at the maximum clock only: the strict events again, but with octave shifts
        // allowed. Since shifts may move occurrences of one source note apart, the result counts
        // only if each source note keeps a single pitch.
        auto at_maximum = remembered_check(song, group.kind, shifted, true, memo);
        if (at_maximum &&
            keeps_one_pitch_per_source_note(group, notes, sources, *at_maximum, shifted)) {
            verdict.events = std::move(shifted);
            verdict.realisation = std::move(*at_maximum);
        }
    }

    std::vector<FrettedEvent> relaxed_solved = relaxed;
    // Runs even when the shifted solution was accepted, because the position of a relaxed failure
    // steers the caller's next repairs.
    auto relaxed_check = remembered_check(song, group.kind, relaxed_solved, false, memo);
    if (!relaxed_check) {
        verdict.relaxed_failed = true;
        verdict.relaxed_failure_note = group_note(group, failing_index(relaxed_check.error()));
        // Replaces the strict reason; when the relaxed check passes, the strict one stands.
        verdict.reason = fmt::format("{}; {}", relaxed_check.error().message,
                                     group_context_lines(notes, sources, verdict.relaxed_failure_note));
    }
    // The shifted solution takes precedence over the relaxed one, since it keeps all notes at
    // their mapped lengths.
    if (verdict.realisation) return verdict;
    if (relaxed_check) {
        verdict.events = std::move(relaxed_solved);
        verdict.realisation = std::move(*relaxed_check);
        return verdict;
    }

    std::vector<FrettedEvent> last = relaxed;
    // Last step: relaxed lengths and optional ornaments combined with octave shifts, the latter
    // only at the maximum clock. If this fails too, the verdict carries no realisation and its
    // reason names the note where this check failed.
    auto last_check = remembered_check(song, group.kind, last, maximum_clock, memo);
    if (last_check) {
        verdict.events = std::move(last);
        verdict.realisation = std::move(*last_check);
        return verdict;
    }
    const std::uint64_t position = group_note(group, failing_index(last_check.error()));
    verdict.reason = fmt::format("{} at mapped note {}: {}; {}", kind_name(group.kind), position,
                                 last_check.error().message,
                                 group_context_lines(notes, sources, position));
    return verdict;
}

std::string group_context_lines(std::span<const MappedBassNote> notes, const SourceBassMap& sources,
                                std::uint64_t position) {
    std::string text;
    // Shows up to eleven notes: position 20 gives 15 to 25. Near the start the window is not
    // centred, so position 3 gives 0 to 10. The note in question is marked with an asterisk.
    const std::uint64_t first = position > 5 ? position - 5 : 0;
    for (std::uint64_t at = first; at < notes.size() && at < first + 11; ++at) {
        const MappedBassNote& note = notes[at];
        const FrettedEvent& written = written_event_of(sources, note.key());
        if (!text.empty()) text += "; ";
        // Pitch reads written to mapped, while the gate shows the mapped length first and the
        // written one in brackets.
        text += fmt::format("{}{}:{}@{} {}->{}/gate{}({})/{}/accent{}", at == position ? "*" : "",
                            note.source_id, note.event_index, note.event.start_tick,
                            support::debug(written.pitch), support::debug(note.event.pitch),
                            note.event.length, written.length, note_role_name(written.role),
                            written.required ? "true" : "false");
    }
    return text;
}

PitchedProjection group_oracle_pitched_projection(const sequencer::Song& song,
                                                  const BassGroup& group,
                                                  std::span<const FrettedEvent> events,
                                                  const FretboardSolution& realisation,
                                                  std::span<const MappedBassNote> notes,
                                                  const SourceBassMap& sources, bool strict_ok) {
    PitchedProjection out;
    // The form for a single group; a caller with many groups appends them all to one projection
    // instead.
    append_pitched_projection(out, song, group, events, realisation, notes, sources, strict_ok);
    return out;
}

void append_pitched_projection(PitchedProjection& out, const sequencer::Song& song,
                               const BassGroup& group, std::span<const FrettedEvent> events,
                               const FretboardSolution& realisation,
                               std::span<const MappedBassNote> notes, const SourceBassMap& sources,
                               bool strict_ok) {
    SourceEntryLookup entry_of(sources);
    // A dropped repairable note is a candidate for omission, whereas a dropped preserved one is
    // only reported, as its source may not be edited.
    for (const std::uint64_t dropped : realisation.dropped) {
        const MappedBassNote& note = mapped_at(notes, group_note(group, dropped));
        if (entry_of(note.source_id).repairable) {
            out.omitted_repairable.push_back(note.key());
        } else {
            out.touched_preserved.push_back(note.source_id);
        }
    }
    // Time the hand is given per fret of movement; acoustic groups get more than the others.
    const double ms_per_fret = group.kind == BassSourceKind::Acoustic ? 28.0 : 18.0;
    const auto& placements = realisation.placements;
    const std::size_t count = std::min(placements.size(), events.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t position = group_note(group, placements[i].source_index);
        const MappedBassNote& note = mapped_at(notes, position);
        const SourceBassEntry& entry = entry_of(note.source_id);
        out.positions.emplace_back(position, placements[i].candidate);
        // Starts from the written length, so a note shortened for an earlier state can grow back
        // if its new fingering leaves room.
        std::uint64_t length = written_in(entry, note.event_index).length;
        // An open string sounds without the fretting hand, so it need not end early for a shift;
        // neither must the last placement, which has nothing to move to.
        if (i + 1 < placements.size() && placements[i].candidate.fret != 0) {
            const int frets = std::abs(int{placements[i + 1].candidate.hand_position} -
                                       int{placements[i].candidate.hand_position});
            const std::uint64_t shift = section_ticks::ceil_ms(song, frets * ms_per_fret);
            // Silence already present between the end of this note and the next start. Saturating
            // arithmetic makes it zero when the notes overlap, where a plain unsigned difference
            // would wrap.
            const std::uint64_t gap = section_ticks::saturating_sub(
                placements[i + 1].start_tick,
                section_ticks::saturating_add(note.event.start_tick, length));
            // Cuts only the part of the shift that the gap does not cover. For a length of 240, a
            // shift of 52 ticks and a gap of 40, the result is 240 - 12 = 228; with a gap of 52 or
            // more the length stays whole.
            length = section_ticks::saturating_sub(length, section_ticks::saturating_sub(shift, gap));
        }
        // A strictly admitted group is already playable with its mapped lengths, so the computed
        // cut is discarded.
        if (strict_ok) length = note.event.length;
        support::require_invariant(events[i].pitch.has_value(), "pitched physical projection");
        const std::uint8_t pitch = *events[i].pitch;
        // Preserved notes get proposals as well; the test below also records their source as
        // touched when pitch or length would differ.
        out.proposals.push_back({note.source_id, note.event_index, position, length, pitch});
        if (!entry.repairable && (note.event.pitch != pitch || note.event.length != length)) {
            out.touched_preserved.push_back(note.source_id);
        }
    }
}

std::string explain_technique_change(std::span<const MappedBassNote> notes,
                                     const NotePositions& positions, const sequencer::Song& song,
                                     const TechniqueChange& change) {
    // Builds only a message for the user; neither of the two estimates below affects whether the
    // witness is accepted.
    const MappedBassNote& from = mapped_at(notes, change.from_note);
    const MappedBassNote& to = mapped_at(notes, change.to_note);
    const auto from_at = positions.find(change.from_note);
    const auto to_at = positions.find(change.to_note);
    // Without a fingering for both notes nothing can be measured, and both parts of the message
    // stay "unverified".
    const bool located = from_at != positions.end() && to_at != positions.end();
    bool spaced = false;
    bool fretting_fits = false;
    if (located) {
        const FretboardCandidate& a = from_at->second;
        const FretboardCandidate& b = to_at->second;
        const std::uint64_t onset_gap =
            section_ticks::saturating_sub(to.event.start_tick, from.event.start_tick);
        const int strings = std::abs(int{b.string} - int{a.string});
        // Asks for 30 ms between attacks plus 8 ms for each string crossed, so notes two strings
        // apart need 46 ms.
        spaced = onset_gap >= section_ticks::ceil_ms(song, strings * 8.0 + 30.0);
        // After a fretted note the hand is free only once that note ends; after an open string it
        // can move from the attack onwards, so the whole onset gap counts.
        const std::uint64_t gap =
            a.fret != 0 ? section_ticks::saturating_sub(
                              to.event.start_tick,
                              section_ticks::saturating_add(from.event.start_tick, from.event.length))
                        : onset_gap;
        const int hand = std::abs(int{b.hand_position} - int{a.hand_position});
        // Uses 18 ms per fret of hand movement, so a shift of four positions needs 72 ms.
        fretting_fits = gap >= section_ticks::ceil_ms(song, hand * 18.0);
    }
    return fmt::format(
        "Electric bass technique change {} \u2192 {} at tick {}: {}; {}. Switching between finger "
        "and pick is not yet modeled.",
        from.source_id, to.source_id, to.event.start_tick,
        spaced ? "attack spacing fits the base policy" : "attack spacing remains unverified",
        fretting_fits ? "the selected fretting transition fits"
                      : "the fretting transition remains unverified");
}

}  // namespace arranger
