/*
 * Supplies the opening and closing steps of planning a guitar source: input checks, the collection
 * of rests, a bare source on the song's clock, and final admission. Failures travel as
 * `GuitarPlanError` values and each check returns at once, so a caller sees only the first one.
 * Nothing is kept between calls; a source under admission is taken by value and moved back out on
 * success.
 */
#include "entry.hpp"

#include "arranger/services.hpp"
#include "arranger/strum/admission.hpp"
#include "arranger/strum/spans.hpp"
#include "arranger/style/no_chord.hpp"
#include "../tick_arith.hpp"

namespace arranger::planner {

std::expected<StrumPlannerInput, GuitarPlanError> check_planning_inputs(
    const sequencer::Song& song, const style::StyleManifest& manifest,
    const StrumPlannerInput& input) {
    if (auto fits = check_song_input_capacity(song); !fits) return std::unexpected(fits.error());
    if (auto valid = sequencer::validate_song(song); !valid) {
        return std::unexpected(GuitarPlanError::song_model(valid.error().message));
    }
    // A style registry failure is reported as a song failure: the manifest came with the chart.
    if (auto valid = style::validate_style_manifest(manifest); !valid) {
        return std::unexpected(GuitarPlanError::song_model(valid.error().message));
    }
    // The result is whatever the validator hands back, so callers should plan from it and not from
    // the `input` they passed in.
    return validate_strum_planner_input(input);
}

// Ranges are appended without sorting or merging, so chord rests and silences may overlap and the
// list as a whole need not be in tick order.
std::vector<RestControlRange> source_rests(const sequencer::Song& song,
                                           std::span<const sequencer::PlaybackInstruction> instructions) {
    std::vector<RestControlRange> rests;
    for (const auto& chord : song.chords) {
        if (style::is_no_chord(chord)) {
            rests.push_back({chord.start_tick, sat_add(chord.start_tick, chord.length_ticks), kRestNoChord});
        }
    }
    for (const auto& instruction : instructions) {
        if (instruction.part == sequencer::PlaybackPart::Comping &&
            std::holds_alternative<sequencer::Silence>(instruction.kind)) {
            rests.push_back({instruction.start_tick, instruction.end_tick, kRestSilence});
        }
    }
    return rests;
}

std::expected<CapturedGuitarSource, GuitarPlanError> admit_and_verify(CapturedGuitarSource source) {
    auto witness = admit_guitar_source(source);
    if (!witness) return std::unexpected(witness.error());
    // Must be stored before the next call, which receives the whole source and checks the witness
    // held in it.
    source.witness = std::move(*witness);
    if (auto verified = verify_stored_physical_witness(source); !verified) {
        return std::unexpected(verified.error());
    }
    return source;
}

CapturedGuitarSource source_shell(const sequencer::Song& song, std::uint32_t policy,
                                  float ceiling_bpm, std::uint8_t looped, GuitarSetup setup) {
    CapturedGuitarSource source;
    source.witness.policy_revision = policy;
    source.witness.planning_ceiling_bpm = ceiling_bpm;
    // Higher bits are ignored: `looped` 3 gives cyclic 1, while 2 gives 0.
    source.witness.cyclic = looped & 1;
    source.policy_revision = policy;
    source.setups.push_back(std::move(setup));
    source.meter_points = song.meter_points;
    source.length_ticks = song.length_ticks;
    source.tempo_bpm = song.tempo_bpm;
    source.numerator = song.time_signature.numerator;
    source.denominator = song.time_signature.denominator;
    source.ticks_per_quarter = song.ticks_per_quarter;
    return source;
}

}  // namespace arranger::planner
