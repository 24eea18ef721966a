// Containers of the root region: panels along its edges (each shrinks what is left for the next),
// the central panel in what remains, styled ImGui windows, and scroll areas with fixed bars.
//
//   gui::show_panel(ui, {gui::Id::from("titlebar"), gui::PanelSide::Top, 44}, [&](gui::Ui& bar) {...});
//   gui::central_panel(ui, fill, [&](gui::Ui& body) {
//       gui::scroll_area(body, gui::Id::from("list"), {}, [&](gui::Ui& list) {...});
//   });
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "gui/color.hpp"
#include "gui/geometry.hpp"
#include "gui/id.hpp"

namespace gui {

class Context;
class Ui;

struct Margin {
    float left = 0.0f;
    float right = 0.0f;
    float top = 0.0f;
    float bottom = 0.0f;
    bool operator==(const Margin&) const = default;
    static Margin same(float m) { return {m, m, m, m}; }
};

enum class PanelSide : std::uint8_t { Top, Bottom, Left, Right };

struct PanelOptions {
    Id id{};
    PanelSide side = PanelSide::Top;
    float size = 0.0f;  // height of a top or bottom panel, width of a side panel, points
    Margin inner_margin{};
    Color32 fill = Color32::transparent();
};

// What panels have left of the screen this pass.
Rect free_rect(const Context& ctx);
// Takes the panel's strip off the free rect, fills it and runs `contents` inside its margins;
// returns the strip.
Rect show_panel(Ui& ui, const PanelOptions& options, const std::function<void(Ui&)>& contents);
// Fills what the panels left and runs `contents` there; returns that rect.
Rect central_panel(Ui& ui, Color32 fill, Margin inner_margin, const std::function<void(Ui&)>& contents);

struct WindowOptions {
    Id id{};
    std::string title{};
    Vec2 default_pos{60.0f, 60.0f};
    Vec2 default_size{360.0f, 240.0f};
    bool closable = true;
    bool resizable = true;
};

// A styled ImGui window (title bar, close button, moved and raised by ImGui) whose contents are
// a region of ours. Returns false in the pass its close button was pressed.
bool show_window(Ui& ui, const WindowOptions& options, const std::function<void(Ui&)>& contents);

struct ScrollAreaOptions {
    Vec2 size{NAN, NAN};  // NaN: the region's available width or height
    bool horizontal = false;
    bool vertical = true;
};

struct ScrollAreaOutput {
    Rect rect;          // the area on screen
    Vec2 offset;        // how far the content is scrolled
    Vec2 content_size;  // what the contents took
};

// A clipped child region with fixed 10-point bars (never floating). The wheel scrolls it while
// the pointer belongs to it; the content size is what the contents allocate.
ScrollAreaOutput scroll_area(Ui& ui, Id id, const ScrollAreaOptions& options,
                             const std::function<void(Ui&)>& contents);

}  // namespace gui
