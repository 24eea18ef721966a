/*
 * Lets the player choose one of four playing techniques, drawn as keys, pads or pedals side by
 * side, or as a lever with four rows for the bass. show_technique_panel fills a Panel for the
 * current call and passes it to show_cells or show_lever. These paint from the stored selection
 * and note a press in Panel::chosen, without touching the settings. Back in show_technique_panel,
 * a choice that differs is written to the settings and reported through the action slot. Painting
 * therefore shows the old selection until the next frame, apart from the caption under the cells.
 */
#include "player_kit/panel/technique.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "dravo/fonts/studio_label.hpp"
#include "dravo_studio/controls/controls.hpp"
#include "dravo_studio/surfaces/surfaces.hpp"
#include "gui/interaction.hpp"
#include "player_kit/panel/descriptions.hpp"
#include "player_kit/panel/finish.hpp"

namespace player_kit {
namespace {

using gui::Color32;
using gui::Rect;
using gui::Vec2;
using player::session::HandPosition;
using player::session::PartRole;

constexpr Color32 kEmphasisUnlit = Color32::from_rgb(0x62, 0x32, 0x17);
constexpr Color32 kIdleUnlit = Color32::from_rgb(0x21, 0x24, 0x1F);
constexpr Color32 kKeyIdle = Color32::from_rgb(0xD0, 0xC4, 0xA9);
constexpr Color32 kPadIdle = Color32::from_rgb(0x88, 0x7A, 0x6A);
// One colour per cell position, so the array must keep as many entries as there are cells.
constexpr std::array<Color32, 4> kPedalIdle = {Color32::from_rgb(0x96, 0xA8, 0x8D), Color32::from_rgb(0xC0, 0x7A, 0x47),
                                               Color32::from_rgb(0x94, 0x2F, 0x32), Color32::from_rgb(0x2D, 0x68, 0x7B)};
constexpr Color32 kSlotOuter = Color32::from_rgb(0x9A, 0x9B, 0x90);
constexpr Color32 kSlotInner = Color32::from_rgb(0x0D, 0x10, 0x11);
// Size at which labels_fit measures. paint_label_in uses the stricter 11.5 before it breaks a
// label, so a label that passed whole here may still be painted on two lines.
constexpr float kFitSize = 10.5f;

// The row is the numeric value of the role and the column that of the hand position. Reordering
// either enum or this table would put the wrong words on the cells.
constexpr std::array<std::array<std::string_view, 4>, 4> kKeys = {{
    {"natural", "soft", "bounce", "roll"},
    {"natural", "kick", "mute", "connect"},
    {"natural", "ghosts", "backbeat", "stick"},
    {"natural", "brush", "drive", "chop"},
}};

gui::FontId label_font(const gui::Ui& ui, std::string_view text, float size) {
    return dravo::studio_label_font(ui, "barlow", text, size, false);
}

// Working state for one call of show_technique_panel. It holds references to the ui and the view,
// so it must not be kept. It is filled by position, which makes the order of the fields matter.
struct Panel {
    gui::Ui& ui;
    const PlayerView& view;
    Color32 accent;
    // Holds view.dark_theme. In the light theme the labels switch to the dark unlit colours and
    // the lamps go out.
    bool lit;
    Rect body;
    float H = 0.0f;
    std::array<std::string_view, 4> labels{};
    // The position stored in the settings when the frame began; it does not follow a press during
    // the frame.
    int selected = 0;
    // Empty until something is pressed. A later write in the same frame replaces an earlier one.
    std::optional<int> chosen;

    Color32 emphasis() const { return lit ? accent : kEmphasisUnlit; }
    Color32 idle_label() const { return lit ? kCream : kIdleUnlit; }
};

// Cell labels may be split over two lines; the wide caption, with cell false, is kept on one. A
// label that is too wide and has no place to break is fitted on one line from a smaller size.
void paint_label_in(const Panel& s, Rect r, std::string_view text, Color32 colour, bool cell) {
    if (!r.is_sane() || text.empty()) return;
    const gui::Painter& p = s.ui.painter();
    if (!cell || measure_label_width(s.ui, text, 11.5f) <= r.width() - 2.0f) {
        dravo_studio::paint_fitted_label(p, r, text, label_font(s.ui, text, cell ? 12.0f : 12.0f), colour);
        return;
    }
    const auto halves = break_label(text);
    if (!halves) {
        dravo_studio::paint_fitted_label(p, r, text, label_font(s.ui, text, 11.0f), colour);
        return;
    }
    const float mid = r.center().y;
    dravo_studio::paint_fitted_label(p, {r.min, {r.max.x, mid}}, halves->first, label_font(s.ui, halves->first, 11.0f),
                                     colour);
    dravo_studio::paint_fitted_label(p, {{r.min.x, mid}, r.max}, halves->second,
                                     label_font(s.ui, halves->second, 11.0f), colour);
}

// Shared by the cells and the lever rows, so both report the same control, ids and description.
gui::Response choice_cell(Panel& s, Rect cell, int i) {
    const ControlFacts facts{.texts = {s.labels[std::size_t(i)]}, .on = i == s.selected};
    const gui::Response r = interact_control(s.ui, cell, technique_cell_id(s.ui.id(), i), gui::Sense::click_only(),
                                             PlayerControl::TechniqueChoice, facts);
    // The press itself chooses, without waiting for the release. The click is tested too, for
    // activation that involves no held pointer.
    if (r.clicked_primary() || r.pointer_down_on) s.chosen = i;
    publish_description(s.ui, r, PlayerControl::TechniqueChoice, s.view.catalogue, facts);
    return r;
}

// The selected cell keeps the accent even while hovered, so the current choice stays visible under
// the pointer.
Color32 cell_colour(const Panel& s, int i, const gui::Response& r, Color32 idle) {
    if (i == s.selected) return s.accent;
    if (r.hovered || r.has_focus) return kCream;
    return idle;
}

void paint_key(const gui::Painter& p, Rect r, Color32 c) {
    const std::array<dravo_studio::GradientStop, 4> stops{{{0.0f, Color32::from_rgb(0x57, 0x4F, 0x40)},
                                                           {0.3f, scale_rgb(c, 0.57)},
                                                           {0.7f, scale_rgb(c, 0.86)},
                                                           {1.0f, c}}};
    p.rect_filled(r.expand(1.0f), gui::CornerRadius::same(4.0f), Color32::black_alpha(120));
    dravo_studio::paint_gradient_rect(p.with_clip_rect(r), r, false, stops);
    // Three faint grooves at 6, 9 and 12 above the lower edge.
    for (int k = 0; k < 3; ++k) {
        const float y = r.max.y - 6.0f - 3.0f * float(k);
        p.line_segment({r.min.x + 4.0f, y}, {r.max.x - 4.0f, y}, {1.0f, Color32::black_alpha(30)});
    }
}

void paint_pad(const gui::Painter& p, Rect r, Color32 c, int index) {
    const Vec2 centre = r.center();
    // Stops at zero for a very small face: a width of 3 would otherwise give -0.5.
    const float radius = std::max(0.0f, std::min(r.width(), r.height()) / 2.0f - 2.0f);
    p.circle(centre, radius + 1.5f, Color32::from_rgb(0x0E, 0x10, 0x10), {});
    p.circle(centre, radius, c, {});
    p.circle(centre, radius * 0.8f, Color32::transparent(), {1.0f, Color32::white_alpha(60)});
    // Draws index + 1 dots, 5 apart and centred: index 0 puts one in the middle, index 2 puts them
    // at -5, 0 and 5.
    for (int k = 0; k <= index; ++k) {
        const float x = centre.x + (float(k) - float(index) / 2.0f) * 5.0f;
        p.circle({x, centre.y}, 1.4f, Color32::black_alpha(150), {});
    }
}

void paint_pedal(const gui::Painter& p, Rect r, Color32 c) {
    p.rect_filled({{r.min.x, r.min.y + 3.0f}, {r.max.x, r.max.y + 3.0f}}, gui::CornerRadius::same(4.0f),
                  Color32::black_alpha(120));
    p.rect_filled(r, gui::CornerRadius::same(4.0f), c);
    for (int k = 0; k < 4; ++k) {
        const float y = r.min.y + r.height() * (0.25f + 0.12f * float(k));
        p.line_segment({r.min.x + 5.0f, y}, {r.max.x - 5.0f, y}, {1.0f, Color32::black_alpha(70)});
    }
}

// Labels either go under each face or, when one of them does not fit, give way to a single caption
// below the row. Of caption and label_h one is zero, so the faces lose height to just one of them.
void show_cells(Panel& s) {
    const PartRole role = s.view.preset.role;
    const float inner = s.body.width();
    // Four cells with gaps of 2 between them. An inner width of 398 gives a pitch of 100 and cells
    // of 98, the last of which ends exactly at 398.
    const float pitch = (inner + 2.0f) / 4.0f;
    const float cell_w = pitch - 2.0f;
    const bool fit = labels_fit(s.ui, s.labels, cell_w);
    // A body 120 high gives a caption of 29.64; 0.247 of the height is held between 25 and 34.
    const float caption = fit ? 0.0f : std::clamp(0.247f * s.H, 25.0f, 34.0f);
    const float label_h = fit ? std::min(30.0f, s.H * 0.35f) : 0.0f;
    const gui::Painter& p = s.ui.painter();
    std::optional<int> pointed;
    for (int i = 0; i < 4; ++i) {
        const float x = s.body.min.x + float(i) * pitch;
        const Rect cell{{x, s.body.min.y}, {x + cell_w, s.body.max.y - caption}};
        // A cell squeezed out of shape is neither painted nor made clickable.
        if (!cell.is_sane()) continue;
        const gui::Response r = choice_cell(s, cell, i);
        if (r.hovered || r.has_focus) pointed = i;
        const Rect face{cell.min, {cell.max.x, cell.max.y - label_h}};
        switch (role) {
            case PartRole::Keys: paint_key(p, face, cell_colour(s, i, r, kKeyIdle)); break;
            case PartRole::Drums: paint_pad(p, face, cell_colour(s, i, r, kPadIdle), i); break;
            default: {
                // The selected pedal sits 3 lower and the others 1 higher, which makes it look
                // pressed down.
                const float dy = i == s.selected ? 3.0f : -1.0f;
                paint_pedal(p, {{face.min.x + 2.0f, face.min.y + 4.0f + dy}, {face.max.x - 2.0f, face.max.y - 2.0f + dy}},
                            cell_colour(s, i, r, kPedalIdle[std::size_t(i)]));
            }
        }
        if (fit) {
            const bool emphasised = r.hovered || r.has_focus;
            paint_label_in(s, {{cell.min.x, cell.max.y - label_h}, cell.max}, s.labels[std::size_t(i)],
                           emphasised ? s.emphasis() : s.idle_label(), true);
        }
    }
    if (fit) return;
    // A fresh press comes first, then the hovered or focused cell, then the selection, so pointing
    // at a cell previews its name. If one cell has focus and another is hovered, the one further
    // right is named.
    const int shown = s.chosen.value_or(pointed.value_or(s.selected));
    paint_label_in(s, {{s.body.min.x, s.body.max.y - caption}, s.body.max}, s.labels[std::size_t(shown)], s.emphasis(),
                   false);
}

// Offers two ways to choose: dragging along the slot, or pressing a row beside it. Both write
// s.chosen, and the rows are handled last.
void show_lever(Panel& s) {
    const float inner = s.body.width();
    const float slot_x = s.body.min.x + 0.162f * inner;
    const float row_h = s.H / 4.0f;
    const gui::Painter& p = s.ui.painter();
    const Rect slot{{slot_x, s.body.min.y + 0.095f * s.H}, {slot_x + 7.0f, s.body.max.y - 0.095f * s.H}};
    if (slot.is_sane()) {
        p.rect_filled(slot.translate({0.0f, 1.5f}), gui::CornerRadius::same(4.0f), kSlotOuter);
        p.rect_filled(slot, gui::CornerRadius::same(4.0f), kSlotInner);
    }
    // Ticks run from the centre of the first row to that of the last, a quarter row apart. At a
    // row height of 40 they go from 20 to 140 in steps of 10, with the long ones at 20, 60, 100
    // and 140, beside the rows.
    for (int k = 0; k <= 12; ++k) {
        const float y = s.body.min.y + row_h / 2.0f + float(k) * row_h / 4.0f;
        const float len = k % 4 == 0 ? 10.0f : 4.0f;
        p.line_segment({slot_x - 6.0f - len, y}, {slot_x - 6.0f, y}, {1.0f, s.idle_label()});
    }
    // The press area reaches 17 beyond both sides of the narrow slot. The rows start 18 to its
    // right, so the two do not overlap.
    const Rect strip{{slot_x - 17.0f, s.body.min.y}, {slot_x + 7.0f + 17.0f, s.body.max.y}};
    const ControlFacts facts{};
    if (strip.is_sane()) {
        const gui::Response r = interact_control(s.ui, strip, pickup_switch_id(s.ui.id()), gui::Sense::click_and_drag(),
                                                 PlayerControl::TechniquePanel, facts);
        // A click can come without a pointer position, and a row height of zero would make the
        // division meaningless; both are ruled out first.
        if ((r.pointer_down_on || r.clicked_primary() || r.dragged) && r.interact_pointer_pos && row_h > 0.0f) {
            const float at = (r.interact_pointer_pos->y - s.body.min.y) / row_h;
            // Dragging past an end holds the first or last row. With rows of 40, a pointer 95 down
            // gives 2.375 and so row 2. NaN is replaced before the clamp, which would let it
            // through to an undefined conversion to int.
            s.chosen = int(std::clamp(std::isnan(at) ? 0.0f : at, 0.0f, 3.0f));
        }
        publish_description(s.ui, r, PlayerControl::TechniquePanel, s.view.catalogue, facts);
    }
    const float row_x = slot_x + 7.0f + 18.0f;
    for (int i = 0; i < 4; ++i) {
        const Rect row{{row_x, s.body.min.y + float(i) * row_h}, {s.body.max.x, s.body.min.y + float(i + 1) * row_h}};
        if (!row.is_sane()) continue;
        const gui::Response r = choice_cell(s, row, i);
        const bool emphasised = i == s.selected || r.hovered || r.has_focus;
        // The lamp marks the selection alone, while the label below also reacts to hover and
        // focus.
        dravo_studio::paint_led(p, {row.min.x + 9.0f, row.center().y}, 3.0f, s.accent, i == s.selected && s.lit);
        const Rect label{{row.min.x + 17.0f, row.min.y}, {row.max.x - 5.0f, row.max.y}};
        if (label.is_sane())
            dravo_studio::paint_fitted_label(p, label, s.labels[std::size_t(i)],
                                             label_font(s.ui, s.labels[std::size_t(i)], 12.0f),
                                             emphasised ? s.emphasis() : s.idle_label());
    }
    // The knob is centred on the selected row: row 2 at a height of 40 puts it 100 down. It
    // follows the stored selection, so during a drag it moves from row to row, not with the
    // pointer.
    const float cy = s.body.min.y + (float(s.selected) + 0.5f) * row_h;
    const float cx = slot_x + 3.5f;
    const Rect knob{{cx - 15.5f, cy - 8.5f}, {cx + 15.5f, cy + 8.5f}};
    p.rect_filled(knob.translate({1.0f, 2.5f}), gui::CornerRadius::same(3.0f), Color32::black_alpha(140));
    static constexpr std::array<dravo_studio::GradientStop, 4> kMetal{{{0.0f, Color32::from_rgb(0xE8, 0xE4, 0xDA)},
                                                                       {0.45f, Color32::from_rgb(0x9C, 0x9A, 0x92)},
                                                                       {0.55f, Color32::from_rgb(0x7A, 0x78, 0x72)},
                                                                       {1.0f, Color32::from_rgb(0xC8, 0xC4, 0xB8)}}};
    dravo_studio::paint_gradient_rect(p, knob, false, kMetal);
    p.line_segment({knob.min.x + 2.0f, cy}, {knob.max.x - 2.0f, cy}, {1.0f, Color32::from_rgb(0x20, 0x22, 0x22)});
    dravo_studio::paint_led(p, {slot_x + 7.0f + 9.0f, cy}, 3.0f, s.accent, s.lit);
}

}  // namespace

// Roles numbered above 3 share the last row, which keeps the index inside the table.
std::array<std::string_view, 4> technique_keys(PartRole role) {
    return kKeys[std::min<std::size_t>(static_cast<std::size_t>(role), 3)];
}

float measure_label_width(gui::Ui& ui, std::string_view text, float size) {
    if (text.empty()) return 0.0f;
    return ui.ctx().fonts().layout(text, label_font(ui, text, size))->size.x;
}

// Breaks at the first space or hyphen. The hyphen stays at the end of the first half and a space
// is dropped: "back-beat" gives "back-" and "beat", "palm mute" gives "palm" and "mute". The
// halves are views into text and live no longer than it does.
std::optional<std::pair<std::string_view, std::string_view>> break_label(std::string_view text) {
    const std::size_t at = text.find_first_of(" -");
    if (at == std::string_view::npos) return std::nullopt;
    if (text[at] == '-') return std::pair{text.substr(0, at + 1), text.substr(at + 1)};
    return std::pair{text.substr(0, at), text.substr(at + 1)};
}

// A label fits if it does so whole or if each half fits on its own line. One failure settles it
// for all four, so the cells do not mix labels with a caption.
bool labels_fit(gui::Ui& ui, const std::array<std::string_view, 4>& labels, float cell_width) {
    const float room = cell_width - 2.0f;
    for (const std::string_view text : labels) {
        if (measure_label_width(ui, text, kFitSize) <= room) continue;
        const auto halves = break_label(text);
        if (!halves || measure_label_width(ui, halves->first, kFitSize) > room ||
            measure_label_width(ui, halves->second, kFitSize) > room)
            return false;
    }
    return true;
}

// The index alone tells the cells apart, so ids stay the same whichever role's labels are shown.
gui::Id technique_cell_id(gui::Id panel, int index) { return panel.with("hand").with(std::uint64_t(index)); }
gui::Id pickup_switch_id(gui::Id panel) { return panel.with("pickup-switch"); }

// Nothing happens in a rect without proper shape. If just the body below the heading is too small,
// the heading is still painted and no choice can be made.
void show_technique_panel(gui::Ui& ui, Rect rect, const PlayerView& view, player::session::Settings& settings,
                          PlayerAction& slot) {
    if (!rect.is_sane()) return;
    const float x0 = rect.min.x, y0 = rect.min.y, x1 = rect.max.x, y1 = rect.max.y;
    Panel s{ui, view, Color32::from_rgb(view.accent.r, view.accent.g, view.accent.b), view.dark_theme, {}, 0.0f, {}, 0, {}};
    paint_section_heading(ui, {{x0 + 11.0f, y0 + 7.0f}, {x1 - 11.0f, y0 + 33.0f}}, view_text(view, "technique"),
                          s.accent, view.dark_theme);
    s.body = {{x0 + 11.0f, y0 + 38.0f}, {x1 - 11.0f, y1 - 7.0f}};
    if (!s.body.is_sane()) return;
    s.H = s.body.height();
    const std::array<std::string_view, 4> keys = technique_keys(view.preset.role);
    for (std::size_t i = 0; i < 4; ++i) s.labels[i] = view_text(view, keys[i]);
    // A hand position above 3 is shown as the last one, which keeps it a valid index into the
    // labels.
    s.selected = std::min(3, int(settings.hand));
    if (view.preset.role == PartRole::Bass)
        show_lever(s);
    else
        show_cells(s);
    // The comparison matters because a held pointer sets chosen on each frame. Pressing cell 2
    // with hand at 1 reports one edit; on the next frame both are 2 and the slot is left alone.
    if (s.chosen && *s.chosen != int(settings.hand)) {
        settings.hand = static_cast<HandPosition>(*s.chosen);
        slot = make_action(AppAction::SettingsEdited);
    }
}

}  // namespace player_kit
