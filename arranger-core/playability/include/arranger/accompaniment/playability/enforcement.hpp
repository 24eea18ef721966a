// The two cheap passes that keep a freshly composed bass line and drum part within reach of real
// hands and feet. They search for no fingering or limb plan; they drop what comes too soon after
// a kept onset, move over-wide bass leaps to another octave, and report what they changed:
//
//   auto bass = enforce_bass_playability(30, 12, song, events, ceiling);   // (removed, re-pitched)
//   auto drums = enforce_drum_playability(55, 70, song, strokes, ceiling);  // (hands, feet)
//
// Every check runs before the first change: a refused list is left exactly as it was. Each pass
// also takes a song its caller has validated, and then does not validate it again.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "arranger/accompaniment/playability/drum_event.hpp"
#include "arranger/accompaniment/playability/fretted_event.hpp"
#include "arranger/accompaniment/playability/generation_error.hpp"
#include "sequencer/song.hpp"
#include "sequencer/validated_song.hpp"

namespace arranger {

struct BassPlayabilityCounts {
    std::uint64_t removed = 0;
    std::uint64_t repitched = 0;

    bool operator==(const BassPlayabilityCounts&) const = default;
};

struct DrumPlayabilityCounts {
    std::uint64_t hand_strokes_removed = 0;
    std::uint64_t foot_strokes_removed = 0;

    bool operator==(const DrumPlayabilityCounts&) const = default;
};

// Recovery time in ticks at the tempo ceiling: max(1, ceil(ms x ceiling x tpq / 60000)),
// saturating.
std::uint64_t recovery_ticks(std::uint16_t milliseconds, float tempo_ceiling,
                             std::uint16_t ticks_per_quarter);

// Required notes win their onset over optional ones; unpitched notes pass through the leap
// repair untouched. Success leaves the list ordered by start tick.
std::expected<BassPlayabilityCounts, GenerationError> enforce_bass_playability(
    std::uint16_t recovery_ms, std::uint8_t maximum_leap, const sequencer::Song& song,
    std::vector<FrettedEvent>& events, float tempo_ceiling);
std::expected<BassPlayabilityCounts, GenerationError> enforce_bass_playability(
    std::uint16_t recovery_ms, std::uint8_t maximum_leap, const sequencer::ValidatedSong& song,
    std::vector<FrettedEvent>& events, float tempo_ceiling);

// Two hands play every piece but the kick and the pedal hi-hat, which two feet play. Accented
// strokes are placed first and fill and ghost strokes last, so those are the ones dropped.
// Success leaves the list ordered by tick, then piece.
std::expected<DrumPlayabilityCounts, GenerationError> enforce_drum_playability(
    std::uint16_t hand_recovery_ms, std::uint16_t foot_recovery_ms, const sequencer::Song& song,
    std::vector<DrumEvent>& strokes, float tempo_ceiling);
std::expected<DrumPlayabilityCounts, GenerationError> enforce_drum_playability(
    std::uint16_t hand_recovery_ms, std::uint16_t foot_recovery_ms,
    const sequencer::ValidatedSong& song, std::vector<DrumEvent>& strokes, float tempo_ceiling);

}  // namespace arranger
