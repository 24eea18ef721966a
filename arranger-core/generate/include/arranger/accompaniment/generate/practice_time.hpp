// Practice-time policies and chart measures.
//
// "ALT TIME" re-reads a chart at half or double speed: `alt_time_song` gives the song on that
// clock, the band is composed on it, and `map_alt_time_plan` maps the events back onto the
// written clock. `reset_accompaniment_runtime_state` takes the keyboard out of a plan before
// band compose rebuilds it. The measure helpers let the bass and drum scores see chords in
// seconds:
//
//   auto measures = measure_chords_by_section(song, supported);  // chords grouped by section
//   std::uint64_t tick = seconds_to_tick(song, 0.5f);            // 960 at 120 BPM, 960 tpq
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "arranger/accompaniment/playability/generation_error.hpp"
#include "arranger/records.hpp"
#include "sequencer/song.hpp"

namespace arranger {

// ALT TIME modes (the options' alt_time byte).
inline constexpr std::uint8_t kAltTimeOff = 0;
inline constexpr std::uint8_t kAltTimeHalf = 1;
inline constexpr std::uint8_t kAltTimeDouble = 2;

// A start and a length in ticks.
struct TickSpan {
    std::uint64_t start = 0;
    std::uint64_t length = 0;

    bool operator==(const TickSpan&) const = default;
};

// A chord's symbol and its span in seconds.
struct TimedChord {
    std::string symbol;
    float start_seconds = 0.0f;
    float end_seconds = 0.0f;

    bool operator==(const TimedChord&) const = default;
};

struct ChordMeasures {
    // (position in the song's section list, the chords that start in it), sections in song
    // order, only those that received a chord.
    std::vector<std::pair<std::uint64_t, std::vector<TimedChord>>> groups;
    std::vector<TimedChord> rest;  // chords in no section, in the given index order

    bool operator==(const ChordMeasures&) const = default;
};

// The song on the ALT TIME clock (tempo and every tick scaled), or the first refusal. Songs
// with meter points or playback instructions have no ALT TIME reading.
std::expected<sequencer::Song, GenerationError> alt_time_song(std::uint8_t mode,
                                                              const sequencer::Song& song);

// Half time halves (an odd tick would lose a boundary: refused); any other nonzero mode doubles
// (refused from 2^63 on); off keeps the tick.
std::expected<std::uint64_t, GenerationError> scale_alt_time_tick(std::uint8_t mode,
                                                                  std::uint64_t tick);

// An event of the ALT TIME clock on the written clock of length `written_length`: it starts on
// the written timeline and never comes back with length 0.
TickSpan map_alt_time_event(std::uint8_t mode, std::uint64_t start, std::uint64_t length,
                            std::uint64_t written_length);

// Moves the plan's bass and drum events and its clock onto the written song and validates it.
// On failure the plan is half mapped and must be dropped.
std::expected<void, GenerationError> map_alt_time_plan(std::uint8_t mode,
                                                       const sequencer::Song& written,
                                                       Accompaniment& plan);

// Takes the keyboard part out (the schema it held comes back) and clears every keyboard
// request: in the plan's options and each section's, the keys controls, take and lock are
// cleared, the keys dynamics preset is normal and the keyboard request absent.
void reset_accompaniment_runtime_state(Accompaniment& plan);

// The chord's span in seconds at the song's tempo. An index outside the chords is a broken
// invariant.
TimedChord timed_chord(const sequencer::Song& song, std::size_t index);

// Each indexed chord goes to the first section (song order) whose half-open span holds its
// start; the others go to `rest`. No chord is taken twice.
ChordMeasures measure_chords_by_section(const sequencer::Song& song,
                                        std::span<const std::size_t> indexes);

// The nearest tick (halves away from zero) of a positive finite time, clamped to the song
// length; zero, negative, infinite and NaN times give tick 0.
std::uint64_t seconds_to_tick(const sequencer::Song& song, float seconds);

}  // namespace arranger
