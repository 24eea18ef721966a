// The tempo ceiling every playability pass converts milliseconds at: it must be finite, at most
// 320 BPM and at least the song's tempo, so a part admitted here stays playable at any tempo the
// song may be played at.
#pragma once

#include <expected>

#include "arranger/accompaniment/playability/generation_error.hpp"
#include "sequencer/song.hpp"

namespace arranger {

inline constexpr float kMaxTempoCeiling = 320.0f;

// Invalid generation options "playability tempo ceiling must cover the song tempo and be at most
// 320 BPM" on failure.
std::expected<void, GenerationError> check_playability_tempo_ceiling(const sequencer::Song& song,
                                                                     float tempo_ceiling);

}  // namespace arranger
