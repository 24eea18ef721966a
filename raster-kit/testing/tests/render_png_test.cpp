#include "raster/testing/render_png.hpp"

#include <gtest/gtest.h>

#include "gui/testing/ui_harness.hpp"

namespace raster::testing {
namespace {

TEST(RenderPng, DrawsAToolkitFrameHeadlessAtAnyScale) {
    gui::testing::UiHarness h;
    const auto draw = [](gui::Ui& ui) {
        ui.painter().rect_filled({{10, 10}, {200, 90}}, {}, gui::Color32::from_rgb(30, 60, 90));
        ui.painter().rect_filled({{50, 50}, {100, 70}}, {}, gui::Color32::black_alpha(128));
    };
    const gui::FrameOutput& first = h.run(draw);
    for (float ppp : {1.0f, 2.0f}) {
        SCOPED_TRACE(ppp);
        const gui::ColorImage image = render_image(first, ppp);
        ASSERT_EQ(image.width, static_cast<std::size_t>(gui::testing::UiHarness::kScreenSize.x * ppp));
        const auto at = [&](float x, float y) {
            return image.pixels[static_cast<std::size_t>(y * ppp) * image.width + static_cast<std::size_t>(x * ppp)];
        };
        EXPECT_EQ(at(20, 20), 0xFF5A3C1Eu);
        // Half-transparent black over the opaque rectangle: each colour byte halves.
        EXPECT_EQ(at(60, 60), 0xFF2D1E0Fu);
        EXPECT_EQ(at(5, 5), 0u);
    }
    const std::vector<std::uint8_t> png = render_png(first, 1.0f);
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ((std::vector<std::uint8_t>(png.begin(), png.begin() + 8)),
              (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));

    // Later frames carry no textures: a renderer kept across frames still has them.
    HeadlessRenderer cpu;
    cpu.render(first, 1.0f);
    const gui::ColorImage later = cpu.render(h.run(draw), 1.0f);
    EXPECT_EQ(later.pixels[20 * later.width + 20], 0xFF5A3C1Eu);
    EXPECT_EQ(cpu.renderer().jobs_painted, 0u);
}

}  // namespace
}  // namespace raster::testing

namespace raster::testing {
namespace {

// Scripted frames of a moving, translucent UI with text, each rendered by one renderer per SIMD
// level this processor runs: every frame's surface hashes alike on all of them.
TEST(HeadlessRenderer, ScriptedFramesHashAlikeOnEveryLevel) {
    std::vector<HeadlessRenderer> renderers;
    for (int level = 0; level <= static_cast<int>(cpu_simd_level()); ++level) {
        renderers.emplace_back();
        renderers.back().renderer().simd_level = static_cast<SimdLevel>(level);
    }
    gui::testing::UiHarness h;
    std::uint64_t previous = 0;
    int changes = 0;
    for (int i = 0; i < 120; ++i) {
        const float t = static_cast<float>(i);
        const gui::FrameOutput& out = h.run([t](gui::Ui& ui) {
            ui.painter().rect_filled({{0, 0}, {1080, 694}}, {}, gui::Color32::from_gray(30));
            ui.painter().circle({200 + 3.3f * t, 150 + 1.7f * t}, 60, gui::Color32::white_alpha(90),
                                gui::Stroke{2.5f, gui::Color32::from_rgb(200, 120, 40)});
            ui.painter().rect_filled({{40.5f + t, 300}, {300.25f + t, 380.75f}}, {10}, gui::Color32::black_alpha(150));
            ui.painter().galley({60, 320 + t * 0.5f}, *ui.ctx().fonts().layout("Tempo 120  Swing 62%", gui::FontId{16.0f}),
                                gui::Color32::white());
        });
        const float ppp = (i / 40) % 2 == 0 ? 1.0f : 1.5f;  // a resize now and then
        const std::uint64_t first = image_hash(renderers[0].render(out, ppp));
        for (std::size_t r = 1; r < renderers.size(); ++r) ASSERT_EQ(image_hash(renderers[r].render(out, ppp)), first) << "frame " << i;
        changes += first != previous ? 1 : 0;
        previous = first;
    }
    EXPECT_EQ(changes, 120);
}

}  // namespace
}  // namespace raster::testing
