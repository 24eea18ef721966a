// Every icon as pixels: contact sheets of all 230 glyphs drawn by the CPU renderer in each theme's
// text colour on its background, compared with committed goldens (TESSALY_UPDATE_GOLDENS=1
// rewrites them; review a rewritten sheet by eye before committing it).
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "dravo/icons/icons.hpp"
#include "dravo/theme/theme.hpp"
#include "gui/testing/golden.hpp"
#include "gui/testing/ui_harness.hpp"
#include "raster/testing/render_png.hpp"

namespace {

constexpr int kColumns = 23;  // 230 icons in ten rows

gui::ColorImage render_sheet(float side, bool dark, float ppp) {
    const float pitch = side + 4.0f;
    gui::testing::UiHarness h;
    const gui::Rect screen{{0, 0}, {pitch * kColumns, pitch * (dravo::kIconCount / kColumns)}};
    h.input().screen_rect = screen;
    h.input().viewport.pixels_per_point = ppp;
    const dravo::Theme theme = dark ? dravo::dark_theme() : dravo::light_theme();
    h.set_ui([&](gui::Ui& ui) {
        ui.painter().rect_filled(screen, {}, theme.background);
        for (int id = 0; id < dravo::kIconCount; ++id) {
            const gui::Vec2 at{float(id % kColumns) * pitch + 2.0f, float(id / kColumns) * pitch + 2.0f};
            dravo::paint_icon(std::uint8_t(id), ui.painter(), {at, {at.x + side, at.y + side}}, theme.text);
        }
    });
    raster::testing::HeadlessRenderer cpu;
    return cpu.render(h.frame(), ppp);
}

TEST(IconSheetGolden, AllIconsLookAsCommitted) {
    struct Sheet {
        float side;
        bool dark;
        float ppp;
    };
    const Sheet sheets[] = {{16, true, 1}, {16, false, 1}, {16, true, 2}, {16, false, 2},
                            {48, true, 1}, {48, false, 1}, {48, true, 2}, {48, false, 2}};
    for (const Sheet& s : sheets) {
        const std::string name = "icons-" + std::to_string(int(s.side)) + (s.dark ? "-dark" : "-light") +
                                 (s.ppp == 2 ? "-ppp2" : "");
        SCOPED_TRACE(name);
        const gui::ColorImage image = render_sheet(s.side, s.dark, s.ppp);
        EXPECT_TRUE(gui::testing::check_golden(image, name, TESSALY_SOURCE_DIR "/dravo-kit/tests/golden",
                                               std::filesystem::path(TESSALY_BINARY_DIR) / "golden-failures"));
    }
}

}  // namespace
