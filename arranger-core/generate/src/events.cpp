/*
 * Decides whether a played drum event fulfils a requested one: the sound must match under the
 * given looseness, the tick must be equal, and the event may be longer, louder or more accented
 * than asked, but not less.
 */
#include "arranger/events.hpp"

namespace arranger {
namespace {

// A closed hi-hat request accepts an open one only at loose 0, and a ride request accepts the bell
// only at loose 1.
bool sounds_match(const DrumEvent& control, const DrumEvent& event, int loose) {
    using sequencer::DrumPiece;
    if (control.piece == event.piece) {
        return control.articulation == event.articulation ||
               (control.piece == DrumPiece::Ride && loose == 1 &&
                event.articulation == kRideBellArticulation);
    }
    return control.piece == DrumPiece::ClosedHiHat && event.piece == DrumPiece::OpenHiHat &&
           control.articulation == event.articulation && loose == 0;
}

}  // namespace

bool drum_control_covers_event(const DrumEvent& control, const DrumEvent& event, int loose) {
    if (!sounds_match(control, event, loose)) return false;
    if (control.tick != event.tick || event.length < control.length ||
        event.velocity < control.velocity || (control.accent && !event.accent)) {
        return false;
    }
    // An accent articulation demands an accented event even if the control's own flag is unset.
    return control.articulation != kAccentArticulation || event.accent;
}

}  // namespace arranger
