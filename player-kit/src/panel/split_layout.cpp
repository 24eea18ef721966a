/*
 * Divides an area into two panes with a draggable divider between them, and keeps the chosen size
 * between frames. The settings are turned into dravo's pane description, which supplies the ids,
 * limits and rectangles. layout_split does one frame of layout on a size owned by the caller;
 * show_stored_split wraps it, reading the size from the context before and writing it back after.
 * Both derive the pane id from the same ui and settings, so they must be given the same ones.
 */
#include "player_kit/panel/split_layout.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dravo/theme/theme.hpp"
#include "gui/interaction.hpp"

namespace player_kit {
namespace {

dravo::SplitPane kit_pane(const SplitSettings& s) {
    return {s.id, s.default_size, s.min_primary, s.min_secondary, s.side, s.sparse};
}

float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// Compares the stored form rather than the value: 0.0 and -0.0 differ, and a NaN equals an
// identical NaN.
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The clip is the overlap with the parent's, so a pane can paint neither over its neighbour nor
// outside the parent. Empty contents are allowed and leave the pane blank.
void show_pane(gui::Ui& parent, gui::Rect rect, const char* salt, const PaneContents& contents) {
    gui::Ui pane = parent.child(rect, salt);
    pane.set_clip_rect(parent.clip_rect().intersect(rect));
    if (contents) contents(pane);
}

}  // namespace

// 0.258 of the height, held between 109 and 175: 300 gives 109, 500 gives 129 and 1000 gives 175.
float player_split_default(float performance_height) {
    const float d = std::min(175.0f, std::max(109.0f, 0.258f * performance_height));
    // NaN needs its own test because std::max(109, NaN) returns 109, which looks like a good
    // result. An infinite height ends at 175, so 240 is the answer for NaN.
    return std::isfinite(d) && !std::isnan(performance_height) ? d : 240.0f;
}

SplitSettings player_split_settings(float performance_height) {
    return {gui::Id::from("phrase-depth"), player_split_default(performance_height), 96.0f, 287.0f,
            dravo::SplitPlacement::Bottom, false};
}

gui::Id split_size_id(const gui::Ui& ui, const SplitSettings& settings) {
    return dravo::split_pane_id(ui, kit_pane(settings)).with("size");
}

void layout_split(gui::Ui& ui, const SplitSettings& settings, float& size, const PaneContents& primary,
                  const PaneContents& secondary) {
    const dravo::SplitPane pane = kit_pane(settings);
    const gui::Id split_id = dravo::split_pane_id(ui, pane);
    const gui::Rect avail = ui.available_rect();
    const auto non_negative = [](float v) { return std::isfinite(v) ? std::max(v, 0.0f) : 0.0f; };
    const gui::Rect area = ui.allocate_space({non_negative(avail.width()), non_negative(avail.height())});
    const bool across = dravo::splits_horizontally(settings.side);
    const float length = across ? area.width() : area.height();
    // Capped by the length so that the space left for the panes cannot go below zero in a tiny
    // area.
    const float thickness = std::min(length, dravo::kSplitDividerThickness);
    const dravo::SplitLimits limits = dravo::split_pane_limits(length - thickness, settings.min_primary,
                                                               settings.min_secondary);
    const float fallback = finite_or(settings.default_size, limits.low);
    // A stored size outside the bounds lays out clamped but is kept, so a briefly small window
    // does not lose it; a non-finite one is replaced.
    size = finite_or(size, fallback);
    const float current = std::clamp(size, limits.low, limits.high);

    // The rectangles are worked out twice. This first pass places the press area from the size
    // known so far; the second uses the length the divider returns, so the panes follow a drag
    // within the same frame.
    const gui::Rect press = dravo::split_pane_rects(area, settings.side, current, thickness).divider;
    const gui::Response handle = gui::interact(ui, press, split_id.with("handle"), gui::Sense::click_and_drag());
    const float laid = dravo::split_pane_divider(pane, ui, handle, size, current, limits);

    const dravo::SplitRects rects = dravo::split_pane_rects(area, settings.side, laid, thickness);
    show_pane(ui, rects.primary, "primary", primary);
    show_pane(ui, rects.secondary, "secondary", secondary);
    dravo::paint_split_pane_divider(pane, ui, handle, rects.divider, dravo::current_theme(ui));
}

void show_stored_split(gui::Ui& ui, const SplitSettings& settings, const PaneContents& primary,
                       const PaneContents& secondary) {
    gui::Context& ctx = ui.ctx();
    const gui::Id split_id = dravo::split_pane_id(ui, kit_pane(settings));
    const float read = dravo::read_split_pane_size(ctx, split_id).value_or(settings.default_size);
    float size = read;
    layout_split(ui, settings, size, primary, secondary);
    // A sparse split is written just when its size changed, so merely showing it does not store
    // the default. A split that is not sparse is written each frame.
    if (settings.sparse && same_bits(size, read)) return;
    dravo::write_split_pane_size(ctx, settings.sparse, size, settings.default_size, split_id);
}

}  // namespace player_kit
