// Three of the four gesture columns under the stage: the mood dial (the scene with its preset
// density and effort, the style notch below it), the touch pad (density across, effort upward)
// and the phrasing sliders (balance and ring). Each edits the take's settings in place and writes
// "settings edited" exactly when a value changed this frame (a NaN before or after counts).
//
//   show_mood_dial(ui, column, view, part.settings, slot);
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "gui/geometry.hpp"
#include "gui/id.hpp"
#include "gui/ui.hpp"
#include "player/session/settings.hpp"
#include "player_kit/app/player_view.hpp"
#include "player_kit/app/records.hpp"

namespace player_kit {

inline constexpr std::array<std::string_view, 3> kMoodNameKeys = {"warm", "lilt", "lift"};

// The dial's drag accumulator is kept in points, twenty to a scene, so that whole-point moves add
// up exactly and thirty of them land on the half that rounds to the next scene (in scene units it
// is the unrounded clamp(a + (dx − dy) / 20, 0, 2)).
inline constexpr float kDetentPoints = 20.0f;
// The scene of an accumulator: its rounding, halves away from zero, kept in 0..2.
std::uint8_t detent_scene(float points);
// The accumulator after one frame's pointer movement: clamp(a + dx − dy, 0, 40).
float advance_detent(float points, gui::Vec2 delta);

// Where the dial keeps its drag accumulator: the knob's id with "detent".
gui::Id mood_knob_id(const gui::Ui& ui);
gui::Id detent_id(gui::Id knob);

// Scene k with its preset's density and effort.
void apply_scene(player::session::Settings& settings, const PlayerView& view, std::uint8_t scene);

// The touch pad's geometry for its column.
struct TouchPadLayout {
    float top = 0.0f, bottom = 0.0f;
    bool small = false;  // under 113 points of pad: smaller labels and bands
    float label_size = 12.5f;
    float inset = 22.0f;
    float band = 19.0f;
    gui::Rect frame;
    gui::Rect travel;
    float puck = 8.0f;
};
TouchPadLayout touch_pad_layout(gui::Ui& ui, gui::Rect column, const PlayerView& view);

// A phrasing row: its track, its extent and its label band's top.
struct PhrasingRow {
    float gx = 0.0f, len = 0.0f;
    float v = 0.0f, w = 0.0f;
};
PhrasingRow phrasing_row(gui::Rect column, int row);
gui::Id phrasing_row_id(gui::Id parent, int row);

void show_mood_dial(gui::Ui& ui, gui::Rect rect, const PlayerView& view, player::session::Settings& settings,
                    PlayerAction& slot);
void show_touch_pad(gui::Ui& ui, gui::Rect rect, const PlayerView& view, player::session::Settings& settings,
                    PlayerAction& slot);
void show_phrasing_sliders(gui::Ui& ui, gui::Rect rect, const PlayerView& view, player::session::Settings& settings,
                           PlayerAction& slot);

}  // namespace player_kit
