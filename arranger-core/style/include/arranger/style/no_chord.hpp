// "N.C." (no chord): a chart bar that holds no harmony. A chord is one when its symbol, trimmed
// of Unicode white space, is "N.C." in any ASCII case and its kind is the unrecognised kind;
// every N.C. test goes through these.
#pragma once

#include <span>
#include <string_view>

#include "sequencer/song.hpp"

namespace arranger::style {

// The text alone: " n.c. " and "N.C." are; "NC" and "N.C.7" are not.
bool is_no_chord_symbol(std::string_view symbol);

// The symbol test and the unrecognised kind: "N.C." parsed as something else is no rest.
bool is_no_chord(const sequencer::Chord& chord);

// True when every chord is a no-chord bar, which leaves generation nothing to accompany; true
// for an empty list.
bool all_chords_are_no_chord(std::span<const sequencer::Chord> chords);

}  // namespace arranger::style
