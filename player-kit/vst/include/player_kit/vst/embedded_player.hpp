// The player's menus, panels and instrument area drawn inside the plug-in's editor: for now the
// transport strip across its top (play and stop, new take, the take lever, the tempo, the
// indicators and the output level knob, which is the Volume parameter), where the application's
// other panels join.
#pragma once

#include "gui/geometry.hpp"
#include "gui/ui.hpp"
#include "player_kit/app/app_model.hpp"

namespace player_kit::vst {

inline constexpr float kEmbeddedStripHeight = 92.0f;

// The transport strip's rectangle in an editor showing `screen` (points).
gui::Rect embedded_strip_rect(gui::Rect screen);

void draw_embedded_player(AppModel& model, gui::Ui& ui);

}  // namespace player_kit::vst
