// A renderer that has drawn other frames and then repaints everything (its layer cache cleared,
// or its size changed and back) must give the bytes a new renderer gives for the same frame: its
// pooled buffers, its canvas and its tile state may not leak into the picture.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <vector>

#include "gui/testing/ui_harness.hpp"
#include "raster/adapter/frame.hpp"
#include "raster/renderer/pipeline.hpp"
#include "raster/renderer/renderer.hpp"

namespace raster::testing {
namespace {

constexpr std::size_t kWidth = 1080, kHeight = 694;

// A page of boxed, labelled cells under a translucent disc and panel; `shift` moves and relabels
// everything, so consecutive pages share no layer.
void draw_page(gui::Ui& ui, int shift) {
    ui.painter().rect_filled({{0, 0}, {1080, 694}}, {}, gui::Color32::from_gray(static_cast<std::uint8_t>(24 + shift)));
    for (int row = 0; row < 24; ++row)
        for (int col = 0; col < 14; ++col) {
            const gui::Rect cell =
                gui::Rect::from_min_size({6.0f + col * 76.3f + shift * 0.37f, 8.0f + row * 27.7f + shift * 0.5f}, {72.0f, 24.0f});
            const gui::Painter box = ui.painter().with_clip_rect(cell);
            box.rect({cell.min + gui::Vec2{1, 1}, cell.max - gui::Vec2{1, 1}}, gui::CornerRadius{5},
                     gui::Color32::from_rgb(static_cast<std::uint8_t>(40 + col * 9), 70, static_cast<std::uint8_t>(80 + row * 5)),
                     gui::Stroke{1.5f, gui::Color32::white_alpha(100)});
            box.galley(cell.min + gui::Vec2{5, 3},
                       *ui.ctx().fonts().layout(fmt::format("Ch {}", row * 14 + col + shift), gui::FontId{}),
                       gui::Color32::from_gray(225));
        }
    ui.painter().circle({520.0f + shift * 9.0f, 330.0f}, 180, gui::Color32::black_alpha(90),
                        gui::Stroke{3.0f, gui::Color32::white_alpha(140)});
    ui.painter().rect_filled({{90.5f, 120.25f}, {760.0f + shift, 560.5f}}, gui::CornerRadius{14},
                             gui::Color32::from_rgba_premultiplied(0, 24, 48, 70));
}

struct Pages {
    std::vector<adapter::Frame> frames;
    TexturesDelta all_textures;  // every frame's uploads in order: what a new renderer needs
    Pages() {
        gui::testing::UiHarness h;
        for (int i = 0; i < 4; ++i) {
            frames.push_back(adapter::build_frame(h.run([i](gui::Ui& ui) { draw_page(ui, i * 3); })));
            const auto& set = frames.back().textures_delta.set;
            all_textures.set.insert(all_textures.set.end(), set.begin(), set.end());
        }
    }
};

struct Picture {
    std::vector<std::uint32_t> surface;
    std::vector<std::uint32_t> canvas;
    std::uint64_t painted = 0;
};

// The frame rendered onto a fresh surface of the given height.
Picture render(RasterRenderer& renderer, const adapter::Frame& frame, const TexturesDelta& delta, std::size_t height = kHeight) {
    Picture p{std::vector<std::uint32_t>(kWidth * height, 0xFF102030u), {}, 0};
    PixelSurface surface{p.surface, kWidth, height, kWidth - 1, height - 1};
    render_primitives(renderer, surface, frame.primitives, delta, 1.0f);
    p.canvas = renderer.canvas.pixels;
    p.painted = renderer.jobs_painted;
    return p;
}

TEST(FullRepaint, AfterACacheClearOrAResizeGivesTheColdRendersBytes) {
    const Pages pages;
    const adapter::Frame& last = pages.frames.back();
    for (int level = 0; level <= static_cast<int>(cpu_simd_level()); ++level) {
        SCOPED_TRACE(simd_level_name(static_cast<SimdLevel>(level)));
        RasterRenderer cold = new_raster_renderer(0);
        cold.simd_level = static_cast<SimdLevel>(level);
        const Picture expected = render(cold, last, pages.all_textures);
        ASSERT_EQ(expected.painted, last.primitives.size()) << "every primitive of the page paints";

        RasterRenderer warm = new_raster_renderer(0);
        warm.simd_level = cold.simd_level;
        for (std::size_t i = 0; i + 1 < pages.frames.size(); ++i)
            (void)render(warm, pages.frames[i], pages.frames[i].textures_delta);
        // The last page drawn once over the others, then again from nothing but its textures.
        (void)render(warm, last, last.textures_delta);
        clear_layer_cache(warm);
        const Picture cleared = render(warm, last, {});
        EXPECT_EQ(cleared.painted, expected.painted);
        EXPECT_TRUE(cleared.surface == expected.surface);
        EXPECT_TRUE(cleared.canvas == expected.canvas);

        // One row shorter and back: every layer of the old size is gone, its buffers reused.
        (void)render(warm, last, {}, kHeight - 1);
        const Picture resized = render(warm, last, {});
        EXPECT_EQ(resized.painted, expected.painted);
        EXPECT_TRUE(resized.surface == expected.surface);
        EXPECT_TRUE(resized.canvas == expected.canvas);
    }
}

}  // namespace
}  // namespace raster::testing
