// Played rhythm controls: the Bass and Drums playback instructions of a song turn the ordinary
// bass line and drum part of a plan into a performed part. A strike copies a captured ordinary
// attack of the harmony active at its tick, a hold continues it, a Silence cuts what sounds into
// it; drum shots copy the first onset of their bar. Nothing is invented, the result is admitted
// physically, and the plan keeps a capture of its ordinary source so every later validation can
// derive the performed events again.
//
//   auto performed = apply_played_bass_controls(plan, performed_song, limits);
//   if (!performed) return performed.error().message;
#pragma once

#include <expected>
#include <span>
#include <vector>

#include "arranger/accompaniment/rhythm_controls/admission_records.hpp"
#include "arranger/errors.hpp"
#include "arranger/records.hpp"
#include "sequencer/playback_instructions.hpp"
#include "sequencer/song.hpp"

namespace arranger {

// A new plan whose bass and drums are the performed ones, with its rhythm capture and schema 5
// (6 with a chart meter capture); a plain copy when the song has no Bass or Drums instruction.
std::expected<Accompaniment, RhythmControlError> apply_played_bass_controls(
    const Accompaniment& plan, const sequencer::Song& performed,
    const RhythmControlLimits& limits);

// Checks that the plan is still ordinary and its clock is the song's, then admits; the result
// carries the capture when the song has rhythm instructions.
std::expected<AdmittedRhythmControls, RhythmControlError> prepare_played_bass_controls(
    const sequencer::Song& song, const Accompaniment& plan, const RhythmControlLimits& limits);

// The admission itself; the result carries no capture.
std::expected<AdmittedRhythmControls, RhythmControlError> admit_played_bass_controls(
    const PlayedRhythmInput& input, const RhythmControlLimits& limits);

// Over instructions sorted by end and not overlapping: the one whose span holds `tick`, or null.
const sequencer::PlaybackInstruction* find_section_source_at_tick(
    std::span<const sequencer::PlaybackInstruction> spans, std::uint64_t tick);

// The Bass and Drums instructions in input order (the list's own storage is reused).
std::vector<sequencer::PlaybackInstruction> non_comping_instructions(
    std::vector<sequencer::PlaybackInstruction> instructions);

}  // namespace arranger
