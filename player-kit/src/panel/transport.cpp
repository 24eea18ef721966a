/*
 * Paints a player's transport strip and turns pointer and key input on it into a PlayerAction for
 * the caller. show_transport_strip draws the panel and nameplate, fills in one StripLayout and
 * runs the controls from left to right, which read the view and write through a shared Strip. They
 * have one action slot between them, so a control that acts later in the same frame replaces what
 * an earlier one stored. Tempo and level are edited directly in PartViewState and the action
 * reports the edit, while play, take and follow changes are only requested. The fractional tempo
 * of a drag is kept in gui memory between frames.
 */
#include "player_kit/panel/transport.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "dravo/components/control_style.hpp"
#include "dravo/fonts/studio_label.hpp"
#include "dravo_studio/controls/controls.hpp"
#include "dravo_studio/surfaces/surfaces.hpp"
#include "gui/interaction.hpp"
#include "gui/memory.hpp"
#include "player_kit/panel/brand_plate.hpp"
#include "player_kit/panel/descriptions.hpp"
#include "player_kit/panel/finish.hpp"
#include "player_kit/panel/indicators.hpp"

namespace player_kit {
namespace {

using gui::Color32;
using gui::Rect;
using gui::Vec2;

constexpr Color32 kDivider = Color32::from_rgb(0x33, 0x3C, 0x4D);
// The channels are already scaled by the alpha, so none of them may exceed 115; the largest, 0x6E,
// is 110.
constexpr Color32 kDisabledLabel = Color32::from_rgba_premultiplied(0x6E, 0x68, 0x5A, 115);
constexpr Color32 kDarkDot = Color32::from_rgb(0x14, 0x24, 0x26);

// The strip's rows and columns for one rectangle.
struct StripLayout {
    float a = 0.0f;  // left edge of the controls
    float k = 0.0f;  // their width
    // top and bottom are set 68 units apart around the middle of the rectangle, so the rows keep
    // their spacing whatever the panel's height is.
    float top = 0.0f;
    float bottom = 0.0f;
    // Fractions run from 0 at the left edge of the controls to 1 at the right: with a = 100 and k
    // = 400, a fraction of 0.31 lands at 224.
    float x(float fraction) const { return a + fraction * k; }
    Rect column(float from, float to) const { return {{x(from), top}, {x(to), bottom}}; }
};

// What a control needs for one frame. The references point at objects of the caller, so a Strip
// must not outlive the call that built it, and writes to part and action reach the caller at once.
struct Strip {
    gui::Ui& ui;
    const PlayerView& view;
    PartViewState& part;
    PlayerAction& action;
    InstrumentStyle style;
    StripLayout layout;

    std::string_view text(std::string_view key) const { return view_text(view, key); }
    gui::InteractionHub& hub() const { return ui.ctx().interaction(); }

    void label(Rect r, std::string_view s, float size, Color32 colour) const {
        dravo_studio::paint_fitted_label(ui.painter(), r, s, dravo::studio_label_font(ui, style.font_family, s, size, false),
                                         colour);
    }
    // from and to are distances below layout.top, not fractions, so 50 to 68 is the lowest 18
    // units of the strip.
    Rect label_row(Rect column, float from, float to) const {
        return {{column.min.x, layout.top + from}, {column.max.x, layout.top + to}};
    }
    // The activation keys are consumed only for a click that the response marks as fake; after any
    // other click the keyboard input is left as it is.
    void activated(const gui::Response& r) const {
        if (r.fake_primary_click) dravo::consume_activation_keys(ui.ctx(), r);
    }
};

// The caption names what a click will do, so it reads "stop" while live and "play" otherwise. The
// same text serves as the caption, the hover text and the fact behind the description.
void show_play_stop(Strip& s) {
    const Rect col = s.layout.column(0.0f, 0.153f);
    const std::string_view text = s.text(s.view.live ? "stop" : "play");
    const ControlFacts facts{.texts = {text}};
    const gui::Response r =
        interact_control(s.ui, col, transport_control_id(s.ui.id(), "start-stop"), gui::Sense::click_only(),
                         PlayerControl::PlayStop, facts);
    s.hub().show_hover_text(r, text);
    const gui::Painter& p = s.ui.painter();
    const float px = col.center().x;
    const float q = s.layout.top + 24.5f;
    const bool playing = s.view.live;
    p.circle({px, q + 2.0f}, 25.0f, Color32::black_alpha(146), {});
    p.circle({px, q}, 24.0f, Color32::from_rgb(0x12, 0x17, 0x17), {});
    p.circle({px, q}, 22.6f, Color32::transparent(), {1.25f, Color32::from_rgb(0x88, 0x94, 0x90)});
    // The ring has full strength while playing or hovered and 46 percent otherwise, so an idle
    // button is dimmed but keeps its mint colour.
    const Color32 lit = (playing ? kAmber : kMint).linear_multiply(playing || r.hovered ? 1.0f : 0.46f);
    p.circle({px, q}, 20.4f, Color32::transparent(), {2.6f, lit});
    // Only the cap and its symbol use qf and sink by 1.3 while pressed. The rings around them stay
    // at q, which makes the cap seem to travel.
    const float qf = r.pointer_down_on ? q + 1.3f : q;
    p.circle({px, qf}, 18.5f, Color32::from_rgb(0x15, 0x19, 0x17), {});
    p.circle({px, qf - 0.95f}, 17.0f, playing ? Color32::from_rgb(0x6C, 0x38, 0x1D) : Color32::from_rgb(0x16, 0x52, 0x4C),
             {});
    p.circle({px, qf}, 16.4f, Color32::transparent(), {1.0f, Color32::white_alpha(54)});
    if (playing) {
        p.rect_filled({{px - 7.0f, qf - 7.0f}, {px + 7.0f, qf + 7.0f}}, gui::CornerRadius::same(1.0f), kAmber);
    } else {
        // The tip reaches 9 to the right but the back only 5 to the left, which keeps the centroid
        // close to px: (-5 + 9 - 5) / 3 is about -0.33.
        const std::array<Vec2, 3> triangle{{{px - 5.0f, qf - 9.0f}, {px + 9.0f, qf}, {px - 5.0f, qf + 9.0f}}};
        p.path(triangle, true, kMint, {});
    }
    s.label(s.label_row(col, 50.0f, 68.0f), text, 12.0f, kCream);
    publish_description(s.ui, r, PlayerControl::PlayStop, s.view.catalogue, facts);
    if (r.clicked_primary()) {
        s.activated(r);
        // This only asks for the change. The view is const here, so the button shows its new state
        // once the caller passes in an updated view.
        s.action = make_action(AppAction::PlayStop);
    }
}

void show_new_take(Strip& s) {
    const Rect col = s.layout.column(0.153f, 0.31f);
    // A new take is allowed in surface modes 1 and 2 only. In other modes the button is still
    // registered and painted, with a dimmed label, and a click on it stores no action.
    const ControlFacts facts{.allowed = s.view.surface_mode == 1 || s.view.surface_mode == 2};
    const bool enabled = control_enabled(PlayerControl::NextTake, facts);
    const gui::Response r = interact_control(s.ui, col, transport_control_id(s.ui.id(), "next-take"),
                                             gui::Sense::click_only(), PlayerControl::NextTake, facts);
    const std::string_view text = s.text("take");
    s.hub().show_hover_text(r, text);
    const Vec2 centre{col.center().x, s.layout.top + 24.5f};
    dravo_studio::paint_knob_body(s.ui.painter(), centre, 19.5f, enabled && r.pointer_down_on, 9);
    // Hover lights the lamp only while the control is enabled, but a busy player lights it either
    // way.
    dravo_studio::paint_led(s.ui.painter(), centre, 4.6f, kAmber, (enabled && r.hovered) || s.view.busy);
    s.label(s.label_row(col, 50.0f, 68.0f), text, 12.0f, enabled ? kCream : kDisabledLabel);
    publish_description(s.ui, r, PlayerControl::NextTake, s.view.catalogue, facts);
    if (enabled && r.clicked_primary()) {
        s.activated(r);
        s.action = make_action(AppAction::NewTake);
    }
}

// One lever with two meanings: in surface mode 2 it compares A and B, otherwise it switches
// between ensemble and solo. take is the index of the lit label, 0 for the upper row and 1 for the
// lower, so the order of the labels matters.
void show_take_lever(Strip& s) {
    const Rect col = s.layout.column(0.31f, 0.426f);
    const bool mode2 = s.view.surface_mode == 2;
    const std::uint8_t take = s.part.take ? 1 : 0;
    const std::array<std::string_view, 2> labels =
        mode2 ? std::array<std::string_view, 2>{"A", "B"} : std::array{s.text("ensemble"), s.text("solo")};
    // Outside mode 2 this names the take that a click switches to, not the current one: with take
    // 1 the lit label is "solo" and this text is "ensemble".
    const std::string_view accessible = mode2 ? s.text("compare") : s.text(take == 1 ? "ensemble" : "solo");
    const std::string_view hover = mode2 ? s.text("lever") : accessible;
    const ControlFacts facts{.texts = {accessible}};
    const gui::Response r = interact_control(s.ui, col, transport_control_id(s.ui.id(), "flip"),
                                             gui::Sense::click_only(), PlayerControl::TakeLever, facts);
    s.hub().show_hover_text(r, hover);
    const float cx = col.center().x;
    dravo_studio::paint_toggle_lever(s.ui.painter(), {cx, (s.layout.top + s.layout.bottom) / 2.0f}, take == 0,
                                     r.pointer_down_on);
    for (std::uint8_t i = 0; i < 2; ++i) {
        // The rows cover 0 to 16 and 52 to 68, the top and bottom of the strip, with the lever
        // centred between them.
        const Rect row = s.label_row(col, 52.0f * float(i), 52.0f * float(i) + 16.0f);
        s.label(row, labels[i], 12.0f, i == take ? kAmber : kCream);
        if (mode2) dravo_studio::paint_led(s.ui.painter(), {cx + 13.0f, row.center().y}, 2.6f, kAmber, i == take);
    }
    publish_description(s.ui, r, PlayerControl::TakeLever, s.view.catalogue, facts);
    if (r.clicked_primary()) {
        s.activated(r);
        // 1 - take turns 0 into 1 and 1 into 0. The part's own take is not written here; the
        // action carries the wanted value.
        s.action = make_action(AppAction::SwitchTake, {std::uint8_t(1 - take)});
    }
}

std::uint16_t rounded_bpm(double value) {
    if (std::isnan(value)) return 0;
    return static_cast<std::uint16_t>(std::clamp(std::round(value), 0.0, 65535.0));
}

void paint_tempo_digits(const gui::Painter& p, Rect window, std::uint32_t shown) {
    char digits[16];
    // The minimum width of 3 pads short values with blanks, so 90 gets one blank in front and
    // all.size() - 3 can't wrap around. Longer values lose their leading digits: 1205 shows as
    // 205.
    std::snprintf(digits, sizeof digits, "%3u", shown);
    const std::string_view all(digits);
    const std::string_view three = all.substr(all.size() - 3);  // the last three characters
    for (int i = 0; i < 3; ++i)
        dravo_studio::paint_seven_segment_glyph(p, {window.center().x + float(i - 1) * 19.0f, window.center().y}, 13.0f,
                                                char32_t(static_cast<unsigned char>(three[std::size_t(i)])), kAmber);
}

// Two displays share this column. While a host tempo is present and followed, the digits show it
// and the branch returns before the editor is registered; otherwise they show the part's own bpm,
// which a drag, a double-click or the arrow keys can change.
void show_tempo(Strip& s) {
    const Rect col = s.layout.column(0.438f, 0.628f);
    const float ww = std::min(col.width() - 8.0f, 94.0f);
    const Vec2 wc{col.center().x, s.layout.top + 25.5f};
    const Rect window{{wc.x - ww / 2.0f, wc.y - 21.0f}, {wc.x + ww / 2.0f, wc.y + 21.0f}};
    const gui::Painter& p = s.ui.painter();
    dravo_studio::paint_inset_well(p, window, Color32::from_rgb(0x16, 0x15, 0x0F));
    // When this is true host_tempo holds a value, which the dereferences in the branch below rely
    // on.
    const bool following = s.view.host_tempo && s.view.follow_host;
    const Rect label_rect = s.label_row(col, 50.0f, 68.0f);
    if (following) {
        const std::uint16_t shown = rounded_bpm(*s.view.host_tempo);
        paint_tempo_digits(p, window, shown);
        s.label(label_rect, s.text("host"), 12.0f, kMint);
        dravo_studio::paint_led(p, {window.min.x + 7.0f, window.center().y}, 2.0f, kMint, true);
        // Only surface mode 2 lets a click toggle following from here. In other modes the followed
        // tempo is just painted, with no interaction, hover text or description.
        if (s.view.surface_mode != 2) return;
        char bpm[48];
        // The digits show a whole number, so the text gives the finer value: a host tempo of
        // 119.98 is displayed as 120 but reads 119.98 BPM here.
        std::snprintf(bpm, sizeof bpm, "%.2f BPM", double(*s.view.host_tempo));
        const std::string text = std::string(s.text("host")) + "   " + bpm;
        const ControlFacts facts{.texts = {text}};
        const gui::Response r = interact_control(s.ui, col, transport_control_id(s.ui.id(), "linked-tempo"),
                                                 gui::Sense::click_only(), PlayerControl::HostTempo, facts);
        if (r.hovered) s.hub().set_cursor(gui::CursorIcon::PointingHand);
        s.hub().show_hover_text(r, text);
        publish_description(s.ui, r, PlayerControl::HostTempo, s.view.catalogue, facts);
        if (r.clicked_primary()) {
            s.activated(r);
            s.action = make_action(AppAction::ToggleFollow);
        }
        return;
    }
    // A reference into the part's settings: edits below take effect at once, and the digits
    // painted after them show the new value in the same frame.
    std::uint16_t& bpm = s.part.settings.bpm;
    const gui::Id id = transport_control_id(s.ui.id(), "tempo");
    gui::Response r = interact_control(s.ui, window, id, gui::Sense::click_and_drag(), PlayerControl::Tempo, {});
    // Compared at the end, after drag, double-click and keys, so the response is marked as changed
    // only if the number really ended up different.
    const std::uint16_t bpm_before = bpm;
    s.hub().show_hover_text(r, s.text("tempo"));
    const bool double_click = r.double_clicked_by(gui::PointerButton::Primary);
    if (r.dragged || double_click) {
        // The running value of a drag is kept as a float because bpm holds whole numbers. A slow
        // drag that adds 0.3 a frame would be rounded away every time if it started again from
        // bpm.
        const float* kept = s.ui.ctx().memory().find<float>(drag_tempo_id(id));
        // The first frame of a drag starts from the current bpm, so a value left behind by an
        // earlier drag is ignored.
        float value = r.drag_started || !kept ? float(bpm) : *kept;
        if (r.dragged) {
            // y grows downward, so moving up raises the tempo, and sideways movement counts for 40
            // percent. Going 10 up and 5 to the right adds 10 + 2 = 12.
            value = std::clamp(value - r.drag_delta.y + 0.4f * r.drag_delta.x, kMinDragBpm, kMaxDragBpm);
            remember_drag_tempo(s.ui.ctx(), id, value);
        }
        // A double-click returns to the preset's tempo and takes precedence over a drag value from
        // the same frame.
        const std::uint16_t next = double_click ? s.view.preset.bpm : rounded_bpm(value);
        if (next != bpm) {
            bpm = next;
            s.action = make_action(AppAction::SettingsEdited);
        }
    }
    if (r.has_focus) {
        s.hub().set_focus_lock_filter(id, {.vertical_arrows = true});
        // The arrows are matched with whatever modifiers are held at the moment, so a held
        // modifier does not stop them from stepping.
        const gui::Modifiers held = s.hub().modifiers();
        const int up = s.hub().count_and_consume_key(held, gui::Key::ArrowUp);
        const int down = s.hub().count_and_consume_key(held, gui::Key::ArrowDown);
        // Every press is an edit, even one that meets a limit.
        for (int i = 0; i < up + down; ++i) {
            // Ups are applied before downs, whatever order they were pressed in. This shows only
            // at a limit: at the upper limit, one up and one down end one below it.
            const int step = i < up ? 1 : -1;
            bpm = static_cast<std::uint16_t>(std::clamp(int(bpm) + step, int(kMinDragBpm), int(kMaxDragBpm)));
            s.action = make_action(AppAction::SettingsEdited);
        }
    }
    if (bpm != bpm_before) r.mark_changed();
    paint_tempo_digits(p, window, bpm);
    s.label(label_rect, s.text("tempo"), 12.0f, kCream);
    publish_description(s.ui, r, PlayerControl::Tempo, s.view.catalogue, {.number = bpm});
}

// std::clamp would hand a NaN back unchanged, since comparisons with it are false, so NaN is
// turned into 0 first.
float clamp_level(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

void show_level(Strip& s) {
    const Rect col = s.layout.column(0.86f, 1.0f);
    const Rect knob{{col.min.x, s.layout.top + 1.0f}, {col.max.x, s.layout.top + 47.0f}};
    float& level = s.part.level;
    const gui::Id id = transport_control_id(s.ui.id(), "gain");
    gui::Response r = interact_control(s.ui, knob, id, gui::Sense::click_and_drag(), PlayerControl::OutputLevel, {});
    s.hub().show_hover_text(r, s.text("gain"));
    const float before = level;
    bool stepped = false;
    // A double-click restores the default level and wins over a drag reported in the same frame.
    // Arrow keys are handled separately and can still move the result.
    if (r.double_clicked_by(gui::PointerButton::Primary)) {
        level = kDefaultOutputLevel;
        stepped = true;
    } else if (r.dragged) {
        // A travel of 135 units covers the whole range: 27 units to the right add 0.2, and so do
        // 27 units up.
        level = clamp_level(level + (r.drag_delta.x - r.drag_delta.y) / 135.0f);
        stepped = true;
    }
    if (r.has_focus) {
        s.hub().set_focus_lock_filter(id, {.vertical_arrows = true});
        const gui::Modifiers held = s.hub().modifiers();
        const int up = s.hub().count_and_consume_key(held, gui::Key::ArrowUp);
        const int down = s.hub().count_and_consume_key(held, gui::Key::ArrowDown);
        // Each press moves the level by 0.025, so 40 presses cross the range. The clamp is applied
        // after every press, not just to the sum.
        for (int i = 0; i < up + down; ++i) level = clamp_level(level + (i < up ? 0.025f : -0.025f));
        stepped |= up + down > 0;
    }
    // A NaN before or after counts as a change, so a NaN level that a step repaired is committed.
    if (stepped && !(level == before)) {
        // Unlike the tempo's arrow keys, a step that meets a limit and leaves the level as it was
        // commits nothing.
        s.action = make_action(AppAction::CommitLevel);
        r.mark_changed();
    }

    const gui::Painter& p = s.ui.painter();
    dravo_studio::paint_knob_scale(p, knob, 38.0f, level, s.style.knob_style, s.style.cream, s.style.accent, true);
    const Vec2 c = knob.center();
    const float peak = s.view.output_peak;
    // A NaN or negative peak fails this comparison too, so the NaN that its square root yields
    // can't light a dot.
    const bool ring_live = peak > 0.0004f && !s.view.device_failed;
    const float root = std::sqrt(peak);
    for (int j = 0; j <= 16; ++j) {
        // Seventeen dots span 4.77 radians from 2.33. As y grows downward they run clockwise from
        // lower left over the top to lower right, leaving the gap at the bottom.
        const float angle = 2.33f + 4.77f * float(j) / 16.0f;
        // The square root gives quiet signals more of the ring: a peak of 0.25 has the root 0.5
        // and lights dots 0 to 7, while dot 8 needs more than that.
        const bool lit = ring_live && root > float(j) / 16.0f;
        const Color32 colour = !lit ? kDarkDot : (j >= 14 ? kAmber : s.style.accent);
        p.circle({c.x + 25.0f * std::cos(angle), c.y + 25.0f * std::sin(angle)}, 1.35f, colour, {});
    }
    s.label(s.label_row(col, 49.0f, 65.0f), s.text("gain"), 11.5f, kCream);
    publish_description(s.ui, r, PlayerControl::OutputLevel, s.view.catalogue, {.value = double(level)});
}

}  // namespace

gui::Id transport_control_id(gui::Id parent, std::string_view salt) { return parent.with(salt); }

// Built from the tempo control's own id, so different tempo controls keep separate drag values.
gui::Id drag_tempo_id(gui::Id tempo) { return tempo.with("bpm-drag"); }

void remember_drag_tempo(gui::Context& ctx, gui::Id tempo, float bpm) {
    ctx.memory().insert_temp(drag_tempo_id(tempo), bpm);
}

// A rectangle that is not sane paints nothing, registers no control and leaves the action
// untouched. Otherwise the panel must be painted first, since everything after it is drawn on top.
void show_transport_strip(gui::Ui& ui, gui::Rect rect, const PlayerView& view, PartViewState& part,
                          PlayerAction& action) {
    if (!rect.is_sane()) return;
    const float x0 = rect.min.x, y0 = rect.min.y, x1 = rect.max.x, y1 = rect.max.y;
    // The layout starts out empty because it depends on the nameplate's edge; it has to be filled
    // in before the first show function runs.
    Strip s{ui, view, part, action, instrument_style(view), {}};
    const gui::Painter& p = ui.painter();
    dravo_studio::paint_hardware_panel({s.style.panel_colour, dravo_studio::SurfaceMaterial::Fine}, p, rect);
    // The right edge of the nameplate. For x0 = 0 and x1 = 1000 it is 333, the divider stands at
    // 335, and the controls start at 340 with a width of 652.
    const float w = x0 + 0.335f * (x1 - x0) - 2.0f;
    paint_nameplate(ui, {{x0 + 2.0f, y0 + 2.0f}, {w, y1 - 2.0f}}, view);
    p.line_segment({w + 2.0f, y0 + 6.0f}, {w + 2.0f, y1 - 6.0f}, {1.0f, kDivider});

    s.layout.a = w + 7.0f;
    s.layout.k = (x1 - 8.0f) - s.layout.a;
    s.layout.top = (y0 + y1) / 2.0f - 34.0f;
    s.layout.bottom = s.layout.top + 68.0f;
    for (const float f : {0.425f, 0.637f})
        p.line_segment({s.layout.x(f), y0 + 11.0f}, {s.layout.x(f), y1 - 11.0f}, {1.0f, kDivider});

    show_play_stop(s);
    show_new_take(s);
    show_take_lever(s);
    show_tempo(s);
    show_indicator_block(ui, s.layout.column(0.648f, 0.847f).shrink(3.0f), view);
    show_level(s);
}

}  // namespace player_kit
