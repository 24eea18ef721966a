// DrumPiece: the ten pieces of the one fixed kit every drum part is written for, and the
// General MIDI percussion note a stroke on each piece sounds (drum sound and MIDI export).
#pragma once

#include <array>
#include <cstdint>

namespace sequencer {

enum class DrumPiece : std::uint8_t {
    Kick = 0,
    Snare = 1,
    ClosedHiHat = 2,
    OpenHiHat = 3,
    PedalHiHat = 4,
    Ride = 5,
    Crash = 6,
    LowTom = 7,
    MidTom = 8,
    HighTom = 9,
};

inline constexpr std::size_t kDrumPieceCount = 10;

// The ten pieces in their fixed order.
std::array<DrumPiece, kDrumPieceCount> all_drum_pieces();

// The General MIDI percussion note of a stroke. Only articulation codes 3 and 4 (side stick on
// the snare) and 5 (bell on the ride) change the note; every other code leaves the plain note.
std::uint8_t general_midi_drum_note(DrumPiece piece, std::uint8_t articulation);

}  // namespace sequencer
