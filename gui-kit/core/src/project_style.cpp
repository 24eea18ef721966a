/*
 * Copies a gui-kit Style into an ImGuiStyle, so that what ImGui draws by itself matches the kit's
 * own widgets. Sizes are written first, then colours, and neither half depends on the other.
 * Fields and colour slots not assigned here keep what the target already held, and a later change
 * to the Style shows only after another call.
 */
#include "project_style.hpp"

#include "imgui_bridge.hpp"

namespace gui {

void project_to_imgui(const Style& style, ImGuiStyle& out) {
    using bridge::im;
    using bridge::im_float;
    const Visuals& v = style.visuals;
    const Spacing& s = style.spacing;
    const Widgets& w = v.widgets;

    // Opacity is ours to apply, on all four channels; ImGui's global alpha would scale alpha only.
    out.Alpha = 1.0f;
    // ImGui multiplies its alpha by this inside BeginDisabled; at 1 that call, as single_line_edit
    // makes it, blocks input without fading the item.
    out.DisabledAlpha = 1.0f;
    // ImGui takes one rounding per kind of box, so the largest corner stands for all four.
    out.WindowRounding = v.window_corner_radius.max_radius();
    out.ChildRounding = v.window_corner_radius.max_radius();
    out.PopupRounding = v.menu_corner_radius.max_radius();
    out.FrameRounding = w.inactive.corner_radius.max_radius();
    out.GrabRounding = w.inactive.corner_radius.max_radius();
    out.TabRounding = w.inactive.corner_radius.max_radius();
    // Half the bar's width rounds its ends into semicircles: a bar 8 wide gets 4.
    out.ScrollbarRounding = s.scroll.bar_width * 0.5f;
    out.WindowBorderSize = v.window_stroke.width;
    out.PopupBorderSize = v.window_stroke.width;
    // ImGui has one border width for all frame states, so the resting one is used; both built-in
    // themes set it to 0, which leaves frames without an outline.
    out.FrameBorderSize = w.inactive.bg_stroke.width;
    out.WindowPadding = {s.window_margin, s.window_margin};
    out.FramePadding = im(s.button_padding);
    out.ItemSpacing = im(s.item_spacing);
    out.ItemInnerSpacing = {s.icon_spacing, s.item_spacing.y};
    out.IndentSpacing = s.indent;
    out.ScrollbarSize = s.scroll.bar_width;
    out.GrabMinSize = s.scroll.handle_min_length;
    out.AntiAliasedLines = true;
    out.AntiAliasedLinesUseTex = true;
    out.AntiAliasedFill = true;

    ImVec4* c = out.Colors;
    const Color32 text = v.text_color();
    c[ImGuiCol_Text] = im_float(text);
    c[ImGuiCol_TextDisabled] = im_float(v.weak_text());
    c[ImGuiCol_WindowBg] = im_float(v.window_fill);
    c[ImGuiCol_ChildBg] = im_float(Color32::transparent());
    c[ImGuiCol_PopupBg] = im_float(v.window_fill);
    c[ImGuiCol_Border] = im_float(v.window_stroke.color);
    c[ImGuiCol_BorderShadow] = im_float(Color32::transparent());
    c[ImGuiCol_FrameBg] = im_float(w.inactive.bg_fill);
    c[ImGuiCol_FrameBgHovered] = im_float(w.hovered.bg_fill);
    c[ImGuiCol_FrameBgActive] = im_float(w.active.bg_fill);
    c[ImGuiCol_TitleBg] = im_float(v.panel_fill);
    c[ImGuiCol_TitleBgActive] = im_float(v.panel_fill);
    c[ImGuiCol_TitleBgCollapsed] = im_float(v.panel_fill);
    c[ImGuiCol_MenuBarBg] = im_float(v.panel_fill);
    c[ImGuiCol_ScrollbarBg] = im_float(v.extreme_bg_color);
    c[ImGuiCol_ScrollbarGrab] = im_float(w.inactive.bg_fill);
    c[ImGuiCol_ScrollbarGrabHovered] = im_float(w.hovered.bg_fill);
    c[ImGuiCol_ScrollbarGrabActive] = im_float(w.active.bg_fill);
    c[ImGuiCol_CheckMark] = im_float(w.inactive.fg_stroke.color);
    c[ImGuiCol_SliderGrab] = im_float(w.inactive.fg_stroke.color);
    c[ImGuiCol_SliderGrabActive] = im_float(w.active.fg_stroke.color);
    c[ImGuiCol_Button] = im_float(w.inactive.weak_bg_fill);
    c[ImGuiCol_ButtonHovered] = im_float(w.hovered.weak_bg_fill);
    c[ImGuiCol_ButtonActive] = im_float(w.active.weak_bg_fill);
    // The resting header takes the open state's weak fill, which in the dark theme differs from
    // its bg_fill: gray 45 against 27.
    c[ImGuiCol_Header] = im_float(w.open.weak_bg_fill);
    c[ImGuiCol_HeaderHovered] = im_float(w.hovered.weak_bg_fill);
    c[ImGuiCol_HeaderActive] = im_float(w.active.weak_bg_fill);
    c[ImGuiCol_Separator] = im_float(w.noninteractive.bg_stroke.color);
    c[ImGuiCol_SeparatorHovered] = im_float(w.hovered.bg_stroke.color);
    c[ImGuiCol_SeparatorActive] = im_float(w.active.bg_stroke.color);
    c[ImGuiCol_TextSelectedBg] = im_float(v.selection.bg_fill);
    c[ImGuiCol_NavHighlight] = im_float(v.focus_stroke.color);
    // An alpha of 90 out of 255 darkens what lies behind a modal by about 35%, whatever the theme.
    c[ImGuiCol_ModalWindowDimBg] = im_float(Color32::black_alpha(90));
}

}  // namespace gui
