/*
 * Draws a menu bar with File, Edit and View menus, plus a Recent submenu inside File, and reports
 * the label of a picked row. Within one frame the nested callbacks write into locals of
 * draw_menus_page by reference: a clicked row sets the offered label, and note gathers button
 * names and rectangles in a fresh view. Once the bar is done, that view replaces the stored one
 * and the offer goes through next_menu_choice together with the stored latch. The state sits in
 * the context's temp memory under one id, which is how menus_page_view can read the latest view
 * from outside the draw.
 */
#include <optional>
#include <string>

#include "dravo/menu/menu_bar.hpp"
#include "dravo/menu/menu_row.hpp"
#include "gui/popup.hpp"
#include "kit_gallery/pages.hpp"
#include "widgets.hpp"

namespace kit_gallery {
namespace {

dravo::MenuRow make_row(const char* label, std::uint8_t icon) {
    dravo::MenuRow r = dravo::new_menu_row(label);
    r.icon = icon;
    return r;
}

struct MenusPageState {
    std::optional<std::string> latch;
    std::string last = "nothing yet";
    MenusPageView view;
};

}  // namespace

std::optional<std::string> draw_menus_page(gui::Ui& ui) {
    gui::Context& ctx = ui.ctx();
    MenusPageState& st = ctx.memory().get_temp_mut_or_default<MenusPageState>(gui::Id::from("gallery-menus-page"));
    std::optional<std::string> offered;
    // Filled only when File's contents callback runs, so it stays empty in a frame that does not
    // draw them. Holding it here lets Recent be noted after File, giving the order File, Recent,
    // Edit, View.
    std::optional<dravo::MenuButtonResult> recent_result;
    // Shared by the rows of all the menus, so a click anywhere ends up in the same offered
    // variable. A second click handled in the same frame would overwrite the first.
    const auto row = [&](gui::Ui& list, dravo::MenuRow r) {
        if (dravo::show_menu_row(list, r.enabled, r).clicked_primary()) {
            offered = r.label;
            gui::close_popup(ctx);
        }
    };
    MenusPageView view;
    const auto note = [&](const char* name, const dravo::MenuButtonResult& r) {
        view.buttons.push_back({name, r.response.rect});
        // Builds the open path in the order of the note calls: with File and its submenu both
        // shown, it goes from "File" to "File+Recent".
        if (r.shown) view.open = view.open.empty() ? name : view.open + "+" + name;
    };
    dravo::menu_bar(ui, [&](gui::Ui& bar) {
        auto file = dravo::menu_button(bar, "File", [&](gui::Ui& m, const dravo::MenuContext& mc) {
            dravo::keyboard_menu(m, mc, [&](gui::Ui& list) {
                dravo::MenuRow n = make_row("New", 55);
                n.shortcut = gui::KeyboardShortcut{gui::Modifiers::ctrl_only(), gui::Key::N};
                row(list, n);
                row(list, make_row("Open", 51));
                auto recent = dravo::menu_button(list, "Recent", [&](gui::Ui& s, const dravo::MenuContext& smc) {
                    dravo::keyboard_menu(s, smc, [&](gui::Ui& sub) {
                        for (const char* t : {"take-1", "take-2", "take-3"}) row(sub, make_row(t, 114));
                    });
                });
                recent_result = recent;
                dravo::MenuRow save = make_row("Save", 65);
                save.enabled = false;
                save.shortcut = gui::KeyboardShortcut{gui::Modifiers::ctrl_only(), gui::Key::S};
                row(list, save);
                dravo::MenuRow del = make_row("Delete take", 106);
                del.danger = true;
                row(list, del);
                dravo::MenuRow reset = make_row("Reset settings", 121);
                reset.warning = true;
                row(list, reset);
                dravo::MenuRow metro = make_row("Metronome", 98);
                metro.checked = true;
                row(list, metro);
            });
        });
        note("File", file);
        if (recent_result) note("Recent", *recent_result);
        auto edit = dravo::menu_button(bar, "Edit", [&](gui::Ui& m, const dravo::MenuContext& mc) {
            dravo::keyboard_menu(m, mc, [&](gui::Ui& list) {
                dravo::MenuRow undo = make_row("Undo", 77);
                undo.shortcut = gui::KeyboardShortcut{gui::Modifiers::ctrl_only(), gui::Key::Z};
                row(list, undo);
                row(list, make_row("Redo", 78));
                row(list, make_row("Copy", 79));
            });
        });
        note("Edit", edit);
        auto view_menu = dravo::menu_button(bar, "View", [&](gui::Ui& m, const dravo::MenuContext& mc) {
            dravo::keyboard_menu(m, mc, [&](gui::Ui& list) {
                row(list, make_row("Compare takes", 93));
                row(list, make_row("Route", 116));
            });
        });
        note("View", view_menu);
    });
    if (view.open.empty()) view.open = "none";
    // Replacing the whole view, not appending to it, keeps the button list from growing with each
    // frame, and a reader gets one complete frame's list.
    st.view = std::move(view);
    const std::optional<std::string> chosen = dravo::next_menu_choice(st.latch, ctx, offered);
    // Updated before the label below is drawn, so a returned choice shows in the same frame;
    // frames without a choice keep the earlier text.
    if (chosen) st.last = *chosen;
    ui.add_space(12);
    label(ui, "Open a menu by click or keys (arrows, Home, End, Enter, Escape); hover switches menus.");
    label(ui, "Last choice: " + st.last);
    return chosen;
}

MenusPageView menus_page_view(gui::Context& ctx) {
    // Uses find, so asking before the page was ever drawn creates no state and gives a default
    // view. The id and the type must match those in draw_menus_page.
    const MenusPageState* st = ctx.memory().find<MenusPageState>(gui::Id::from("gallery-menus-page"));
    return st ? st->view : MenusPageView{};
}

}  // namespace kit_gallery
