/*
 * Runs the controls page in a headless harness and checks it three ways: its controls appear in
 * the accessibility tree and its dialog opens and closes, random input leaves no drag state
 * behind, and its picture matches the stored images in both themes. The tests share one drawing
 * function, and each harness gets its fonts and theme before the page is first drawn. Input is
 * queued on the harness and takes effect when a frame runs.
 */
#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "dravo/components/split_pane.hpp"
#include "dravo/fonts/fonts.hpp"
#include "dravo/theme/theme.hpp"
#include "gui/containers.hpp"
#include "gui/interaction.hpp"
#include "gui/memory.hpp"
#include "gui/testing/golden.hpp"
#include "gui/testing/ui_harness.hpp"
#include "raster/testing/render_png.hpp"
#include "kit_gallery/pages.hpp"

namespace {

// The strip must be drawn first, as the central panel takes the space that is left.
void draw_page(gui::Ui& ui) {
    kit_gallery::draw_controls_status_strip(ui);
    gui::central_panel(ui, {}, {}, [](gui::Ui& body) { kit_gallery::draw_controls_page(body); });
}

// Rebuilds the id of the divider's drag from outside the page. A small frame with an equal central
// panel yields the body's id, and the chain of names then has to follow the one used in the page
// and the split pane. If either changes, the assertion after the first press in the random test
// fails.
gui::Id split_drag_id(gui::testing::UiHarness& h) {
    gui::Id body_id;
    h.run([&](gui::Ui& ui) {
        gui::central_panel(ui, {}, {}, [&](gui::Ui& body) { body_id = body.id(); });
    });
    return body_id.with(gui::Id::from("controls-split").value()).with("handle").with("resize");
}

TEST(ControlsPage, ShowsEveryKindOfControlAndOpensTheDialog) {
    gui::testing::UiHarness h;
    dravo::install_kit_fonts(h.ctx());
    dravo::apply_theme(dravo::dark_theme(), h.ctx(), false);
    h.set_ui(draw_page);
    h.frame();
    h.frame();
    EXPECT_TRUE(h.problems().empty());
    for (const char* label : {"Accent", "Neutral", "Quiet", "Danger", "Delete", "Loop", "Export", "Open dialog"})
        EXPECT_NE(h.a11y().find(gui::Role::Button, label), nullptr) << label;
    EXPECT_NE(h.a11y().find(gui::Role::Button, "Show password"), nullptr);
    EXPECT_NE(h.a11y().find(gui::Role::Label, "Saved"), nullptr);
    const gui::AccessNode* open = h.a11y().find(gui::Role::Button, "Open dialog");
    ASSERT_NE(open, nullptr);
    h.click(*open);
    h.frame();
    // The Close button stands for the dialog: it must be there now and gone after the click on the
    // backdrop.
    ASSERT_NE(h.a11y().find(gui::Role::Button, "Close"), nullptr);
    // A press and release on the backdrop closes it.
    h.move(5, 300).frame();
    h.press().frame();
    h.release().frame();
    h.run_until_idle();
    EXPECT_EQ(h.a11y().find(gui::Role::Button, "Close"), nullptr);
}

// Ten thousand random clicks, keys and drags: every frame sound, no drag state after a release.
TEST(ControlsPage, SurvivesRandomInput) {
    gui::testing::UiHarness h;
    dravo::install_kit_fonts(h.ctx());
    dravo::apply_theme(dravo::light_theme(), h.ctx(), true);
    const gui::Id drag = split_drag_id(h);
    h.set_ui(draw_page);
    h.move(776, 300).frame();  // the divider: x 772..780 of the body left of the strip
    h.press().frame();
    ASSERT_TRUE(h.ctx().memory().get_temp<dravo::SplitDragState>(drag));  // the id watched below is the real one
    h.release().frame();
    // The fixed seed repeats the same input on each run, so the index printed by a failure tells
    // how far to replay: 41 means the first 42 inputs.
    std::mt19937 rng(73);
    // The ranges begin below zero, so some presses and drags start or end off the page.
    std::uniform_real_distribution<float> x(-20.0f, 1100.0f), y(-20.0f, 720.0f);
    const gui::Key keys[] = {gui::Key::Space, gui::Key::Enter, gui::Key::Tab, gui::Key::Escape, gui::Key::A,
                             gui::Key::Backspace, gui::Key::ArrowLeft};
    for (int i = 0; i < 10000; ++i) {
        switch (rng() % 5) {
            case 0: h.move(x(rng), y(rng)).press().release(); break;
            case 1: h.key(keys[rng() % std::size(keys)]); break;
            case 2: h.move(x(rng), y(rng)).press().move(x(rng), y(rng)).move(x(rng), y(rng)).release(); break;
            case 3: h.text("é"); break;
            default: h.move(x(rng), y(rng)); break;
        }
        h.frame();
        ASSERT_TRUE(h.problems().empty()) << i;
        // Drag state is legitimate while a button is down, and also while events wait in the
        // queue, since the release may be among them. Only when neither holds must it be gone.
        if (!h.ctx().interaction().pointer().any_down() && h.ctx().interaction().queued_events() == 0) {
            ASSERT_FALSE(h.ctx().memory().get_temp<dravo::SplitDragState>(drag)) << i;
        }
    }
    // The last pass may have skipped the check because events were still queued. Running until
    // idle lets the final check stand without a condition.
    h.run_until_idle(50);
    EXPECT_FALSE(h.ctx().memory().get_temp<dravo::SplitDragState>(drag));
}

}  // namespace

namespace {

// The page as `kit-gallery --page=controls` shows it (status strip and split pane included),
// with its dialog open, through the CPU renderer.
TEST(ControlsPage, LooksAsCommitted) {
    for (const bool dark : {true, false}) {
        const std::string name = dark ? "controls-page-dark" : "controls-page-light";
        SCOPED_TRACE(name);
        gui::testing::UiHarness h;
        dravo::install_kit_fonts(h.ctx());
        dravo::apply_theme(dark ? dravo::dark_theme() : dravo::light_theme(), h.ctx(), true);
        h.set_ui(draw_page);
        raster::testing::HeadlessRenderer cpu;
        // Every frame goes through the renderer, not just the last, because a frame may carry
        // texture updates that later ones rely on.
        const auto step = [&] { return cpu.render(h.frame(), 1.0f); };
        step();
        const gui::AccessNode* open = h.a11y().find(gui::Role::Button, "Open dialog");
        ASSERT_NE(open, nullptr);
        const gui::Vec2 c = open->rect.center();
        h.move(c.x, c.y).press();
        step();
        h.release();
        step();
        // The pointer leaves the page so that no hover highlight gets into the picture.
        h.move(-10, -10);
        step();
        // Moving the clock on by a second lets the dialog's opening settle before the picture is
        // taken.
        h.advance(1.0);
        step();
        const gui::ColorImage image = step();
        EXPECT_TRUE(gui::testing::check_golden(image, name, TESSALY_SOURCE_DIR "/kit-gallery/tests/golden",
                                               std::filesystem::path(TESSALY_BINARY_DIR) / "golden-failures"));
    }
}

}  // namespace
