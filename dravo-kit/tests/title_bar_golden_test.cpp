// The title bar as pixels: the CPU renderer's frame of the title bar scene, compared with committed
// goldens (TESSALY_UPDATE_GOLDENS=1 rewrites them).
#include <gtest/gtest.h>

#include "gui/testing/golden.hpp"
#include "raster/testing/render_png.hpp"
#include "title_bar_scene.hpp"

namespace {

TEST(TitleBarGolden, LooksAsCommitted) {
    for (const title_bar_scene::Look& look : title_bar_scene::kLooks) {
        SCOPED_TRACE(look.name);
        raster::testing::HeadlessRenderer cpu;
        const gui::ColorImage image = title_bar_scene::render_title_bar(
            look, [&](const gui::FrameOutput& out, float ppp) { return cpu.render(out, ppp); });
        ASSERT_EQ(image.width, static_cast<std::size_t>(320 * look.ppp));
        gui::testing::expect_golden(image, look.name);
    }
}

}  // namespace
