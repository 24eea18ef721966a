// Menus as pixels through the CPU renderer, in the kit's fonts and both themes at one and two
// pixels per point: the File menu with icons, a check, a shortcut, disabled, danger and warning
// rows and its Recent submenu open (with the submenu marker); and the compact popup style's
// buttons. TESSALY_UPDATE_GOLDENS=1 rewrites the goldens; review them by eye before committing.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "dravo/fonts/fonts.hpp"
#include "dravo/menu/menu_row.hpp"
#include "dravo/theme/theme.hpp"
#include "gui/button.hpp"
#include "gui/testing/golden.hpp"
#include "gui/testing/ui_harness.hpp"
#include "menu_scene.hpp"
#include "raster/testing/render_png.hpp"

namespace {

// Screen size in points; at two pixels per point it covers 1120 by 600 pixels.
constexpr float kWidth = 560.0f;
constexpr float kHeight = 300.0f;

// Opens File with the pointer and then Recent with the keys, and returns the last frame rendered.
gui::ColorImage render_menus(bool dark, float ppp) {
    gui::testing::UiHarness h;
    h.input().screen_rect = {{0, 0}, {kWidth, kHeight}};
    h.input().viewport.pixels_per_point = ppp;
    dravo::install_kit_fonts(h.ctx());
    const dravo::Theme theme = dark ? dravo::dark_theme() : dravo::light_theme();
    dravo::apply_theme(theme, h.ctx(), false);
    menu_test::MenuScene scene;
    h.set_ui([&](gui::Ui& ui) {
        ui.painter().rect_filled({{0, 0}, {kWidth, kHeight}}, {}, theme.background);
        gui::Ui body = ui.child(ui.max_rect().shrink(8.0f), "body");
        scene.draw(body);
    });
    // Every frame goes through the renderer, which must see each frame's texture uploads.
    raster::testing::HeadlessRenderer cpu;
    gui::ColorImage image;
    // Renders twelve frames and keeps the last, giving the menus time to come to rest. The
    // harness's run_until_idle would not do here, because the renderer would miss the frames it
    // runs.
    const auto settle = [&] {
        for (int i = 0; i < 12; ++i) image = cpu.render(h.frame(), ppp);
    };
    settle();
    const gui::Rect file = h.a11y().find(gui::Role::Button, "File")->rect;
    h.move(file.center().x, file.center().y).press().release();
    settle();
    // The first ArrowDown enters the menu at New, the next two reach Open and Recent, and
    // ArrowRight opens the submenu. Settling after each key matters because a pass handles a
    // single menu key.
    for (const gui::Key k : {gui::Key::ArrowDown, gui::Key::ArrowDown, gui::Key::ArrowDown, gui::Key::ArrowRight}) {
        h.key(k);
        settle();
    }
    return image;
}

gui::ColorImage render_compact(bool dark) {
    gui::testing::UiHarness h;
    h.input().screen_rect = {{0, 0}, {300, 60}};
    dravo::install_kit_fonts(h.ctx());
    const dravo::Theme theme = dark ? dravo::dark_theme() : dravo::light_theme();
    dravo::apply_theme(theme, h.ctx(), false);
    // Works on a copy of the context's style, so the changes reach just the row that is given it.
    auto style = std::make_shared<gui::Style>(*h.ctx().style());
    dravo::apply_menu_popup_style(theme, *style);
    // Runs second because it adjusts the popup style's values; swapping the two calls would let
    // the popup style write over the compact one.
    dravo::apply_compact_menu_style(*style, theme);
    const std::shared_ptr<const gui::Style> compact = std::move(style);
    h.set_ui([&](gui::Ui& ui) {
        ui.painter().rect_filled({{0, 0}, {300, 60}}, {}, theme.surface_raised);
        gui::Ui row = ui.child({{10, 16}, {290, 50}}, "row");
        row.set_style(compact);
        row.set_direction(gui::Direction::LeftToRight);
        gui::button(row, gui::Id::from("play"), "Play");
        // Draws Loop in its open state without there being a menu behind it.
        gui::ButtonOptions open;
        open.open = true;
        gui::button(row, gui::Id::from("loop"), "Loop", open);
        gui::button(row, gui::Id::from("tempo"), "Tempo");
        gui::button(row, gui::Id::from("count"), "Count-in");
    });
    raster::testing::HeadlessRenderer cpu;
    // Lays the buttons out before the pointer arrives. The image is dropped, but the frame still
    // has to pass through the renderer for its texture uploads.
    cpu.render(h.frame(), 1.0f);
    h.move(130, 29);  // over "Tempo"
    gui::ColorImage image;
    for (int i = 0; i < 12; ++i) image = cpu.render(h.frame(), 1.0f);
    return image;
}

// Two themes at two densities give four goldens, from menu-open-dark to menu-open-light-ppp2.
TEST(MenuGolden, OpenMenusLookAsCommitted) {
    for (const bool dark : {true, false})
        for (const float ppp : {1.0f, 2.0f}) {
            const std::string name =
                std::string("menu-open-") + (dark ? "dark" : "light") + (ppp == 2.0f ? "-ppp2" : "");
            SCOPED_TRACE(name);
            // EXPECT rather than ASSERT, so that one differing sheet does not keep the others from
            // being compared.
            EXPECT_TRUE(gui::testing::check_golden(render_menus(dark, ppp), name,
                                                   TESSALY_SOURCE_DIR "/dravo-kit/tests/golden",
                                                   std::filesystem::path(TESSALY_BINARY_DIR) / "golden-failures"));
        }
}

// One density is enough for this style, so the names carry no ppp suffix.
TEST(MenuGolden, CompactStyleLooksAsCommitted) {
    for (const bool dark : {true, false}) {
        const std::string name = std::string("menu-compact-") + (dark ? "dark" : "light");
        SCOPED_TRACE(name);
        EXPECT_TRUE(gui::testing::check_golden(render_compact(dark), name, TESSALY_SOURCE_DIR "/dravo-kit/tests/golden",
                                               std::filesystem::path(TESSALY_BINARY_DIR) / "golden-failures"));
    }
}

}  // namespace
