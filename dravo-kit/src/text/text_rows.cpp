/*
 * Lays out and paints text as labels that are also described for accessibility. Each label goes
 * the same way: the font set lays the text out for a width, space is allocated for the resulting
 * size, the text is painted and describe_label registers it. show_title_block stacks wrapped
 * labels in a child column, and show_clipped_label fits a single elided label into a given
 * rectangle.
 */
#include "dravo/text/text_rows.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "gui/accessibility.hpp"
#include "gui/font_set.hpp"
#include "gui/interaction.hpp"

namespace dravo {

namespace {

gui::Response describe_label(gui::Ui& ui, gui::Rect rect, std::string_view text) {
    const gui::Response response = gui::interact(ui, rect, ui.next_auto_id(), gui::Sense::hover());
    gui::describe(ui, response, [&] {
        gui::WidgetInfo info;
        info.role = gui::Role::Label;
        info.label = std::string(text);
        return info;
    });
    return response;
}

// Infinite, NaN and negative widths all become 0, so a width that passes through here reaches
// layout finite.
float width_or_zero(float w) { return std::isfinite(w) ? std::max(w, 0.0f) : 0.0f; }

}  // namespace

gui::Response show_text_label(gui::Ui& ui, std::string_view text, const gui::FontId& font, gui::Color32 colour,
                              gui::TextWrap wrap, float max_width) {
    // A max_width that is zero, negative or NaN sets no limit of its own: the available width is
    // used.
    const float width = max_width > 0.0f ? max_width : width_or_zero(ui.available_rect().width());
    const auto galley = ui.ctx().fonts().layout(text, font, wrap, width);
    const gui::Rect rect = ui.allocate_space(galley->size);
    ui.painter().galley(rect.min, *galley, colour);
    return describe_label(ui, rect, text);
}

gui::Rect show_title_block(gui::Ui& ui, float width, std::string_view title, std::optional<std::string_view> description,
                           gui::Color32 title_colour, gui::Color32 description_colour) {
    // Written as !(width > 0) so that NaN is refused too. The empty rectangle at the cursor takes
    // no space.
    if (!(width > 0.0f) || !gui::is_sane(width)) return {ui.cursor(), ui.cursor()};
    const gui::Rect avail = ui.available_rect();
    const gui::Vec2 at = ui.cursor();
    // Keeps the child's bottom from ending above its top when the cursor is already past the
    // available area.
    const float bottom = std::max(avail.max.y, at.y);
    gui::Ui column = ui.child({at, {at.x + width, bottom}}, "title-block");
    column.set_direction(gui::Direction::TopDown);
    column.set_spacing({ui.spacing().x, kTitleBlockSpacing});
    const std::string& family = ui.style()->font(gui::TextStyle::Body).family;
    show_text_label(column, title, {kTitleTextSize, family}, title_colour, gui::TextWrap::Wrap, width);
    if (description)
        show_text_label(column, *description, {kDescriptionTextSize, family}, description_colour, gui::TextWrap::Wrap,
                        width);
    // The column keeps its width however short its texts are.
    const float height = column.used_rect().height();
    return ui.allocate_space({width, height});
}

gui::Response show_clipped_label(gui::Ui& ui, gui::Rect rect, std::string_view text, const gui::FontId& font,
                                 gui::Color32 colour) {
    ui.set_clip_rect(ui.clip_rect().intersect(rect));
    const float width = width_or_zero(std::min(ui.available_rect().width(), rect.max.x - ui.cursor().x));
    const auto galley = ui.ctx().fonts().layout(text, font, gui::TextWrap::Elide, width);
    // Centres the text vertically: a 14-high galley in a 30-high rect starting at 100 gets top 100
    // + 8 = 108.
    const float top = rect.min.y + (rect.height() - galley->size.y) * 0.5f;
    const gui::Vec2 at{ui.cursor().x, top};
    const gui::Rect label_rect{at, at + galley->size};
    ui.allocate_space(galley->size);
    ui.painter().galley(at, *galley, colour);
    return describe_label(ui, label_rect, text);
}

}  // namespace dravo
