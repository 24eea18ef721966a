/*
 * Recognises the "N.C." marker, ignoring surrounding space and ASCII case; a chord counts only if
 * its kind is also Unrecognised.
 */
#include "arranger/style/no_chord.hpp"

#include <algorithm>

#include "support/ascii.hpp"
#include "support/unicode_text.hpp"

namespace arranger::style {

bool is_no_chord_symbol(std::string_view symbol) {
    return support::equal_ignoring_ascii_case(support::trim_unicode_space(symbol), "N.C.");
}

bool is_no_chord(const sequencer::Chord& chord) {
    return chord.kind == harmony::ChordKind::Unrecognised && is_no_chord_symbol(chord.symbol);
}

// True for an empty span as well, so callers that need at least one chord must test for that.
bool all_chords_are_no_chord(std::span<const sequencer::Chord> chords) {
    return std::ranges::all_of(chords, [](const sequencer::Chord& chord) { return is_no_chord(chord); });
}

}  // namespace arranger::style
