// Per-context state of the pass in progress and the painter's reusable scratch buffers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <imgui.h>

#include "gui/ui.hpp"

namespace gui {

// ImGui stack depths taken right after the root window began; the same depths must hold when
// the pass ends, or a scope was left open.
struct StackDepths {
    int windows = 0;
    int ids = 0;
    int colors = 0;
    int style_vars = 0;
    int fonts = 0;
    int groups = 0;
    int clip_rects = 0;
    int textures = 0;
    int item_flags = 0;
};

struct PassState {
    std::optional<Ui> root;
    ImGuiWindow* root_window = nullptr;
    // The ImGui window of each kit layer begun this pass (Background is the root).
    std::array<ImGuiWindow*, 4> layer_windows{};
    // What panels have left of the root region.
    Rect free_rect;
    // Where the open popup chain drew this pass (popup, submenus), for outside clicks.
    std::vector<Rect> popup_areas;
    StackDepths depths;
    int open_slots = 0;  // PaintSlots alive

    // Painter scratch, kept between passes so that painting does not allocate once warm.
    std::vector<ImVec2> outline;
    std::vector<ImVec2> outline_outer;
    std::vector<int> remap;
    std::vector<std::uint32_t> run_vertices;
};

}  // namespace gui
