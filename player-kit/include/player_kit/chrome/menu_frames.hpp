// The small frames around the application menus: the styled scope the menu bar is drawn in, the
// "Settings" submenu button, the scoped-theme wrapper of menu popups and, in the plug-in (which
// has no title bar of its own), the 28-point top panel that carries the menus.
//
//   show_instrument_menus(root_ui, model);      // embedded mode only
#pragma once

#include <functional>
#include <string_view>

#include "dravo/menu/menu_bar.hpp"
#include "gui/ui.hpp"
#include "player_kit/app/app_model.hpp"
#include "player_kit/menus/menu_bar.hpp"

namespace player_kit {

inline constexpr float kInstrumentMenusHeight = 28.0f;

// The bar in a scope carrying the kit's menu style for the region's current theme.
void show_menu_bar_scope(gui::Ui& ui, AppMenuBar& bar);

// The "Settings" top-level button and its popup.
void show_settings_menu(gui::Ui& bar, const AppMenuInputs& in, PlayerAction& slot);

// Runs a popup's content in a child scope tagged "dravo-scoped-theme" with the popup's theme.
void scoped_popup(gui::Ui& popup, const dravo::MenuContext& mc,
                  const std::function<void(gui::Ui&, const dravo::MenuContext&)>& content);

// The plug-in's menu panel "instrument-menus": 28 points, margins 12, 12, 1, 1, the toolkit's
// panel fill; shows the menu host.
void show_instrument_menus(gui::Ui& ui, AppModel& model);

}  // namespace player_kit
