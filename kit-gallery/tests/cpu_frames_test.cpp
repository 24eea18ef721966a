// The gallery's pages through the CPU renderer, frame after frame, at every SIMD level this
// processor runs: the same frames must give the same bytes whichever level paints them.
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "gallery_sheets.hpp"
#include "raster/testing/render_png.hpp"

namespace {

// 500 scripted frames: the pointer wanders and drags over each page in turn, Tab and the arrows
// step the focused control, the controls page opens its dialog over the translucent backdrop,
// and part of every page runs at two pixels per point (new glyphs, resized surfaces).
TEST(GalleryCpuFrames, HashAlikeOnEverySimdLevel) {
    using namespace gallery_sheets;
    std::vector<raster::testing::HeadlessRenderer> renderers;
    for (int level = 0; level <= static_cast<int>(raster::cpu_simd_level()); ++level) {
        renderers.emplace_back();
        renderers.back().renderer().simd_level = static_cast<raster::SimdLevel>(level);
    }
    if (renderers.size() < 2) GTEST_SKIP() << "this processor runs the baseline level only";

    gui::testing::UiHarness h;
    prepare(h, 1.0f);
    constexpr int kFrames = 500, kBlock = kFrames / static_cast<int>(kSheets.size());
    std::set<std::uint64_t> distinct;
    for (int i = 0; i < kFrames; ++i) {
        const int in_block = i % kBlock;
        const Sheet sheet = kSheets[static_cast<std::size_t>(i / kBlock)];
        if (in_block == 0) h.set_ui(drawer(sheet));
        h.input().viewport.pixels_per_point = in_block >= kBlock - 30 ? 2.0f : 1.0f;
        const float t = static_cast<float>(i);
        h.move(540.0f + 420.0f * std::sin(t * 0.071f), 330.0f + 250.0f * std::sin(t * 0.113f));
        if (in_block % 20 == 5) h.press();
        if (in_block % 20 == 12) h.release();
        if (in_block % 30 == 17) h.key(gui::Key::Tab);
        if (in_block % 30 == 21) h.key(in_block % 60 < 30 ? gui::Key::ArrowUp : gui::Key::End);
        if (sheet == Sheet::Controls && in_block == 40) {
            h.release();
            if (const gui::AccessNode* open = h.a11y().find(gui::Role::Button, "Open dialog")) h.click(*open);
        }
        const gui::FrameOutput& out = h.frame();
        ASSERT_TRUE(h.problems().empty()) << "frame " << i;
        const std::uint64_t first = raster::testing::image_hash(renderers[0].render(out, out.pixels_per_point));
        for (std::size_t r = 1; r < renderers.size(); ++r)
            ASSERT_EQ(raster::testing::image_hash(renderers[r].render(out, out.pixels_per_point)), first) << "frame " << i << ", level " << r;
        distinct.insert(first);
    }
    // The script really changes the picture: hovers, drags, focus, the dialog and the scale (the
    // icons and catalogue pages stay still under a wandering pointer, so not every frame differs).
    EXPECT_GT(distinct.size(), 150u);
}

}  // namespace
