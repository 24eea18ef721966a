// Four-string bass tablature for a rhythm page: fret numbers placed on their strings so that no
// two overlap; a page too crowded for that gives no layout and the lane draws glyphs instead.
//
//   auto labels = layout_bass_tab(notes, {{x0, top}, {x1, bottom}}, digit_width, lane);
//   if (labels) paint_bass_tab(painter, lane, notes, *labels, playing);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "gui/geometry.hpp"
#include "gui/painter.hpp"
#include "player/parts/score/prepared_score.hpp"
#include "player_kit/display/rhythm.hpp"

namespace player_kit {

struct TabLabel {
    float centre_x = 0.0f;
    float width = 0.0f;
    std::uint8_t fret = 0;
    bool operator==(const TabLabel&) const = default;
};

inline constexpr std::uint8_t kTabMaxFret = 24;

// Tablature sizes for a note area: string spacing O and the fret digits' font size F.
struct TabMetrics {
    float spacing = 0.0f;
    float font_size = 0.0f;
};
TabMetrics tab_metrics(float note_top, float note_bottom);

// One label per note, in the notes' order; none when a note has no fret, lies on a string above
// the fourth or above fret 24, or the labels cannot be placed without overlapping.
std::optional<std::vector<TabLabel>> layout_bass_tab(std::span<const player::parts::ScoreNote> notes,
                                                     gui::Rect rect, float digit_width, const RhythmLane& lane);

// Tries the tablature over the note area top..bottom; false (nothing drawn) when it does not fit.
bool paint_bass_tab(const gui::Painter& painter, const RhythmLane& lane,
                    std::span<const player::parts::ScoreNote> notes, float note_top, float note_bottom, bool playing);

}  // namespace player_kit
