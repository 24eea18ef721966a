// The parts of the player window that other pieces draw or serve: theme and palettes, language
// store, title bar (with the menu bar and its shortcuts), guide, status strip, instrument area,
// edge resize, companion window and the take-export job. Each seam is a plain function; an empty
// one does nothing (the export: fails), so the frame loop runs with any subset of them present.
//
//   WindowSeams seams = default_window_seams();
//   seams.status_strip = [](gui::Ui& ui, AppModel& model) { return show_status_strip(ui, model); };
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "dravo/shell/window_controls.hpp"
#include "gui/context.hpp"
#include "gui/texture.hpp"
#include "gui/ui.hpp"
#include "player/session/document.hpp"
#include "player_kit/app/app_model.hpp"
#include "player_kit/app/player_view.hpp"
#include "player_kit/app/records.hpp"

namespace player_kit {

// What the window hands its title bar each frame.
struct TitleBarInputs {
    dravo::WindowControlStyle style;  // its focus colour is the product's accent, opaque
    dravo::WindowControlLabels labels;  // in the active language
    std::optional<gui::TextureHandle> product_mark;
    ProductIdentity identity;
    bool controls_shown = true;
    // Draws the application menus and checks their shortcuts, inside the title bar's row.
    std::function<void(gui::Ui&)> menus;
};

struct WindowSeams {
    // Fonts, styles and the dark palette on the toolkit context, once at creation.
    std::function<void(gui::Context&)> install_app_theme;
    std::function<void(bool dark)> apply_theme_palette;
    std::function<void(std::uint8_t language)> store_language_selection;
    // Drawn first; it draws the menu bar through its inputs' `menus`.
    std::function<void(gui::Ui&, const TitleBarInputs&, AppModel&)> title_bar;
    // The menu bar and its shortcuts; the chosen action goes to the model's queued slot.
    std::function<void(gui::Ui&, AppModel&)> menu_bar;
    std::function<void(gui::Ui&, const PlayerView&, AppModel&)> guide;
    // The status strip and the instrument area offer at most one action each frame; a "retry"
    // offered by the strip (a reconnect) leaves the instrument area undrawn for that frame.
    std::function<PlayerAction(gui::Ui&, const PlayerView&, AppModel&)> status_strip;
    std::function<PlayerAction(gui::Ui&, const PlayerView&, AppModel&)> instrument_area;
    std::function<void(gui::Context&)> edge_resize;
    std::function<void(gui::Context&)> companion_window;
    // Starts a file job; false when it could not be started (the model says "failed").
    std::function<bool(FileAction, const player::session::Document&)> start_take_export;
};

// What exists today: the player's theme with the kit's fonts, its palettes, the kit's language
// store and the kit's edge resizing; every other drawn seam is empty.
WindowSeams default_window_seams();

}  // namespace player_kit
