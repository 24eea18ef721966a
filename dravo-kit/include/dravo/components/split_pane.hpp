// A split pane: the region's free space divided into a primary and a secondary pane with an
// 8-point divider between them. Dragging the divider resizes the primary pane, a double-click
// restores the default size; the size is remembered in the context's temporary memory.
//
//   dravo::SplitPane split{gui::Id::from("phrase-depth"), 154.8f, 96, 287, dravo::SplitPlacement::Bottom};
//   dravo::show_split_pane(ui, split, [&](gui::Ui& lower) { ... }, [&](gui::Ui& upper) { ... });
//
// Minimums that are not finite non-negative numbers count as 0, so the limits never invert.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "dravo/theme/theme.hpp"
#include "gui/context.hpp"
#include "gui/geometry.hpp"
#include "gui/id.hpp"
#include "gui/response.hpp"
#include "gui/ui.hpp"

namespace dravo {

// Left and Right split along x (a vertical divider), Top and Bottom along y.
enum class SplitPlacement : std::uint8_t { Left = 0, Right = 1, Top = 2, Bottom = 3 };

struct SplitPane {
    gui::Id id;
    float default_size = 240.0f;
    float min_primary = 0.0f;
    float min_secondary = 0.0f;
    SplitPlacement placement = SplitPlacement::Left;
    // Write the size only when it changed this frame, and forget it when it is the default.
    bool omit_default = false;
    bool operator==(const SplitPane&) const = default;
};

// Where a drag started: the pointer's coordinate along the split axis and the size then.
struct SplitDragState {
    float press_coordinate = 0.0f;
    float press_size = 0.0f;
    bool operator==(const SplitDragState&) const = default;
};

struct SplitLimits {
    float low = 0.0f;
    float high = 0.0f;
    bool operator==(const SplitLimits&) const = default;
};

inline constexpr float kSplitDividerThickness = 8.0f;

inline bool splits_horizontally(SplitPlacement p) { return p == SplitPlacement::Left || p == SplitPlacement::Right; }

// The primary size's range for a free length: both minimums when they fit, else the primary's
// proportional share of the free length (then low = high).
SplitLimits split_pane_limits(float free_length, float min_primary, float min_secondary);

// The rectangles of the three parts for a primary size `size` in area `area`.
struct SplitRects {
    gui::Rect primary;
    gui::Rect divider;
    gui::Rect secondary;
    bool operator==(const SplitRects&) const = default;
};
SplitRects split_pane_rects(gui::Rect area, SplitPlacement placement, float size, float thickness);

gui::Id split_pane_id(const gui::Ui& ui, const SplitPane& pane);
std::optional<float> read_split_pane_size(const gui::Context& ctx, gui::Id split_id);
void write_split_pane_size(gui::Context& ctx, bool omit_default, float size, float default_size, gui::Id split_id);

// Lays out the whole free space of `ui`, runs the two contents in their panes and paints the divider.
void show_split_pane(gui::Ui& ui, const SplitPane& pane, const std::function<void(gui::Ui&)>& primary,
                     const std::function<void(gui::Ui&)>& secondary);

// Turns the divider's press, drag, release and double-click into the primary size to lay out
// with; writes `size_slot` when the size changes.
float split_pane_divider(const SplitPane& pane, gui::Ui& ui, const gui::Response& divider, float& size_slot,
                         float current, SplitLimits limits);

// The resize cursor while hovered or dragged, the centre line and the grip.
void paint_split_pane_divider(const SplitPane& pane, gui::Ui& ui, const gui::Response& divider, gui::Rect rect,
                              const Theme& theme);

}  // namespace dravo
