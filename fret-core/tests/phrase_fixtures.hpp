// Small builders for phrase tests: voicings written as six frets (-1 muted, 0 open).
#pragma once

#include <array>
#include <stdexcept>

#include "fret/fretted_voicing.hpp"

namespace fret::testing {

// Open-string pitches ordered by string index, matching the order of the frets passed to grip.
inline constexpr OpenPitches kStandardTuning{40, 45, 50, 55, 59, 64};

// Goes through normal validation, so a bad fixture such as fret 25 throws with the validation
// message instead of reaching a test as an invalid voicing.
inline FrettedVoicing grip(std::array<int, 6> frets, const OpenPitches& open = kStandardTuning) {
    SixStrings strings;
    for (std::size_t i = 0; i < 6; ++i)
        strings[i] = frets[i] < 0    ? StringFret::muted()
                     : frets[i] == 0 ? StringFret::open()
                                     : StringFret::fretted(static_cast<std::uint8_t>(frets[i]));
    auto v = validate_fretted_strings(open, strings);
    if (!v) throw std::invalid_argument(v.error().message);
    return *v;
}

}  // namespace fret::testing
