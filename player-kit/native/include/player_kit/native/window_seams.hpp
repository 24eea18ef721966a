// The parts of the player window that are drawn or served by pieces not in the window road
// itself: theme and palettes, language store, title bar, menu bar, guide, status strip,
// instrument area, edge resize, companion window and the take-export job. Each seam is a plain
// function the program fills in; an empty one does nothing (or, for the export, fails), so the
// frame loop runs with any subset of them present.
//
//   WindowSeams seams = default_window_seams();
//   seams.status_strip = [](gui::Ui& ui, AppModel& model) { return show_status_strip(ui, model); };
#pragma once

#include <cstdint>
#include <functional>

#include "gui/context.hpp"
#include "gui/ui.hpp"
#include "player/session/document.hpp"
#include "player_kit/app/app_model.hpp"
#include "player_kit/app/records.hpp"

namespace player_kit {

struct WindowSeams {
    // Fonts, styles and the dark palette on the toolkit context, once at creation.
    std::function<void(gui::Context&)> install_app_theme;
    std::function<void(bool dark)> apply_theme_palette;
    std::function<void(std::uint8_t language)> store_language_selection;
    // Drawn before the menus; the menu bar and its shortcuts queue their action in the model.
    std::function<void(gui::Ui&, AppModel&)> title_bar;
    std::function<void(gui::Ui&, AppModel&)> guide;
    // The status strip and the instrument area offer at most one action each frame.
    std::function<PlayerAction(gui::Ui&, AppModel&)> status_strip;
    std::function<PlayerAction(gui::Ui&, AppModel&)> instrument_area;
    std::function<void(gui::Ui&)> edge_resize;
    std::function<void(gui::Context&)> companion_window;
    // Starts a file job; false when it could not be started (the model says "failed").
    std::function<bool(FileAction, const player::session::Document&)> start_take_export;
};

}  // namespace player_kit
