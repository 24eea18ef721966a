// Keyboard harmony: the written grip of every chord of a section. A grip is a close-position
// voicing (each pitch class of the chord once, inside one octave above its lowest key, lowest
// key 54..=67; a rest, style::is_no_chord, has none); the grips of a section are chosen
// together by dynamic programming so that consecutive grips move little and stay near the
// middle of the keyboard.
//
//   auto grips = build_keyboard_grips(section_song);  // one KeyboardChordEntry per chord
//   auto shapes = keyboard_grip_candidates("Am7");    // what validation admits for a symbol
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arranger/records.hpp"
#include "sequencer/song.hpp"

namespace arranger {

// Ascending keys without repeats; empty for a rest.
using KeyboardGrip = std::vector<std::uint8_t>;

inline constexpr std::size_t kMaxKeyboardHarmonies = 65536;

// Every close-position grip of the symbol, in the order found, without duplicates; or
// "Cannot voice {} on the keyboard." / "No playable keyboard shape for {}.".
std::expected<std::vector<KeyboardGrip>, std::string> keyboard_grip_candidates(
    std::string_view symbol);

// Appends the close-position grip of the pitch-class set on every key 54..=67 of the set that
// is not already listed; a single pitch class gets the key and its octave.
void add_close_position_grips(std::vector<KeyboardGrip>& grips,
                              std::span<const std::uint8_t> pitch_classes);

// 0 when either grip is empty; else the top-voice move (3 per semitone, 5 more per semitone
// beyond 4) plus the nearest-key distances both ways.
std::uint64_t voice_leading_cost(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// 0 for a rest; else distance of the top from 66 and of the bottom from 58, plus 3 per
// semitone a grip spans less than 5.
std::uint64_t voicing_register_cost(std::span<const std::uint8_t> grip);

// One candidate of a chord's search layer.
struct VoicingLayerEntry {
    KeyboardGrip grip;
    std::uint64_t cost = 0;         // best path cost up to and including this grip
    std::size_t predecessor = 0;    // index in the previous layer

    bool operator==(const VoicingLayerEntry&) const = default;
};

struct ClosestVoicing {
    std::uint64_t cost = UINT64_MAX;  // previous cost plus voice-leading cost
    std::size_t index = 0;

    bool operator==(const ClosestVoicing&) const = default;
};

// The previous entry minimising its cost plus the move to `grip`, the earlier one on ties,
// starting from `best` (an empty previous layer answers `best`).
ClosestVoicing select_closest_voicing(std::span<const VoicingLayerEntry> previous,
                                      std::span<const std::uint8_t> grip, ClosestVoicing best);

// The next layer over `candidates`; the first chord's layer when `previous` is empty.
std::vector<VoicingLayerEntry> extend_voicing_register_costs(
    std::span<const VoicingLayerEntry> previous, std::span<const KeyboardGrip> candidates);

// "Too many harmonies for the keyboard part." beyond 65536 chords, else the chosen grip of
// every chord, the first failing chord's text otherwise.
std::expected<std::vector<KeyboardChordEntry>, std::string> build_keyboard_grips(
    const sequencer::Song& section_song);

}  // namespace arranger
