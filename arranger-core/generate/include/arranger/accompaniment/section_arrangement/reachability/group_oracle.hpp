// The bass group oracle: asks the catalogue reachability check whether one hand can play a group
// of bass attacks of the current witness, strictly and then with the relaxations the section
// arrangement allows, and turns an admitted realisation back into per-source-note proposals.
//
//   GroupVerdict verdict = group_oracle_evaluate(song, group, notes, sources, metrical, true);
//   if (verdict.realisation) auto projection = group_oracle_pitched_projection(
//       song, group, verdict.events, *verdict.realisation, notes, sources, verdict.strict_ok);
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "arranger/accompaniment/playability/bass_admission_error.hpp"
#include "arranger/accompaniment/playability/fretboard.hpp"
#include "arranger/accompaniment/section_arrangement/reachability/source_bass.hpp"
#include "sequencer/song.hpp"

namespace arranger {

struct GroupVerdict {
    bool strict_failed = false;
    std::uint64_t strict_failure_note = 0;  // mapped-note position
    bool relaxed_failed = false;
    std::uint64_t relaxed_failure_note = 0;
    std::vector<FrettedEvent> events;  // the chosen realisation's solved notes
    std::optional<FretboardSolution> realisation;
    std::optional<std::string> reason;
    bool strict_ok = false;

    bool operator==(const GroupVerdict&) const = default;
};

// One source note as an admitted realisation placed it.
struct WitnessProposal {
    std::string source_id;
    std::uint64_t event_index = 0;
    std::uint64_t note_position = 0;  // in the mapped-note list
    std::uint64_t length = 0;
    std::uint8_t pitch = 0;

    bool operator==(const WitnessProposal&) const = default;
};

using NotePositions = std::map<std::uint64_t, FretboardCandidate>;

struct PitchedProjection {
    std::vector<WitnessProposal> proposals;
    std::vector<SourceNoteKey> omitted_repairable;
    std::vector<std::string> touched_preserved;
    std::vector<std::pair<std::uint64_t, FretboardCandidate>> positions;

    bool operator==(const PitchedProjection&) const = default;
};

// The catalogue check at the song's tempo under the section arrangement's fixed hand limits
// (release 0 ms, gate 100 %); `events` holds the solved notes on success.
std::expected<FretboardSolution, BassAdmissionError> check_group_reachability(
    const sequencer::Song& song, style::BassSourceKind kind, std::vector<FrettedEvent>& events,
    bool octave_shift);

// The checks one search has already run, by their exact input (song clock, kind, events, octave
// shift) with their answer and solved events. Most groups are unchanged from one witness state to
// the next, and the same input always gets the same answer.
using GroupCheckMemo =
    std::unordered_map<std::string, std::pair<std::expected<FretboardSolution, BassAdmissionError>,
                                    std::vector<FrettedEvent>>>;

// A realisation the memo holds, read in place.
struct RememberedRealisation {
    std::span<const FrettedEvent> events;
    const FretboardSolution* realisation = nullptr;
};

// The group's strict check when the memo already holds it as admitted: exactly what
// `group_oracle_evaluate` would return as a strict-ok verdict, without copying it. `key` is
// scratch space kept between calls.
std::optional<RememberedRealisation> find_remembered_strict_success(
    const sequencer::Song& song, const BassGroup& group, std::span<const MappedBassNote> notes,
    const SourceBassMap& sources, const GroupCheckMemo& memo, std::string& key);

// The two halves of the above: the memo key of the group's strict check, and a remembered check
// read as a strict success (nothing when it refused the group).
void write_strict_check_key(const sequencer::Song& song, const BassGroup& group,
                            std::span<const MappedBassNote> notes, const SourceBassMap& sources,
                            std::string& key);
std::optional<RememberedRealisation> remembered_strict_success(
    const GroupCheckMemo::mapped_type& remembered);

// `maximum_clock`: the pass at the fastest tempo, where weak ornaments may still be dropped and
// octave moves are tried. With a memo, checks it already holds are not run again.
GroupVerdict group_oracle_evaluate(const sequencer::Song& song, const BassGroup& group,
                                   std::span<const MappedBassNote> notes,
                                   const SourceBassMap& sources, const SourceNoteSet& metrical,
                                   bool maximum_clock, GroupCheckMemo* memo = nullptr);

// Up to eleven mapped notes around `position`, the one at `position` starred.
std::string group_context_lines(std::span<const MappedBassNote> notes, const SourceBassMap& sources,
                                std::uint64_t position);

PitchedProjection group_oracle_pitched_projection(const sequencer::Song& song,
                                                  const BassGroup& group,
                                                  std::span<const FrettedEvent> events,
                                                  const FretboardSolution& realisation,
                                                  std::span<const MappedBassNote> notes,
                                                  const SourceBassMap& sources, bool strict_ok);

// Appends what `group_oracle_pitched_projection` returns to `out`, entry by entry.
void append_pitched_projection(PitchedProjection& out, const sequencer::Song& song,
                               const BassGroup& group, std::span<const FrettedEvent> events,
                               const FretboardSolution& realisation,
                               std::span<const MappedBassNote> notes, const SourceBassMap& sources,
                               bool strict_ok);

std::string explain_technique_change(std::span<const MappedBassNote> notes,
                                     const NotePositions& positions, const sequencer::Song& song,
                                     const TechniqueChange& change);

}  // namespace arranger
