// The window chrome as pixels through the CPU renderer in the kit's fonts: the title bar in both
// themes with and without window focus, File open, Performance → Style → Rock open, the status
// strip offering retry, and the plug-in's 28-point menu bar. TESSALY_UPDATE_GOLDENS=1 rewrites
// the goldens; review them by eye before committing.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app_fixture.hpp"
#include "dravo/fonts/fonts.hpp"
#include "dravo/theme/theme.hpp"
#include "gui/testing/golden.hpp"
#include "gui/testing/ui_harness.hpp"
#include "player_kit/chrome/menu_frames.hpp"
#include "player_kit/chrome/status_strip.hpp"
#include "player_kit/chrome/title_bar.hpp"
#include "player_kit/testing/score_fixtures.hpp"
#include "player_kit/text/app_catalogue.hpp"
#include "raster/testing/render_png.hpp"

namespace player_kit {
namespace {

// A round mark in the accent colour on a clear square.
gui::ColorImage mark_image() {
    // The centre lies at 27, and the radius of 24 leaves a clear margin of 3 pixels. Distances are
    // taken from pixel centres: at x = 27, the pixel y = 3 gives 0.25 + 552.25 = 552.5, within
    // 576, and is filled, while y = 2 gives 600.5 and stays clear. The edge has no partly covered
    // pixels.
    constexpr std::size_t kSide = 54;
    gui::ColorImage image{kSide, kSide, std::vector<std::uint32_t>(kSide * kSide, 0)};
    for (std::size_t y = 0; y < kSide; ++y)
        for (std::size_t x = 0; x < kSide; ++x) {
            const float dx = float(x) + 0.5f - kSide / 2.0f, dy = float(y) + 0.5f - kSide / 2.0f;
            if (dx * dx + dy * dy <= 24.0f * 24.0f)
                image.pixels[y * kSide + x] = gui::Color32::from_rgb(0xFD, 0xA9, 0x4A).to_u32();
        }
    return image;
}

// One window with its model, harness and CPU renderer. A test sets draw, calls settle() to run
// frames, may then click or hover by label, and compares image. The callbacks capture this, so a
// Scene has to stay where it was built and must not be copied or moved.
struct Scene {
    testing_support::Fixture app;
    gui::testing::UiHarness h;
    raster::testing::HeadlessRenderer cpu;
    gui::ColorImage image;
    // Held for the life of the Scene, and also the sign that the upload has happened. While it is
    // empty, each frame tries the load again and mark stays empty too.
    std::optional<gui::TextureHandle> mark_handle;
    std::optional<gui::TextureId> mark;
    // Called once per frame after the background is painted. Left empty, the frame shows the
    // background alone.
    std::function<void(gui::Ui&)> draw;

    Scene(gui::Vec2 size, bool dark) {
        // Rendering uses a scale of 1, so the size in points is also the golden's size in pixels.
        h.input().screen_rect = {{0, 0}, size};
        dravo::install_kit_fonts(h.ctx());
        dravo::apply_theme(dark ? dravo::dark_theme() : dravo::light_theme(), h.ctx(), true);
        h.set_ui([this](gui::Ui& ui) {
            if (!mark_handle)  // uploaded inside a frame, as the program does
                if (auto loaded = ui.ctx().textures().load("product-mark", mark_image(), {})) {
                    mark_handle = *loaded;
                    mark = loaded->id();
                }
            const dravo::Theme theme = dravo::current_theme(ui);
            ui.painter().rect_filled(ui.max_rect(), {}, theme.background);
            if (draw) draw(ui);
        });
    }
    // A menu or an animated state can need several frames to reach its final look, so the golden
    // is taken from the last of a run. Each call overwrites image, which therefore shows the state
    // after the latest click or hover.
    void settle(int frames = 12) {
        for (int i = 0; i < frames; ++i) image = cpu.render(h.frame(), 1.0f);
    }
    // Finds the button in the accessibility tree of the last frame, so settle() has to have run
    // before the first call. The ASSERT leaves only this helper when the label is missing; the
    // test goes on and compares its golden as well.
    void click(std::string_view label) {
        const gui::AccessNode* n = h.a11y().find(gui::Role::Button, label);
        ASSERT_NE(n, nullptr) << label;
        h.move(n->rect.center().x, n->rect.center().y).press().release();
        settle();
    }
    // Moves the pointer without pressing, which is how the nested menus are opened. The entry must
    // already be on screen, so a parent menu has to be opened and settled first.
    void hover(std::string_view label) {
        const gui::AccessNode* n = h.a11y().find(gui::Role::Button, label);
        ASSERT_NE(n, nullptr) << label;
        h.move(n->rect.center().x, n->rect.center().y);
        settle();
    }
    // The inputs are built anew in each frame, so the bar picks up the mark as soon as it has been
    // uploaded.
    void title_bar() {
        draw = [this](gui::Ui& ui) {
            show_title_bar(ui, standalone_title_bar_inputs(ui.ctx(), app.model->identity, mark), *app.model);
        };
    }
};

TEST(ChromeGolden, TitleBarInBothThemesWithAndWithoutFocus) {
    struct Look {
        const char* name;
        bool dark;
        bool focused;
    };
    for (const Look& look : {Look{"title-bar-app-dark", true, true}, Look{"title-bar-app-dark-unfocused", true, false},
                             Look{"title-bar-app-light", false, true},
                             Look{"title-bar-app-light-unfocused", false, false}}) {
        SCOPED_TRACE(look.name);
        Scene s({900, 44}, look.dark);
        // Focus is set before the first frame, so the settled image never has to change over from
        // the other state.
        s.h.focus_window(look.focused);
        s.title_bar();
        s.settle();
        gui::testing::expect_golden(s.image, look.name);
    }
}

TEST(ChromeGolden, FileMenuOpen) {
    // The height of 250 leaves room below the 44-point bar for the open menu.
    Scene s({900, 250}, true);
    s.title_bar();
    s.settle();
    s.click("File");
    gui::testing::expect_golden(s.image, "menu-file-open");
}

TEST(ChromeGolden, PerformanceStyleRockOpen) {
    Scene s({1000, 560}, true);
    s.title_bar();
    s.settle();
    s.click("Performance");
    // Each step settles before the next, because "Rock" can be found only once hovering "Style"
    // has brought up its submenu.
    s.hover("Style");
    s.hover("Rock");
    gui::testing::expect_golden(s.image, "menu-performance-style-rock");
}

TEST(ChromeGolden, StatusStripOfferingRetry) {
    Scene s({900, 60}, true);
    const player::parts::SharedScore score = testing::empty_score(16 * testing::kFixtureTicksPerBeat);
    // The view is made fresh in every frame with only these fields set. The lambda refers to score
    // and s, which both outlive the last settle() of the test.
    s.draw = [&](gui::Ui& ui) {
        PlayerView view;
        view.catalogue = app_catalogue(dravo::Language::English);
        view.device_failed = true;
        view.score = score;
        view.position_beats = 5.0;
        show_status_strip(ui, view, s.app.model->view);
    };
    s.settle();
    gui::testing::expect_golden(s.image, "status-strip-retry");
}

TEST(ChromeGolden, PluginMenuBar) {
    Scene s({900, 28}, true);
    // The flag is set before any frame runs, so no frame is drawn with the menus in their
    // standalone state.
    s.app.model->embedded = true;
    s.draw = [&](gui::Ui& ui) { show_instrument_menus(ui, *s.app.model); };
    s.settle();
    gui::testing::expect_golden(s.image, "plugin-menu-bar");
}

}  // namespace
}  // namespace player_kit
