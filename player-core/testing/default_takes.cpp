/*
 * Builds ready-made scores for tests, one per part role, by repeating a four-chord chart bar by
 * bar. The timing fields are set first, the notes of each bar are appended according to the role,
 * and the score is then finalized and checked. The results depend only on role and bar count, so
 * tests can rely on them being repeatable.
 */
#include "player/testing/default_takes.hpp"

#include <array>
#include <vector>

#include "support/internal_error.hpp"

namespace player::testing {

namespace {

using parts::ScoreNote;
using session::PartRole;

constexpr std::uint64_t kQuarter = kDefaultTakeTicksPerQuarter;
constexpr std::uint64_t kBar = 4 * kQuarter;

// Per chord of the chart: keys voicing, left-hand root, bass root, guitar strings (0 = muted).
struct ChartChord {
    std::array<std::uint8_t, 4> keys;
    std::uint8_t keys_root;
    std::uint8_t bass;
    std::array<std::uint8_t, 6> guitar;
};
// The guitar index is the string number and becomes the note's lane, so the 0 in the last chord
// leaves five notes per strum.
constexpr std::array<ChartChord, 4> kChart = {{
    {{55, 59, 62, 67}, 43, 43, {43, 47, 50, 55, 59, 67}},  // G
    {{54, 57, 62, 66}, 42, 42, {42, 45, 50, 57, 62, 66}},  // D/F#
    {{52, 55, 59, 62}, 40, 40, {40, 47, 50, 55, 59, 62}},  // Em7
    {{52, 55, 62, 64}, 36, 36, {0, 48, 52, 55, 62, 64}},   // Cadd9
}};

// The end tick is start plus length. Lift fields keep their defaults here; the guitar case sets
// them afterwards.
ScoreNote note(std::uint64_t start, std::uint64_t length, std::uint8_t key, std::uint8_t velocity,
               std::uint8_t lane = 0) {
    ScoreNote n;
    n.start = start;
    n.end = start + length;
    n.key = key;
    n.velocity = velocity;
    n.lane = lane;
    return n;
}

void add_bar(PartRole role, const ChartChord& chord, std::uint64_t bar_start, std::vector<ScoreNote>& notes) {
    switch (role) {
        case PartRole::Keys:
            // The root lasts the whole bar in lane 0, while the chord voicing is played twice in
            // lane 1.
            notes.push_back(note(bar_start, kBar, chord.keys_root, 72, 0));
            for (std::uint64_t half = 0; half < 2; ++half) {
                // Ending 60 ticks early leaves a gap before the same keys return. If a quarter
                // were 480 ticks, the two chords would span 0 to 900 and 960 to 1860.
                for (std::uint8_t key : chord.keys) notes.push_back(note(bar_start + half * 2 * kQuarter, 2 * kQuarter - 60, key, 80, 1));
            }
            return;
        case PartRole::Bass:
            for (std::uint64_t beat = 0; beat < 4; ++beat) {
                // The same key repeats on every beat, so the 80-tick gap keeps the notes apart.
                notes.push_back(note(bar_start + beat * kQuarter, kQuarter - 80, chord.bass, 100, 1));
            }
            return;
        case PartRole::Drums:
            for (std::uint64_t eighth = 0; eighth < 8; ++eighth) {
                // Multiplying before halving keeps the off-beats exact for an even kQuarter.
                // On-beats are louder, 90 against 70, and the lane equals the key so that each
                // drum has its own.
                notes.push_back(note(bar_start + eighth * kQuarter / 2, kQuarter / 2, 42, eighth % 2 == 0 ? 90 : 70, 42));
            }
            for (std::uint64_t beat = 0; beat < 4; ++beat) {
                // Beats 0 and 2 use key 36, beats 1 and 3 use key 38.
                const std::uint8_t key = beat % 2 == 0 ? 36 : 38;
                notes.push_back(note(bar_start + beat * kQuarter, kQuarter / 2, key, 110, key));
            }
            return;
        case PartRole::Guitar:
            for (std::uint64_t beat = 0; beat < 4; ++beat) {
                for (std::uint8_t string = 0; string < 6; ++string) {
                    if (chord.guitar[string] == 0) continue;
                    // Each string starts 12 ticks after the one before, so string 5 sounds 60
                    // ticks after string 0. A muted string does not shift the others. With a full
                    // quarter as length, a note ends just where the next strum on that string
                    // begins.
                    ScoreNote n = note(bar_start + beat * kQuarter + string * 12, kQuarter, chord.guitar[string],
                                       beat == 0 ? 96 : 84, string);
                    if (beat == 3) {
                        n.lift = 1;
                        // Strings 0 to 5 get variants 3, 4, 5, 6, 3 and 4, and only on the last
                        // beat of the bar.
                        n.lift_variant = static_cast<std::uint8_t>(3 + string % 4);
                    }
                    notes.push_back(n);
                }
            }
            return;
    }
}

}  // namespace

parts::PreparedScore default_take(PartRole role, std::uint32_t bars) {
    parts::PreparedScore score;
    score.role = role;
    score.tempo_bpm = kDefaultTakeTempo;
    score.ticks_per_quarter = kDefaultTakeTicksPerQuarter;
    score.length_ticks = bars * kBar;
    // The chart wraps around: bar 5 uses entry 1 again.
    for (std::uint32_t bar = 0; bar < bars; ++bar) add_bar(role, kChart[bar % kChart.size()], bar * kBar, score.notes);
    // Appended after the bars although it starts at tick 0, so the notes are not in start order
    // when they reach finalize_score.
    if (role == PartRole::Drums) score.notes.push_back(note(0, kQuarter, 49, 100, 49));
    auto finished = parts::finalize_score(score);
    support::require_invariant(finished.has_value(), "default take notes are valid");
    return score;
}

}  // namespace player::testing
