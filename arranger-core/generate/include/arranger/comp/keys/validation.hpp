// Keyboard validation: whether a performed keyboard line can be played by two human hands
// (sorted notes, no key held twice, at most five notes per hand, none more than 12 semitones
// from another of its hand) and whether a section part's notes and rests belong to its written
// grips. The first broken rule answers as its fixed sentence; nothing is changed.
//
//   if (auto ok = validate_keyboard_section_part(part); !ok) return std::unexpected(ok.error());
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "arranger/records.hpp"

namespace arranger {

inline constexpr std::size_t kMaxKeyboardNotes = 262144;
inline constexpr std::size_t kMaxKeyboardControls = 262144;
inline constexpr std::size_t kMaxKeyboardSymbolBytes = 256;
inline constexpr std::uint8_t kLowestKeyboardKey = 21;
inline constexpr std::uint8_t kHighestKeyboardKey = 108;
inline constexpr std::size_t kMaxNotesPerHand = 5;
inline constexpr int kMaxHandSpan = 12;

std::expected<void, std::string> validate_keyboard_performance(
    const KeyboardPerformance& performance, std::uint64_t length);

std::expected<void, std::string> validate_keyboard_section_part(const KeyboardSectionPart& part);

}  // namespace arranger
