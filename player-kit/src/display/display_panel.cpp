/*
 * Lays out the player's display: a framed window, a header row and the note roll beneath it.
 * show_display_panel gives the right end of the header to the note-detail switch and fills the
 * rest with either the chart editor and its target button, when surface_mode is 2, or a read-out
 * of the part scope. Edits go straight into the shared PartViewState, while commands are written
 * to the caller's action slot, where a later control in the same frame can overwrite an earlier
 * one.
 */
#include "player_kit/display/display_panel.hpp"

#include <algorithm>
#include <string>

#include "dravo_studio/surfaces/surfaces.hpp"
#include "gui/interaction.hpp"
#include "gui/single_line_edit.hpp"
#include "player_kit/display/note_detail.hpp"
#include "player_kit/display/score_roll.hpp"
#include "player_kit/panel/descriptions.hpp"

namespace player_kit {

using gui::Color32;
using gui::Rect;
using gui::Stroke;
using gui::Vec2;

bool chart_edited(const PartViewState& state) { return state.chart_text != state.settings.chart; }

// An unapplied edit outranks a selection, matching what a click on the button does. Selections are
// stored zero-based with an exclusive end, so first 4 and end 8 read as 5–8.
std::string target_label(const PlayerView& view, const PartViewState& state) {
    if (chart_edited(state)) return std::string(view_text(view, "apply"));
    if (state.selection.active)
        return std::string(view_text(view, "selection")) + "   " + std::to_string(state.selection.first + 1) +
               "\u2013" + std::to_string(state.selection.end) + "    \u00D7";
    return std::string(view_text(view, "all"));
}

// Names the catalogue text shown in place of the roll when there is no score.
std::string_view roll_notice_key(const PlayerView& view) {
    if (view.surface_mode == 2) return view.status_key;
    return view.busy ? "thinking" : "silentPart";
}

namespace {

gui::FontId ui_font(float size) { return {size, std::string(gui::kProportional)}; }

// One row of text at the left of `area`, centred vertically, clipped to it.
void paint_row(const gui::Painter& painter, Rect area, std::string_view text, float size, Color32 colour,
               bool centred = false) {
    // Text wider than the area is shortened with an ellipsis; the clip below also cuts anything
    // taller than the row.
    auto galley = painter.ctx().fonts().layout(text, ui_font(size), gui::TextWrap::Elide, area.width());
    const float x = centred ? area.center().x - galley->size.x / 2.0f : area.min.x;
    painter.with_clip_rect(area).galley({x, area.center().y - galley->size.y / 2.0f}, *galley, colour);
}

void show_chart_editor(gui::Ui& ui, Rect header, const PlayerView& view, PartViewState& state, PlayerAction& slot) {
    // The left margin clears the 74-point caption, and the right one leaves 10 points before the
    // target button, which starts 165 points from the edge.
    const Rect frame{{header.min.x + 81.0f, header.min.y}, {header.max.x - 175.0f, header.max.y}};
    // The inner field loses 6 points on either side, so a frame of 12 or less would leave no room
    // for text.
    if (frame.width() <= 12.0f) return;
    ui.painter().rect_filled(frame, gui::CornerRadius::same(2), Color32::from_rgb(0x09, 0x0F, 0x0F));
    const Rect inner{{frame.min.x + 6.0f, frame.min.y + 1.0f}, {frame.max.x - 6.0f, frame.max.y - 1.0f}};
    gui::Ui field = ui.child(inner, "vantle-chords");
    gui::SingleLineEditOptions options;
    options.hint = view_text(view, "empty");
    options.char_limit = kChartEditLimit;
    options.font = ui_font(16.0f);
    options.frame = false;
    options.desired_width = inner.width();
    options.margin = {0.0f, std::max(0.0f, (inner.height() - 16.0f) / 2.0f)};
    // The frame is dark in both themes, so the text takes the display's own inks, never the
    // theme's: amber while the edit differs from the take's chart, mint once it matches.
    options.text_color = chart_edited(state) ? kDisplayAmber : kDisplayMint;
    const gui::Response r = gui::single_line_edit(field, gui::Id::from("vantle-chords"), state.chart_text, options);
    ui.ctx().interaction().show_hover_text(r, view_text(view, "hint"));
    ControlFacts facts;
    facts.texts[0] = state.chart_text;
    publish_description(ui, r, PlayerControl::ChartEditor, view.catalogue, facts);
    // Enter applies the chart. Leaving the field in another way keeps the typed text as a pending
    // edit, which the target button can still apply.
    if (r.lost_focus_with_enter) slot = make_action(AppAction::ApplyChart);
}

void show_target_button(gui::Ui& ui, Rect header, const PlayerView& view, const PartViewState& state,
                        PlayerAction& slot) {
    const Rect rect{{header.max.x - 165.0f, header.min.y}, header.max};
    gui::InteractionHub& hub = ui.ctx().interaction();
    const gui::Response r = gui::interact(ui, rect, gui::Id::from("apply-or-range"), gui::Sense::click_only());
    // Taken after the editor has run, so typing in this frame already changes the label, the
    // colour and the action of the button.
    const bool edited = chart_edited(state);
    const std::string label = target_label(view, state);
    const Color32 colour = edited || state.selection.active ? kDisplayAmber : kDisplayCream;
    if (r.clicked_primary() || r.fake_primary_click)
        slot = edited ? make_action(AppAction::ApplyChart) : selection_action({});
    if (r.hovered) hub.set_cursor(gui::CursorIcon::PointingHand);
    hub.show_hover_text(r, view_text(view, edited ? "hint" : "choose"));
    ControlFacts facts;
    facts.texts[0] = label;
    publish_description(ui, r, PlayerControl::TargetButton, view.catalogue, facts);
    paint_row(ui.painter(), rect, label, 12.5f, colour, true);
    if (r.hovered || r.has_focus) {
        const float y = header.max.y - 1.0f;
        ui.painter().line_segment({rect.min.x + 4.0f, y}, {rect.max.x - 4.0f, y}, Stroke{1.0f, colour});
    }
}

// Splits the header into 28, 44 and 28 percent: at 400 points wide, the title gets 112, the well
// 176 and the value 112.
void show_part_scope(gui::Ui& ui, Rect header, const PlayerView& view) {
    const float w = header.width();
    const Rect title{header.min, {header.min.x + 0.28f * w, header.max.y}};
    const Rect well{{header.min.x + 0.28f * w, header.min.y}, {header.min.x + 0.72f * w, header.max.y}};
    const Rect value{{header.min.x + 0.72f * w, header.min.y}, header.max};
    paint_row(ui.painter(), title, view_text(view, "partScope"), 13.0f, kDisplayCream);
    dravo_studio::paint_inset_well(ui.painter(), well, Color32::from_rgb(0x10, 0x17, 0x16));
    paint_row(ui.painter(), well.shrink(3.0f), view.part_scope_name, 15.0f, view.accent);
    paint_row(ui.painter(), value, view.part_scope_value, 13.0f, kDisplayMint);
    // The well senses hovering but not clicks; its tooltip gives the whole name when the painted
    // one has been shortened.
    const gui::Response r = gui::interact(ui, well, gui::Id::from("edit-target"), gui::Sense::hover());
    ui.ctx().interaction().show_hover_text(r, view.part_scope_name);
}

}  // namespace

void show_display_panel(gui::Ui& ui, const PlayerView& view, PartViewState& state, PlayerAction& slot) {
    const Rect area = ui.available_rect();
    ui.allocate_space(area.size());
    const float x0 = area.min.x, y0 = area.min.y, x1 = area.max.x, y1 = area.max.y;
    const bool bass = view.preset.role == player::session::PartRole::Bass;
    // For bass the margin gives way before the roll does. The roll's height is the panel's minus
    // 4d and 29, so from 100 points (d = 2) to 116 (d = 6) it stays at 63. Other roles keep the
    // margin at 6.
    const float d = bass ? std::clamp((y1 - y0 - 92.0f) * 0.25f, 2.0f, 6.0f) : 6.0f;

    dravo_studio::paint_display_window(ui.painter(), {{x0 + 12.0f, y0 + d}, {x1 - 12.0f, y1 - d}}, view.accent);
    const Rect header{{x0 + 23.0f, y0 + 2.0f * d}, {x1 - 23.0f, y0 + 2.0f * d + 26.0f}};
    const Rect rest = show_note_detail_switch(ui, header, view);
    if (view.surface_mode == 2) {
        paint_row(ui.painter(), {rest.min, {rest.min.x + 74.0f, rest.max.y}}, view_text(view, "chords"), 13.0f,
                  kDisplayCream);
        show_chart_editor(ui, rest, view, state, slot);
        show_target_button(ui, rest, view, state, slot);
    } else {
        show_part_scope(ui, rest, view);
    }

    const Rect roll{{x0 + 23.0f, rest.max.y + 3.0f}, {x1 - 23.0f, y1 - 2.0f * d}};
    // Written as a negated test so that a NaN size is rejected along with an empty or negative
    // one.
    if (!(roll.width() > 0.0f && roll.height() > 0.0f)) return;
    if (view.score) {
        // The selection reaches the roll in surface mode 2; in other modes zero is passed, even if
        // the state still holds one.
        const std::uint64_t selection = view.surface_mode == 2 ? pack_selection(state.selection) : 0;
        show_score_roll(ui, roll, view, *view.score, selection, slot);
        return;
    }
    paint_row(ui.painter(), roll, view_text(view, roll_notice_key(view)), 13.0f, kDisplayAmber, true);
}

}  // namespace player_kit
