#include "gui/single_line_edit.hpp"

#include <algorithm>

#include "gui/context.hpp"
#include "gui/painter.hpp"
#include "gui/interaction.hpp"
#include "gui/ui.hpp"
#include "imgui_bridge.hpp"

namespace gui {
namespace {

struct EditState {
    std::string* text;
    std::size_t char_limit;
};

bool starts_scalar(char c) { return (static_cast<unsigned char>(c) & 0xC0u) != 0x80u; }

// The byte length of the first `limit` code points of `text`.
std::size_t boundary_after(std::string_view text, std::size_t limit) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (starts_scalar(text[i]) && seen++ == limit) return i;
    }
    return text.size();
}

int edit_callback(ImGuiInputTextCallbackData* data) {
    auto* state = static_cast<EditState*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackEdit) {
        // ImGui's own limit counts bytes; ours counts code points, cut at a boundary.
        if (state->char_limit == 0) return 0;
        std::size_t keep = boundary_after({data->Buf, std::size_t(data->BufTextLen)}, state->char_limit);
        if (keep < std::size_t(data->BufTextLen)) data->DeleteChars(int(keep), data->BufTextLen - int(keep));
        return 0;
    }
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        state->text->resize(std::size_t(data->BufTextLen));
        data->Buf = state->text->data();
    }
    return 0;
}

bool enter_pressed(const InteractionHub& hub) {
    for (const Event& e : hub.events()) {
        const auto* k = std::get_if<KeyEvent>(&e);
        if (k && k->key == Key::Enter && k->pressed) return true;
    }
    return false;
}

// The composition in progress, drawn over the text at the caret and underlined: ImGui's editor
// knows nothing of it.
void draw_preedit(Ui& ui, Rect rect, const SingleLineEditOptions& options, ImGuiID edit_id) {
    const std::string& preedit = ui.ctx().interaction().ime_preedit();
    ImGuiInputTextState* state = ImGui::GetInputTextState(edit_id);
    if (preedit.empty() || !state) return;
    ImFont* font = ImGui::GetFont();
    float font_size = ImGui::GetFontSize();
    int cursor = std::clamp(state->Stb.cursor, 0, state->CurLenW);
    float caret_x = 0.0f;
    for (int i = 0; i < cursor; ++i) caret_x += font->GetCharAdvance(static_cast<ImWchar>(state->TextW[i])) *
                                               (font_size / font->FontSize);
    Vec2 pos{rect.min.x + options.margin.x + caret_x - state->ScrollX, rect.min.y + options.margin.y};
    FontId id{font_size};
    const Style& style = *ui.style();
    auto galley = ui.ctx().fonts().layout(preedit, id);
    Rect box = Rect::from_min_size(pos, {galley->size.x, font_size}).intersect(rect);
    Painter p = ui.painter().with_clip_rect(rect);
    Color32 bg = style.visuals.text_edit_bg_color.value_or(style.visuals.extreme_bg_color);
    p.rect_filled(box, {}, bg);
    const Color32 ink = options.text_color.value_or(style.visuals.text_color());
    p.galley(pos, *galley, ink);
    float y = pos.y + font_size + 1.0f;
    p.line_segment({box.min.x, y}, {box.max.x, y}, Stroke{1.0f, ink});
}

}  // namespace

Response single_line_edit(Ui& ui, Id id, std::string& text, const SingleLineEditOptions& options) {
    InteractionHub& hub = ui.ctx().interaction();
    float text_height = options.font ? options.font->size : ui.style()->spacing.interact_size.y;
    float height = text_height + 2.0f * std::max(0.0f, options.margin.y);
    float width = std::isfinite(options.desired_width) ? std::max(0.0f, options.desired_width)
                                                      : ui.available_rect().width();
    Rect rect = ui.allocate_space({width, height});
    Response r = hub.interact(rect, ui.clip_rect(), id, Sense::click_only(), ui.is_enabled(), false);
    if (r.hovered && r.enabled) hub.set_cursor(CursorIcon::Text);

    ImGuiContext& g = *GImGui;
    ImGui::PushOverrideID(id.folded());
    ImGuiID edit_id = ImGui::GetID("##edit");
    if (r.has_focus && g.ActiveId != edit_id && r.enabled) {
        // ImGui activates the field one pass later; that pass must come before the next key.
        // Booked once, so a field ImGui will not activate cannot keep the window awake.
        ImGui::SetKeyboardFocusHere();
        if (r.gained_focus) ui.ctx().repaint_now("text field takes focus");
    } else if (!r.has_focus && g.ActiveId == edit_id) {
        ImGui::ClearActiveID();  // focus moved on (Tab, a request): the edit ends with it
    }
    ImGui::SetCursorScreenPos(bridge::im(rect.min));
    ImGui::SetNextItemWidth(width);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, bridge::im(options.margin));
    int pushed_colors = 0;
    if (!options.frame) {
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
        ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
        ++pushed_colors;
    }
    if (options.hint_color) {
        ImGui::PushStyleColor(ImGuiCol_TextDisabled, options.hint_color->to_u32());
        ++pushed_colors;
    }
    if (options.text_color) {
        ImGui::PushStyleColor(ImGuiCol_Text, options.text_color->to_u32());
        ++pushed_colors;
    }
    // A font of the edit's own: the family's baked band, scaled to the size asked for.
    float window_scale = 1.0f;
    ImFont* font = options.font ? ui.ctx().fonts().editor_font(*options.font, window_scale) : nullptr;
    const float previous_scale = ImGui::GetCurrentWindow()->FontWindowScale;
    if (font) {
        ImGui::PushFont(font);
        ImGui::SetWindowFontScale(previous_scale * window_scale);
    }
    if (!r.enabled) ImGui::BeginDisabled();
    EditState state{&text, options.char_limit};
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackEdit;
    if (options.password) flags |= ImGuiInputTextFlags_Password;
    std::string hint(options.hint);
    bool changed = ImGui::InputTextWithHint("##edit", hint.c_str(), text.data(), text.capacity() + 1, flags,
                                            edit_callback, &state);
    bool active = ImGui::IsItemActive();
    bool deactivated = ImGui::IsItemDeactivated();
    if (active) draw_preedit(ui, rect, options, edit_id);
    if (!r.enabled) ImGui::EndDisabled();
    if (font) {
        ImGui::SetWindowFontScale(previous_scale);
        ImGui::PopFont();
    }
    ImGui::PopStyleColor(pushed_colors);
    if (!options.frame) ImGui::PopStyleVar();
    ImGui::PopStyleVar();
    ImGui::PopID();

    if (changed && options.char_limit > 0) text.resize(boundary_after(text, options.char_limit));
    if (changed) r.mark_changed();
    if (deactivated && enter_pressed(hub)) r.lost_focus_with_enter = true;
    // A glyph the editor's font lacks shows from the next pass on.
    if (active || changed) ui.ctx().fonts().demand_stock_glyphs(text);
    if (!hub.ime_preedit().empty()) ui.ctx().fonts().demand_stock_glyphs(hub.ime_preedit());
    if (active) hub.set_ime_rect(rect);
    // ImGui has read this pass's characters already; taking the presses out only keeps widgets
    // drawn later (the play key, a button's activation) from seeing the Space the field typed.
    if ((active || r.has_focus) && r.enabled) hub.count_and_consume_key(hub.modifiers(), Key::Space);
    if (deactivated && r.has_focus) hub.surrender_focus(id);
    if (active && !r.has_focus && r.enabled) hub.request_focus(id);  // ImGui took a click first
    return r;
}

}  // namespace gui
