/*
 * Checks that the drum piece list follows the enum values and that each piece and articulation
 * code maps to the expected General MIDI note. The mapping test is driven by a table holding one
 * default note per piece and its few exceptions.
 */
#include "sequencer/drum_piece.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/internal_error.hpp"

namespace sequencer {
namespace {

TEST(DrumPiece, AllPiecesComeInTheirFixedOrder) {
    auto pieces = all_drum_pieces();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(pieces[i]), i);
    }
}

TEST(DrumPiece, MapsEveryPieceAndArticulationToItsGeneralMidiNote) {
    struct Case {
        DrumPiece piece;
        std::uint8_t plain;    // the note for every articulation without a special note
        std::vector<std::pair<std::uint8_t, std::uint8_t>> special;  // articulation -> note
    };
    const std::vector<Case> cases = {
        {DrumPiece::Kick, 36, {}},
        {DrumPiece::Snare, 38, {{3, 37}, {4, 37}}},
        {DrumPiece::ClosedHiHat, 42, {}},
        {DrumPiece::OpenHiHat, 46, {}},
        {DrumPiece::PedalHiHat, 44, {}},
        {DrumPiece::Ride, 51, {{5, 53}}},
        {DrumPiece::Crash, 49, {}},
        {DrumPiece::LowTom, 45, {}},
        {DrumPiece::MidTom, 47, {}},
        {DrumPiece::HighTom, 50, {}},
    };
    // Ties the table to the piece count, so a newly added piece fails here until it gets a row.
    ASSERT_EQ(cases.size(), kDrumPieceCount);
    for (const auto& c : cases) {
        // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would
        // never end.
        for (int code = 0; code < 256; ++code) {
            SCOPED_TRACE(testing::Message() << "piece " << int(c.piece) << " articulation " << code);
            std::uint8_t expected = c.plain;
            for (auto [special_code, note] : c.special) {
                if (special_code == code) expected = note;
            }
            EXPECT_EQ(general_midi_drum_note(c.piece, static_cast<std::uint8_t>(code)), expected);
        }
    }
}

TEST(DrumPiece, AValueOutsideTheTenPiecesIsAnInternalError) {
    // Ten is the first value past the last piece, whose value is 9.
    EXPECT_THROW(general_midi_drum_note(static_cast<DrumPiece>(10), 0), support::InternalError);
}

}  // namespace
}  // namespace sequencer
