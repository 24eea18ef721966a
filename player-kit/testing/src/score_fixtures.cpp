/*
 * Builds small scores in memory for tests and benchmarks. A ScoreBuilder collects chords, notes,
 * pedal events and grips in one PreparedScore, and build() moves that score out and finalises it.
 * The ready-made fixtures each drive a builder bar by bar with ticks worked out from kFixtureBar
 * and kFixtureTicksPerBeat, and score_for_role picks among them. empty_score alone fills a score
 * directly, without the builder.
 */
#include "player_kit/testing/score_fixtures.hpp"

#include <memory>
#include <stdexcept>
#include <utility>

namespace player_kit::testing {

using player::parts::GripSpan;
using player::parts::PreparedScore;
using player::parts::ScoreEvent;
using player::parts::ScoreEventKind;
using player::parts::ScoreNote;
using player::session::PartRole;

ScoreBuilder::ScoreBuilder(PartRole role, std::uint32_t bars) {
    score_.role = role;
    score_.ticks_per_quarter = kFixtureTicksPerBeat;
    // kFixtureBar is 64 bits wide, so the product is too: 4 bars give 4 * 3840 = 15360 ticks.
    score_.length_ticks = kFixtureBar * bars;
}

ScoreBuilder& ScoreBuilder::chord(std::string label, std::uint64_t start, std::uint64_t end) {
    score_.chords.push_back({std::move(label), start, end});
    return *this;
}

ScoreBuilder& ScoreBuilder::note(std::uint64_t start, std::uint64_t end, std::uint8_t key, std::uint8_t velocity,
                                 std::uint8_t lane, int fret) {
    ScoreNote n;
    n.start = start;
    n.end = end;
    n.key = key;
    n.velocity = velocity;
    n.lane = lane;
    // Fret 0 is an open string and counts as a position. Only a negative fret, the default, leaves
    // `positioned` and `fret` as ScoreNote initialises them.
    if (fret >= 0) {
        n.positioned = 1;
        n.fret = static_cast<std::uint8_t>(fret);
    }
    score_.notes.push_back(n);
    return *this;
}

ScoreBuilder& ScoreBuilder::pedal(std::uint64_t tick, bool down) {
    score_.events.push_back({down ? ScoreEventKind::PedalDown : ScoreEventKind::PedalUp, 0, tick});
    return *this;
}

ScoreBuilder& ScoreBuilder::grip(std::uint64_t start, std::uint64_t end, std::array<int, 6> frets) {
    GripSpan g;
    g.start = start;
    g.end = end;
    // A muted string and an open one both store fret 0; only `sounding` tells them apart.
    for (std::size_t s = 0; s < 6; ++s) {
        g.strings[s].sounding = frets[s] == kMuted ? 0 : 1;
        g.strings[s].fret = frets[s] == kMuted ? 0 : static_cast<std::uint8_t>(frets[s]);
    }
    score_.grips.push_back(g);
    return *this;
}

// Moves the score out of the builder, so call it once, as the last step. A failed finalize_score
// throws, which stops the test at the fixture instead of letting it run on a bad score.
PreparedScore ScoreBuilder::build() {
    PreparedScore score = std::move(score_);
    if (!player::parts::finalize_score(score)) throw std::logic_error("fixture score does not finalise");
    return score;
}

PreparedScore keys_with_pedal() {
    ScoreBuilder b(PartRole::Keys, 4);
    const char* chords[] = {"C", "F", "G", "C"};
    // The right hand plays 16 semitones above these roots, a major third plus an octave: over 48
    // it plays 64.
    const std::uint8_t roots[] = {48, 53, 55, 48};
    for (std::uint64_t bar = 0; bar < 4; ++bar) {
        const std::uint64_t at = bar * kFixtureBar;
        b.chord(chords[bar], at, at + kFixtureBar);
        b.note(at, at + kFixtureBar, roots[bar], 80, 0);
        // Beats count from 0 here, so 0 and 2 are the first and third beat of the bar.
        for (std::uint64_t beat : {0u, 2u})
            b.note(at + beat * kFixtureTicksPerBeat, at + (beat + 1) * kFixtureTicksPerBeat,
                   std::uint8_t(roots[bar] + 16), 90, 1);
        b.pedal(at, true);
        // The pedal rises 2880 ticks into the bar, which leaves 960 ticks before it goes down
        // again on the next bar line.
        b.pedal(at + 3 * kFixtureTicksPerBeat, false);
    }
    return b.build();
}

PreparedScore drum_beat(std::uint32_t bars) {
    ScoreBuilder b(PartRole::Drums, bars);
    for (std::uint64_t bar = 0; bar < bars; ++bar)
        for (std::uint64_t beat = 0; beat < 4; ++beat) {
            const std::uint64_t at = bar * kFixtureBar + beat * kFixtureTicksPerBeat;
            // For drums the lane repeats the key number. Hits last 120 ticks, an eighth of a beat.
            b.note(at, at + 120, 36, 100, 36);
            // Half a beat is 480 ticks, so the last hat of a bar runs from 3360 to 3480 and stays
            // inside the 3840-tick bar.
            b.note(at + kFixtureTicksPerBeat / 2, at + kFixtureTicksPerBeat / 2 + 120, 42, 60, 42);
        }
    return b.build();
}

PreparedScore guitar_grips() {
    ScoreBuilder b(PartRole::Guitar, 4);
    const std::array<std::pair<const char*, std::array<int, 6>>, 4> grips{{
        {"G", {3, 2, 0, 0, 0, 3}},
        {"C", {kMuted, 3, 2, 0, 1, 0}},
        {"D", {kMuted, 5, 7, 7, 7, 5}},
        {"Em", {0, 2, 2, 0, 0, 0}},
    }};
    for (std::uint64_t bar = 0; bar < 4; ++bar) {
        const std::uint64_t at = bar * kFixtureBar;
        b.chord(grips[bar].first, at, at + kFixtureBar);
        b.grip(at, at + kFixtureBar, grips[bar].second);
        // Each bar also gets the same one-beat note, since the grips themselves add no notes.
        b.note(at, at + kFixtureTicksPerBeat, 52, 90, 0, 0);
    }
    return b.build();
}

PreparedScore bass_with_frets() {
    ScoreBuilder b(PartRole::Bass, 2);
    const int frets[] = {3, 5, 7, 8};
    for (std::uint64_t q = 0; q < 8; ++q) {
        const std::uint8_t string = q < 4 ? 0 : 1;
        const int fret = frets[q % 4];
        // 28 and 33 are the keys of the two open strings, and a fret adds one semitone. For q = 6
        // the string is 1 and the fret 7, which gives key 40.
        const std::uint8_t key = std::uint8_t((string == 0 ? 28 : 33) + fret);
        b.note(q * kFixtureTicksPerBeat, (q + 1) * kFixtureTicksPerBeat, key, 96, string, fret);
    }
    b.chord("G", 0, kFixtureBar).chord("C", kFixtureBar, 2 * kFixtureBar);
    return b.build();
}

PreparedScore dense_keys(std::size_t notes) {
    const std::uint64_t spacing = 240;
    // Rounds up to whole bars and adds one, because a note lasts two spacings and the last can
    // cross the bar line. With 16 notes the starts fill exactly one bar, but the last note runs
    // from 3600 to 4080, so the score gets 2 bars. Zero notes still give one bar.
    const auto bars = static_cast<std::uint32_t>((notes * spacing + kFixtureBar - 1) / kFixtureBar + 1);
    ScoreBuilder b(PartRole::Keys, bars);
    for (std::uint32_t bar = 0; bar < bars; ++bar)
        b.chord(bar % 2 ? "Fmaj7" : "C", bar * kFixtureBar, (bar + 1) * kFixtureBar);
    // Notes start 240 ticks apart and last 480, so neighbours overlap. They alternate between
    // lanes 0 and 1, so within a lane one note ends just as the next begins. Keys cycle through 48
    // to 71.
    for (std::size_t i = 0; i < notes; ++i)
        b.note(i * spacing, i * spacing + 2 * spacing, std::uint8_t(48 + i % 24), 80, std::uint8_t(i % 2));
    return b.build();
}

// Sets only the resolution and the length and does not call finalize_score; the role keeps its
// default.
player::parts::SharedScore empty_score(std::uint64_t length_ticks) {
    auto score = std::make_shared<PreparedScore>();
    score->ticks_per_quarter = kFixtureTicksPerBeat;
    score->length_ticks = length_ticks;
    return score;
}

PreparedScore score_for_role(player::session::PartRole role, std::uint32_t drum_bars) {
    switch (role) {
        case player::session::PartRole::Bass: return bass_with_frets();
        case player::session::PartRole::Drums: return drum_beat(drum_bars);
        case player::session::PartRole::Guitar: return guitar_grips();
        // Keys leaves the switch for the return below, which also covers a value outside the
        // enumerators.
        case player::session::PartRole::Keys: break;
    }
    return keys_with_pedal();
}

}  // namespace player_kit::testing
