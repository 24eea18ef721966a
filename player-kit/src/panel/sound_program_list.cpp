// The program list popup of the sound panel and the plain selectable row it is made of.
#include <algorithm>
#include <cmath>
#include <variant>

#include "gui/accessibility.hpp"
#include "gui/button.hpp"
#include "gui/containers.hpp"
#include "gui/interaction.hpp"
#include "gui/label.hpp"
#include "gui/memory.hpp"
#include "gui/popup.hpp"
#include "player_kit/panel/sound.hpp"

namespace player_kit {
namespace {

namespace cp = companion_programs;

void list_heading(gui::Ui& ui, std::string_view text) {
    ui.separator();
    gui::label(ui, text);
}

}  // namespace

// Allocates the row, registers it under the caller's id and paints it, but does not act on a
// click: the caller reads that from the returned response. The id must be unique among the rows on
// screen.
gui::Response selectable_row(gui::Ui& ui, gui::Id id, std::string_view label, bool selected) {
    const gui::Style& style = *ui.style();
    const gui::FontId& font = style.font(gui::TextStyle::Button);
    const gui::Vec2 pad = style.spacing.button_padding;
    const float text_h = ui.ctx().fonts().row_height(font);
    const float avail = ui.available_rect().width();
    // Takes the whole width on offer. Where that is unbounded, the row falls back to its label
    // plus padding, since an infinite rect could not be laid out or painted.
    const float width = std::isfinite(avail) ? avail : ui.ctx().fonts().text_width(label, font) + 2.0f * pad.x;
    const gui::Rect rect = ui.allocate_space({width, std::max(style.spacing.interact_size.y, text_h + 2.0f * pad.y)});
    const gui::Response r = gui::interact(ui, rect, id, gui::Sense::click_only());
    gui::describe(ui, r, [&] {
        gui::WidgetInfo info;
        info.role = gui::Role::Button;
        info.label = std::string(label);
        info.selected = selected;
        return info;
    });
    const gui::Widgets& w = style.visuals.widgets;
    // Pressed or focused beats hovered, and hovered beats idle. A selected row takes just the
    // corner radius from this, as its fill and ink come from the selection colours.
    const gui::WidgetVisuals& v = r.pointer_down_on || r.has_focus ? w.active : r.hovered ? w.hovered : w.inactive;
    const gui::Painter& p = ui.painter();
    if (selected)
        p.rect_filled(rect, v.corner_radius, style.visuals.selection.bg_fill);
    else if (r.hovered || r.has_focus)
        p.rect(rect, v.corner_radius, v.weak_bg_fill, v.bg_stroke);
    const gui::Color32 ink = selected ? style.visuals.selection.stroke.color : v.fg_stroke.color;
    auto galley = ui.ctx().fonts().layout(label, font, gui::TextWrap::Elide, rect.width() - 2.0f * pad.x);
    p.galley({rect.min.x + pad.x, rect.center().y - text_h * 0.5f}, *galley, ink);
    return r;
}

// Reports a pick through choice: index -1 stands for the direct sound, other values are positions
// in list. Without a click choice stays untouched. The index is meaningful just for this same
// list, so it has to be used before the list changes.
void show_program_list(gui::Ui& ui, const PlayerView& view, const player::session::SoundPatch& current,
                       ProgramChoice& choice, std::span<const cp::ProgramEntry> list, bool heading) {
    const gui::Id base = ui.id().with("program-rows");
    if (selectable_row(ui, base.with("direct"), direct_sound_name(view),
                       std::holds_alternative<cp::DirectProgram>(current))
            .clicked_primary()) {
        choice = {true, -1};
        gui::close_popup(ui.ctx());
    }
    // Remembers that the user heading is out, so it is not repeated. For factory, factory, user,
    // user the headings come before rows 0 and 2; a list that starts with a user program gets the
    // user heading alone. This relies on factory entries coming first, as a later one would sit
    // under the user heading.
    bool user_heading = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const cp::ProgramEntry& entry = list[i];
        const bool user = std::holds_alternative<cp::UserProgram>(entry.ref);
        if (heading && i == 0) {
            list_heading(ui, view_text(view, user ? "yourSounds" : "factorySounds"));
            user_heading = user;
        } else if (heading && user && !user_heading) {
            list_heading(ui, view_text(view, "yourSounds"));
            user_heading = true;
        }
        // Rows are identified by position, so an entry that moves in the list also changes its id.
        if (selectable_row(ui, base.with(std::uint64_t{i}), entry.label, entry.ref == current).clicked_primary()) {
            choice = {true, std::int64_t(i)};
            gui::close_popup(ui.ctx());
        }
    }
}

// Shows the list in a scroll area below the opener, with the refresh button beneath it. The button
// is outside the scroll area and so stays in view however long the list is.
void show_program_popup(gui::Ui& ui, gui::Id popup, gui::Rect opener, const PlayerView& view,
                        const player::session::SoundPatch& current, ProgramChoice& choice,
                        std::span<const cp::ProgramEntry> list) {
    // The popup is never narrower than the control that opens it.
    const gui::PopupOptions options{gui::PopupCloseBehavior::CloseOnClickOutside,
                                    std::max(kProgramPopupMinWidth, opener.width())};
    gui::popup_below(ui, popup, opener, options, [&](gui::Ui& menu) {
        // The area is as tall as its rows were last frame, within its limits.
        const gui::Id measured_id = popup.with("content-height");
        // The height of the rows is known after they have been laid out, so this frame uses the
        // stored one. The first time there is none, and the area starts at its maximum.
        const float measured = menu.ctx().memory().get_temp<float>(measured_id).value_or(kProgramListMaxHeight);
        const float height = std::clamp(measured, kProgramListMinSide, kProgramListMaxHeight);
        const float width = std::max(menu.available_rect().width(), kProgramListMinSide);
        const gui::ScrollAreaOutput out = gui::scroll_area(
            menu, popup.with("rows"), {{width, height}},
            [&](gui::Ui& rows) { show_program_list(rows, view, current, choice, list, true); });
        // The unclamped height is stored, so a list taller than the limit compares equal next time
        // and the repainting stops. Storing the clamped value would ask for a new frame for as
        // long as the popup is open.
        if (out.content_size.y != measured) {
            menu.ctx().memory().insert_temp(measured_id, out.content_size.y);
            menu.ctx().request_repaint();
        }
        menu.separator();
        gui::ButtonOptions wide;
        wide.fill_width = true;
        // The scan is stored under an id that includes the role, so a refresh drops the scan of
        // this role's list.
        if (gui::button(menu, popup.with("refresh"), view_text(view, "refreshBank"), wide).clicked_primary()) {
            // The next frame starts a new scan; this one drops the old when the panel lets go of it.
            menu.ctx().memory().remove<SharedProgramScan>(program_scan_id(menu.ctx(), view.preset.role));
            gui::close_popup(menu.ctx());
        }
    });
}

}  // namespace player_kit
