// The menu scene in a harness, with the queries the keyboard and pointer tests ask.
#pragma once

#include <optional>
#include <string>

#include "dravo/theme/theme.hpp"
#include "gui/accessibility.hpp"
#include "gui/testing/ui_harness.hpp"
#include "menu_scene.hpp"

namespace menu_test {

struct MenuFixture {
    gui::testing::UiHarness h;
    MenuScene scene;

    MenuFixture() {
        dravo::apply_theme(dravo::dark_theme(), h.ctx(), false);
        h.set_ui([this](gui::Ui& ui) { scene.draw(ui); });
        h.frame();
        h.run_until_idle();
    }
    const gui::AccessNode* node(std::string_view label) const { return h.a11y().find(gui::Role::Button, label); }
    // The widget shown with keyboard focus, by label; empty when none.
    std::string focused() const {
        for (const gui::AccessNode& n : h.a11y().nodes)
            if (n.focused) return n.info.label;
        return {};
    }
    bool shown(std::string_view label) const { return node(label) != nullptr; }
    MenuFixture& key(gui::Key k, gui::Modifiers m = {}) {
        h.key(k, m);
        h.run_until_idle();
        return *this;
    }
    MenuFixture& click(std::string_view label) {
        const gui::AccessNode* n = node(label);
        if (n) h.click(*n);
        return *this;
    }
    MenuFixture& hover(std::string_view label) {
        if (const gui::AccessNode* n = node(label)) {
            h.move(n->rect.center().x, n->rect.center().y);
            h.run_until_idle();
        }
        return *this;
    }
    // Opens File by pointer, then moves focus into it with ArrowDown.
    MenuFixture& open_file_by_keyboard() {
        click("File");
        return key(gui::Key::ArrowDown);
    }
};

}  // namespace menu_test
