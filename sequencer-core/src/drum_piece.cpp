/*
 * Lists the drum pieces and maps a piece, with its articulation, to a percussion note number; the
 * functions share no state.
 */
#include "sequencer/drum_piece.hpp"

#include "support/internal_error.hpp"

namespace sequencer {

std::array<DrumPiece, kDrumPieceCount> all_drum_pieces() {
    return {DrumPiece::Kick,  DrumPiece::Snare,  DrumPiece::ClosedHiHat, DrumPiece::OpenHiHat,
            DrumPiece::PedalHiHat, DrumPiece::Ride, DrumPiece::Crash, DrumPiece::LowTom,
            DrumPiece::MidTom, DrumPiece::HighTom};
}

std::uint8_t general_midi_drum_note(DrumPiece piece, std::uint8_t articulation) {
    // Numbers from the General MIDI percussion key map.
    switch (piece) {
        case DrumPiece::Kick: return 36;
        // Articulations 3 and 4 move the snare from 38 to 37; any other value gives 38.
        case DrumPiece::Snare: return (articulation == 3 || articulation == 4) ? 37 : 38;
        case DrumPiece::ClosedHiHat: return 42;
        case DrumPiece::OpenHiHat: return 46;
        case DrumPiece::PedalHiHat: return 44;
        case DrumPiece::Ride: return articulation == 5 ? 53 : 51;
        case DrumPiece::Crash: return 49;
        case DrumPiece::LowTom: return 45;
        case DrumPiece::MidTom: return 47;
        case DrumPiece::HighTom: return 50;
    }
    // With no default case, a value cast from outside the enum lands here, and throwing keeps a
    // made-up note from reaching the caller.
    throw support::InternalError("drum piece outside its ten values");
}

}  // namespace sequencer
