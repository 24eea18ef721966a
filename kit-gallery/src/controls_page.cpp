// The kit's generic controls: buttons of every variant and size, icon buttons with dots, badges,
// text fields in every state, cards, a notice frame, a split pane and a modal with its backdrop.
#include <array>
#include <string>

#include "dravo/components/button.hpp"
#include "dravo/components/containers.hpp"
#include "dravo/components/notice_row.hpp"
#include "dravo/components/split_pane.hpp"
#include "dravo/components/status_line.hpp"
#include "dravo/components/text_field.hpp"
#include "dravo/theme/theme.hpp"
#include "dravo_studio/surfaces/surfaces.hpp"
#include "gui/layer.hpp"
#include "gui/memory.hpp"
#include "gui/painter.hpp"
#include "kit_gallery/pages.hpp"

namespace kit_gallery {

namespace {

using dravo::ButtonVariant;
using dravo::ControlSize;

// Keeps a field's text in the context's memory under an id made from key, since the page is
// redrawn from scratch each frame. The initial text goes in only while no entry exists, so a field
// the user has emptied stays empty instead of snapping back to "120".
std::string& page_text(gui::Context& ctx, std::string_view key, std::string_view initial) {
    const gui::Id id = gui::Id::from("controls-page-text", key);
    if (!ctx.memory().find<std::string>(id)) ctx.memory().insert_temp(id, std::string(initial));
    return ctx.memory().get_temp_mut_or_default<std::string>(id);
}

// Lays contents out left to right in a strip that runs from the cursor to the right edge. The
// strip is a child, so the parent's own space is claimed afterwards: a 36-point row takes 36
// points however little was drawn in it, and anything taller would run into the next row.
void row(gui::Ui& ui, float height, const std::function<void(gui::Ui&)>& contents) {
    const gui::Vec2 at = ui.cursor();
    gui::Ui r = ui.child({at, {ui.max_rect().max.x, at.y + height}});
    r.set_direction(gui::Direction::LeftToRight);
    contents(r);
    ui.allocate_space({ui.max_rect().width(), height});
}

void draw_buttons(gui::Ui& ui, gui::Context& ctx) {
    constexpr std::array variants{ButtonVariant::Accent, ButtonVariant::Neutral, ButtonVariant::Quiet, ButtonVariant::Danger,
                                  ButtonVariant::DangerSolid};
    // Parallel to variants: the loop runs to variants.size() and indexes both, so a variant added
    // there needs a name here or names[i] reads past the end.
    constexpr std::array names{"Accent", "Neutral", "Quiet", "Danger", "Delete"};
    for (const ControlSize size : {ControlSize::Small, ControlSize::Medium, ControlSize::Large}) {
        row(ui, 36, [&](gui::Ui& r) {
            for (std::size_t i = 0; i < variants.size(); ++i)
                dravo::show_button(r, {.label = names[i], .variant = variants[i], .size = size});
        });
    }
    row(ui, 36, [&](gui::Ui& r) {
        // The toggle's state lives in the context's memory and starts false. The button is drawn
        // with the old value and the click flips it afterwards, so the new look appears from the
        // next frame.
        bool& on = ctx.memory().get_temp_mut_or_default<bool>(gui::Id::from("controls-page-toggle"));
        if (dravo::show_button(r, {.label = "Loop", .selected = on, .toggle = true,
                                   .leading_icon = std::uint8_t(dravo::IconId::Check)})
                .clicked_primary())
            on = !on;
        dravo::show_button(r, {.label = "Export", .shortcut = gui::KeyboardShortcut{gui::Modifiers::ctrl_only(), gui::Key::E}});
        dravo::show_button(r, {.label = "Keyed", .accent = gui::Color32::from_rgb(232, 140, 38)});
        dravo::show_button(r, {.label = "Status", .dot = dravo::Tone::Success});
        dravo::show_button(r, {.label = "A label far too long for its button", .max_width = 120});
        // Disabling is done on a child over the rest of the row, so the buttons already placed in
        // r stay enabled.
        gui::Ui off = r.child(r.available_rect());
        off.set_direction(gui::Direction::LeftToRight);
        off.set_enabled(false);
        dravo::show_button(off, {.label = "Disabled", .variant = ButtonVariant::Accent});
    });
    row(ui, 40, [&](gui::Ui& r) {
        const dravo::Tone tones[] = {dravo::Tone::None, dravo::Tone::Accent, dravo::Tone::Success, dravo::Tone::Warning,
                                     dravo::Tone::Danger};
        for (const dravo::Tone tone : tones)
            dravo::show_icon_button(r, {.icon = std::uint8_t(dravo::IconId::Info), .label = "Info",
                                        .tooltip = "Information", .size = ControlSize::Medium, .dot = tone});
        const dravo::Tone badges[] = {dravo::Tone::Neutral, dravo::Tone::Accent, dravo::Tone::Success, dravo::Tone::Warning,
                                      dravo::Tone::Danger};
        constexpr std::array labels{"Draft", "New", "Saved", "Unsaved", "Failed"};
        // The count 5 is written out and has to match both labels and badges.
        for (std::size_t i = 0; i < 5; ++i) dravo::show_badge(r, labels[i], badges[i]);
    });
}

// The statuses are fixed samples, not validation: the port field starts at 99999, above the limit
// its message names, and keeps showing the error even after 8080 is typed. Each field needs its
// own id_salt and its own page_text key, or two fields would share state or text.
void draw_fields(gui::Ui& ui, gui::Context& ctx) {
    using dravo::FieldStatusKind;
    dravo::show_text_field(ui, {.id_salt = 1, .text = &page_text(ctx, "tempo", "120"), .hint = "Tempo",
                                .prefix = "♩ =", .suffix = "BPM", .status = {FieldStatusKind::Valid, std::nullopt}});
    dravo::show_text_field(ui, {.id_salt = 2, .text = &page_text(ctx, "name", "Take A"), .hint = "Name",
                                .status = {FieldStatusKind::Warning, "A take of that name exists"}});
    dravo::show_text_field(ui, {.id_salt = 3, .text = &page_text(ctx, "port", "99999"), .hint = "Port",
                                .icon = std::uint8_t(dravo::IconId::Info), .monospace = true,
                                .status = {FieldStatusKind::Error, "Port must be 1..65535"}});
    dravo::show_text_field(ui, {.id_salt = 4, .text = &page_text(ctx, "token", "hunter2"), .hint = "Access token",
                                .secret = true});
    gui::Ui off = ui.child(ui.available_rect());
    off.set_enabled(false);
    dravo::show_text_field(off, {.id_salt = 5, .text = &page_text(ctx, "off", "Disabled"), .hint = "Disabled"});
    // Claims what the disabled field used in its child, so that the cards drawn next start below
    // it.
    ui.allocate_space(off.used_rect().size());
}

void draw_cards(gui::Ui& ui, const dravo::Theme& theme) {
    row(ui, 70, [&](gui::Ui& r) {
        for (int i = 0; i < 3; ++i) {
            const gui::Rect c = r.allocate_space({80, 64});
            // Interaction comes before painting because the fill and stroke depend on hover. The
            // index goes into the id so that the three cards answer separately.
            const gui::Response resp = gui::interact(r, c, gui::Id::from("controls-card").with(std::uint64_t(i)),
                                                     gui::Sense::click_only());
            const auto colors = dravo::card_colors(theme, i == 1, true, i == 2, resp.hovered ? 1.0f : 0.0f);
            const auto radius = gui::CornerRadius::same(dravo::rounding_on(r) ? 10.0f : 0.0f);
            r.painter().rect(c, radius, colors.fill, {1, colors.stroke}, gui::StrokeKind::Inside);
            dravo::paint_card_decor(r.painter(), c, radius, theme, i == 1, resp.has_focus, std::nullopt);
        }
    });
}

// Shows the button and, while the remembered flag is set, the dialog. A click sets the flag before
// the test below, so the dialog appears in the same frame. The dialog goes to the Middle layer and
// is placed from the context's safe area, so the pane that holds the button does not confine it.
void draw_modal(gui::Ui& ui, const dravo::Theme& theme) {
    gui::Context& ctx = ui.ctx();
    bool& open = ctx.memory().get_temp_mut_or_default<bool>(gui::Id::from("controls-page-modal"));
    if (dravo::show_button(ui, {.label = "Open dialog", .variant = ButtonVariant::Accent}).clicked_primary()) open = true;
    if (!open) return;
    const gui::Id id = gui::Id::from("controls-modal");
    gui::in_layer(ui, gui::Layer::Middle, [&](gui::Ui& top) {
        const dravo::ModalEnter enter = dravo::modal_enter(ctx, id, false);
        const gui::Rect safe = dravo::modal_safe_area(ctx);
        const gui::Vec2 c = safe.center();
        // A 400 by 240 panel centred in the safe area and shifted down by the entrance offset:
        // with centre (400, 300) and offset 10 it spans (200, 190) to (600, 430).
        const gui::Rect panel{{c.x - 200, c.y - 120 + enter.offset}, {c.x + 200, c.y + 120 + enter.offset}};
        gui::register_layer_area(top, safe.expand(100));
        dravo::paint_modal_backdrop(top, theme.dark, enter.progress_fast, dravo_studio::paint_scrim_fill);
        const gui::Response scrim = gui::interact(top, {{0, 0}, ctx.input().screen_size}, id.with("scrim"), gui::Sense::click_only());
        // Painting order matters from here: the shadow goes under the panel fill, then the
        // contents, and the outline last so that nothing covers it.
        if (auto shadow = dravo::modal_panel_shadow(panel, 12, theme.dark, enter.progress_slow))
            dravo::paint_modal_shadow(top.painter(), *shadow);
        const float r = dravo::rounding_on(top) ? dravo::kModalRadius : 0.0f;
        top.painter().rect_filled(panel, gui::CornerRadius::same(r), theme.surface_raised);
        gui::Ui body = top.child(panel, "modal-body");
        gui::interact(body, panel, id.with("panel"), gui::Sense::hover());
        // Handed to the close button deep inside the notice row and read only after everything is
        // drawn. The dialog is therefore painted whole in the frame that closes it and is gone in
        // the next.
        bool dismiss = false;
        dravo::show_notice_frame(body, theme, panel.width(), [&](gui::Ui& inner, float width) {
            dravo::Notice notice{dravo::IconId::Warning, dravo::NoticeTone::Warning, true, "Plug-in not found",
                                 "Install it, then look again."};
            dravo::show_notice_row(inner, width, notice, theme,
                                   [&](gui::Ui& area) { dravo::show_close_button(area, "Close", dismiss); });
        });
        dravo::paint_modal_outline(top.painter(), panel, std::uint8_t(r), theme, enter.progress_slow);
        if (dismiss || dravo::scrim_dismissed(ctx, id.with("scrim"), scrim, panel)) open = false;
    });
}

}  // namespace

// Puts the fields and cards in the right pane and the buttons and dialog in the left. The theme is
// read once, so both panes use the same one within a frame.
void draw_controls_page(gui::Ui& ui) {
    gui::Context& ctx = ui.ctx();
    const dravo::Theme theme = dravo::current_theme(ui);
    const dravo::SplitPane split{gui::Id::from("controls-split"), 300, 240, 320, dravo::SplitPlacement::Right, false};
    dravo::show_split_pane(
        ui, split,
        [&](gui::Ui& right) {
            gui::Ui pad = right.child(right.max_rect().shrink(12));
            draw_fields(pad, ctx);
            draw_cards(pad, theme);
        },
        [&](gui::Ui& left) {
            gui::Ui pad = left.child(left.max_rect().shrink(4));
            draw_buttons(pad, ctx);
            draw_modal(pad, theme);
        });
}

// The line is built anew each frame; whatever is not set here keeps StatusLine's defaults.
void draw_controls_status_strip(gui::Ui& root) {
    const dravo::Theme theme = dravo::current_theme(root);
    dravo::show_card_frame(root, gui::Id::from("tessaly-status"), [&](gui::Ui& strip) {
        dravo::StatusLine line;
        line.message = "Controls gallery";
        line.caption = "dravo-kit";
        dravo::show_status_line(strip, line, theme);
    });
}

}  // namespace kit_gallery
