/*
 * Accepts a tempo ceiling that is finite, no lower than the song tempo and within the fixed
 * maximum.
 */
#include "arranger/accompaniment/playability/tempo_ceiling.hpp"

#include <cmath>

namespace arranger {

std::expected<void, GenerationError> check_playability_tempo_ceiling(const sequencer::Song& song,
                                                                     float tempo_ceiling) {
    // The negated comparison also refuses a NaN song tempo, because comparing with NaN yields
    // false.
    if (!std::isfinite(tempo_ceiling) || tempo_ceiling > kMaxTempoCeiling ||
        !(tempo_ceiling >= song.tempo_bpm)) {
        return std::unexpected(invalid_generation_options(
            "playability tempo ceiling must cover the song tempo and be at most 320 BPM"));
    }
    return {};
}

}  // namespace arranger
