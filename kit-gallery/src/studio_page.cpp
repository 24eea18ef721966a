/*
 * Draws a mock hardware panel whose knobs, faders, buttons and levers can be operated, with meters
 * and a read-out that move with the clock. The helpers adjustable and toggled handle a control's
 * input and keep its value in the context's temp memory under an id derived from the control's
 * own, so draw_studio_page holds nothing between frames. Each control is updated before it is
 * painted, so a change shows in the same frame. The highest knob value and the clock give one
 * level, which drives the meters, the digits and the slots.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "dravo_studio/controls/controls.hpp"
#include "dravo_studio/surfaces/surfaces.hpp"
#include "gui/interaction.hpp"
#include "kit_gallery/pages.hpp"

namespace kit_gallery {
namespace {

using dravo_studio::SurfaceMaterial;
using gui::Color32;
using gui::Rect;
using gui::Vec2;

constexpr Color32 kLegend = dravo_studio::kFinishLegend;
constexpr Color32 kIndicator = dravo_studio::kFinishIndicator;
const Color32 kAccent = Color32::from_rgb(92, 200, 255);
const gui::FontId kLabelFont{11.0f};

// A knob or fader value kept in the context memory; a drag moves it 0.5 % per point, the keyboard
// by its adjust step.
float adjustable(gui::Ui& ui, gui::Id id, Rect rect, float initial, gui::Response& response) {
    const gui::Id key = id.with("value");
    // The initial value counts only until the first frame stores one; after that the stored value
    // is used.
    float value = ui.ctx().memory().get_temp<float>(key).value_or(initial);
    response = gui::interact(ui, rect, id, gui::Sense::click_and_drag());
    // Screen y grows downwards, so dragging up gives a negative delta and raises the value: 40
    // points up adds 0.2.
    if (response.dragged) value -= response.drag_delta.y * 0.005f;
    if (response.has_focus) value += dravo_studio::keyboard_adjust_step(ui, response);
    // Clamping before storing means a drag past the end builds up no excess, so the value responds
    // at once when the drag turns back.
    value = std::clamp(value, 0.0f, 1.0f);
    ui.ctx().memory().insert_temp(key, value);
    return value;
}

bool toggled(gui::Ui& ui, gui::Id id, Rect rect, gui::Response& response) {
    // This is a reference into the stored state, so flipping it below is the save. A control seen
    // for the first time starts off.
    bool& on = ui.ctx().memory().get_temp_mut_or_default<bool>(id.with("on"));
    response = gui::interact(ui, rect, id, gui::Sense::click_only());
    // The two kinds of click share one test, so a frame that reports both flips the state once,
    // not twice.
    if (response.clicked_primary() || response.fake_primary_click) on = !on;
    return on;
}

}  // namespace

void draw_studio_page(gui::Ui& ui) {
    const gui::Painter& p = ui.painter();
    const Rect area = ui.available_rect();
    // Takes the space on offer up to 1000 by 560 points. At full size the fixed offsets below fit:
    // the last slot ends at 780 + 150 + 36 = 966 across and the lower well at 520 down.
    const Rect panel{area.min, {area.min.x + std::min(area.width(), 1000.0f), area.min.y + std::min(area.height(), 560.0f)}};
    dravo_studio::paint_hardware_panel({Color32::from_rgb(48, 52, 51), SurfaceMaterial::Brushed}, p, panel);
    for (const Vec2 c : {panel.min + Vec2{10, 10}, Vec2{panel.max.x - 10, panel.min.y + 10},
                         Vec2{panel.min.x + 10, panel.max.y - 10}, panel.max - Vec2{10, 10}})
        dravo_studio::paint_screw(p, c, 0.4f);
    const Vec2 o = panel.min;

    // Knobs: six finishes, each a focusable control with its value in a fitted label.
    static constexpr std::array<std::uint8_t, 6> kStyles{14, 7, 3, 15, 6, 10};
    static constexpr std::array<const char*, 6> kNames{"GAIN", "BASS", "MIDDLE", "TREBLE", "REVERB", "DRIVE"};
    float drive = 0.0f;
    for (std::size_t i = 0; i < kStyles.size(); ++i) {
        const Rect r = Rect::from_min_size(o + Vec2{40.0f + float(i) * 90.0f, 40.0f}, {56, 56});
        gui::Response response;
        const gui::Id id = gui::Id::from("studio-knob").with(std::uint64_t{i});
        // The starting values rise from 0.2 for the first knob to 0.2 + 0.12 * 5 = 0.8 for the
        // sixth.
        const float v = adjustable(ui, id, r, 0.2f + 0.12f * float(i), response);
        dravo_studio::paint_knob_scale(p, r, 40.0f, v, kStyles[i], kLegend, kAccent, true);
        dravo_studio::paint_focus_outline(p, r.expand(6.0f), response, kAccent);
        const Rect plate = Rect::from_min_size({r.min.x - 4.0f, r.max.y + 12.0f}, {64, 16});
        dravo_studio::paint_label_plate(p, plate);
        dravo_studio::paint_fitted_label(p, plate, kNames[i], kLabelFont, kLegend);
        // Keeps the largest of the six knob values, not that of one knob, so turning a knob down
        // lowers drive only if it was the sole highest. With the starting values drive is 0.8.
        drive = std::max(drive, v);
    }

    // Faders, full and compact.
    for (std::size_t i = 0; i < 4; ++i) {
        const Rect r = Rect::from_min_size(o + Vec2{600.0f + float(i) * 70.0f, 30.0f}, {44, 220});
        gui::Response response;
        const float v = adjustable(ui, gui::Id::from("studio-fader").with(std::uint64_t{i}), r, 0.3f + 0.15f * float(i),
                                   response);
        // The flag is set for the last two faders, which gives two of each form; their starting
        // values run from 0.3 to 0.75.
        dravo_studio::paint_fader(p, r, 180.0f, v, i >= 2, kLegend, kIndicator, kAccent);
        dravo_studio::paint_focus_outline(p, r, response, kAccent);
    }

    // Push buttons and levers toggle; their lamps follow.
    for (std::size_t i = 0; i < 4; ++i) {
        const Vec2 c = o + Vec2{70.0f + float(i) * 90.0f, 230.0f};
        gui::Response response;
        // The clickable square is 44 points wide, larger than the painted button, and the focus
        // outline lies another 6 points outside it.
        const bool on = toggled(ui, gui::Id::from("studio-button").with(std::uint64_t{i}), Rect{c - Vec2{22, 22}, c + Vec2{22, 22}},
                                response);
        dravo_studio::paint_knob_body(p, c, 18.0f, response.pointer_down_on, i % 2 ? 9 : 7);
        dravo_studio::paint_led(p, c + Vec2{0, -40}, 4.5f, Color32::from_rgb(255, 60, 40), on);
        dravo_studio::paint_focus_outline(p, Rect{c - Vec2{28, 28}, c + Vec2{28, 28}}, response, kAccent);
    }
    for (std::size_t i = 0; i < 2; ++i) {
        const Vec2 c = o + Vec2{430.0f + float(i) * 60.0f, 230.0f};
        gui::Response response;
        const bool down = toggled(ui, gui::Id::from("studio-lever").with(std::uint64_t{i}), Rect{c - Vec2{20, 26}, c + Vec2{20, 26}},
                                  response);
        // The lever and its lamp both take the inverse of the stored state. As that starts as
        // false, the lamp is lit until the first click.
        dravo_studio::paint_toggle_lever(p, c, !down, response.pointer_down_on);
        dravo_studio::paint_led(p, c + Vec2{0, -40}, 4.5f, Color32::from_rgb(80, 255, 90), !down);
    }

    // A live needle meter swinging with the clock, scaled by the drive knob, and dead beside it.
    const double t = ui.ctx().input().time;
    // The bracket swings between 0.1 and 1.0 and repeats each time the clock advances by 2π / 2.3,
    // about 2.73. With drive at 0.8 the level therefore moves between 0.08 and 0.8.
    const float level = drive * float(0.55 + 0.45 * std::sin(t * 2.3));
    const Rect well{o + Vec2{40, 320}, o + Vec2{260, 400}};
    dravo_studio::paint_level_meter(p, well, level, true);
    dravo_studio::paint_level_meter(p, {o + Vec2{280, 320}, o + Vec2{460, 400}}, level, false);
    // Nothing else on this page asks for a new frame, so without this the needle would move only
    // when something else caused a redraw.
    ui.ctx().request_repaint_after(1.0 / 30.0, "studio meter");

    // Seven-segment read-out of the level in dBFS.
    const Rect screen{o + Vec2{490, 330}, o + Vec2{740, 390}};
    dravo_studio::paint_display_window(p, screen, Color32::from_rgb(255, 70, 40));
    // The floor keeps log10 away from 0, which the level reaches when all knobs are at 0; it gives
    // -100 dB, which is then raised to -99.9 for display. A level of 0.5 reads -6.0.
    const double db = 20.0 * std::log10(std::max(double(level), 0.00001));
    char digits[16];
    // The sign is always printed and the text padded to six characters, so the digits keep their
    // places: -6.0 gets two leading spaces and -99.9 gets one.
    std::snprintf(digits, sizeof digits, "%+6.1f", std::max(db, -99.9));
    for (int i = 0; digits[i] && i < 7; ++i)
        dravo_studio::paint_seven_segment_glyph(p, {screen.min.x + 28.0f + float(i) * 30.0f, screen.center().y}, 12.0f,
                                                char32_t(digits[i]), Color32::from_rgb(255, 70, 40));

    // Slots and wells.
    for (std::size_t i = 0; i < 4; ++i)
        dravo_studio::paint_recessed_slot(p, Rect::from_min_size(o + Vec2{780.0f + float(i) * 50.0f, 330.0f}, {36, 6}),
                                          kAccent, level > 0.25f * float(i + 1));
    dravo_studio::paint_inset_well(p, {o + Vec2{40, 440}, o + Vec2{400, 520}}, Color32::from_rgb(14, 16, 20));
    // The text box is inset 8 points from the well on each side, so the fitted text keeps clear of
    // its edge.
    dravo_studio::paint_fitted_label(p, {o + Vec2{48, 448}, o + Vec2{392, 512}},
                                     "Tab moves between the knobs and faders; the arrows, Page keys, Home and End set them.",
                                     kLabelFont, kLegend);
}

}  // namespace kit_gallery
