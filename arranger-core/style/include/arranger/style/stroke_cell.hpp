// One step of a one-bar strum pattern on the 4 x 4 sixteenth grid: the record the built-in
// styles' strum rows are made of and that the strum planner turns into strokes.
//
//   for (const StrokeCell& cell : builtin_style_strum_steps(BuiltinStyle::ClassicRock)) ...
#pragma once

#include <cstdint>

namespace arranger::style {

// Stroke kinds: what part of the voicing a stroke strikes.
inline constexpr std::uint8_t kStrokeAllStrings = 0;
inline constexpr std::uint8_t kStrokeUpperPair = 1;
inline constexpr std::uint8_t kStrokeMiddlePair = 2;
inline constexpr std::uint8_t kStrokeSingleString = 3;
inline constexpr std::uint8_t kStrokeAlternateBass = 4;

struct StrokeCell {
    std::uint8_t direction = 0;  // 0 down, 1 up
    std::uint8_t accent = 0;     // 0 or 1
    std::uint8_t required = 0;   // 1: an anchor that is never dropped or varied
    std::uint8_t kind = 0;       // kStroke...; any other value strikes every string
    std::uint8_t position = 0;   // kind 3: 0 lowest .. 5 highest sounding string
    std::uint8_t slot = 0;       // beat x 4 + sixteenth

    constexpr std::uint8_t beat() const { return static_cast<std::uint8_t>(slot / 4); }
    constexpr std::uint8_t sixteenth() const { return static_cast<std::uint8_t>(slot % 4); }
    bool operator==(const StrokeCell&) const = default;
};

}  // namespace arranger::style
