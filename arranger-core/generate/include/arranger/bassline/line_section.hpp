// The phrase line generator: the bass line of a style without a catalog recipe. Every chord of
// the chart plays a short repeated figure whose note count, levels and gates come from the bass
// feel's line shape, each note placed on a real bass fretboard:
//
//   auto input = build_bass_line_segments(song, played_chords);
//   auto line = compose_bass_lines(input, configuration);  // notes in start order
//
// The configuration is the style's bass feel profile with the song's tempo and meter, the style's
// groove feel, swing and level and the steps per beat written over it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "arranger/accompaniment/playability/bass_line_error.hpp"
#include "arranger/bassline/line.hpp"
#include "arranger/style/bass_feel_profile.hpp"
#include "sequencer/song.hpp"

namespace arranger {

using BassLineConfiguration = style::BassFeelProfile;

// Line shapes: the bass feel profile's pattern code (the jazz walking shape is
// kWalkingLineShape).
inline constexpr std::uint8_t kWalkingJazzShape = 3;
inline constexpr std::uint8_t kTwoBeatShape = 6;

// The tag a repeated note carries.
inline constexpr std::uint8_t kRepeatedNoteTag = 3;

struct BassLine {
    std::vector<BassLineNote> notes;  // in start order
    BassLineConfiguration configuration;
    float end_seconds = 0.0f;
    std::uint8_t shape = 0;
    std::vector<std::string> messages;

    bool operator==(const BassLine&) const = default;
};

// Each played chord (an index into the song's chords) goes to the first section, in song order,
// whose half-open span holds its start; the last segment carries the others as its unsectioned
// chords (a segment without label or chords carries them when no section holds any).
std::vector<BassLineSegment> build_bass_line_segments(const sequencer::Song& song,
                                                      std::span<const std::size_t> played_chords);

// The jazz walking shape walks the whole input (seed 0); every other shape plays its figure on
// each chord of each segment, then on the unsectioned chords.
std::expected<BassLine, BassLineError> compose_bass_lines(
    std::span<const BassLineSegment> segments, const BassLineConfiguration& configuration);

// The notes of one chord.
std::expected<std::vector<BassLineNote>, BassLineError> compose_line_section(
    const BassLineChord& chord, const BassLineConfiguration& configuration,
    const std::optional<std::string>& section_label, std::uint8_t section_kind);

// The cheapest position of the class (fret, distance to the reference or to the lowest string,
// string number, open-string bonus); none when the class has no playable position.
std::optional<BassNotePosition> bass_note_position(std::uint8_t pitch_class,
                                                     const BassLineConfiguration& configuration,
                                                     std::optional<int> reference);

// In the walking-jazz shape, an approach note right before its root moves to the playable
// chromatic neighbour of the root nearest the note before it.
void correct_walking_approaches(std::vector<BassLineNote>& notes,
                                const BassLineConfiguration& configuration);

// The jazz walking generator's line (with `seed`) as a bass line result.
std::expected<BassLine, BassLineError> compose_jazz_walking_lines(
    std::span<const BassLineSegment> segments, const BassLineConfiguration& configuration,
    std::uint64_t seed);

}  // namespace arranger
