// Note labels for the stage: "C4", "C♯4", "E♭2" (sharps for C♯ and F♯, flats for the other three
// black keys; octave = note / 12 − 1, so note 0 is "C-1"). The UI font has no ♯ or ♭; the
// toolkit's per-glyph fallback draws them from DejaVu.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace player_kit {

std::string note_name(std::uint8_t note);
// The name without its octave: trailing ASCII digits removed ("C♯4" → "C♯", "C-1" → "C-").
std::string_view trim_trailing_digits(std::string_view text);

}  // namespace player_kit
