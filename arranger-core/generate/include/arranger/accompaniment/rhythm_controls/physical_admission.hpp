// The parts of played rhythm controls after the performed bass line exists: the admission
// limits, the Drums instructions against the captured ordinary drum part, and the physical
// admission that keeps the performed bass on the fretboard and the performed drums on the kit.
// Required events are never dropped; optional ones may be, and are listed by origin.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "arranger/accompaniment/rhythm_controls/admission_records.hpp"
#include "arranger/errors.hpp"
#include "arranger/records.hpp"
#include "sequencer/playback_instructions.hpp"
#include "sequencer/song.hpp"

namespace arranger {

// The tempo ceiling finite, at most 320 BPM and at least the song's tempo, the preparation at
// most 32 ms, and the hand limits (when present) valid.
std::expected<void, RhythmControlError> check_control_admission_limits(
    const RhythmControlLimits& limits, const PlayedRhythmInput& input);

// The performed strokes, sorted by (start, piece). `drum_instructions` are the song's normalised
// Drums instructions in order.
std::expected<std::vector<ControlledDrumEvent>, RhythmControlError> admit_played_drum_controls(
    const PlayedRhythmInput& input,
    std::span<const sequencer::PlaybackInstruction> drum_instructions);

// Solves the bass on the fretboard (when bass is controlled and hand limits are present) and
// plans the drums on the kit (when drums are controlled and bounds are present). On success both
// lists hold the admitted events; on failure they are unchanged.
std::expected<PhysicalRhythmAdmission, RhythmControlError> admit_rhythm_controls_physically(
    const sequencer::Song& song, const RhythmControlLimits& limits,
    std::vector<ControlledBassEvent>& bass, std::vector<ControlledDrumEvent>& drums,
    bool bass_controlled, bool drums_controlled);

// min(end, the first stop tick strictly after start); `stops` ascending.
std::uint64_t cut_at_next_stop(std::span<const std::uint64_t> stops, std::uint64_t start,
                               std::uint64_t end);

}  // namespace arranger
