// Bass line voice leading: the cheapest playable path through a written bass line, each note
// kept to its allowed pitch classes, leaps held within a fifth and approach notes resolving by a
// semitone or a whole tone. The catalog walking figure runs it over its rule-chosen pitches.
//
//   auto pitches = voice_lead_bass_line(written, allowed, approach, 28, 55);
//   if (!pitches) ... pitches.error().message == "no bass position found"
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "arranger/accompaniment/playability/bass_line_error.hpp"

namespace arranger {

inline constexpr std::size_t kMaxVoiceLeadNotes = 65536;
inline constexpr std::uint8_t kMaxVoiceLeadSpan = 36;

// A bit set of pitch classes: bit c allows class c (C = 0). Valid sets lie in 1..=4095.
using PitchClassSet = std::uint16_t;

// Per note the candidates are the pitches low..=high of an allowed class (any pitch for an
// approach that is not the last note). A candidate costs twice its distance from the written
// pitch, plus 24 when it changes the written class; a move costs four per semitone, plus 5 for a
// repeat, and may not exceed 7 semitones (1 or 2 after an approach). Ties keep the lower pitch.
// Refused with "no bass position found" when the register or the lists are out of range, a set
// is empty or above 4095, or some note has no reachable candidate.
std::expected<std::vector<std::uint8_t>, BassLineError> voice_lead_bass_line(
    std::span<const std::uint8_t> pitches, std::span<const PitchClassSet> allowed,
    std::span<const bool> approach, std::uint8_t low, std::uint8_t high);

}  // namespace arranger
