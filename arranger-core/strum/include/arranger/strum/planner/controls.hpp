// Comping controls in the performed guitar: the control strike plays one accented full strum of a
// captured fingering at an exact tick, and the transplant moves a captured gesture onto another
// voicing piece keeping its internal timing.
//
//   auto strike = plan_control_strike(captured, voicing_index, attack_tick);
//   auto moved = transplant_gesture(gesture, notes_by_id, piece, onset, controlled);
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "arranger/errors.hpp"
#include "arranger/guitar_records.hpp"
#include "arranger/services.hpp"
#include "sequencer/performance.hpp"

namespace arranger {

struct ControlStrike {
    GuitarGesture gesture;
    std::vector<GuitarNote> notes;

    bool operator==(const ControlStrike&) const = default;
};

// The span a strike is planned in: one beat at the attack (`beat`), or the hand's entry time
// (`entry`: minimum gate plus five sweep steps) when that is longer; `horizon` ends it.
struct StrikeWindow {
    std::uint64_t beat = 0;
    std::uint64_t entry = 0;
    std::uint64_t horizon = 0;

    bool operator==(const StrikeWindow&) const = default;
};
std::expected<StrikeWindow, GuitarPlanError> control_strike_window(
    const CapturedGuitarSource& captured, std::uint64_t voicing_index, std::uint64_t attack_tick);

// The strike a Shot or a Hold plays at `attack_tick` from voicing `voicing_index` of `captured`,
// planned and admitted on a source of that one voicing.
std::expected<ControlStrike, GuitarPlanError> plan_control_strike(
    const CapturedGuitarSource& captured, std::uint64_t voicing_index, std::uint64_t attack_tick);

using NotesById = std::unordered_map<std::uint64_t, const GuitarNote*>;

// The gesture moved onto voicing `target_voicing` of `source` starting at `target_onset`; its notes
// take that voicing's label and provenance. A note id missing from `notes` is a broken invariant.
ControlStrike transplant_gesture(const GuitarGesture& gesture, const NotesById& notes,
                                 std::uint64_t target_voicing, std::uint64_t target_onset,
                                 const CapturedGuitarSource& source);

GuitarPlanError witness_error_at_tick(std::string_view message, std::uint64_t tick);

// Notes of a control strike looked up in a captured source take ordinals from here on
// (base + 8 x captured voicing + string), so they never collide with captured notes.
inline constexpr std::uint64_t kControlOrdinalBase = std::uint64_t{1} << 52;

// One candidate gesture of a controlled source; the first of each voicing piece is harmonic.
struct ControlEntry {
    GuitarGesture gesture;
    std::vector<GuitarNote> notes;  // in pick order
    bool harmonic = false;

    bool operator==(const ControlEntry&) const = default;
};

// What looking up a strike's concrete fingering needs, with its running scan total.
struct ControlEntryContext {
    const BoundarySourceMap& sources;
    std::span<const sequencer::PerformanceRange> ranges;  // merged
    std::uint64_t scanned = 0;
};

// Whether the gesture strikes exactly the voicing's sounding strings.
bool is_complete_entry_template(const GuitarGesture& gesture, const NotesById& notes,
                                const GuitarVoicing& voicing);

// Whether the pick is back from `earlier` in time for `later` (one loop later when cyclic).
bool pick_return_ok(const ControlEntry& earlier, const ControlEntry& later,
                    const CapturedGuitarSource& source, bool cyclic);

// The strike of base voicing `h` at performed `tick`, planned from the captured fingering the
// merged range maps it to.
std::expected<ControlStrike, GuitarPlanError> lookup_control_entry(ControlEntryContext& context,
                                                                  const CapturedGuitarSource& base,
                                                                  std::uint64_t h, std::uint64_t tick);

// What composing the control gestures took: gate passes until no entry had to give way.
struct ControlGestureStats {
    std::uint64_t gate_passes = 0;
};

// Fills `controlled`'s notes and gestures (and its role yields) from `base`; `origins` gives the
// base voicing of each controlled voicing.
std::expected<void, GuitarPlanError> compose_control_gestures(
    const CapturedGuitarSource& base, std::span<const std::uint64_t> origins,
    CapturedGuitarSource& controlled, const BoundarySourceMap& sources,
    std::span<const sequencer::PerformanceRange> merged_ranges, bool allow_control_entries,
    ControlGestureStats* stats = nullptr);

}  // namespace arranger
