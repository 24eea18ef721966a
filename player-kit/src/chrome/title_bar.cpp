/*
 * Draws the window's title strip and turns gestures on it into window actions. show_title_bar
 * opens the panel, swaps in a cached style, registers the drag area and then lays out the mark,
 * labels, menus and window buttons, in that order. Moving and maximizing are requested directly
 * from the drag area, whereas a close request travels back through title_row as the returned bool,
 * and the caller has to act on it.
 */
#include "player_kit/chrome/title_bar.hpp"

#include <algorithm>
#include <memory>

#include "dravo/components/containers.hpp"
#include "dravo/i18n/language_choice.hpp"
#include "dravo/shell/window_edges.hpp"
#include "gui/containers.hpp"
#include "gui/font_set.hpp"
#include "gui/style.hpp"
#include "gui/interaction.hpp"
#include "gui/memory.hpp"
#include "gui/platform_output.hpp"
#include "gui/viewport.hpp"
#include "player_kit/chrome/text_labels.hpp"
#include "player_kit/menus/menu_bar.hpp"

namespace player_kit {
namespace {

void drag_area(gui::Ui& bar, gui::Rect panel, const TitleBarInputs& in, bool maximized) {
    gui::Context& ctx = bar.ctx();
    // Registered before the row: the buttons on it, registered later, take the pointer. Not a
    // keyboard stop: Tab goes straight to the menus.
    constexpr gui::Sense kDrag{true, true, false};
    const gui::Response drag = gui::interact(bar, panel, gui::Id::from(kTitleBarDragId), kDrag);
    if (drag.double_clicked_by(gui::PointerButton::Primary)) {
        using K = gui::ViewportCommand::Kind;
        gui::send_viewport_command(ctx, {maximized ? K::Restore : K::Maximize});
    } else if (drag.drag_started && ctx.interaction().pointer().button_down(gui::PointerButton::Primary)) {
        // A supplied hook replaces the native window drag entirely; the two never both run for one
        // gesture.
        if (in.drag_hook)
            in.drag_hook();
        else
            dravo::begin_native_window_drag(ctx, dravo::kCaptionHitTest);
    }
}

bool title_row(gui::Ui& bar, const TitleBarInputs& in, AppModel& model, bool maximized) {
    gui::Context& ctx = bar.ctx();
    const gui::Rect inner = bar.max_rect();
    // Space is held back at the right so that the menus cannot run under the window buttons.
    // Without buttons the reserve is zero and the row takes the full width.
    const float reserve = in.controls_shown ? bar.style()->spacing.item_spacing.x + dravo::kWindowControlsSize.x : 0.0f;
    gui::Ui row = bar.child({inner.min, {inner.max.x - reserve, inner.max.y}}, "title-row");
    row.set_direction(gui::Direction::LeftToRight);
    if (in.product_mark) row.image(*in.product_mark, {kProductMarkSide, kProductMarkSide});
    show_centred_label(row, in.identity.display_name);
    show_centred_label(row, in.identity.model_code);
    if (in.menus)
        in.menus(row);
    else
        show_transport_menu(row, model);
    // With no buttons shown nothing here can ask to close, so the answer is false.
    if (!in.controls_shown) return false;
    gui::Ui controls = bar.child({{inner.max.x - dravo::kWindowControlsSize.x, inner.min.y}, inner.max}, "controls");
    return dravo::show_window_control_button(controls, in.style, maximized, dravo::read_current_viewport_flag(ctx),
                                             in.labels);
}

// The bar's style: the region's with the drag area's interaction height, made once per base style
// so that the menu styles built over it stay cached too.
struct DragStyleCache {
    std::shared_ptr<const gui::Style> base;
    std::shared_ptr<const gui::Style> styled;
};

// Returns the same shared pointer for as long as the base style is the same object. The base is
// copied before the height changes, so other users of it are unaffected.
std::shared_ptr<const gui::Style> drag_style(gui::Context& ctx, const std::shared_ptr<const gui::Style>& base) {
    DragStyleCache& cache = ctx.memory().get_temp_mut_or_default<DragStyleCache>(gui::Id::from("tessaly-title-style"));
    // Styles are compared by pointer, not by content. The cache holds its own reference to the
    // base, so that address cannot be reused by another style while the entry lives.
    if (!cache.styled || cache.base != base) {
        auto s = std::make_shared<gui::Style>(*base);
        s->spacing.interact_size.y = kTitleDragHeight;
        cache = {base, std::move(s)};
    }
    return cache.styled;
}

}  // namespace

TitleBarInputs standalone_title_bar_inputs(const gui::Context& ctx, const ProductIdentity& identity,
                                           std::optional<gui::TextureId> product_mark) {
    TitleBarInputs in;
    in.style = dravo::window_control_style(ctx);
    in.labels = dravo::window_control_labels(dravo::or_english(dravo::active_language(ctx)));
    in.product_mark = product_mark;
    in.identity = identity;
    return in;
}

// Judges the fill by its red channel alone: 128 and above gets the stronger line, 127 and below
// the fainter one. Equal premultiplied components mean white at that alpha, so both results are
// translucent white.
gui::Color32 title_bar_hairline_colour(gui::Color32 fill) {
    return fill.r >= 128 ? gui::Color32::from_rgba_premultiplied(110, 110, 110, 110)
                         : gui::Color32::from_rgba_premultiplied(14, 14, 14, 14);
}

bool show_title_bar(gui::Ui& ui, const TitleBarInputs& in, AppModel& model) {
    gui::Context& ctx = ui.ctx();
    const bool maximized = in.controls_shown && dravo::viewport_is_maximized(ctx);
    const gui::PanelOptions panel = dravo::titlebar_panel_options(in.style);
    // Read before the panel is added, because the drag area needs the strip's full rectangle while
    // the panel's contents are still being built.
    const gui::Rect free = gui::free_rect(ctx);
    const gui::Rect strip{free.min, {free.max.x, free.min.y + panel.size}};
    bool close = false;
    const gui::Rect bar = dravo::show_panel_with_contents(ui, panel, [&](gui::Ui& content) {
        content.set_style(drag_style(ctx, content.style()));
        drag_area(content, strip, in, maximized);
        close = title_row(content, in, model, maximized);
    });
    const gui::Painter& p = ui.painter();
    dravo::paint_hairline_frame(p, bar, gui::CornerRadius{}, title_bar_hairline_colour(in.style.background));
    // Half a point up from the edge keeps the one-point line inside the bar: with a bottom at 40
    // it covers 39 to 40.
    p.line_segment({bar.min.x, bar.max.y - 0.5f}, {bar.max.x, bar.max.y - 0.5f}, {1.0f, in.style.border});
    return close;
}

}  // namespace player_kit
