// The control strike: the voicing that owns the attack is cut down to a window one beat (or the
// hand's entry time, when longer) long, struck once accented under a Shot, released before the
// next beat and admitted like any planned source, so a comping strike is never less playable
// than the captured part it comes from.
#include <algorithm>
#include <limits>

#include "arranger/services.hpp"
#include "arranger/strum/admission.hpp"
#include "arranger/strum/catalog_strokes.hpp"
#include "arranger/strum/notes.hpp"
#include "arranger/strum/physical.hpp"
#include "arranger/strum/planner/assembly.hpp"
#include "arranger/strum/planner/controls.hpp"
#include "arranger/strum/spans.hpp"
#include "entry.hpp"
#include "sequencer/meter_clock.hpp"
#include "sequencer/written_meter.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

GuitarPlanError bounded(std::string_view text) { return GuitarPlanError::bounded_preparation(text); }

// Ticks of one beat at the attack: a quarter note without a chart pulse, else the pulse length of
// the written-meter piece that holds the attack.
std::expected<std::uint64_t, GuitarPlanError> beat_ticks(const CapturedGuitarSource& captured,
                                                          const GuitarSetup& setup,
                                                          std::uint64_t attack) {
    auto clock = sequencer::build_meter_clock(captured.numerator, captured.denominator,
                                              captured.ticks_per_quarter, captured.length_ticks,
                                              captured.meter_points, 0);
    if (!clock) return std::unexpected(source_composition_error(clock.error().message));
    // The position supplies the meter in force at the attack, which may differ from the opening
    // one when the source has meter points. It is located before the no-pulse exit, so an attack
    // the clock cannot place is an error even when the answer would be a plain quarter note.
    auto position = sequencer::locate_clock_position(*clock, attack);
    if (!position) return std::unexpected(source_composition_error(position.error().message));
    if (setup.kind == kSetupNoPulse) return captured.ticks_per_quarter;
    const auto pulse = setup.kind == kSetupTriplet ? sequencer::Pulse::Triplet
                                                   : sequencer::Pulse::EvenEighths;
    auto meter = sequencer::compose_written_meter(position->numerator, position->denominator,
                                                  captured.ticks_per_quarter, position->beat_groups,
                                                  setup.pulse_revision, pulse);
    if (!meter) return std::unexpected(source_composition_error(meter.error().message));
    // Pieces are half open, so an offset on a shared edge belongs to the later piece. The beat is
    // the piece's length divided by its numerator: a piece from 0 to 1440 with numerator 3 gives
    // 480 ticks. A zero numerator is skipped before it can divide, and an offset that no piece
    // holds ends in an error.
    for (const auto& piece : meter->pieces) {
        if (piece.start_tick <= position->offset_ticks && position->offset_ticks < piece.end_tick &&
            piece.numerator > 0) {
            return (piece.end_tick - piece.start_tick) / piece.numerator;
        }
    }
    return std::unexpected(bounded("captured control player component"));
}

// The strike takes the direction of the first captured gesture on this voicing, whatever later
// gestures do. A voicing without gestures falls back to 0.
std::uint8_t strike_direction(const CapturedGuitarSource& captured, std::uint64_t voicing) {
    const auto first = std::ranges::find_if(
        captured.gestures, [&](const GuitarGesture& g) { return g.voicing == voicing; });
    return first == captured.gestures.end() ? 0 : first->direction;
}

// Builds a source holding just one voicing, from its start to the horizon, under a single Shot
// instruction. Meter, tempo and resolution come from the captured source so that ticks mean the
// same in both. Captured rests, notes and gestures are left behind.
CapturedGuitarSource strike_source(const CapturedGuitarSource& captured, const GuitarVoicing& voicing,
                                   const GuitarSetup& setup, std::uint64_t horizon, float ceiling) {
    CapturedGuitarSource source;
    source.witness.policy_revision = 2;
    source.witness.planning_ceiling_bpm = ceiling;
    source.meter_points = captured.meter_points;
    source.instructions.push_back({voicing.start_tick, horizon, comping_kind_of_code(kSpanShot),
                                   sequencer::PlaybackPart::Comping});
    source.setups.push_back(setup);
    source.voicings.push_back(voicing);
    source.voicings.back().end_tick = horizon;
    // The voicing's setup index referred to the captured list; here its setup is the sole entry,
    // so the index must be 0.
    source.voicings.back().setup = 0;
    // The window may run past the captured end. With a length of 3840, a voicing starting at 3600
    // and a window of 480, the horizon is 4080 and the length grows to match.
    source.length_ticks = std::max(captured.length_ticks, horizon);
    source.schema = setup.kind != kSetupNoPulse ? 3 : 2;
    source.policy_revision = 2;
    source.tempo_bpm = captured.tempo_bpm;
    source.numerator = captured.numerator;
    source.denominator = captured.denominator;
    source.ticks_per_quarter = captured.ticks_per_quarter;
    return source;
}

}  // namespace

GuitarPlanError witness_error_at_tick(std::string_view message, std::uint64_t tick) {
    return GuitarPlanError::witness_at_tick(message, tick);
}

// The attack tick must lie inside the voicing and selects which beat length applies, but the
// horizon is counted from the voicing's start. With a beat of 480 and an entry of 600 the horizon
// is the start plus 600.
std::expected<StrikeWindow, GuitarPlanError> control_strike_window(
    const CapturedGuitarSource& captured, std::uint64_t voicing_index, std::uint64_t attack_tick) {
    if (voicing_index >= captured.voicings.size()) {
        return std::unexpected(bounded("captured control voicing index"));
    }
    const GuitarVoicing& voicing = captured.voicings[voicing_index];
    // A bad voicing index is the caller's mistake and comes back as an error, while a voicing
    // without a valid setup breaks the source's own rule. This check has to stand before the setup
    // is indexed.
    support::require_invariant(voicing.setup < captured.setups.size(),
                               "captured control voicing names a setup of its source");
    const GuitarSetup& setup = captured.setups[voicing.setup];
    if (attack_tick < voicing.start_tick || attack_tick >= voicing.end_tick) {
        return std::unexpected(bounded("captured control attack outside its fingering"));
    }
    auto beat = beat_ticks(captured, setup, attack_tick);
    if (!beat) return std::unexpected(beat.error());

    const float ceiling = setup_ceiling_bpm(setup, 2);
    const std::uint16_t tpq = captured.ticks_per_quarter;
    const HandTiming& hand = setup.input.hand;
    // Entry is the minimum gate plus five string crossings, the widest sweep six strings allow.
    // Converting at the ceiling tempo, where a millisecond spans the most ticks, keeps the
    // allowance sufficient at slower tempos.
    const std::uint64_t entry = ms_to_ticks_at_ceiling(hand.minimum_gate_ms, ceiling, tpq) +
                                5 * ms_to_ticks_at_ceiling(hand.sweep_ms_per_string, ceiling, tpq);
    const std::uint64_t window = std::max(*beat, entry);
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // Testing against the remaining range before adding keeps the horizon from wrapping round to a
    // small tick.
    if (window > kMax - voicing.start_tick) return std::unexpected(bounded("captured control horizon"));
    return StrikeWindow{*beat, entry, voicing.start_tick + window};
}

// The strike is planned at the voicing's own start, not at the attack tick, which only decides the
// window. The returned gesture and notes therefore carry ticks from that start, and
// transplant_gesture can shift them to another onset.
std::expected<ControlStrike, GuitarPlanError> plan_control_strike(
    const CapturedGuitarSource& captured, std::uint64_t voicing_index, std::uint64_t attack_tick) {
    auto window = control_strike_window(captured, voicing_index, attack_tick);
    if (!window) return std::unexpected(window.error());
    const GuitarVoicing& voicing = captured.voicings[voicing_index];
    const GuitarSetup& setup = captured.setups[voicing.setup];
    const std::uint64_t horizon = window->horizon;
    const float ceiling = setup_ceiling_bpm(setup, 2);
    if (window->beat > std::numeric_limits<std::uint64_t>::max() - voicing.start_tick) {
        return std::unexpected(bounded("captured control pulse"));
    }
    const std::uint64_t next_beat = voicing.start_tick + window->beat;

    CapturedGuitarSource source = strike_source(captured, voicing, setup, horizon, ceiling);
    const std::uint8_t direction = strike_direction(captured, voicing_index);
    // One outer list matches the one voicing in the source. Its single stroke is of kind 0,
    // accented and required.
    const std::vector<std::vector<CatalogStroke>> strokes{{{voicing.start_tick, 0, 0, direction, 1, 1, 0}}};
    auto pass = plan_physical_gestures(source, strokes);
    if (!pass) return std::unexpected(pass.error());
    source.witness.role_yields = std::move(pass->role_yields);
    // The next beat goes to the note writer alone. It was not part of the physical pass, so it
    // marks where the strike must be released without becoming a second gesture.
    const std::vector<std::vector<CatalogStroke>> release{{{next_beat, 0, 0, direction, 1, 1, 0}}};
    if (auto notes = write_catalog_notes(source, pass->gestures, std::span(release)); !notes) {
        return std::unexpected(notes.error());
    }
    auto admitted = planner::admit_and_verify(std::move(source));
    if (!admitted) return std::unexpected(admitted.error());
    // Admission may succeed with no gesture left, and back() on an empty list would be undefined,
    // so this case has to be refused first.
    if (admitted->gestures.empty()) return std::unexpected(GuitarPlanError::controlled_template());
    return ControlStrike{admitted->gestures.back(), std::move(admitted->notes)};
}

// Moves a gesture to another voicing and onset. The target supplies label, provenance and index,
// while string, fret, pitch and velocity are copied unchanged. Note and gesture ids also keep
// their old values, so the caller must deal with any clash in the receiving source.
ControlStrike transplant_gesture(const GuitarGesture& gesture, const NotesById& notes,
                                 std::uint64_t target_voicing, std::uint64_t target_onset,
                                 const CapturedGuitarSource& source) {
    support::require_invariant(target_voicing < source.voicings.size(),
                               "transplant target voicing exists");
    const GuitarVoicing& voicing = source.voicings[target_voicing];
    ControlStrike moved{gesture, {}};
    moved.gesture.voicing = target_voicing;
    moved.gesture.first_onset_tick = target_onset;
    // The whole gesture shifts by one distance. If it runs from 960 to 990 and the target onset is
    // 2400, it ends its sweep at 2430, and a note from 970 to 1200 becomes 2410 to 2640.
    moved.gesture.last_onset_tick = target_onset + (gesture.last_onset_tick - gesture.first_onset_tick);
    moved.notes.reserve(gesture.note_ids.size());
    for (const std::uint64_t id : gesture.note_ids) {
        const auto found = notes.find(id);
        // Each id the gesture lists must be in the map; going on without one would return a strike
        // with a string missing.
        if (found == notes.end()) throw support::InternalError("no entry found for key");
        GuitarNote note = *found->second;
        note.label = voicing.label;
        note.provenance = voicing.provenance;
        note.voicing = target_voicing;
        // Offsets relative to the first onset keep the sweep and the gates as captured.
        note.onset_tick = target_onset + (note.onset_tick - gesture.first_onset_tick);
        note.end_tick = target_onset + (note.end_tick - gesture.first_onset_tick);
        moved.notes.push_back(std::move(note));
    }
    return moved;
}

}  // namespace arranger
