// The application menu bar (File, Edit, Performance, Settings, Help, then the sound menu) and the
// menu host that draws it every frame: it builds the menu inputs from the model, tests the
// keyboard shortcuts and queues the frame's choice for the dispatcher after drawing.
//
//   show_transport_menu(title_row, model);          // in the title bar or the embedded menus
#pragma once

#include <functional>

#include "gui/context.hpp"
#include "gui/ui.hpp"
#include "player_kit/app/app_model.hpp"
#include "player_kit/menus/app_menus.hpp"

namespace player_kit {

// The menu inputs of this frame: the active language (English when none is set), the model's
// state and the three flags of the menu host.
AppMenuInputs build_menu_inputs(const AppModel& model, const gui::Context& ctx);

// The beat count of a prepared take: its length in whole beats, at most 65,535; 0 without one.
std::uint16_t prepared_beat_count(const player::parts::SharedScore& score);

struct AppMenuBar {
    std::function<void(gui::Ui&)> style;  // applied to the bar's region first, when given
    AppMenuInputs inputs;
    PlayerAction slot;  // the frame's choice; starts as none
};

// Draws the bar with the kit's menu-bar navigation around its six entries; the last is the sound
// panel's own toggle (`sound_panel_menu_toggle`) for the guitar.
void show_app_menu_bar(gui::Ui& ui, AppMenuBar& bar);

// The menu host: the bar in the kit's menu style, then the shortcuts (not while a widget has
// keyboard focus or the guide is open). The choice, when there is one, is queued in the model.
void show_transport_menu(gui::Ui& ui, AppModel& model);

}  // namespace player_kit
