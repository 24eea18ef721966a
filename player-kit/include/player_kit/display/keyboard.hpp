// Keyboard rhythm: each glyph group of a keys page becomes a stacked chord on a pitch staff
// shared by the whole page, with stems, flags and beams joining the two eighths of a beat.
//
//   KeyLayout layout = build_key_layout(groups, note_top, note_bottom, lane_right, ticks_per_beat);
//   for (const KeyChordPlan& c : plan_key_chords(groups, layout)) ...
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "gui/color.hpp"
#include "gui/painter.hpp"

namespace player_kit {

struct NoteGroup {
    std::uint64_t start = 0;
    std::uint64_t longest = 0;  // the longest duration in ticks
    float x = 0.0f;             // glyph x
    gui::Color32 colour;
    std::uint8_t lowest = 0;
    std::uint8_t highest = 0;
    bool accent = false;  // a velocity above 103
    bool operator==(const NoteGroup&) const = default;
};

// The page's staff: pitches m..M over the note area A..P at `step` points per semitone.
struct KeyLayout {
    float top = 0.0f;     // A
    float bottom = 0.0f;  // P
    float right = 0.0f;   // the lane's right edge
    float scale = 1.0f;   // Z
    float step = 0.0f;    // s
    float baseline = 0.0f;  // B
    std::uint8_t lowest = 0;  // m
    std::uint16_t ticks_per_beat = 1;
};
// The staff divides by at least 8 semitones, so a narrow page does not stretch a step.
KeyLayout build_key_layout(std::span<const NoteGroup> groups, float top, float bottom, float right,
                           std::uint16_t ticks_per_beat);

float key_stem_top(const KeyLayout& layout, const NoteGroup& group);
float key_stem_x(const KeyLayout& layout, const NoteGroup& group);

// One chord to draw: its stem top after beaming, whether it keeps a flag, and whether a beam
// joins it to the next plan's chord.
struct KeyChordPlan {
    std::size_t group = 0;
    float stem_top = 0.0f;
    bool flag = false;
    bool beam_to_next = false;
    bool operator==(const KeyChordPlan&) const = default;
};
std::vector<KeyChordPlan> plan_key_chords(std::span<const NoteGroup> groups, const KeyLayout& layout);

void paint_key_chord(const gui::Painter& painter, const KeyLayout& layout, const NoteGroup& group, float stem_x,
                     float stem_top, bool with_flag);
// Plans and paints every group, beams included.
void paint_key_groups(const gui::Painter& painter, std::span<const NoteGroup> groups, const KeyLayout& layout);

}  // namespace player_kit
