// Small text blocks that kit widgets place inside regions they prepared: a title with an optional
// description in a column of fixed width, and a one-line label cut with "…" to a rectangle.
//
//   dravo::show_title_block(column, 240, title, description, theme.text, theme.text_muted);
//   dravo::show_clipped_label(area, area.max_rect(), caption, {11, "Monospace"}, theme.text_muted);
#pragma once

#include <optional>
#include <string_view>

#include "gui/color.hpp"
#include "gui/font.hpp"
#include "gui/geometry.hpp"
#include "gui/response.hpp"
#include "gui/text.hpp"
#include "gui/ui.hpp"

namespace dravo {

inline constexpr float kTitleTextSize = 15.5f;
inline constexpr float kDescriptionTextSize = 12.0f;
inline constexpr float kTitleBlockSpacing = 2.0f;

// A label in `font` and `colour` at the region's cursor, wrapped or elided at `max_width` (0: the
// region's available width); senses hover and describes itself as a label.
gui::Response show_text_label(gui::Ui& ui, std::string_view text, const gui::FontId& font, gui::Color32 colour,
                              gui::TextWrap wrap, float max_width = 0.0f);

// A column exactly `width` wide (whatever its texts measure): the title wrapped at 15.5 points,
// then the description, when given, wrapped at 12 points, 2 points apart. Returns the column's
// rect. A width that is not a positive finite number takes nothing.
gui::Rect show_title_block(gui::Ui& ui, float width, std::string_view title, std::optional<std::string_view> description,
                           gui::Color32 title_colour, gui::Color32 description_colour);

// One unwrapped label narrowed to `rect`: the region's clip becomes its intersection with the
// rect, and the text is cut with "…" at the width left between the cursor and the rect's right
// edge. The label starts at the cursor, centred vertically in the rect.
gui::Response show_clipped_label(gui::Ui& ui, gui::Rect rect, std::string_view text, const gui::FontId& font,
                                 gui::Color32 colour);

}  // namespace dravo
