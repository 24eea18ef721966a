// The title bar scene the goldens show: a 320 x 44 window holding the kit's title bar, in a
// given look and pointer state. `render` turns each frame into pixels (the CPU renderer or GL).
#pragma once

#include <functional>

#include "dravo/shell/window_controls.hpp"
#include "dravo/shell/window_edges.hpp"
#include "dravo/theme/theme.hpp"
#include "gui/testing/ui_harness.hpp"

namespace title_bar_scene {

struct Look {
    const char* name;
    bool dark;
    bool focused;
    // Goes both into the viewport input and to `render`, so the layout stays 320 x 44 points
    // whatever the pixel density.
    float ppp;
    enum class Pointer { Away, OverMaximize, PressingClose } pointer;
    bool maximized;
};

// Every frame goes through `render`, even when its image is dropped, so a renderer that keeps
// textures between frames misses no update. Away takes two frames, OverMaximize three and
// PressingClose four; the last image is returned.
inline gui::ColorImage render_title_bar(const Look& look,
                                        const std::function<gui::ColorImage(const gui::FrameOutput&, float)>& render) {
    gui::testing::UiHarness h;
    h.input().screen_rect = {{0, 0}, {320, 44}};
    h.input().viewport.pixels_per_point = look.ppp;
    h.input().viewport.maximized = look.maximized;
    dravo::apply_theme(look.dark ? dravo::dark_theme() : dravo::light_theme(), h.ctx(), true);
    h.focus_window(look.focused);
    h.set_ui([](gui::Ui& ui) {
        auto& ctx = ui.ctx();
        const auto style = dravo::window_control_style(ctx);
        dravo::show_panel_with_contents(ui, dravo::titlebar_panel_options(style), [&](gui::Ui& bar) {
            const gui::Rect inner = bar.max_rect();
            gui::Ui controls = bar.child({{inner.max.x - dravo::kWindowControlsSize.x, inner.min.y}, inner.max});
            dravo::show_window_control_button(controls, style, dravo::viewport_maximized_flag(ctx),
                                              dravo::read_current_viewport_flag(ctx),
                                              dravo::window_control_labels(dravo::Language::English));
        });
        // A one-point line centred on 43.5 covers y 43 to 44, the bottom row of the scene, without
        // straddling two rows of pixels.
        ui.painter().line_segment({0, 43.5f}, {320, 43.5f}, {1.0f, style.border});
    });
    const auto step = [&] { return render(h.frame(), look.ppp); };
    gui::ColorImage image = step();
    // Controls at x 308 - 55 = 253: discs at 259.5, 280.5 and 301.5, y 22.
    if (look.pointer == Look::Pointer::OverMaximize) {
        h.move(280.5f, 22.0f);
        image = step();
    } else if (look.pointer == Look::Pointer::PressingClose) {
        h.move(301.5f, 22.0f);
        image = step();
        h.press();
        image = step();
    }
    // One more frame with unchanged input, so the returned image is not from the frame in which
    // the input arrived.
    return step();
}

using P = Look::Pointer;
// The GL test takes entry 0 by index, so the first entry must stay a look without symbols. Only
// the light hovered look is maximized, so its middle control is drawn as restore.
inline const Look kLooks[] = {
    {"title-bar-focused-dark", true, true, 1.0f, P::Away, false},
    {"title-bar-unfocused-dark", true, false, 1.0f, P::Away, false},
    {"title-bar-hovered-dark", true, true, 1.0f, P::OverMaximize, false},
    {"title-bar-pressed-dark", true, true, 1.0f, P::PressingClose, false},
    {"title-bar-hovered-light", false, true, 1.0f, P::OverMaximize, true},
    {"title-bar-focused-light", false, true, 1.0f, P::Away, false},
    {"title-bar-hovered-dark-ppp2", true, true, 2.0f, P::OverMaximize, false},
};

}  // namespace title_bar_scene
