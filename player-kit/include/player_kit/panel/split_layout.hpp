// The player's split between the phrase display (below) and the contact panel (above): the kit's
// split pane with its size kept in the context's temporary memory under (split id, "size"). Both
// panes draw one after the other into child regions clipped to their rectangles.
//
//   const SplitSettings s = player_split_settings(body_height);
//   show_stored_split(ui, s, [&](gui::Ui& lower) { ... }, [&](gui::Ui& upper) { ... });
#pragma once

#include <functional>

#include "dravo/components/split_pane.hpp"
#include "gui/ui.hpp"

namespace player_kit {

struct SplitSettings {
    gui::Id id;
    float default_size = 240.0f;
    float min_primary = 0.0f;
    float min_secondary = 0.0f;
    dravo::SplitPlacement side = dravo::SplitPlacement::Left;
    // Write only a size that changed this frame, and forget one equal to the default.
    bool sparse = false;
    bool operator==(const SplitSettings&) const = default;
};

using PaneContents = std::function<void(gui::Ui&)>;

// clamp(0.258 × height, 109, 175), or 240 when that is not a number.
float player_split_default(float performance_height);
// "phrase-depth": the phrase display at the bottom, at least 96 points, the contact panel at
// least 287 above it.
SplitSettings player_split_settings(float performance_height);

// Lays out the region's whole free space with `size` (a non-finite one reads as the default),
// draws both panes and the handle; `size` comes back as the handle left it.
void layout_split(gui::Ui& ui, const SplitSettings& settings, float& size, const PaneContents& primary,
                  const PaneContents& secondary);
// Reads the stored size, lays out and writes it back by the sparse rule.
void show_stored_split(gui::Ui& ui, const SplitSettings& settings, const PaneContents& primary,
                       const PaneContents& secondary);

// Where the split keeps its size (the kit's key: the region's id with the split's, then "size").
gui::Id split_size_id(const gui::Ui& ui, const SplitSettings& settings);

}  // namespace player_kit
