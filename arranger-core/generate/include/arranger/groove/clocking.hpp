// Groove clocking: the drums of a custom style, which has no catalog recipe. One of ten presets
// (the style engine's drum groove byte) is clocked over the song's chords in seconds: a pattern
// layer (kick, snare, ghosts, toms) on a sixteenth grid (triplet eighths for the jazz ride), a
// timekeeping layer on the beat subdivisions, swing or the groove feel, and a crash opening each
// section. "jazz_swing" comps on a path of its own.
//
//   auto timeline = section_timeline(song, measure_chords_by_section(song, supported));
//   GrooveRequest request = groove_request_for(engine.drum_groove);  // then the driver's overrides
//   auto groove = generate_groove(timeline, measures.rest, request);  // hits in seconds
//
// Failures are DrumErrors: timing (feel, span, beat clock, meter, seconds) is InvalidTiming;
// level, density and the 1000000-step budget are InvalidInput with their own texts.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arranger/accompaniment/generate/practice_time.hpp"
#include "arranger/accompaniment/playability/drum_error.hpp"
#include "rhythm/feel.hpp"
#include "sequencer/drum_piece.hpp"
#include "sequencer/song.hpp"

namespace arranger {

struct GroovePreset {
    std::string_view id;
    std::string_view display_name;
    std::optional<float> tempo;
    float level = 0.0f;  // also the fill level factor of the groove
    float swing = 0.0f;
    float density = 0.0f;
    std::uint8_t subdivisions = 1;

    bool operator==(const GroovePreset&) const = default;
};

inline constexpr std::size_t kGroovePresetCount = 10;

// The presets, indexed by drum groove byte.
std::span<const GroovePreset> groove_presets();

// The most common-grid steps one chord span may clock; a longer span is refused, never cut.
inline constexpr double kGrooveStepBudget = 1000000.0;

struct GrooveRequest {
    std::vector<sequencer::DrumPiece> pieces;  // the pieces the kit offers
    std::optional<float> tempo;                // BPM, 20..=320
    std::optional<rhythm::Feel> feel;
    float swing = 0.0f;  // 0..=0.45 beats per subdivision pair
    std::uint8_t beats_per_bar = 4;
    std::uint8_t beat_unit = 4;
    std::uint8_t subdivisions = 1;  // 1..=16
    float level = 0.76f;
    float density = 0.0f;
    bool crash_opens_sections = true;
    std::uint8_t kind = 0;  // the preset index

    bool operator==(const GrooveRequest&) const = default;
};

struct TimelineSection {
    std::string label;
    std::vector<TimedChord> chords;
    float start_seconds = 0.0f;
    float end_seconds = 0.0f;
    std::uint8_t kind = 9;  // the groove section kind of the section's role

    bool operator==(const TimelineSection&) const = default;
};

// One planned hit of a layer before it is timed; "acc" hits are accented with the accent
// articulation, "gh" hits ghosts.
struct GrooveSpec {
    float level = 0.0f;
    sequencer::DrumPiece piece = sequencer::DrumPiece::Kick;
    std::uint8_t articulation = 0;
    bool accent = false;

    bool operator==(const GrooveSpec&) const = default;
};

struct GrooveHit {
    float start_seconds = 0.0f;
    float end_seconds = 0.0f;
    float level = 0.0f;  // 0..=1
    bool accent = false;
    std::uint8_t articulation = 0;
    sequencer::DrumPiece piece = sequencer::DrumPiece::Kick;

    bool operator==(const GrooveHit&) const = default;
};

struct GrooveResult {
    std::vector<GrooveHit> hits;  // by start, then piece
    std::vector<std::string> warnings;

    bool operator==(const GrooveResult&) const = default;
};

// A section's role byte (0..=10) as the groove sees it: 0, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9.
std::uint8_t groove_section_kind(std::uint8_t section_role);

std::vector<TimelineSection> section_timeline(const sequencer::Song& song,
                                              const ChordMeasures& measures);

// The preset's request; an unknown byte gives the neutral fallback without a tempo.
GrooveRequest groove_request_for(std::uint8_t drum_groove);

// `rest`: the chords outside every section, clocked after the sections without a label.
std::expected<GrooveResult, DrumError> generate_groove(std::span<const TimelineSection> timeline,
                                                       std::span<const TimedChord> rest,
                                                       const GrooveRequest& request);

// The pattern layer of a preset at pattern step `pattern_step` (kinds 0..=5, 7 and 8; the
// post-rock build and jazz swing have their own paths and give none here).
std::vector<GrooveSpec> groove_pattern_hits(std::uint8_t kind, std::uint64_t pattern_step);

// The hits of one chord, ordered by start, then piece. The section span measures the progress
// of "post_rock_build"; `first_chord` lets the crash open the section.
std::expected<std::vector<GrooveHit>, DrumError> clock_chord_span(
    const TimedChord& chord, const GrooveRequest& request, std::string_view section_label,
    float section_start, float section_end, std::uint8_t section_kind, bool first_chord);

}  // namespace arranger
