// The ImGui windows behind the kit layers. Private to gui-kit.
#pragma once

#include "gui/layer.hpp"
#include "pass_state.hpp"

namespace gui {

// Begins the layer's window for appending (the caller ends it) and re-imposes the layer order.
ImGuiWindow* begin_layer_window(PassState& pass, Layer layer);
// Background at the back, then ImGui's own windows, then Middle, Foreground and Tooltip.
void impose_layer_order(const PassState& pass);

}  // namespace gui
