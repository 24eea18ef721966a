/*
 * Lays text out as a galley, claims a rect of exactly that size from the Ui, then paints the
 * galley there and reports it with the Label role, headings included.
 */
#include "gui/label.hpp"

#include "gui/accessibility.hpp"
#include "gui/context.hpp"
#include "gui/font_set.hpp"
#include "gui/interaction.hpp"
#include "gui/painter.hpp"
#include "gui/style.hpp"

namespace gui {
namespace {

Response text_widget(Ui& ui, std::string_view text, TextStyle style_slot, TextWrap wrap) {
    const Style& style = *ui.style();
    // A text style override set on the style wins over the slot the caller asked for.
    const FontId& font = style.font(style.override_text_style.value_or(style_slot));
    const float width = ui.available_rect().width();
    // Layout comes before allocation because the galley's size decides the space taken. A negative
    // available width is passed as 0.
    const auto galley = ui.ctx().fonts().layout(text, font, wrap, width > 0.0f ? width : 0.0f);
    const Rect rect = ui.allocate_space(galley->size);
    const Response response = interact(ui, rect, ui.next_auto_id(), Sense::hover());
    ui.painter().galley(rect.min, *galley, style.visuals.text_color());
    describe(ui, response, [&] {
        WidgetInfo info;
        info.role = Role::Label;
        info.label = std::string(text);
        return info;
    });
    return response;
}

}  // namespace

Response label(Ui& ui, std::string_view text, TextWrap wrap) { return text_widget(ui, text, TextStyle::Body, wrap); }

Response heading(Ui& ui, std::string_view text) { return text_widget(ui, text, TextStyle::Heading, TextWrap::None); }

}  // namespace gui
