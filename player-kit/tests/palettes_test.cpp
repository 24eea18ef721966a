/*
 * Checks how the dark and light palettes reach a GUI context. The tests install the theme in a
 * fresh harness, then read it back through a drawn frame, the context's style or its memory. They
 * pin the colours across a toggle and back, the order of the install steps, and that applying an
 * unchanged palette leaves the style object alone.
 */
#include "player_kit/theme/palettes.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dravo/i18n/language_choice.hpp"
#include "dravo/theme/theme.hpp"
#include "gui/testing/ui_harness.hpp"

namespace player_kit {
namespace {

// Splits 0xRRGGBB into bytes, so 0x4F5DF0 becomes 79, 93, 240.
gui::Color32 hex(std::uint32_t v) {
    return gui::Color32::from_rgb(std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v));
}

TEST(ThemePalettes, StartDarkToggleLightToggleBack) {
    gui::testing::UiHarness h;
    install_app_theme(h.ctx());
    // current_theme() needs a Ui, so each reading draws one frame.
    auto seen = [&] {
        dravo::Theme t;
        h.run([&](gui::Ui& ui) { t = dravo::current_theme(ui); });
        return t;
    };
    dravo::Theme t = seen();
    EXPECT_EQ(t.background, hex(0x0E0F14));
    EXPECT_EQ(t.accent, hex(0x4F5DF0));
    EXPECT_EQ(h.ctx().style()->visuals.panel_fill, hex(0x0E0F14));
    EXPECT_TRUE(h.ctx().style()->visuals.window_corner_radius.is_zero());

    // The result tells whether the palette is now dark: false on leaving it, true on the way back.
    EXPECT_FALSE(toggle_theme_palette(h.ctx()));
    t = seen();
    EXPECT_EQ(t.background, hex(0xF8F9FC));
    EXPECT_EQ(t.text, hex(0x17191F));
    EXPECT_EQ(t.accent, hex(0x4353FF));
    EXPECT_EQ(t, dravo::light_theme());

    EXPECT_TRUE(toggle_theme_palette(h.ctx()));
    EXPECT_EQ(seen(), dravo::dark_theme());
    EXPECT_TRUE(h.problems().empty());
}

TEST(ThemePalettes, InstallRunsLanguageFontsThenPalette) {
    gui::testing::UiHarness h;
    // The choice must be in memory before the install, which reads it ahead of the fonts.
    h.ctx().memory().insert_persisted(dravo::language_selection_id(), std::string("fr"));
    std::vector<std::string> order;
    AppFontInstallers fonts;
    fonts.kit_fonts = [&](gui::Context& ctx) {
        order.push_back("kit");
        EXPECT_EQ(dravo::active_language(ctx), dravo::Language::French);  // language first
        EXPECT_FALSE(ctx.memory().find<dravo::ThemeSnapshot>(dravo::theme_memory_id()));
    };
    fonts.studio_fonts = [&](gui::Context& ctx) {
        order.push_back("studio");
        EXPECT_FALSE(ctx.memory().find<dravo::ThemeSnapshot>(dravo::theme_memory_id()));  // palette last
    };
    install_app_theme(h.ctx(), fonts);
    EXPECT_EQ(order, (std::vector<std::string>{"kit", "studio"}));
    EXPECT_EQ(dravo::context_theme(h.ctx()), dravo::dark_theme());
}

TEST(ThemePalettes, ApplyingTheSamePaletteAgainKeepsTheStyle) {
    gui::testing::UiHarness h;
    apply_theme_palette(h.ctx(), false);
    // Holding the old style keeps its address from being reused, so equal pointers mean the same
    // object.
    const auto style = h.ctx().style();
    apply_theme_palette(h.ctx(), false);
    EXPECT_EQ(h.ctx().style().get(), style.get());
}

}  // namespace
}  // namespace player_kit
