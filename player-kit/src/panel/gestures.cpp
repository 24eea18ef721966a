/*
 * Draws the mood dial, the touch pad and the phrasing sliders, and turns pointer and arrow-key
 * input into edits of one shared Settings. A panel lays out its rectangle, interacts, writes the
 * settings and puts SettingsEdited in the caller's slot when something changed. Pad and sliders
 * paint after writing, so they follow the pointer at once; the dial paints the scene it had when
 * the frame began. Picking a scene loads density and effort from the preset, and the pad then
 * moves those same two fields. Drag travel on the dial is carried between frames in gui memory.
 */
#include "player_kit/panel/gestures.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "dravo/fonts/studio_label.hpp"
#include "dravo_studio/controls/controls.hpp"
#include "dravo_studio/surfaces/surfaces.hpp"
#include "gui/interaction.hpp"
#include "gui/memory.hpp"
#include "player_kit/chrome/text_labels.hpp"
#include "player_kit/panel/descriptions.hpp"
#include "player_kit/panel/finish.hpp"
#include "player_kit/panel/keyboard_steps.hpp"
#include "player_kit/panel/style_notch.hpp"

namespace player_kit {
namespace {

using gui::Color32;
using gui::Rect;
using gui::Vec2;
using player::session::PartRole;
using player::session::Settings;

constexpr Color32 kDarkLabel = Color32::from_rgb(0x24, 0x29, 0x23);
constexpr Color32 kPadAmber = Color32::from_rgb(0xFF, 0xB4, 0x45);
constexpr Color32 kRingTrack = Color32::from_rgb(0xFF, 0xB4, 0x4B);
constexpr Color32 kHostWell = Color32::from_rgb(0x15, 0x1A, 0x1B);

// NaN is caught first because std::clamp would hand it straight back. Results can go into the
// settings or be multiplied into a position.
float clamp_unit(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }
float shown(float v) { return clamp_unit(v); }

// Capped at 3 so it can index the four-entry title tables; a larger role value reads the last
// entry.
std::size_t role_index(const PlayerView& view) {
    return std::min<std::size_t>(static_cast<std::size_t>(view.preset.role), 3);
}

Color32 opaque(Color32 c) { return Color32::from_rgb(c.r, c.g, c.b); }

// Takes a font the caller has chosen, so several labels can share one face, where fitted picks a
// face per text.
void fitted_in(gui::Ui& ui, Rect r, std::string_view text, const gui::FontId& font, Color32 colour) {
    if (!r.is_sane() || text.empty()) return;
    dravo_studio::paint_fitted_label(ui.painter(), r, text, font, colour);
}

void fitted(gui::Ui& ui, Rect r, std::string_view text, float size, Color32 colour) {
    fitted_in(ui, r, text, dravo::studio_label_font(ui, "barlow", text, size, false), colour);
}

Vec2 polar(Vec2 c, float radius, float angle) { return {c.x + radius * std::cos(angle), c.y + radius * std::sin(angle)}; }

// Whether a value write this frame changed it; a NaN replaced by a number is a change.
bool changed(float before, float after) { return !(before == after) && !(std::isnan(before) && std::isnan(after)); }

void mark_edited(PlayerAction& slot) { slot = make_action(AppAction::SettingsEdited); }

// ---------------------------------------------------------------------------------------------
// Mood dial

struct Dial {
    float L, R, T, B, D, Yc, W, X, I, J;
};

Dial dial_geometry(Rect rect) {
    Dial d{};
    d.L = rect.min.x + 10.0f;
    d.R = rect.max.x - 10.0f;
    d.T = rect.min.y + 5.0f;
    d.B = rect.max.y - 5.0f;
    d.D = (d.B - 29.0f) - d.T;
    d.Yc = (d.B - 29.0f + d.T) / 2.0f;
    d.W = d.R - d.L;
    d.X = (d.L + d.R) / 2.0f;
    // The tighter of height and width sets the radius. A 300 by 160 rectangle has D = 121 and W =
    // 280, so 26.3 from the height beats 46.5 from the width. The outer max stops a very short
    // rectangle giving a negative radius.
    d.I = std::max(0.0f, std::min(0.217f * d.D, 0.166f * d.W));
    // Ticks and lamps fan out above the knob, so its centre sits below the middle to leave them
    // room.
    d.J = d.Yc + 0.13f * d.D;
    return d;
}

float scene_angle(std::uint8_t scene) {
    return (float(std::min<std::uint8_t>(scene, 2)) - 1.0f) * 1.21f - std::numbers::pi_v<float> / 2.0f;
}

Rect mood_label_rect(const Dial& d, int k) {
    if (k == 1) return {{d.L + 0.25f * d.W, d.T + 0.07f * d.D}, {d.R - 0.25f * d.W, d.T + 0.07f * d.D + 22.0f}};
    const float cx = k == 0 ? d.X - 0.369f * d.W : d.X + 0.369f * d.W;
    return {{cx - 0.13f * d.W, d.Yc - 14.5f}, {cx + 0.13f * d.W, d.Yc + 10.5f}};
}

void paint_dial_scale(const gui::Painter& p, const Dial& d, std::uint8_t scene, Color32 accent) {
    const Vec2 c{d.X, d.J};
    for (int i = 0; i <= 24; ++i) {
        // The 25 ticks cover the same -2.78 to -0.36 as scene_angle, so the long ticks 0, 12 and
        // 24 point at the three lamps. Change both spreads together.
        const float a = float(i) * 2.42f / 24.0f - 2.7807965f;
        const bool major = i == 0 || i == 12 || i == 24;
        const float outer = 1.34f * d.I;
        const float inner = outer - (major ? 0.29f : 0.076f) * d.I;
        p.line_segment(polar(c, inner, a), polar(c, outer, a), {major ? 2.0f : 0.8f, kCream});
    }
    for (std::uint8_t k = 0; k < 3; ++k)
        dravo_studio::paint_led(p, polar(c, 1.5f * d.I, scene_angle(k)), 2.7f, accent, k == scene);
}

void show_mood_labels(gui::Ui& ui, const Dial& d, const PlayerView& view, Settings& settings, PlayerAction& slot,
                      Color32 accent) {
    // Read once before the loop, so a click does not recolour later labels and the lit one still
    // matches the lamps already painted.
    const std::uint8_t scene = settings.scene;
    for (std::uint8_t k = 0; k < 3; ++k) {
        const Rect r = mood_label_rect(d, k);
        const std::string_view name = view_text(view, kMoodNameKeys[k]);
        const ControlFacts facts{.texts = {name}};
        const gui::Response resp = interact_control(ui, r, ui.id().with("scene").with(std::uint64_t(k)),
                                                    gui::Sense::click_only(), PlayerControl::MoodLamp, facts);
        fitted(ui, r, name, 13.0f, k == scene ? accent : kCream);
        publish_description(ui, resp, PlayerControl::MoodLamp, view.catalogue, facts);
        // Clicking the current scene does nothing, so density and effort set by hand on the pad
        // are kept.
        if (resp.clicked_primary() && k != settings.scene) {
            apply_scene(settings, view, k);
            mark_edited(slot);
        }
    }
}

// A click steps to the next scene and a drag turns through detents. Drag travel is summed in
// points under detent_id, because one frame's move may be too short to reach the next detent.
void show_mood_knob(gui::Ui& ui, const Dial& d, const PlayerView& view, Settings& settings, PlayerAction& slot,
                    std::uint8_t scene_at_start) {
    const gui::Id id = mood_knob_id(ui);
    const float half = 1.075f * d.I;
    const Rect hit{{d.X - half, d.J - half}, {d.X + half, d.J + half}};
    const gui::Response r =
        interact_control(ui, hit, id, gui::Sense::click_and_drag(), PlayerControl::MoodDial, {});
    ui.ctx().interaction().show_hover_text(r, view_text(view, "mood"));
    if (r.clicked_primary()) {
        apply_scene(settings, view, std::uint8_t((std::min<std::uint8_t>(settings.scene, 2) + 1) % 3));
        mark_edited(slot);
    }
    if (r.dragged) {
        gui::Memory& memory = ui.ctx().memory();
        const gui::Id key = detent_id(id);
        const float* kept = memory.find<float>(key);
        // A new drag starts from the current scene's own detent, so in scene 1 from kDetentPoints,
        // whatever an earlier drag left in memory. Later frames continue from the kept sum.
        const float start =
            r.drag_started || !kept ? kDetentPoints * float(std::min<std::uint8_t>(settings.scene, 2)) : *kept;
        // The first frame of a drag counts the whole way from the press, so moves too small to
        // start a drag on their own still add up.
        const Vec2 delta = r.drag_started && r.press_pos && r.interact_pointer_pos
                               ? *r.interact_pointer_pos - *r.press_pos
                               : r.drag_delta;
        const float acc = advance_detent(start, delta);
        memory.insert_temp(key, acc);
        const std::uint8_t next = detent_scene(acc);
        // Acting on a change alone keeps a drag within one detent from reloading density and
        // effort every frame.
        if (next != settings.scene) {
            apply_scene(settings, view, next);
            mark_edited(slot);
        }
    }
    const InstrumentStyle style = instrument_style(view);
    // Uses the scene from the start of the frame, as the lamps and labels do, so all three agree
    // even after a change above.
    const float a = scene_angle(scene_at_start);
    dravo_studio::paint_knob_cap(ui.painter(), {d.X, d.J}, d.I, style.knob_style, {std::cos(a), std::sin(a)},
                                 style.accent);
    publish_description(ui, r, PlayerControl::MoodDial, view.catalogue, {});
}

// Read-only: it senses hover and shows the whole text there. The caller must have checked
// host_status, which is dereferenced here without a test.
void show_host_style(gui::Ui& ui, Rect box, const PlayerView& view, Color32 accent) {
    dravo_studio::paint_inset_well(ui.painter(), box, kHostWell);
    const std::string& text = view.host_status->style;
    fitted(ui, box.shrink(3.0f), text, 13.0f, accent);
    const gui::Response r = gui::interact(ui, box, ui.id().with("host-style"), gui::Sense::hover());
    ui.ctx().interaction().show_hover_text(r, text);
}

// ---------------------------------------------------------------------------------------------
// Touch pad

constexpr std::array<std::string_view, 4> kPadTitles = {"weight", "attack", "sticks", "pick"};
constexpr std::array<std::string_view, 4> kPhrasingTitles = {"pianist", "placement", "strike", "sweep"};
// A role's row lists the low and high ends of slider 0, then those of slider 1, so slider k reads
// entries 2k and 2k + 1. Roles must keep the same order as in the two title tables.
constexpr std::array<std::array<std::string_view, 4>, 4> kPhrasingEnds = {{
    {"left", "right", "short", "sustain"},
    {"beat", "offbeat", "damp", "ring"},
    {"skins", "cymbals", "heel", "wash"},
    {"low", "high", "palm", "ring"},
}};

Rect column_heading(Rect rect) {
    const float l = rect.min.x + 11.0f, r = rect.max.x - 11.0f, t = rect.min.y + 7.0f;
    return {{l, t}, {r, t + 26.0f}};
}

Color32 label_colour(const PlayerView& view) { return view.dark_theme ? kCream : kDarkLabel; }

void paint_pad_face(const gui::Painter& p, const TouchPadLayout& g) {
    const Rect f = g.frame;
    p.rect_filled(f.expand(3.0f), gui::CornerRadius::same(7.0f), Color32::black_alpha(120));
    p.rect_filled(f, gui::CornerRadius::same(5.0f), Color32::from_rgb(0x10, 0x15, 0x15));
    p.rect_stroke(f, gui::CornerRadius::same(5.0f), {1.0f, Color32::from_rgb(0x4A, 0x52, 0x50)});
    const Vec2 c = f.center();
    const float hx = f.width() / 2.0f, hy = f.height() / 2.0f;
    std::array<Vec2, 48> ring{};
    // Each ellipse scales x and y by its own half size, so the eighth touches all four edges. The
    // brighter even ones mark the quarters.
    for (int k = 1; k <= 8; ++k) {
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const float a = 2.0f * std::numbers::pi_v<float> * float(i) / float(ring.size());
            ring[i] = {c.x + hx * float(k) / 8.0f * std::cos(a), c.y + hy * float(k) / 8.0f * std::sin(a)};
        }
        p.path(ring, true, Color32::transparent(), {0.8f, Color32::white_alpha(k % 2 ? 10 : 18)});
    }
    for (int k = 1; k < 8; ++k) {
        const float len = k % 2 == 0 ? 6.0f : 3.0f;
        const float x = f.min.x + f.width() * float(k) / 8.0f;
        const float y = f.min.y + f.height() * float(k) / 8.0f;
        p.line_segment({x, f.max.y}, {x, f.max.y - len}, {1.0f, Color32::white_alpha(60)});
        p.line_segment({f.min.x, y}, {f.min.x + len, y}, {1.0f, Color32::white_alpha(60)});
    }
}

void paint_puck(const gui::Painter& p, const TouchPadLayout& g, Vec2 at) {
    const float G = g.puck;
    p.circle({at.x + 1.5f, at.y + 2.5f}, G + 1.0f, Color32::black_alpha(130), {});
    p.circle(at, G, Color32::from_rgb(0x1B, 0x1F, 0x1F), {});
    p.circle(at, G, Color32::transparent(), {1.2f, Color32::from_rgb(0x8A, 0x90, 0x8C)});
    for (int i = 0; i < 32; ++i) {
        const float a0 = 2.0f * std::numbers::pi_v<float> * float(i) / 32.0f;
        const float a1 = 2.0f * std::numbers::pi_v<float> * float(i + 1) / 32.0f;
        // Lit from the upper left: brightest facing (−1, −1).
        const float light = 0.5f + 0.5f * std::cos((a0 + a1) / 2.0f + 3.0f * std::numbers::pi_v<float> / 4.0f);
        p.line_segment(polar(at, 0.7f * G, a0), polar(at, 0.7f * G, a1),
                       {1.4f, Color32::white_alpha(std::uint8_t(20 + 120 * light))});
    }
    p.line_segment({at.x, g.frame.max.y - 3.0f}, {at.x, g.frame.max.y}, {2.0f, kPadAmber});
    p.line_segment({g.frame.min.x, at.y}, {g.frame.min.x + 3.0f, at.y}, {2.0f, kPadAmber});
}

// ---------------------------------------------------------------------------------------------
// Phrasing

void paint_phrasing_row(gui::Ui& ui, const PhrasingRow& row, float value, Color32 track,
                        std::string_view low, std::string_view high, Rect column, Color32 labels) {
    const gui::Painter& p = ui.painter();
    // The last 20 points of the row belong to the end labels, and the groove is centred above
    // them. With v = 36 and w = 88.5 that space is 36 to 68.5, which puts the groove at 52.25.
    const float groove_y = row.v + ((row.w - 20.0f) - row.v) / 2.0f;
    p.rect_filled({{row.gx - 3.0f, groove_y - 3.0f}, {row.gx + row.len + 3.0f, groove_y + 3.0f}},
                  gui::CornerRadius::same(3.0f), Color32::from_rgb(0x0B, 0x0E, 0x0E));
    p.rect_filled({{row.gx, groove_y - 1.0f}, {row.gx + shown(value) * row.len, groove_y + 1.0f}},
                  gui::CornerRadius::same(1.0f), track);
    for (int i = 0; i < 25; ++i) {
        const bool major = i % 6 == 0;
        const float x = row.gx + row.len * float(i) / 24.0f;
        const float len = major ? 6.0f : 2.5f;
        p.line_segment({x, groove_y + 5.0f}, {x, groove_y + 5.0f + len},
                       {1.0f, Color32::white_alpha(major ? 110 : 50)});
    }
    const float th = std::clamp((row.w - 20.0f) - row.v, 22.0f, 35.0f);
    const float tx = row.gx + shown(value) * row.len;
    const Rect thumb{{tx - 10.5f, groove_y - th / 2.0f}, {tx + 10.5f, groove_y + th / 2.0f}};
    p.rect_filled(thumb.expand(1.0f), gui::CornerRadius::same(3.0f), Color32::black_alpha(140));
    p.rect_filled(thumb, gui::CornerRadius::same(3.0f), Color32::from_rgb(0x2A, 0x2F, 0x2E));
    p.line_segment({tx, thumb.min.y + 4.0f}, {tx, thumb.max.y - 4.0f}, {2.0f, track});
    const float mid = column.center().x;
    fitted(ui, {{column.min.x + 11.0f, row.w - 20.0f}, {mid, row.w}}, low, 12.5f, labels);
    fitted(ui, {{mid, row.w - 20.0f}, {column.max.x - 11.0f, row.w}}, high, 12.5f, labels);
}

}  // namespace

// Rounds to the nearest detent: travel of 1.4 detents gives scene 1, and 1.5 gives scene 2, which
// is also the cap.
std::uint8_t detent_scene(float points) {
    // The negated test sends NaN to scene 0 along with zero and negative travel.
    if (!(points > 0.0f)) return 0;
    return static_cast<std::uint8_t>(std::min(2.0f, std::round(points / kDetentPoints)));
}

// Right and up add, left and down subtract, since y grows downwards: a delta of (6, -4) adds 10.
// Non-finite input counts as 0, so one bad sample cannot spoil the stored sum.
float advance_detent(float points, Vec2 delta) {
    const float step = delta.x - delta.y;
    const float next = (std::isfinite(points) ? points : 0.0f) + (std::isfinite(step) ? step : 0.0f);
    // Clamping the sum itself means a drag far past the end responds as soon as it turns back,
    // with no overshoot to undo.
    return std::clamp(next, 0.0f, 2.0f * kDetentPoints);
}

gui::Id mood_knob_id(const gui::Ui& ui) { return ui.id().with("mood-dial"); }
gui::Id detent_id(gui::Id knob) { return knob.with("detent"); }

// Replaces density and effort along with the scene, so a position set on the pad is lost. The cap
// guards the index into scenes. Marking the edit is left to the caller.
void apply_scene(Settings& settings, const PlayerView& view, std::uint8_t scene) {
    const std::uint8_t k = std::min<std::uint8_t>(scene, 2);
    settings.scene = k;
    settings.density = view.preset.scenes[k].density;
    settings.effort = view.preset.scenes[k].effort;
}

void show_mood_dial(gui::Ui& ui, Rect rect, const PlayerView& view, Settings& settings, PlayerAction& slot) {
    if (!rect.is_sane()) return;
    const Dial d = dial_geometry(rect);
    const Color32 accent = opaque(view.accent);
    // Saved before the labels and the knob run, because either may change settings.scene.
    const std::uint8_t scene_at_start = settings.scene;
    paint_dial_scale(ui.painter(), d, scene_at_start, accent);
    show_mood_labels(ui, d, view, settings, slot, accent);
    show_mood_knob(ui, d, view, settings, slot, scene_at_start);
    const Rect box{{d.L, d.B - 26.0f}, {d.R, d.B - 2.0f}};
    if (!box.is_sane()) return;
    if (view.host_status)
        show_host_style(ui, box, view, accent);
    else
        show_style_notch(ui, box, view, settings, slot);
}

// Computes the pad's geometry without painting or reading input. The heading takes the first 38
// points of the column, and 9 stay free at the bottom.
TouchPadLayout touch_pad_layout(gui::Ui& ui, Rect column, const PlayerView& view) {
    TouchPadLayout g;
    const float l = column.min.x + 11.0f, r = column.max.x - 11.0f;
    g.top = column.min.y + 7.0f + 31.0f;
    g.bottom = column.max.y - 7.0f - 2.0f;
    g.small = g.bottom - g.top < 113.0f;
    g.label_size = g.small ? 11.5f : 12.5f;
    g.inset = g.small ? 18.0f : 22.0f;
    g.band = g.small ? 16.0f : 19.0f;
    const std::array<std::string_view, 2> ends{view_text(view, "space"), view_text(view, "busy")};
    const float floor = std::clamp(0.185f * (r - l), 36.0f, 59.0f);
    // The side margins hold the left and right labels. The second term caps them so the frame
    // keeps 94 points: with r - l = 200 the cap is 53. Below 94 the margin is 0 and the frame
    // takes the full width.
    const float margin = std::min(widest_label_width(ui, g.label_size, ends, floor), std::max(0.0f, (r - l - 94.0f) / 2.0f));
    g.frame = {{l + margin, g.top + g.inset}, {r - margin, g.bottom - g.inset}};
    g.puck = std::clamp(0.17f * g.frame.height(), 8.0f, 14.0f);
    // The puck's centre moves in this smaller rectangle, so at the extremes its edge still stops
    // 1.5 points short of the frame.
    g.travel = g.frame.shrink(g.puck + 1.5f);
    return g;
}

// Three writers run in a fixed order: pointer, arrow keys, then the double-click reset, which
// overrides the others. The outcome is compared with the values from before the first, so one
// frame reports at most one edit.
void show_touch_pad(gui::Ui& ui, Rect rect, const PlayerView& view, Settings& settings, PlayerAction& slot) {
    if (!rect.is_sane()) return;
    const Color32 accent = opaque(view.accent);
    const std::string_view title = view_text(view, kPadTitles[role_index(view)]);
    paint_section_heading(ui, column_heading(rect), title, accent, view.dark_theme);
    const TouchPadLayout g = touch_pad_layout(ui, rect, view);
    const float l = rect.min.x + 11.0f, r = rect.max.x - 11.0f;
    // The sensitive area takes in the labels as well as the frame; a press outside travel is
    // clamped to the nearest end.
    const Rect area{{l, g.top + 1.0f}, {r, g.bottom - 1.0f}};
    if (!area.is_sane()) return;
    const std::array<std::string_view, 5> texts{title, view_text(view, "space"), view_text(view, "busy"),
                                                view_text(view, "gentle"), view_text(view, "strong")};
    const ControlFacts facts{.texts = texts};
    gui::Response resp = interact_control(ui, area, ui.id().with("touch"), gui::Sense::click_and_drag(),
                                          PlayerControl::TouchPad, facts);
    const float density0 = settings.density, effort0 = settings.effort;
    bool wrote = false;
    const Rect t = g.travel;
    if ((resp.pointer_down_on || resp.clicked_primary() || resp.dragged) && resp.interact_pointer_pos) {
        const Vec2 at = *resp.interact_pointer_pos;
        // Linear over travel: with x from 100 to 300, a pointer at 250 gives 0.75 and one at 320
        // gives 1. Effort is measured from the bottom, so up means more. An axis without travel
        // keeps its value, which avoids dividing by zero.
        if (t.width() > 0.0f) settings.density = clamp_unit((at.x - t.min.x) / t.width());
        if (t.height() > 0.0f) settings.effort = clamp_unit((t.max.y - at.y) / t.height());
        wrote = true;
    }
    Vec2 point{settings.density, settings.effort};
    if (nudge_pad_with_arrows(ui, resp, point)) {
        settings.density = point.x;
        settings.effort = point.y;
        wrote = true;
    }
    // Must follow the pointer write, which the same click can trigger, or the pointer's spot would
    // win over the preset. The scene test guards the index.
    if (resp.double_clicked_by(gui::PointerButton::Primary) && settings.scene <= 2) {
        settings.density = view.preset.scenes[settings.scene].density;
        settings.effort = view.preset.scenes[settings.scene].effort;
        wrote = true;
    }
    // A press on the spot where the puck already sits writes but changes nothing, so no edit is
    // reported.
    if (wrote && (changed(density0, settings.density) || changed(effort0, settings.effort))) {
        mark_edited(slot);
        resp.mark_changed();
    }

    const gui::Painter& p = ui.painter();
    paint_pad_face(p, g);
    paint_puck(p, g, {t.min.x + shown(settings.density) * t.width(), t.max.y - shown(settings.effort) * t.height()});
    const Color32 labels = view.dark_theme ? kCream : kDarkLabel;
    // The four ends share one face: a display face that holds one label's characters but not its
    // neighbours' would draw that label alone at the face's own, larger size.
    const gui::FontId face = dravo::studio_label_font(
        ui, "barlow", std::string(texts[1]).append(texts[2]).append(texts[3]).append(texts[4]), g.label_size, false);
    fitted_in(ui, {{l + 2.0f, g.top}, {g.frame.min.x - 2.0f, g.bottom}}, texts[1], face, labels);
    fitted_in(ui, {{g.frame.max.x + 2.0f, g.top}, {r - 2.0f, g.bottom}}, texts[2], face, labels);
    fitted_in(ui, {{g.frame.min.x, g.top}, {g.frame.max.x, g.top + g.band}}, texts[4], face, labels);
    fitted_in(ui, {{g.frame.min.x, g.bottom - g.band}, {g.frame.max.x, g.bottom}}, texts[3], face, labels);
    if (resp.has_focus || resp.hovered)
        p.rect_stroke(g.frame.expand(2.0f), gui::CornerRadius::same(6.0f),
                      {1.0f, resp.pointer_down_on ? accent : labels});
    publish_description(ui, resp, PlayerControl::TouchPad, view.catalogue, facts);
}

// Splits the space under the heading into two equal rows. For a column from y = 0 to 150, h = (143
// - 36) / 2 = 53.5, so row 0 runs from 36 to 88.5 and row 1 from 89.5 to 142.
PhrasingRow phrasing_row(Rect column, int row) {
    const float l = column.min.x + 11.0f, r = column.max.x - 11.0f;
    const float t = column.min.y + 7.0f, b = column.max.y - 7.0f;
    const float h = (b - (t + 29.0f)) / 2.0f;
    PhrasingRow out;
    // The 17-point margin at each end leaves room for half the thumb, 10.5 points, at values 0 and
    // 1.
    out.gx = l + 17.0f;
    out.len = (r - 17.0f) - out.gx;
    out.v = t + 29.0f + float(row) * h;
    out.w = out.v + h - 1.0f;
    return out;
}

gui::Id phrasing_row_id(gui::Id parent, int row) { return parent.with("phrasing").with(std::uint64_t(row)); }

// Each row binds value by reference to its own field, so writes land directly in settings. The
// order is pointer, end label, arrow keys, double click, with the reset overriding what came
// before.
void show_phrasing_sliders(gui::Ui& ui, Rect rect, const PlayerView& view, Settings& settings, PlayerAction& slot) {
    if (!rect.is_sane()) return;
    const Color32 accent = opaque(view.accent);
    const std::size_t role = role_index(view);
    paint_section_heading(ui, column_heading(rect), view_text(view, kPhrasingTitles[role]), accent, view.dark_theme);
    const float l = rect.min.x + 11.0f, r = rect.max.x - 11.0f;
    for (int k = 0; k < 2; ++k) {
        const PhrasingRow row = phrasing_row(rect, k);
        float& value = k == 0 ? settings.shaping.balance : settings.shaping.ring;
        const float fallback = k == 0 ? 0.5f : 1.0f;
        const std::string_view low = view_text(view, kPhrasingEnds[role][std::size_t(2 * k)]);
        const std::string_view high = view_text(view, kPhrasingEnds[role][std::size_t(2 * k + 1)]);
        const Rect area{{l + 3.0f, row.v + 1.0f}, {r - 3.0f, row.w}};
        if (!area.is_sane()) continue;
        ControlFacts facts{.texts = {low, high}, .value = double(value)};
        gui::Response resp = interact_control(ui, area, phrasing_row_id(ui.id(), k), gui::Sense::click_and_drag(),
                                              PlayerControl::PhrasingRow, facts);
        const float before = value;
        bool wrote = false;
        if ((resp.pointer_down_on || resp.clicked_primary() || resp.dragged) && resp.interact_pointer_pos &&
            row.len > 0.0f) {
            value = clamp_unit((resp.interact_pointer_pos->x - row.gx) / row.len);
            wrote = true;
        }
        // A click in the bottom 20 points picks an end label: right of the centre gives 1,
        // otherwise 0. It comes after the pointer write, which has just stored the value under the
        // pointer and must give way to the exact end.
        if (resp.clicked_primary()) {
            const std::optional<Vec2> at = resp.interact_pointer_pos ? resp.interact_pointer_pos : resp.release_pos;
            if (at && at->y >= row.w - 20.0f) {
                value = at->x > rect.center().x ? 1.0f : 0.0f;
                wrote = true;
            }
        }
        if (nudge_value_with_arrows(ui, resp, value)) wrote = true;
        if (resp.double_clicked_by(gui::PointerButton::Primary)) {
            value = fallback;
            wrote = true;
        }
        if (wrote && changed(before, value)) {
            mark_edited(slot);
            resp.mark_changed();
        }
        paint_phrasing_row(ui, row, value, k == 0 ? accent : kRingTrack, low, high, rect, label_colour(view));
        // facts was filled before input, so its value is refreshed to match what was painted.
        facts.value = double(value);
        publish_description(ui, resp, PlayerControl::PhrasingRow, view.catalogue, facts);
    }
}

}  // namespace player_kit
