/*
 * Hosts each kit layer in a screen-sized, undecorated ImGui window and keeps those windows stacked
 * in layer order. in_layer begins the layer's window, or carries on in it when already inside,
 * runs the contents in a child Ui covering the screen, and ends the window if it began it. The
 * windows are recorded in PassState::layer_windows, which the ordering, the reverse lookup and the
 * area registration all read, so a layer is recognised only once its window has been begun.
 */
#include "gui/layer.hpp"

#include "gui/context.hpp"
#include "gui/interaction.hpp"
#include "gui/ui.hpp"
#include "imgui_bridge.hpp"
#include "layer_windows.hpp"

namespace gui {
namespace {

// Indexed by the Layer value, so the entries must stay in the enum's order. ImGui identifies a
// window by its name.
constexpr const char* kLayerNames[kLayerCount] = {"##gui-root", "##gui-layer-middle", "##gui-layer-foreground",
                                                  "##gui-layer-tooltip"};

}  // namespace

ImGuiWindow* begin_layer_window(PassState& pass, Layer layer) {
    auto index = std::size_t(layer);
    ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos({0.0f, 0.0f});
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                             ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoNav |
                             ImGuiWindowFlags_NoFocusOnAppearing;
    // Above the root the layer windows are never hovered by ImGui: our layer areas decide.
    if (layer != Layer::Background) flags |= ImGuiWindowFlags_NoInputs;
    ImGui::Begin(kLayerNames[index], nullptr, flags);
    // Popped right after Begin so that the contents do not inherit the zero padding and border.
    // The count must match the two pushes above.
    ImGui::PopStyleVar(2);
    pass.layer_windows[index] = ImGui::GetCurrentWindow();
    // Must follow the assignment above, because only windows found in layer_windows are moved.
    impose_layer_order(pass);
    return pass.layer_windows[index];
}

void impose_layer_order(const PassState& pass) {
    if (pass.layer_windows[0]) ImGui::BringWindowToDisplayBack(pass.layer_windows[0]);
    // Each call puts its window in front of the others, so walking upward leaves the highest layer
    // on top.
    for (std::size_t i = 1; i < kLayerCount; ++i)
        if (pass.layer_windows[i]) ImGui::BringWindowToDisplayFront(pass.layer_windows[i]);
}

void in_layer(Ui& ui, Layer layer, const std::function<void(Ui&)>& contents) {
    Context& ctx = ui.ctx();
    PassState& pass = ctx.pass_state();
    // Already inside the layer's window (a submenu inside a popup): paint on in it.
    bool nested = pass.layer_windows[std::size_t(layer)] != nullptr &&
                  ImGui::GetCurrentWindow() == pass.layer_windows[std::size_t(layer)];
    ImGuiWindow* window = nested ? ImGui::GetCurrentWindow() : begin_layer_window(pass, layer);
    Rect screen{{0.0f, 0.0f}, ctx.input().screen_size};
    {
        Ui top = ui.child_in(screen, Painter(ctx, window->DrawList, screen));
        contents(top);
    }
    // Begin and End must pair up: a nested call began nothing, and ending here would close the
    // outer caller's window.
    if (!nested) ImGui::End();
}

LayerId layer_id_of(const Ui& ui) {
    (void)ui;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Using the root window gives a child window the same id as the layer it sits in. Value 0
    // means no window, which kit_layer_of answers with nullopt.
    return LayerId{reinterpret_cast<std::uintptr_t>(window ? window->RootWindow : nullptr)};
}

std::optional<Layer> kit_layer_of(Context& ctx, LayerId layer) {
    if (layer.value == 0 || !ctx.in_pass()) return std::nullopt;
    const PassState& pass = ctx.pass_state();
    for (std::size_t i = 0; i < kLayerCount; ++i)
        if (pass.layer_windows[i] && LayerId{reinterpret_cast<std::uintptr_t>(pass.layer_windows[i]->RootWindow)} == layer)
            return Layer(i);
    return std::nullopt;
}

void register_layer_area(Ui& ui, Rect area) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // A window that is not one of the kit layers keeps order 0, the same as the root layer.
    int order = 0;
    const PassState& pass = ui.ctx().pass_state();
    for (std::size_t i = 0; i < kLayerCount; ++i)
        if (pass.layer_windows[i] == window) order = int(i);
    ui.ctx().interaction().add_layer_area(layer_id_of(ui), order, area);
}

}  // namespace gui
