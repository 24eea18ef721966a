// Gallery pages drawn from the kits, also run headless by the tests.
#pragma once

#include "dravo/i18n/language.hpp"
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/ui.hpp"

namespace kit_gallery {

// The studio kit: a hardware panel of knobs, faders, buttons, levers, lamps, a live needle meter
// and seven-segment digits. Knobs and faders take the focus (Tab) and step with the arrows, Page
// keys, Home and End; buttons and levers toggle on click.
void draw_studio_page(gui::Ui& ui);

// The kit's generic controls: buttons, icon buttons and badges, text fields, cards, a split pane
// and a dialog assembled from the modal pieces over its backdrop.
void draw_controls_page(gui::Ui& ui);
// The 29-point status strip along the window's bottom edge (before the central panel).
void draw_controls_status_strip(gui::Ui& root);

// Every key of the kit catalogue and of the player's, each with its text in `language`.
void draw_catalogue_page(gui::Ui& ui, dravo::Language language);

// All 230 kit icons at 16 and 48 points in the theme's text colour, each with its id as hover
// text; below them the status line of every kind and progress bars.
void draw_icons_page(gui::Ui& ui);

// The kit's menus: a bar of File (with a Recent submenu and rows of every look), Edit and View.
// Returns the label of the row chosen in this frame, once.
std::optional<std::string> draw_menus_page(gui::Ui& ui);
// What the menus page showed in its last frame, for the window tests: the menu buttons' rects
// and the shown menus ("File", "File+Recent", "none").
struct MenusPageView {
    std::vector<std::pair<std::string, gui::Rect>> buttons;
    std::string open;
    bool operator==(const MenusPageView&) const = default;
};
MenusPageView menus_page_view(gui::Context& ctx);

// The kit's title bar across the top of the window, with the drag band and the resize edges;
// true when its close control was clicked.
bool draw_kit_title_bar(gui::Ui& ui, dravo::Language language, std::string_view title);
// The label (and tooltip) of the window control under the pointer; empty over anything else.
std::string hovered_window_control_label(gui::Context& ctx, dravo::Language language);

}  // namespace kit_gallery
