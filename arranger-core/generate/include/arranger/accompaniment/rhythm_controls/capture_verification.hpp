// Rhythm capture verification: a performed plan's capture is admitted again from its stored
// ordinary source and limits, and the result must be the plan's bass and drums exactly. The
// plan validator runs `verify_captured_rhythm` (declared in arranger/services.hpp) on every plan
// with a capture; the chart clock check runs `verify_rhythm_capture_binding`; reuse of a previous
// plan runs `restore_ordinary_accompaniment` (also in services.hpp). Nothing is ever repaired.
#pragma once

#include <expected>

#include "arranger/accompaniment/playability/generation_error.hpp"
#include "arranger/accompaniment/rhythm_controls/admission_records.hpp"
#include "arranger/errors.hpp"
#include "arranger/records.hpp"
#include "sequencer/playback_instructions.hpp"
#include "sequencer/song.hpp"

namespace arranger {

// The capture still belongs to the performed song (name and song schema aside), and admits.
std::expected<void, RhythmControlError> verify_rhythm_capture_binding(
    const RhythmPlaybackCapture& capture, const sequencer::Song& performed);

// The capture admitted again, with a copy of the capture attached.
std::expected<AdmittedRhythmControls, RhythmControlError> readmit_captured_rhythm(
    const RhythmPlaybackCapture& capture);

// A copy without rhythm capture, keyboard and guitar, its schema set from what remains. Its
// bass and drums are the plan's own (the performed ones, when it was performed).
Accompaniment ordinary_accompaniment_of(const Accompaniment& plan);

// The validator's adapters: a failure becomes "invalid song model: {}" with its display text.
std::expected<void, GenerationError> drum_kit_error_to_message(
    const std::expected<void, RhythmControlError>& result);
std::expected<void, GenerationError> timeline_error_to_message(
    const std::expected<void, sequencer::PlaybackInstructionError>& result);

}  // namespace arranger
