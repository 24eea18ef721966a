// DrumEvent: one stroke of a drum part (the drum events of an accompaniment).
//
// What the playability passes read from it: `accent` marks a stroke that must be played (strokes
// made from instructions); `fill` marks a stroke that never takes part in a coherent bar entry,
// which may be left out when soft; articulation 1 (ghost) may be left out too, and 6 is a choke,
// the only stroke allowed velocity 0. `section_role` is carried unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sequencer/drum_piece.hpp"

namespace arranger {

inline constexpr std::uint8_t kGhostArticulation = 1;
inline constexpr std::uint8_t kChokeArticulation = 6;

struct DrumEvent {
    std::optional<std::string> chord_id;
    std::optional<std::string> section_id;
    std::uint64_t tick = 0;
    std::uint64_t length = 1;
    bool accent = false;
    bool fill = false;
    std::uint8_t articulation = 0;
    sequencer::DrumPiece piece = sequencer::DrumPiece::Kick;
    std::uint8_t section_role = 10;
    std::uint8_t velocity = 100;  // 1..=127; 0 only for a choke

    bool operator==(const DrumEvent&) const = default;
};

}  // namespace arranger
