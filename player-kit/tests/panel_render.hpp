// A panel frame as pixels through the CPU renderer, for golden checks: the first pass builds the
// font atlas, the second is the one compared.
#pragma once

#include <functional>

#include "gui/testing/ui_harness.hpp"
#include "raster/testing/render_png.hpp"

namespace player_kit::panel_testing {

inline gui::ColorImage render_frame(gui::testing::UiHarness& h, gui::Vec2 size, std::function<void(gui::Ui&)> draw) {
    h.input().screen_rect = {{0, 0}, size};
    h.set_ui(std::move(draw));
    h.frame();
    raster::testing::HeadlessRenderer cpu;
    cpu.render(h.output(), 1.0f);
    return cpu.render(h.frame(), 1.0f);
}

}  // namespace player_kit::panel_testing
