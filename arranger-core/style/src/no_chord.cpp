#include "arranger/style/no_chord.hpp"

#include <algorithm>

#include "support/ascii.hpp"
#include "support/unicode_text.hpp"

namespace arranger::style {

bool all_chords_are_no_chord(std::span<const sequencer::Chord> chords) {
    return std::ranges::all_of(chords, [](const sequencer::Chord& chord) {
        return chord.kind == harmony::ChordKind::Unrecognised &&
               support::equal_ignoring_ascii_case(support::trim_unicode_space(chord.symbol), "N.C.");
    });
}

}  // namespace arranger::style
