// Menu buttons and scoped-theme areas: the popup ids a top-level button and a submenu row open
// under, the content's result handed back only when the popup was shown, and the theme widgets
// inside a scoped area resolve.
#include <gtest/gtest.h>

#include "dravo/menu/menu_bar.hpp"
#include "dravo/theme/theme.hpp"
#include "gui/popup.hpp"
#include "gui/testing/ui_harness.hpp"
#include "player_kit/chrome/menu_button.hpp"

namespace player_kit {
namespace {

// The context is dark and the area light, so a widget that read the context's theme instead of the
// scoped one would be found out by its dark flag.
TEST(ScopedThemeArea, WidgetsInsideResolveTheScopedTheme) {
    gui::testing::UiHarness h;
    dravo::apply_theme(dravo::dark_theme(), h.ctx(), true);
    dravo::Theme inside, outside;
    int returned = 0;
    h.run([&](gui::Ui& ui) {
        returned = open_scoped_theme_area(ui, dravo::light_theme(), ui.style(), [&](gui::Ui& area) {
            inside = dravo::current_theme(area);
            // A child made inside the area has to find the scoped theme through its parent,
            // without being given it again.
            gui::Ui nested = area.child(area.available_rect(), "nested");
            EXPECT_EQ(dravo::current_theme(nested), inside);
            EXPECT_NE(area.find_tag<dravo::ScopedTheme>(dravo::kScopedThemeTag), nullptr);
            return 7;
        });
        // Read after the area has closed: the scope must not leak into what is drawn next.
        outside = dravo::current_theme(ui);
    });
    EXPECT_EQ(returned, 7);
    EXPECT_FALSE(inside.dark);
    EXPECT_EQ(inside.background, dravo::light_theme().background);
    EXPECT_TRUE(outside.dark);
}

TEST(AppMenuButton, PopupIdsAndTheContentsResult) {
    gui::testing::UiHarness h;
    dravo::apply_theme(dravo::dark_theme(), h.ctx(), true);
    std::optional<int> value;
    bool shown = false;
    gui::Id button, row;
    h.set_ui([&](gui::Ui& ui) {
        dravo::menu_bar(ui, [&](gui::Ui& bar) {
            auto r = app_menu_button(bar, "Tools", [&](gui::Ui& menu, const dravo::MenuContext& mc) {
                // Set to 42 only inside the nested callback, so the value seen outside proves that
                // the rows were really run.
                int inner = 0;
                dravo::keyboard_menu(menu, mc, [&](gui::Ui& rows) {
                    auto sub = app_menu_button(rows, "More", [&](gui::Ui&, const dravo::MenuContext&) {});
                    // Known only once the menu's contents have been drawn, hence after the click
                    // on Tools.
                    row = sub.response.id;
                    inner = 42;
                });
                return inner;
            });
            button = r.response.id;
            value = r.value;
            shown = r.shown;
        });
    });
    h.frame();
    EXPECT_FALSE(shown);
    // With the popup closed its contents do not run, so there is no result to hand back.
    EXPECT_EQ(value, std::nullopt);
    h.click(*h.a11y().find(gui::Role::Button, "Tools"));
    EXPECT_TRUE(shown);
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(gui::is_popup_open(h.ctx(), button.with("popup")));
    const gui::AccessNode* more = h.a11y().find(gui::Role::Button, "More");
    ASSERT_NE(more, nullptr);
    // Hovering alone opens the submenu; no press is sent.
    h.move(more->rect.center().x, more->rect.center().y);
    h.run_until_idle();
    // The parent popup's state records which submenu is open. A row's popup id ends in "submenu"
    // where a top-level button's ends in "popup", and a lookup has to use the matching one.
    EXPECT_EQ(gui::menu_state(h.ctx(), button.with("popup")).open_submenu, row.with("submenu"));
}

}  // namespace
}  // namespace player_kit
