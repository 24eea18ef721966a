#include "gui/single_line_edit.hpp"

#include <algorithm>

#include "gui/context.hpp"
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

void truncate_to(std::string& text, std::size_t limit) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (starts_scalar(text[i]) && seen++ == limit) {
            text.resize(i);
            return;
        }
    }
}

int edit_callback(ImGuiInputTextCallbackData* data) {
    auto* state = static_cast<EditState*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackCharFilter) {
        // ImGui's own limit counts bytes; ours counts characters.
        // The edit's live length, not the caller's copy, which is only written back later.
        if (state->char_limit == 0) return 0;
        return std::size_t(GImGui->InputTextState.CurLenW) >= state->char_limit ? 1 : 0;
    }
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        state->text->resize(std::size_t(data->BufTextLen));
        data->Buf = state->text->data();
    }
    return 0;
}

}  // namespace

Response single_line_edit(Ui& ui, Id id, std::string& text, const SingleLineEditOptions& options) {
    InteractionHub& hub = ui.ctx().interaction();
    float height = ui.style()->spacing.interact_size.y + 2.0f * std::max(0.0f, options.margin.y);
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
    if (!r.enabled) ImGui::BeginDisabled();
    EditState state{&text, options.char_limit};
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackCharFilter;
    if (options.password) flags |= ImGuiInputTextFlags_Password;
    std::string hint(options.hint);
    bool changed = ImGui::InputTextWithHint("##edit", hint.c_str(), text.data(), text.capacity() + 1, flags,
                                            edit_callback, &state);
    bool active = ImGui::IsItemActive();
    bool deactivated = ImGui::IsItemDeactivated();
    if (!r.enabled) ImGui::EndDisabled();
    ImGui::PopStyleVar();
    ImGui::PopID();

    if (changed && options.char_limit > 0) truncate_to(text, options.char_limit);  // a paste skips the filter
    if (changed) r.mark_changed();
    if (active) hub.set_ime_rect(rect);
    if (deactivated && r.has_focus) hub.surrender_focus(id);
    if (active && !r.has_focus && r.enabled) hub.request_focus(id);  // ImGui took a click first
    return r;
}

}  // namespace gui
