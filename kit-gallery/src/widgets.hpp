// The gallery's own plain widgets (the kit's buttons and rows live in the kit components).
#pragma once

#include <string_view>

#include "gui/interaction.hpp"
#include "gui/painter.hpp"
#include "gui/ui.hpp"

namespace kit_gallery {

gui::Response label(gui::Ui& ui, std::string_view text, gui::TextStyle style = gui::TextStyle::Body);
gui::Response button(gui::Ui& ui, gui::Id id, std::string_view text, float width = 120.0f);
gui::Response checkbox(gui::Ui& ui, gui::Id id, std::string_view text, bool& value);
// A menu row: fills on hover, draws its text and, for a submenu, an arrow.
gui::Response menu_row(gui::Ui& ui, gui::Id id, std::string_view text, bool submenu = false);

}  // namespace kit_gallery
