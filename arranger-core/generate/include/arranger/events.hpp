// The event records of the band parts: a bass note is a FrettedEvent (no string or fret; the
// fretboard solver decides those), a drum stroke a DrumEvent. A section's role byte is
// sequencer::Section::section_class and an instruction's kind byte
// sequencer::playback_kind_code.
#pragma once

#include <cstdint>

#include "arranger/accompaniment/playability/drum_event.hpp"
#include "arranger/accompaniment/playability/fretted_event.hpp"

namespace arranger {

using BassEvent = FrettedEvent;

// The articulations the cover test names: an accented stroke and the ride bell.
inline constexpr std::uint8_t kAccentArticulation = 2;
inline constexpr std::uint8_t kRideBellArticulation = 5;

// Whether `event` already sounds the played control stroke `control` at the same onset: the
// same sound (equal piece and articulation; a closed hi-hat control covered by an open hi-hat
// unless `loose`; with `loose` 1, a ride control covered by the ride bell), at the same tick, at
// least as long and as loud, accented when the control is, and accented when the control is on
// the accent articulation.
bool drum_control_covers_event(const DrumEvent& control, const DrumEvent& event, int loose);

}  // namespace arranger
