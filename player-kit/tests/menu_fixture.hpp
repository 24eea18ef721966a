// The application menu bar in a headless harness, with the queries the menu tests ask: which
// rows are shown, which has focus, and every action the bar wrote.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dravo/theme/theme.hpp"
#include "gui/accessibility.hpp"
#include "gui/testing/ui_harness.hpp"
#include "player_kit/chrome/menu_frames.hpp"
#include "player_kit/menus/menu_bar.hpp"
#include "player_kit/text/app_catalogue.hpp"

namespace player_kit::testing_support {

// The triple in last_two must agree with beat_count: 16 beats less the last two gives 14 to 16.
// Change one and the other has to follow.
inline AppMenuInputs idle_menu_inputs() {
    AppMenuInputs in;
    in.catalogue = app_catalogue(dravo::Language::English);
    in.insert = InsertView{};
    in.undo_available = true;
    in.redo_available = true;
    in.beat_count = 16;
    in.last_two = {true, 14, 16};
    return in;
}

struct MenuBarFixture {
    gui::testing::UiHarness h;
    AppMenuInputs inputs = idle_menu_inputs();
    std::vector<PlayerAction> written;
    bool draw_bar = true;

    MenuBarFixture() {
        dravo::apply_theme(dravo::dark_theme(), h.ctx(), true);
        // The closure holds this and reads inputs and draw_bar on each frame, so a test changes
        // them between frames. A copied fixture's harness would still draw from the original
        // object.
        h.set_ui([this](gui::Ui& ui) {
            if (!draw_bar) return;
            AppMenuBar bar;
            bar.inputs = inputs;
            show_menu_bar_scope(ui, bar);
            // The bar is rebuilt for each frame, so written gains one entry per frame whose slot
            // was filled.
            if (!bar.slot.none()) written.push_back(bar.slot);
        });
        h.frame();
        h.run_until_idle();
    }
    const gui::AccessNode* node(std::string_view label) const { return h.a11y().find(gui::Role::Button, label); }
    bool shown(std::string_view label) const { return node(label) != nullptr; }
    std::string focused() const {
        for (const gui::AccessNode& n : h.a11y().nodes)
            if (n.focused) return n.info.label;
        return {};
    }
    MenuBarFixture& click(std::string_view label) {
        // An unknown label is skipped without a failure, so a test must check the effect of the
        // click.
        if (const gui::AccessNode* n = node(label)) h.click(*n);
        return *this;
    }
    MenuBarFixture& hover(std::string_view label) {
        // The centre is read before the frames run, as they can replace the accessibility tree.
        if (const gui::AccessNode* n = node(label)) {
            h.move(n->rect.center().x, n->rect.center().y);
            h.run_until_idle();
        }
        return *this;
    }
    MenuBarFixture& key(gui::Key k, gui::Modifiers m = {}) {
        h.key(k, m);
        h.run_until_idle();
        return *this;
    }
    // Moves the pointer away and presses Escape until no menu is shown.
    MenuBarFixture& close_all() {
        h.move(1000, 600);
        // Four presses are sent whether or not a menu is open, each run to idle by key().
        for (int i = 0; i < 4; ++i) key(gui::Key::Escape);
        return *this;
    }
};

}  // namespace player_kit::testing_support
