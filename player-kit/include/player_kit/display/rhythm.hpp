// The rhythm view of one roll page: a paper lane with the chord names on top and one notation
// glyph per group of near-simultaneous notes below them, in the style of the part's instrument
// (bass heads with stems and flags, drum-kit heads and crosses, strum arrows, keyboard chords),
// or the bass tablature when the page leaves room for it.
//
//   RhythmLane lane{score, rect, first_tick, end_tick, cursor, selection};
//   show_rhythm_view(lane, ui.painter(), view.live);
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "gui/color.hpp"
#include "gui/geometry.hpp"
#include "gui/painter.hpp"
#include "player/parts/score/prepared_score.hpp"
#include "player_kit/app/records.hpp"

namespace player_kit {

// One page of the score as the lane draws it; G <= H and ticks per beat > 0 are the caller's.
struct RhythmLane {
    player::parts::SharedScore score;
    gui::Rect rect;
    std::uint64_t first_tick = 0;  // G
    std::uint64_t end_tick = 0;    // H
    std::uint64_t cursor_tick = 0;
    BeatSelection selection;
};

inline constexpr gui::Color32 kRhythmPaper = gui::Color32::from_rgb(0xEE, 0xE3, 0xC7);
inline constexpr gui::Color32 kRhythmInk = gui::Color32::from_rgb(0x25, 0x2B, 0x29);
inline constexpr gui::Color32 kRhythmRed = gui::Color32::from_rgb(0x9E, 0x32, 0x1D);
inline constexpr gui::Color32 kRhythmRule = gui::Color32::from_rgb(0xA2, 0x94, 0x74);

// The tick's x on the lane, clamped to the page; an empty page (G = H) maps to its left edge.
float tick_to_x(const RhythmLane& lane, std::uint64_t tick);

// The notes that start on the page (G <= start < H), in start order.
std::span<const player::parts::ScoreNote> page_notes(const player::parts::PreparedScore& score,
                                                     std::uint64_t first_tick, std::uint64_t end_tick);

// Sizes of the glyph rows: note area A..P, scale Q, baseline S, clamped beat width U.
struct GlyphMetrics {
    float top = 0.0f;     // A
    float bottom = 0.0f;  // P
    float scale = 1.0f;   // Q
    float baseline = 0.0f;
    float unit = 18.0f;   // U
};
GlyphMetrics glyph_metrics(const RhythmLane& lane, float note_top, float note_bottom);

// A run of notes drawn as one glyph: notes [begin, end) of the page span.
struct GlyphGroup {
    std::size_t begin = 0;
    std::size_t end = 0;
    float x = 0.0f;            // the first note's glyph x
    std::size_t loudest = 0;   // index into the page span; the later one on equal velocities
    bool operator==(const GlyphGroup&) const = default;
};
// Groups the page's notes: a note joins the group while its glyph x lies less than
// max(0.13 U, 10.5 Q) right of the group's first glyph x.
std::vector<GlyphGroup> group_page_notes(const RhythmLane& lane, std::span<const player::parts::ScoreNote> notes,
                                         const GlyphMetrics& metrics);

// What a drum group draws: a cross on the cymbal line, a head on the kick line, a head on the
// snare line (snares, and groups of neither cymbals nor kicks, such as toms alone).
struct DrumGlyph {
    bool cymbal = false;
    bool kick = false;
    bool snare = false;
    bool operator==(const DrumGlyph&) const = default;
};
DrumGlyph drum_glyph(std::span<const player::parts::ScoreNote> group);

// Draws the lane; `playing` lights the playhead and the notes sounding at the cursor.
void show_rhythm_view(const RhythmLane& lane, const gui::Painter& painter, bool playing);

// A filled or outlined ellipse as one path.
void paint_ellipse(const gui::Painter& painter, gui::Vec2 centre, gui::Vec2 radii, gui::Color32 colour,
                   float outline_width);

}  // namespace player_kit
