// The drum kit seen from above: its eight pieces in drawing order (kick first, ride last), where
// each sits and how large it is, the notes each answers to and the note a strike plays, and the
// four drum groups of the pulse screens. Pure data and lookups; the painter is stage/drums.hpp.
//
//   if (drum_piece_accepts(StageDrum::Snare, note)) ...
//   std::uint8_t played = drum_strike_note(StageDrum::Snare, d / r);   // 37 on the rim
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace player_kit {

// The pieces as drawn, not the song model's ten sequencer::DrumPiece: one hi-hat for its three
// notes, three toms, no pedal of its own.
enum class StageDrum : std::uint8_t { Kick, HighTom, MidTom, FloorTom, Snare, HiHat, Crash, Ride };
inline constexpr std::size_t kStageDrumCount = 8;

struct StageDrumRow {
    StageDrum piece;
    std::uint8_t note;              // the piece's own note
    std::uint8_t first;             // accepts first..=last, or the listed notes when `listed` is set
    std::uint8_t last;
    std::array<std::uint8_t, 4> listed;  // 0 ends the list
    float x;  // of the kit width
    float y;  // of the stage height
    float r;  // of min(0.347 × kit width, stage height)
    std::uint16_t duration_ms;
    bool cymbal;
};

// Table order is drawing order, and the last piece under the pointer wins a strike.
std::span<const StageDrumRow, kStageDrumCount> drum_pieces();
const StageDrumRow& drum_piece_row(StageDrum piece);

bool drum_piece_accepts(StageDrum piece, std::uint8_t note);
// The note a strike at `distance` (the pointer's distance over the piece's radius, 0..1) plays:
// the snare's rim (beyond 0.79) is a rim shot, the open hat beyond 0.58, the ride's bell within 0.23.
std::uint8_t drum_strike_note(StageDrum piece, float distance);
// clamp(round(clamp(1 − 0.8 × distance, 0, 1) × 42 + effort × 56 + 28), 1, 127); a NaN effort
// counts as 0, any other is kept in 0..1.
std::uint8_t drum_strike_velocity(float distance, float effort);

// The pulse screens' drum groups, in screen order: the catalogue key of its label and its notes.
struct DrumGroup {
    std::string_view key;
    std::span<const std::uint8_t> notes;
};
inline constexpr std::size_t kDrumGroupCount = 4;
std::span<const DrumGroup, kDrumGroupCount> drum_groups();
// The group a note shows on; none for the toms.
std::optional<std::size_t> drum_group_of(std::uint8_t note);

}  // namespace player_kit
