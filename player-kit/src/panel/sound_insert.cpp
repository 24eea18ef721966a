// The sound panel's standalone page (the VST3 insert's controls) and the menu-bar toggle that
// opens and closes the panel.
#include <algorithm>
#include <string>

#include "dravo/components/control_style.hpp"
#include "dravo/fonts/fonts.hpp"
#include "dravo_studio/controls/controls.hpp"
#include "dravo_studio/surfaces/surfaces.hpp"
#include "gui/font.hpp"
#include "gui/interaction.hpp"
#include "player_kit/panel/descriptions.hpp"
#include "player_kit/panel/finish.hpp"
#include "player_kit/panel/sound.hpp"

namespace player_kit {
namespace {

using gui::Color32;
using gui::Rect;
using gui::Vec2;

constexpr Color32 kSourceWell = Color32::from_rgb(0x0D, 0x15, 0x14);
constexpr Color32 kToggleDark = Color32::from_rgb(0xFF, 0xB4, 0x4B);
constexpr Color32 kToggleLight = Color32::from_rgb(0x98, 0x30, 0x10);

// Every text on the insert block goes through here, which turns a plain size into a FontId before
// the fitting painter gets it.
void fitted(const gui::Painter& p, Rect r, std::string_view text, float size, Color32 colour) {
    dravo_studio::paint_fitted_label(p, r, text, gui::FontId{size}, colour);
}

Rect centred(Vec2 c, float w, float h) { return {{c.x - w / 2.0f, c.y - h / 2.0f}, {c.x + w / 2.0f, c.y + h / 2.0f}}; }

// A click made without the pointer (fake_primary_click) hands its response to
// consume_activation_keys, so that the key press behind it is used up by this control. Pointer
// clicks leave the keyboard input alone.
void activated(gui::Ui& ui, const gui::Response& r) {
    if (r.fake_primary_click) dravo::consume_activation_keys(ui.ctx(), r);
}

// Gives callers a reference even when the view carries no insert, so none of them has to test for
// it. The fallback is static because the reference must stay valid after the return.
const InsertView& shown_insert(const PlayerView& view) {
    static const InsertView kNothingLoaded;
    return view.insert ? *view.insert : kNothingLoaded;
}

// Picks a catalogue key, not the text itself. Order matters: busy wins over everything, then hover
// or focus replaces the state with the invitation to choose, then a problem, then bypass. A notice
// without a problem does not change the caption; it shows up in the name line through source_name.
std::string_view source_caption(const InsertView& insert, bool attention, bool active) {
    if (attention || insert.busy) return insert.busy ? "vstFind" : "chooseVst";
    if (insert.problem) return insert.notice_key ? std::string_view(*insert.notice_key) : "vstRelink";
    if (insert.bypassed) return "fxBypass";
    return active ? "vstReady" : "chooseVst";
}

// The first field that is set wins, from the most urgent to the plainest. A problem is shown as it
// stands, while a notice is a key that has to be looked up. With nothing set, the line names the
// direct sound.
std::string_view source_name(const InsertView& insert, const PlayerView& view) {
    if (insert.problem) return *insert.problem;
    if (insert.notice_key) return view_text(view, *insert.notice_key);
    if (insert.display) return *insert.display;
    if (insert.name) return *insert.name;
    return direct_sound_name(view);
}

}  // namespace

// Attention affects the caption alone. Hovering an insert that has a problem swaps its caption for
// "chooseVst", but the problem stays in the name line and the warning flag stays set.
InsertSourceText insert_source_text(const PlayerView& view, bool attention) {
    const InsertView& insert = shown_insert(view);
    const bool active = insert.name && !insert.bypassed;
    return {view_text(view, source_caption(insert, attention, active)), source_name(insert, view),
            insert.problem.has_value() || insert.notice_key.has_value()};
}

// Lays out three controls from left to right: editor knob, source display, bypass lever. Each one
// registers its interaction before it is painted, because the colours depend on the response. The
// action is written on an accepted click and otherwise left as the caller passed it.
void show_insert_block(gui::Ui& ui, gui::Rect rect, const PlayerView& view, PlayerAction& action) {
    const InsertView& insert = shown_insert(view);
    const InstrumentStyle style = instrument_style(view);
    const bool active = insert.name && !insert.bypassed;
    const Rect b{{rect.min.x + 22.0f, rect.min.y + 6.0f}, {rect.max.x - 22.0f, rect.max.y - 6.0f}};
    // Width of the knob column, which the lever column is also derived from. A rect 644 wide
    // leaves b 600 wide, so t is 96; below 475 the lower limit of 76 applies.
    const float t = std::clamp(0.16f * b.width(), 76.0f, 117.0f);
    const float cy = b.center().y;
    const gui::Painter& p = ui.painter();

    // The editor knob.
    const Rect k{b.min, {b.min.x + t, b.max.y}};
    const ControlFacts editor_facts{.busy = insert.busy};
    const gui::Response er = interact_control(ui, k, sound_control_id(ui.id(), "native-editor"),
                                              gui::Sense::click_only(), PlayerControl::NativeEditor, editor_facts);
    dravo_studio::paint_knob_body(p, {k.center().x, cy - 5.0f}, 19.0f, er.pointer_down_on, style.knob_style);
    fitted(p, centred({k.center().x, cy + 30.0f}, t, 17.0f), view_text(view, "openEffect"), 12.0f,
           er.hovered || er.has_focus ? style.amber : style.cream);
    publish_description(ui, er, PlayerControl::NativeEditor, view.catalogue, editor_facts);
    // Busy is tested here as well as being passed in the facts, so a click during a busy spell
    // sends no request whatever the control makes of those facts.
    if (er.clicked_primary() && !insert.busy) {
        activated(ui, er);
        action = make_insert_action(InsertCode::OpenEditor);
    }

    // The source display.
    const float h = b.max.x - 0.86f * t;
    const float dh = std::clamp(0.6f * b.height(), 68.0f, 91.0f);
    const Rect d{{b.min.x + t + 12.0f, cy - dh / 2.0f}, {h - 12.0f, cy + dh / 2.0f}};
    dravo_studio::paint_inset_well(p, d, kSourceWell);
    const ControlFacts source_facts{.busy = insert.busy};
    const gui::Response sr = interact_control(ui, d, sound_control_id(ui.id(), "vst-source"), gui::Sense::click_only(),
                                              PlayerControl::VstSource, source_facts);
    // Keyboard focus counts like hovering, so both kinds of user see the same caption and colour.
    const bool attention = sr.hovered || sr.has_focus;
    const InsertSourceText shown = insert_source_text(view, attention);
    const float text_w = d.width() - 24.0f;
    const float tx = d.center().x - text_w / 2.0f;
    fitted(p, {{tx, cy - 23.0f}, {tx + text_w, cy - 7.0f}}, shown.caption, 12.0f,
           attention ? style.amber : style.cream);
    fitted(p, {{tx, cy - 5.0f}, {tx + text_w, cy + 25.0f}}, shown.name, 21.0f, shown.warning ? style.amber : kMint);
    publish_description(ui, sr, PlayerControl::VstSource, view.catalogue, source_facts);
    if (sr.clicked_primary() && !insert.busy) {
        activated(ui, sr);
        action = make_insert_action(InsertCode::ChoosePlugin);
    }

    // The bypass lever.
    const Rect l{{h, b.min.y}, b.max};
    // Without a named plug-in there is nothing to bypass, so the control is reported as not
    // allowed. The click test further down repeats that condition before it sends ToggleBypass.
    const ControlFacts bypass_facts{.on = insert.bypassed, .allowed = insert.name.has_value()};
    const gui::Response br = interact_control(ui, l, sound_control_id(ui.id(), "vst-bypass"), gui::Sense::click_only(),
                                              PlayerControl::VstBypass, bypass_facts);
    const float lx = l.center().x;
    const float ly = l.center().y;
    // Lever and lamp show the opposite sense of the control's own state: they are on while the
    // plug-in is heard, whereas the facts report on while it is bypassed. Keep the two apart when
    // changing either.
    dravo_studio::paint_toggle_lever(p, {lx, ly}, active, br.pointer_down_on);
    dravo_studio::paint_led(p, {lx, ly - 29.0f}, 3.6f, kMint, active);
    fitted(p, centred({lx, ly + 33.0f}, l.width(), 18.0f), view_text(view, "fxBypass"), 12.0f,
           insert.bypassed || br.hovered || br.has_focus ? style.amber : style.cream);
    publish_description(ui, br, PlayerControl::VstBypass, view.catalogue, bypass_facts);
    if (br.clicked_primary() && insert.name) {
        activated(ui, br);
        action = make_insert_action(InsertCode::ToggleBypass);
    }
}

// Draws one button at the right end of the bar that serves both directions: the instrument title
// opens the panel, and "backToPlayer" closes it. The open state is kept in the context per role,
// so nothing is returned.
void sound_panel_menu_toggle(gui::Ui& ui, player::session::PartRole role, const dravo::TextCatalog& catalog) {
    const Rect bar = ui.available_rect();
    const float w = std::min(bar.width(), 185.0f);
    // Written as a negated comparison so that a NaN width also returns here, which a plain "less
    // than 44" would let through.
    if (!(w >= 44.0f)) return;
    gui::Context& ctx = ui.ctx();
    const bool open = voice_panel_open(ctx, role);
    const std::string_view text = open ? dravo::translate(catalog, "backToPlayer") : instrument_title(role, catalog);
    const gui::FontId font = dravo::font_id_for_family(ui, 12.5f);
    const float label_w = ctx.fonts().text_width(text, font);
    const float right = bar.max.x - 6.0f;
    // The button is as wide as its label needs, up to a limit. With the bar from 0 to 300, right
    // is 294 and w 185: a label of 60 starts the button at 193, while one of 200 is held at 121
    // and gets elided.
    const float left = std::max(right - w + 12.0f, right - label_w - 41.0f);
    const Rect button{{left, bar.min.y}, {right, bar.max.y}};
    const ControlFacts facts{.texts = {text}, .on = open};
    const gui::Response r = interact_control(ui, button, voice_panel_id(ctx, role).with("menu"),
                                             gui::Sense::click_only(), PlayerControl::MenuToggle, facts);
    const gui::Style& style = *ui.style();
    const Color32 ink = style.visuals.text_color();
    // Colours the knobs and the label; the fader tracks keep the plain ink. An open panel keeps
    // the button lit without any hovering.
    const Color32 lit = open || r.hovered || r.has_focus ? (style.visuals.dark_mode ? kToggleDark : kToggleLight) : ink;
    const gui::Painter& p = ui.painter();
    const float c = button.center().y;
    for (int i = -1; i <= 1; ++i) {
        const float x = left + 12.0f + 6.0f * float(i);
        p.line_segment({x, c - 6.0f}, {x, c + 6.0f}, {1.0f, ink});
        // Closed: the middle knob low and the outer ones high; open: the reverse.
        const bool low = (i == 0) != open;
        const float ky = low ? c + 3.0f : c - 2.5f;
        p.rect_filled(centred({x, ky}, 4.7f, 3.2f), gui::CornerRadius::same(2.0f), lit);
    }
    // The text starts 28 in, past the three faders, and stops 4 before the edge. At the smallest
    // accepted width of 44 the button can be 32 wide, which leaves exactly zero; the max guards
    // against a negative layout width.
    auto galley = ctx.fonts().layout(text, font, gui::TextWrap::Elide, std::max(0.0f, right - 4.0f - (left + 28.0f)));
    p.galley({left + 28.0f, c - ctx.fonts().row_height(font) / 2.0f}, *galley, lit);
    publish_description(ui, r, PlayerControl::MenuToggle, catalog, facts);
    if (r.clicked_primary()) {
        activated(ui, r);
        // Flips the state read at the top of the function. The button has been painted by now, so
        // its new label and knob positions appear with the next frame.
        set_voice_panel_open(ctx, role, !open);
    }
}

}  // namespace player_kit
