// The player's UI drawn inside the plug-in's editor: the menu panel across its top and the player
// panel below it (the transport strip, the performance split and the status display along the
// bottom). The output level knob in the strip is the Volume parameter.
#pragma once

#include "gui/geometry.hpp"
#include "gui/ui.hpp"
#include "player_kit/app/app_model.hpp"
#include "player_kit/app/player_view.hpp"

namespace player_kit::vst {

// The transport strip's rectangle in an editor showing `screen` (points), with the instrument
// area scrolled to its origin when the editor is too small for the panel.
gui::Rect embedded_strip_rect(gui::Rect screen);

// Draws one frame; returns the view the panels drew from.
PlayerView draw_embedded_player(AppModel& model, gui::Ui& ui);

}  // namespace player_kit::vst
