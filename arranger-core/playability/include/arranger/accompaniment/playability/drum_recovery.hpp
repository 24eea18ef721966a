// Drum recovery witness: a cheap proof that a drum part can be played by two hands and two feet
// when only recovery times count (no travel, no hi-hat pedal). It names the limb of every stroke;
// build_drum_recovery_witness makes one greedily, check_drum_recovery_witness tests a given one.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "arranger/accompaniment/playability/generation_error.hpp"
#include "arranger/accompaniment/playability/drum_event.hpp"
#include "arranger/accompaniment/playability/drum_kit.hpp"
#include "sequencer/song.hpp"
#include "sequencer/validated_song.hpp"

namespace arranger {

inline constexpr std::size_t kMaxRecoveryStrokes = 262144;

// One limb per stroke, in input order.
std::expected<std::vector<Limb>, GenerationError> build_drum_recovery_witness(
    std::uint16_t hand_recovery_ms, std::uint16_t foot_recovery_ms, const sequencer::Song& song,
    std::span<const DrumEvent> strokes, float tempo_ceiling);
// Both also take a song the caller has validated, and then do not validate it again.
std::expected<std::vector<Limb>, GenerationError> build_drum_recovery_witness(
    std::uint16_t hand_recovery_ms, std::uint16_t foot_recovery_ms,
    const sequencer::ValidatedSong& song, std::span<const DrumEvent> strokes, float tempo_ceiling);

std::expected<void, GenerationError> check_drum_recovery_witness(
    std::uint16_t hand_recovery_ms, std::uint16_t foot_recovery_ms, const sequencer::Song& song,
    std::span<const DrumEvent> strokes, float tempo_ceiling, std::span<const Limb> witness);
std::expected<void, GenerationError> check_drum_recovery_witness(
    std::uint16_t hand_recovery_ms, std::uint16_t foot_recovery_ms,
    const sequencer::ValidatedSong& song, std::span<const DrumEvent> strokes, float tempo_ceiling,
    std::span<const Limb> witness);

}  // namespace arranger
