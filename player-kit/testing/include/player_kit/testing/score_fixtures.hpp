// Small hand-built prepared scores for the player panels' tests and benchmarks: each builder
// makes a finished score (finalize_score has run) of one role at 960 ticks a beat in 4/4, with
// the feature the panels read: keys with both hands and the damper pedal, drums with velocities
// on chosen sixteenths, guitar grips, bass notes with frets. `ScoreBuilder` makes any other.
//
//   auto score = player_kit::testing::keys_with_pedal();
//   view.score = std::make_shared<const player::parts::PreparedScore>(std::move(score));
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "player/parts/score/prepared_score.hpp"

namespace player_kit::testing {

inline constexpr std::uint16_t kFixtureTicksPerBeat = 960;
inline constexpr std::uint64_t kFixtureBar = 4 * kFixtureTicksPerBeat;

// A string of a grip: a fret (0 open), or kMuted.
inline constexpr int kMuted = -1;

class ScoreBuilder {
public:
    ScoreBuilder(player::session::PartRole role, std::uint32_t bars);
    ScoreBuilder& chord(std::string label, std::uint64_t start, std::uint64_t end);
    // lane: the hand for keys, the string for guitar and bass; fret only for fretted parts.
    ScoreBuilder& note(std::uint64_t start, std::uint64_t end, std::uint8_t key, std::uint8_t velocity,
                       std::uint8_t lane = 0, int fret = -1);
    ScoreBuilder& pedal(std::uint64_t tick, bool down);
    // Strings low E first.
    ScoreBuilder& grip(std::uint64_t start, std::uint64_t end, std::array<int, 6> frets);
    // Finalises the score; a fixture that does not finalise is a broken test.
    player::parts::PreparedScore build();

private:
    player::parts::PreparedScore score_;
};

// Four bars "C | F | G | C": the left hand (lane 0) holds whole notes, the right hand (lane 1)
// plays beats 1 and 3; the pedal goes down on every bar line and up one beat before the next.
player::parts::PreparedScore keys_with_pedal();
// One bar per entry: a kick on every beat at velocity 100, the hats on the off-beat eighths at 60.
player::parts::PreparedScore drum_beat(std::uint32_t bars = 2);
// Four bars "G | C | D | Em": an open G, an open C, the barre D at the fifth fret (frets 5 to 7)
// and an open Em.
player::parts::PreparedScore guitar_grips();
// Two bars of quarter notes on the E and A strings at frets 3, 5, 7 and 8.
player::parts::PreparedScore bass_with_frets();
// The fixture of the role: keys with pedal, bass with frets, a drum beat of `drum_bars`, guitar grips.
player::parts::PreparedScore score_for_role(player::session::PartRole role, std::uint32_t drum_bars = 2);
// A score with no events, `length_ticks` long (960 ticks a beat): all the bar counter and the
// menus' beat count read.
player::parts::SharedScore empty_score(std::uint64_t length_ticks);
// `notes` evenly spaced keys notes with chords every bar, for search and cost checks.
player::parts::PreparedScore dense_keys(std::size_t notes);

}  // namespace player_kit::testing
