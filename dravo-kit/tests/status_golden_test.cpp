// The status line of each kind and progress bars at 0, 0.6, 1 and busy, drawn by the CPU
// renderer in the kit's fonts and both themes, compared with committed goldens
// (TESSALY_UPDATE_GOLDENS=1 rewrites them; review a rewritten image by eye before committing it).
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "dravo/animation/progress.hpp"
#include "dravo/components/status_line.hpp"
#include "dravo/fonts/fonts.hpp"
#include "dravo/theme/theme.hpp"
#include "gui/testing/golden.hpp"
#include "gui/testing/ui_harness.hpp"
#include "raster/testing/render_png.hpp"

namespace {

constexpr float kWidth = 420.0f;
// Leaves room for the last row: five status lines at 33 points each start from y 8, the bars begin
// at 181, and the fourth ends at 181 + 3 · 37 + 27 = 319.
constexpr float kHeight = 330.0f;

void draw_scene(gui::Ui& ui, const dravo::Theme& theme) {
    // Painted before the rows, so that their text and any translucent fill blend with the theme's
    // own background.
    ui.painter().rect_filled({{0, 0}, {kWidth, kHeight}}, {}, theme.background);
    struct Line {
        dravo::StatusKind kind;
        const char* message;
        const char* caption;
    };
    const Line lines[] = {
        {dravo::StatusKind::Plain, "Ready", "48 kHz · 256 frames"},
        {dravo::StatusKind::Accent, "Composing the band parts", "rock · 120 BPM"},
        {dravo::StatusKind::Success, "Take saved", ""},
        {dravo::StatusKind::Warning, "The audio device is unavailable; playback is paused until it returns",
         "device"},
        {dravo::StatusKind::Error, "Export failed", "take-a.wav"},
    };
    float y = 8;
    for (const Line& l : lines) {
        gui::Ui row = ui.child({{12, y}, {kWidth - 12, y + 29}});
        dravo::StatusLine line;
        line.kind = l.kind;
        line.message = l.message;
        line.caption = l.caption;
        dravo::show_status_line(row, line, theme);
        y += 33;
    }
    y += 8;
    struct Bar {
        float fraction;
        bool busy;
        const char* label;
    };
    const Bar bars[] = {{0.0f, false, "Waiting"}, {0.6f, false, "Rendering"}, {1.0f, false, "Done"},
                        {0.0f, true, "Connecting"}};
    // Counts up so that the four bars get the keys 1 to 4 and no two share one.
    std::uint64_t key = 1;
    for (const Bar& b : bars) {
        gui::Ui row = ui.child({{12, y}, {kWidth - 12, y + 27}});
        dravo::ProgressBar bar;
        bar.key = key++;
        bar.fraction = b.fraction;
        bar.busy = b.busy;
        bar.show_percent = true;
        bar.label = b.label;
        dravo::show_progress_bar(row, bar);
        y += 37;
    }
}

// Fonts and theme go into the context before the first frame, since text measured in other fonts
// would be laid out differently. One renderer draws both frames; the picture of the first, at time
// 0, is dropped and the second is returned.
gui::ColorImage render_scene(bool dark) {
    gui::testing::UiHarness h;
    h.input().screen_rect = {{0, 0}, {kWidth, kHeight}};
    dravo::install_kit_fonts(h.ctx());
    const dravo::Theme theme = dark ? dravo::dark_theme() : dravo::light_theme();
    dravo::apply_theme(theme, h.ctx(), false);
    h.set_ui([&](gui::Ui& ui) { draw_scene(ui, theme); });
    raster::testing::HeadlessRenderer cpu;
    h.set_time(0.0);
    cpu.render(h.frame(), 1.0f);
    // Setting the clock by hand puts the moving band at the same place in every run, here at 0.475
    // seconds, so the image can be compared at all.
    h.set_time(1.9 / 4);  // the busy band mid-sweep
    return cpu.render(h.frame(), 1.0f);
}

TEST(StatusGolden, StatusLinesAndProgressBarsLookAsCommitted) {
    for (const bool dark : {true, false}) {
        const std::string name = dark ? "status-line-dark" : "status-line-light";
        SCOPED_TRACE(name);
        // EXPECT lets the light theme be compared even when the dark one differs. The goldens are
        // read from the source tree, while the folder for failures lies in the build tree.
        EXPECT_TRUE(gui::testing::check_golden(render_scene(dark), name, TESSALY_SOURCE_DIR "/dravo-kit/tests/golden",
                                               std::filesystem::path(TESSALY_BINARY_DIR) / "golden-failures"));
    }
}

}  // namespace
