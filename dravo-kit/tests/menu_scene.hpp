// A small application menu bar for the menu tests, the goldens and the benchmark: File (with a
// Recent submenu and rows of every look), Edit and View. Chosen rows are recorded by label.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dravo/menu/menu_bar.hpp"
#include "dravo/menu/menu_row.hpp"
#include "gui/popup.hpp"
#include "gui/ui.hpp"

namespace menu_test {

// Draws a small File, Edit and View bar and collects what the user picks. In draw, before_bar runs
// first, then the bar, then after_bar; inside each menu_button the rows are laid out by
// keyboard_menu and go through row, which appends the clicked label to chosen and closes the
// popup. The chosen list is never cleared here, so it grows over the frames of a scene in click
// order. The flags are read anew on each draw, so a test may change them between frames.
struct MenuScene {
    std::vector<std::string> chosen;
    bool edit_enabled = true;
    bool file_rows_enabled = true;  // false: every File row disabled
    std::function<void(gui::Ui&)> before_bar;  // e.g. a focusable field drawn before the bar
    std::function<void(gui::Ui&)> after_bar;

    // Takes the row by value, so switching it off changes only this copy. The flag can turn a row
    // off but never on: Save stays disabled when it is true. Edit and View rows pass through here
    // as well, so the flag reaches them too.
    void row(gui::Ui& ui, dravo::MenuRow r) {
        if (!file_rows_enabled) r.enabled = false;
        if (dravo::show_menu_row(ui, r.enabled, r).clicked_primary()) {
            chosen.push_back(r.label);
            gui::close_popup(ui.ctx());
        }
    }
    static dravo::MenuRow make(const char* label, std::uint8_t icon) {
        dravo::MenuRow r = dravo::new_menu_row(label);
        r.icon = icon;
        return r;
    }

    void draw(gui::Ui& ui) {
        if (before_bar) before_bar(ui);
        dravo::menu_bar(ui, [&](gui::Ui& bar) {
            dravo::menu_button(bar, "File", [&](gui::Ui& m, const dravo::MenuContext& mc) {
                dravo::keyboard_menu(m, mc, [&](gui::Ui& rows) {
                    dravo::MenuRow n = make("New", 55);
                    n.shortcut = gui::KeyboardShortcut{gui::Modifiers::ctrl_only(), gui::Key::N};
                    row(rows, n);
                    row(rows, make("Open", 51));
                    // With the flag off the submenu button is left out rather than drawn disabled,
                    // so the File menu then holds six entries instead of seven.
                    if (file_rows_enabled) dravo::menu_button(rows, "Recent", [&](gui::Ui& s, const dravo::MenuContext& smc) {
                        dravo::keyboard_menu(s, smc, [&](gui::Ui& sub) {
                            for (const char* t : {"take-1", "take-2", "take-3"}) row(sub, make(t, 114));
                        });
                    });
                    dravo::MenuRow save = make("Save", 65);
                    // Disabled whatever the scene's flags say, while still carrying a shortcut, so
                    // the menu has one such row in its normal state.
                    save.enabled = false;
                    save.shortcut = gui::KeyboardShortcut{gui::Modifiers::ctrl_only(), gui::Key::S};
                    row(rows, save);
                    dravo::MenuRow del = make("Delete take", 106);
                    del.danger = true;
                    row(rows, del);
                    dravo::MenuRow reset = make("Reset settings", 121);
                    reset.warning = true;
                    row(rows, reset);
                    dravo::MenuRow metro = make("Metronome", 98);
                    metro.checked = true;
                    metro.shortcut = gui::KeyboardShortcut{gui::Modifiers::ctrl_only(), gui::Key::ArrowUp};
                    row(rows, metro);
                });
            });
            gui::Ui edit = bar.child(bar.available_rect(), "edit-region");
            if (!edit_enabled) edit.set_enabled(false);
            // Drawn through a child so it can be disabled; the bar's cursor follows it.
            const auto r = dravo::menu_button(edit, "Edit", [&](gui::Ui& m, const dravo::MenuContext& mc) {
                dravo::keyboard_menu(m, mc, [&](gui::Ui& rows) {
                    row(rows, make("Undo", 77));
                    row(rows, make("Redo", 78));
                });
            });
            // Allocating the button's size on the bar itself is what moves View to the right of
            // Edit; without it both would start at the same place.
            bar.allocate_space(r.response.rect.size());
            dravo::menu_button(bar, "View", [&](gui::Ui& m, const dravo::MenuContext& mc) {
                dravo::keyboard_menu(m, mc, [&](gui::Ui& rows) {
                    row(rows, make("Compare takes", 93));
                    row(rows, make("Route", 116));
                });
            });
        });
        if (after_bar) after_bar(ui);
    }
};

}  // namespace menu_test
