// The parts of the player window that other pieces draw or serve: theme and palettes, language
// store, title bar (with the menu bar and its shortcuts), guide, status strip, instrument area,
// edge resize and companion window. Each seam is a plain function; an empty one does nothing, so
// the frame loop runs with any subset of them present.
//
//   WindowSeams seams = default_window_seams();
//   seams.instrument_area = [](gui::Ui& ui, const PlayerView& view, AppModel& model) {
//       return show_player_panel(ui, view, model.view);
//   };
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "gui/context.hpp"
#include "gui/ui.hpp"
#include "player_kit/app/app_model.hpp"
#include "player_kit/app/player_view.hpp"
#include "player_kit/app/records.hpp"
#include "player_kit/chrome/title_bar.hpp"

namespace player_kit {

struct WindowSeams {
    // Fonts, styles and the dark palette on the toolkit context, once at creation.
    std::function<void(gui::Context&)> install_app_theme;
    std::function<void(bool dark)> apply_theme_palette;
    std::function<void(std::uint8_t language)> store_language_selection;
    // Drawn first; it draws the menu bar through its inputs' `menus`. True: close the window.
    std::function<bool(gui::Ui&, const TitleBarInputs&, AppModel&)> title_bar;
    // The menu bar and its shortcuts; the chosen action goes to the model's queued slot.
    std::function<void(gui::Ui&, AppModel&)> menu_bar;
    std::function<void(gui::Ui&, const PlayerView&, AppModel&)> guide;
    // The status strip and the instrument area offer at most one action each frame; a "retry"
    // offered by the strip (a reconnect) leaves the instrument area undrawn for that frame.
    std::function<PlayerAction(gui::Ui&, const PlayerView&, AppModel&)> status_strip;
    std::function<PlayerAction(gui::Ui&, const PlayerView&, AppModel&)> instrument_area;
    std::function<void(gui::Context&)> edge_resize;
    std::function<void(gui::Context&)> companion_window;
};

// What exists today: the player's theme with the kit's fonts, its palettes and the kit's language
// store; the title bar with the application menus, the playing guide and the status strip with
// its retry; the player panel in the instrument area; the kit's edge resizing. The companion
// window and the take export are still empty.
WindowSeams default_window_seams();

}  // namespace player_kit
