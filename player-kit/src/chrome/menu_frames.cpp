/*
 * Draws the menu bar, the settings menu and the instrument's menu panel in the current theme. The
 * bar gets a menu style fitted to its row height and cached in the context's memory, while popup
 * content goes through scoped_popup, which opens an area with the popup's own theme and style.
 * Chosen actions come back through the caller's slot.
 */
#include "player_kit/chrome/menu_frames.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "dravo/theme/theme.hpp"
#include "gui/containers.hpp"
#include "gui/memory.hpp"
#include "gui/style.hpp"
#include "player_kit/chrome/menu_button.hpp"

namespace player_kit {
namespace {

// The menu style for one theme over one base style, built once and reused while neither changes.
struct BarStyleCache {
    dravo::Theme theme;
    // Holding the base style keeps it alive, so comparing pointers cannot mistake a new style at a
    // reused address for the old one.
    std::shared_ptr<const gui::Style> base;
    float height = 0.0f;
    std::shared_ptr<const gui::Style> styled;
};

// The bar's buttons keep to the row they sit in (26 points in the title bar and the plug-in's
// panel); the popups take the full menu style again from the kit.
std::shared_ptr<const gui::Style> bar_style(gui::Context& ctx, const dravo::Theme& theme,
                                            const std::shared_ptr<const gui::Style>& base, float height) {
    BarStyleCache& cache = ctx.memory().get_temp_mut_or_default<BarStyleCache>(gui::Id::from("tessaly-menu-bar-style"));
    if (!cache.styled || cache.base != base || cache.theme != theme || cache.height != height) {
        // The base style is shared and const, so changes go into a copy.
        auto s = std::make_shared<gui::Style>(*base);
        dravo::apply_menu_popup_style(theme, *s);
        // The cap comes after the menu style so that it has the last word. With a row of 26, a
        // height of 32 becomes 26 and one of 20 stays; a row height of 0 means no cap.
        if (height > 0.0f) s->spacing.interact_size.y = std::min(s->spacing.interact_size.y, height);
        cache = {theme, base, height, std::move(s)};
    }
    return cache.styled;
}

}  // namespace

void show_menu_bar_scope(gui::Ui& ui, AppMenuBar& bar) {
    const dravo::Theme theme = dravo::current_theme(ui);
    gui::Ui scope = ui.child(ui.available_rect(), "tessaly-menu-bar");
    const float height = ui.available_rect().height();
    // An unbounded or NaN height becomes 0, meaning no cap. A NaN would also never equal the
    // cached height and would rebuild the style on every call.
    scope.set_style(bar_style(ui.ctx(), theme, ui.style(), std::isfinite(height) ? height : 0.0f));
    show_app_menu_bar(scope, bar);
    // The bar was drawn in a child area, so the space it used is claimed from the parent here to
    // keep later widgets clear of it.
    ui.allocate_space(scope.used_rect().size());
}

void show_settings_menu(gui::Ui& bar, const AppMenuInputs& in, PlayerAction& slot) {
    app_menu_button(bar, dravo::translate(in.catalogue, "settings"), [&](gui::Ui& m, const dravo::MenuContext& mc) {
        scoped_popup(m, mc, [&](gui::Ui& area, const dravo::MenuContext& inner) {
            show_settings_menu_rows(area, inner, in, slot);
        });
    });
}

// The content receives the new area together with the original menu context, so it still acts on
// the menu that opened it.
void scoped_popup(gui::Ui& popup, const dravo::MenuContext& mc,
                  const std::function<void(gui::Ui&, const dravo::MenuContext&)>& content) {
    open_scoped_theme_area(popup, dravo::current_theme(popup), popup.style(),
                           [&](gui::Ui& area) { content(area, mc); });
}

void show_instrument_menus(gui::Ui& ui, AppModel& model) {
    gui::PanelOptions panel;
    panel.id = gui::Id::from("instrument-menus");
    panel.side = gui::PanelSide::Top;
    panel.size = kInstrumentMenusHeight;
    panel.inner_margin = {12.0f, 12.0f, 1.0f, 1.0f};
    panel.fill = ui.style()->visuals.panel_fill;
    gui::show_panel(ui, panel, [&](gui::Ui& row) { show_transport_menu(row, model); });
}

}  // namespace player_kit
