// The plug-in's status display along the bottom of the player panel: a lamp and three columns
// (the notice, the part, where playback stands). It only paints and reads the view.
//
//   show_status_display(ui, {{x0, y1 - 26}, {x1, y1}}, view);
#pragma once

#include <string>

#include "gui/color.hpp"
#include "gui/geometry.hpp"
#include "gui/ui.hpp"
#include "player_kit/app/player_view.hpp"

namespace player_kit {

inline constexpr float kStatusDisplayHeight = 26.0f;

// #FF886D for "invalid", "failed" and "device" whatever else holds, else amber while busy, else mint.
gui::Color32 status_lamp_colour(const PlayerView& view);
// The third column: the host's status text when the view has one, else "Performance    ·    04  /  12"
// (or the host label while following) with a score, else the translated "thinking".
std::string status_position_text(const PlayerView& view);

void show_status_display(gui::Ui& ui, gui::Rect rect, const PlayerView& view);

}  // namespace player_kit
