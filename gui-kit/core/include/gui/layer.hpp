// Kit layers: the root region paints in Background; Middle, Foreground (popups) and Tooltip are
// full-screen ImGui windows of their own that stay in that order above it and above every styled
// window, whatever ImGui raised last. Layer windows take no input themselves: the pointer goes to
// the topmost layer area registered under it in the previous pass, else to the ImGui window
// under it.
//
//   gui::in_layer(ui, gui::Layer::Foreground, [&](gui::Ui& top) {
//       gui::register_layer_area(top, popup_rect);
//       ...;
//   });
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "gui/geometry.hpp"
#include "gui/response.hpp"

namespace gui {

class Context;
class Ui;

enum class Layer : std::uint8_t { Background, Middle, Foreground, Tooltip };
inline constexpr std::size_t kLayerCount = 4;

// Runs `contents` in a region covering the screen, painted into `layer`'s window; the region
// keeps `ui` as its parent (style, tags, enabled state).
void in_layer(Ui& ui, Layer layer, const std::function<void(Ui&)>& contents);
// The layer a region paints into, as interaction records it.
LayerId layer_id_of(const Ui& ui);
// Which kit layer `layer` is this pass; none for a styled window or no layer at all.
std::optional<Layer> kit_layer_of(Context& ctx, LayerId layer);
// Claims `area` for the layer `ui` paints into: from the next pass on, the pointer there belongs
// to that layer (the topmost one claiming it).
void register_layer_area(Ui& ui, Rect area);

}  // namespace gui
