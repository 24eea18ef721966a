// Explains one transition of a chosen route: where each voice goes, which voices end or begin,
// which strings keep sounding unchanged, the pitches common to both voicings, and the hand motion.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "fret/phrase_tables.hpp"

namespace fret {

struct VoiceMovement {
    std::optional<PhraseNote> from;  // absent when the voice begins in B
    std::optional<PhraseNote> to;    // absent when the voice ends in A
    std::optional<std::int16_t> interval;  // B's pitch - A's pitch, when both ends exist
    bool operator==(const VoiceMovement&) const = default;
};

struct TransitionExplanation {
    std::vector<VoiceMovement> voice_movements;  // lowest voice upwards
    std::vector<std::uint64_t> held_strings;     // ascending
    std::vector<std::uint8_t> common_pitches;    // ascending, each once
    TransitionFeatures features;
    std::uint16_t moved_semitones = 0;
    std::uint8_t added = 0;
    std::uint8_t dropped = 0;
    bool operator==(const TransitionExplanation&) const = default;
};

// `a` is the earlier candidate, `b` the later one.
std::pair<TransitionExplanation, TransitionCosts> explain_transition(
    const PhraseCandidate& a, const PhraseCandidate& b, const std::array<std::uint16_t, 8>& weights);

}  // namespace fret
