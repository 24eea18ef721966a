// The single-line text editor: ImGui's InputText inside the kit's focus. The field joins keyboard
// focus like any focusable widget (Tab, a press on it, a request); when ImGui ends the edit
// (Enter, Escape, a click elsewhere) it surrenders focus, and an end by Enter is reported once as
// `lost_focus_with_enter`. The character limit counts code points and cuts at a code point
// boundary whatever the edit (typing, paste). The input method's composition shows underlined at
// the caret; glyphs the editor's font lacks are merged in for the next pass. While the field holds
// focus it consumes every Space press, so a Space typed into it is never also a shortcut.
//
//   gui::SingleLineEditOptions options;
//   options.hint = "Search";
//   gui::Response r = gui::single_line_edit(ui, gui::Id::from("search"), text, options);
//   if (r.changed) ...
#pragma once

#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>

#include <optional>

#include "gui/color.hpp"
#include "gui/font.hpp"
#include "gui/geometry.hpp"
#include "gui/id.hpp"
#include "gui/response.hpp"

namespace gui {

class Ui;

struct SingleLineEditOptions {
    std::string_view hint;          // shown greyed while the text is empty
    std::size_t char_limit = 0;     // code points; 0 is no limit
    bool password = false;          // masks every character
    Vec2 margin{4.0f, 2.0f};        // inner margin around the text (ImGui's frame padding)
    float desired_width = NAN;      // NaN: the region's available width
    bool frame = true;              // false: no background or border of its own
    std::optional<FontId> font;     // the family's font at that size; unset: the stock font
    std::optional<Color32> hint_color;
    std::optional<Color32> text_color;  // unset: the style's text colour
};

// Edits `text` in place; `changed` is set when the text changed this pass.
Response single_line_edit(Ui& ui, Id id, std::string& text, const SingleLineEditOptions& options = {});

}  // namespace gui
