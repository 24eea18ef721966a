// The player's menus, panels and instrument area drawn inside the plug-in's editor. The editor
// has no view yet, so nothing is drawn: this is where the application's menus and panels join.
#pragma once

#include "gui/ui.hpp"
#include "player_kit/app/app_model.hpp"

namespace player_kit::vst {

void draw_embedded_player(AppModel& model, gui::Ui& ui);

}  // namespace player_kit::vst
