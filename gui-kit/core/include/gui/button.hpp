// The toolkit's stock button: a frame in the style's look for its state (inactive, hovered,
// active, open), the text in the button text style, and the selection look when selected.
//
//   if (gui::button(ui, id, "Save").clicked_primary()) save();
//   gui::button(ui, id, "Recent", {.open = true, .right_marker = true, .fill_width = true});
#pragma once

#include <optional>
#include <string_view>

#include "gui/id.hpp"
#include "gui/response.hpp"
#include "gui/style.hpp"
#include "gui/ui.hpp"

namespace gui {

struct ButtonOptions {
    bool selected = false;      // the selection fill and stroke, text in the selection stroke colour
    bool open = false;          // the open look (a button whose menu is showing)
    bool right_marker = false;  // a right-pointing triangle at the right edge (a submenu opener)
    bool transparent_fill = false;
    std::optional<Selection> selection;  // replaces the style's selection look for this button
    bool fill_width = false;    // takes the region's whole available width
};

// The marker: a filled triangle this many em wide and high, ending this far before the right edge.
inline constexpr float kButtonMarkerWidthEm = 0.45f;
inline constexpr float kButtonMarkerHeightEm = 0.6f;
inline constexpr float kButtonMarkerInset = 9.0f;

Response button(Ui& ui, Id id, std::string_view text, const ButtonOptions& options = {});

}  // namespace gui
