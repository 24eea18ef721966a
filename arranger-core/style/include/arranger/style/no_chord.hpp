// all_chords_are_no_chord: whether a chart holds nothing but "N.C." (no chord) bars, which leaves
// generation nothing to accompany.
#pragma once

#include <span>

#include "sequencer/song.hpp"

namespace arranger::style {

// True when every chord's symbol, trimmed of white space, is "N.C." in any ASCII case and its
// kind is the unrecognised kind; true for an empty list.
bool all_chords_are_no_chord(std::span<const sequencer::Chord> chords);

}  // namespace arranger::style
