// Keyboard phrasing: the written grips of one section turned into a performed line. The
// settings' pattern and density tier choose on which pulses of the meter each chord is struck
// and how (whole grip, top two keys, one key); touch, level, push and humanize shape every
// note's start, length and velocity; long chords get a damper span and rests a hard silence.
// Every choice is a hash of the seed, the chord's position and a tick, so equal inputs give
// equal performances.
//
//   auto grips = build_keyboard_grips(song);
//   auto line = phrase_keyboard_section(song, *grips, settings);
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "arranger/records.hpp"
#include "sequencer/song.hpp"

namespace arranger {

// Onset examinations one section may spend.
inline constexpr std::uint64_t kKeyboardOnsetBudget = 262144;

// The 32-bit hash of every keyboard choice: the splitmix64 finaliser of
// (rotl(position, 25) XOR seed) + the chord salt, low 32 bits.
std::uint32_t keyboard_choice_hash(std::uint64_t position, std::uint64_t seed,
                                   std::uint64_t grip_index);

std::expected<KeyboardPerformance, std::string> phrase_keyboard_section(
    const sequencer::Song& section_song, std::span<const KeyboardChordEntry> grips,
    const KeyboardSettings& settings);

}  // namespace arranger
