// The gate every guitar source passes: a source is admitted only when its setups, voicings,
// notes, gestures and comping controls are playable at its planning ceiling, and admission
// returns the physical witness that proves it. A stored source is verified by admitting it again
// and comparing the witness it carries with the recomputed one. Nothing is ever repaired.
//
//   auto witness = admit_guitar_source(source);   // then store it in source.witness
//   verify_stored_physical_witness(source);       // before the source is handed on
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <utility>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "arranger/errors.hpp"
#include "arranger/guitar_records.hpp"
#include "sequencer/meter_clock.hpp"

namespace arranger {

inline constexpr std::uint64_t kMaxGuitarSetups = 256;
inline constexpr std::uint64_t kMaxGuitarVectorEntries = 65536;
inline constexpr std::uint64_t kMaxGuitarMeterPoints = 4096;

// Witness working state of one voicing: its first onset in note order and the latest release of
// its fretted notes.
struct VoicingAccumulator {
    std::uint64_t first_onset = 0;
    std::uint64_t fretted_release = 0;
    bool has_notes = false;
    bool has_fretted = false;

    // Open strings never hold the fretting hand, so an open-only voicing frees it at once.
    std::uint64_t release_tick() const { return has_fretted ? fretted_release : first_onset; }
};

// Notes ordered by id: one sorted array, searched by halving.
struct NoteIndex {
    std::vector<std::pair<std::uint64_t, const GuitarNote*>> entries;

    // Where the id sits in `entries`, or nothing.
    std::optional<std::size_t> position(std::uint64_t id) const;
    const GuitarNote* find(std::uint64_t id) const;
};

GuitarPlanError performance_error(std::string_view message);

// The tempo every time limit of the source is converted at: the source's own tempo without
// setups, else the smallest setup ceiling (a NaN never displaces a number).
float planning_ceiling_bpm(const CapturedGuitarSource& source);
// One setup's ceiling: the style's maximum tempo, under catalog planning (revision 2) also capped
// by what its ALT TIME reading can play.
float setup_ceiling_bpm(const GuitarSetup& setup, std::uint32_t policy_revision);
// Milliseconds of the source's hand timing in ticks at its planning ceiling.
std::uint64_t ceiling_ticks(const CapturedGuitarSource& source, float ceiling_bpm, double ms);

std::expected<PhysicalWitness, GuitarPlanError> admit_guitar_source(
    const CapturedGuitarSource& source);
// Declared with the cross-calls in arranger/services.hpp:
//   verify_stored_physical_witness(source)

// Ticks from the last note of `earlier` to the first of `later` (one length later with wrap).
std::expected<std::uint64_t, GuitarPlanError> verify_pick_return(
    const CapturedGuitarSource& source, const NoteIndex& notes, const GuitarGesture& earlier,
    const GuitarGesture& later, bool wrap);

std::expected<std::optional<PreparationTransition>, GuitarPlanError> verify_hand_preparation(
    const CapturedGuitarSource& source, std::span<const VoicingAccumulator> accumulators,
    std::uint64_t from, std::uint64_t to, bool wrap);

std::expected<void, GuitarPlanError> admit_guitar_setups(const CapturedGuitarSource& source);
std::expected<void, GuitarPlanError> admit_guitar_voicings(const CapturedGuitarSource& source);
std::expected<void, GuitarPlanError> admit_notes_and_gestures(const CapturedGuitarSource& source,
                                                              const sequencer::MeterClock& clock);
std::expected<void, GuitarPlanError> admit_guitar_controls(const CapturedGuitarSource& source);

// Notes by id; a duplicate id keeps its first note.
NoteIndex index_notes_by_id(std::span<const GuitarNote> notes);

// Per string, lowest first, references to its notes in onset order.
using StringNoteLists = std::array<std::vector<const GuitarNote*>, 6>;

// Whether some note sounds inside the range; touching either end does not count.
bool note_crosses_rest(const StringNoteLists& strings, const RestControlRange& range);

}  // namespace arranger
