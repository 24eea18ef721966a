#pragma once

#include <imgui.h>

#include "gui/style.hpp"

namespace gui {

// Writes what ImGui's own drawing reads of a style: rounding, padding, spacing, the scroll bar
// and colours (premultiplied).
void project_to_imgui(const Style& style, ImGuiStyle& out);

}  // namespace gui
