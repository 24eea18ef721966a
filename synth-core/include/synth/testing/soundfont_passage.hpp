// Dense passages for the built-in Guitar, Bass and Drums banks (target synth-testing): the notes
// the SoundFont synthesizer is compared with FluidSynth on and timed against it.
//
//   auto p = synth::testing::guitar_passage(64);   // events on a 64-frame grid
//   for (const auto& e : p.events) ...             // e.velocity == 0 ends the note
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace synth::testing {

struct PassageEvent {
    std::size_t frame;  // at 48 kHz
    int channel, program, key;
    int velocity;  // 0: note-off
};

struct Passage {
    const char* bank;            // the built-in bank's file name: "guitar", "bass" or "drums"
    std::uint32_t polyphony;     // as the player creates the part's synthesizer
    std::vector<PassageEvent> events;  // ordered by frame
    std::size_t frames;
};

// Strummed six-string chords on the string channels 0..5 with lift sounds, velocities 20..127,
// about four seconds; it keeps the 48 voices of the guitar synthesizer busy at its peaks.
Passage guitar_passage(std::size_t grid);
// A walking line on channel 0 across the three finger-bass variants.
Passage bass_passage(std::size_t grid);
// Kick, snare, hi-hats, toms and cymbals in sixteenths on channel 9, across the four kits.
Passage drum_passage(std::size_t grid);

}  // namespace synth::testing
