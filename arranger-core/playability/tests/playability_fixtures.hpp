// Small songs and event builders shared by the playability tests.
#pragma once

#include <cmath>
#include <cstdint>

#include "arranger/accompaniment/playability/drum_event.hpp"
#include "arranger/accompaniment/playability/fretted_event.hpp"
#include "sequencer/song.hpp"

namespace arranger::testing_support {

// The default length is 64 bars of four quarters at 960 ticks, 245760 in all. It does not scale
// with ticks_per_quarter.
inline sequencer::Song make_song(float tempo = 120.0f, std::uint64_t length = 960 * 4 * 64,
                                 std::uint16_t ticks_per_quarter = 960) {
    sequencer::Song song;
    song.name = "playability";
    song.tempo_bpm = tempo;
    song.ticks_per_quarter = ticks_per_quarter;
    song.length_ticks = length;
    return song;
}

// Notes are required roots unless told otherwise, so a test about dropping has to pass required =
// false.
inline FrettedEvent note(std::uint64_t start, std::uint64_t length, std::uint8_t pitch,
                         NoteRole role = NoteRole::Root, bool required = true) {
    FrettedEvent e;
    e.start_tick = start;
    e.length = length;
    e.pitch = pitch;
    e.role = role;
    e.required = required;
    return e;
}

inline DrumEvent stroke(std::uint64_t tick, sequencer::DrumPiece piece, std::uint8_t velocity = 100,
                        std::uint8_t articulation = 0) {
    DrumEvent e;
    e.tick = tick;
    // Strokes of length 0 are refused, so each gets a short nonzero length.
    e.length = 60;
    e.piece = piece;
    e.velocity = velocity;
    e.articulation = articulation;
    return e;
}

// ceil(ms x ceiling x tpq / 60000): the playability solvers' conversion, written out again.
inline std::uint64_t ticks_up(double ms, double ceiling, double tpq) {
    // Sums of milliseconds should be converted in one call: 30 ms at 120 BPM is 57.6 ticks and
    // becomes 58, and rounding parts separately could add ticks.
    return static_cast<std::uint64_t>(std::ceil(ms * ceiling * tpq / 60000.0));
}

}  // namespace arranger::testing_support
