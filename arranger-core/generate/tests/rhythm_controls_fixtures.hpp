// A four-bar chart (C F G Am, one 4/4 bar each at 120 BPM, one section) with an ordinary bass
// line of root, octave and fifth attacks and a drum groove, and the plan that carries them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "arranger/records.hpp"
#include "plan_fixtures.hpp"
#include "sequencer/song.hpp"

namespace arranger::testing_support {

inline constexpr std::uint64_t kBar = 3840;
inline constexpr const char* kSectionId = "section-a";

inline sequencer::PlaybackInstruction bass_mark(std::uint64_t start, std::uint64_t end,
                                                sequencer::PlaybackKind kind) {
    return {start, end, kind, sequencer::PlaybackPart::Bass};
}

inline sequencer::PlaybackInstruction drums_mark(std::uint64_t start, std::uint64_t end,
                                                 sequencer::PlaybackKind kind) {
    return {start, end, kind, sequencer::PlaybackPart::Drums};
}

inline sequencer::Song four_bar_song(std::vector<sequencer::PlaybackInstruction> marks = {}) {
    auto song = sequencer::four_chord_session({"C", "F", "G", "Am"}, 120.0f);
    if (!song) throw std::logic_error(song.error().message);
    song->schema = 3;
    song->playback_instructions = std::move(marks);
    return *song;
}

inline std::string bar_chord(std::uint64_t bar) { return "chord-" + std::to_string(bar + 1); }

inline FrettedEvent bass(std::uint64_t start, std::uint64_t length, std::uint8_t pitch,
                         NoteRole role, bool required = false,
                         BassTechnique technique = BassTechnique::Finger) {
    FrettedEvent e;
    e.chord_label = bar_chord(start / kBar);
    e.source_label = kSectionId;
    e.start_tick = start;
    e.length = length;
    e.pitch = pitch;
    e.required = required;
    e.role = role;
    e.technique = technique;
    e.attribute = static_cast<std::uint8_t>(start / 960);  // tells copies apart
    e.velocity = static_cast<std::uint8_t>(70 + start / 960);
    return e;
}

// Index: what it is.
//  0 C3 octave   1 C2 root     2 G2 fifth    3 C2 root, required        (C)
//  4 F2 root, picked          5 C3 fifth    6 F2 root, sounding two beats (F)
//  7 G2 root     8 D3 fifth    9 G3 octave                              (G)
// 10 A2 root    11 E3 fifth   12 A2 root    13 C3 approach              (Am)
inline std::vector<FrettedEvent> ordinary_bass() {
    using enum NoteRole;
    return {
        bass(0, 960, 48, Octave),      bass(960, 960, 36, Root),
        bass(1920, 960, 43, Fifth),    bass(2880, 960, 36, Root, true),
        bass(3840, 960, 41, Root, false, BassTechnique::Pick),
        bass(4800, 960, 48, Fifth),    bass(5760, 1920, 41, Root),
        bass(7680, 960, 43, Root),     bass(8640, 960, 50, Fifth),
        bass(9600, 960, 55, Octave),   bass(11520, 960, 45, Root),
        bass(12480, 960, 52, Fifth),   bass(13440, 960, 45, Root),
        bass(14400, 960, 48, Approach),
    };
}

inline DrumEvent stroke(std::uint64_t tick, std::uint64_t length, sequencer::DrumPiece piece,
                        std::uint8_t velocity, std::uint8_t articulation = 0, bool fill = false) {
    DrumEvent e;
    e.chord_id = bar_chord(tick / kBar);
    e.section_id = kSectionId;
    e.tick = tick;
    e.length = length;
    e.piece = piece;
    e.velocity = velocity;
    e.articulation = articulation;
    e.fill = fill;
    e.section_role = 3;
    return e;
}

// Per bar: kick and closed hi-hats on every beat, snare on two and four. Bar 2 opens with a
// crash, bar 3 with a long crash; bar 4 opens with a soft fill tom instead of kick and hi-hat,
// so its first coherent onset is beat two. Two crash chokes: one in bar 2, one in bar 3.
inline std::vector<DrumEvent> ordinary_drums() {
    using enum sequencer::DrumPiece;
    std::vector<DrumEvent> drums;
    for (std::uint64_t bar = 0; bar < 4; ++bar) {
        const std::uint64_t base = bar * kBar;
        if (bar == 3) {
            drums.push_back(stroke(base, 240, HighTom, 50, 0, true));
        } else {
            drums.push_back(stroke(base, 120, Kick, 110));
        }
        if (bar == 1) drums.push_back(stroke(base, 1920, Crash, 120));
        if (bar == 2) drums.push_back(stroke(base, 3840, Crash, 120));
        for (std::uint64_t beat = bar == 3 ? 1 : 0; beat < 4; ++beat) {
            drums.push_back(stroke(base + beat * 960, 120, ClosedHiHat, 80));
        }
        drums.push_back(stroke(base + 960, 120, Snare, 100));
        drums.push_back(stroke(base + 2880, 120, Snare, 100));
    }
    drums.push_back(stroke(4560, 60, Crash, 0, kChokeArticulation));
    drums.push_back(stroke(9840, 60, Crash, 0, kChokeArticulation));
    return drums;
}

// Schema 1, the four-bar clock, the ordinary bass and drums.
inline Accompaniment four_bar_plan() {
    Accompaniment plan = plain_plan();
    plan.length_ticks = 4 * kBar;
    plan.bass = ordinary_bass();
    plan.drums = ordinary_drums();
    return plan;
}

// Admission limits at the song tempo without physical admission.
inline RhythmControlLimits logic_limits() {
    RhythmControlLimits limits;
    limits.tempo_ceiling_bpm = 120.0f;
    limits.preparation_ms = 32;
    return limits;
}

// The same with a picking bass hand and the default kit.
inline RhythmControlLimits physical_limits() {
    RhythmControlLimits limits = logic_limits();
    HandLimits hand;
    hand.picking = PickingTechnique::AlternatePick;
    limits.hand_limits = hand;
    limits.drum_kit = default_drum_kit_bounds();
    return limits;
}

// An empty `error` expects success, any other the failure with exactly that text.
template <typename T>
void expect_rhythm_outcome(const std::expected<T, RhythmControlError>& result,
                           const std::string& error) {
    if (error.empty()) {
        EXPECT_TRUE(result) << result.error().message;
        return;
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, error);
}

}  // namespace arranger::testing_support
