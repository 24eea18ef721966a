// Studio controls and meters: painters for knob caps and scales, round push buttons, hex nuts,
// toggle levers, faders, LEDs, the focus marker, the dBFS needle meter and seven-segment digits.
// They draw only; the panels own the values and the interaction. Angles are radians clockwise
// from +x (screen y grows downward).
//
//   dravo_studio::paint_knob_scale(ui.painter(), rect, 40.0f, gain, 14, legend, accent, false);
//   dravo_studio::paint_level_meter(ui.painter(), meter_rect, peak, playing);
#pragma once

#include "dravo_studio/surfaces/textures.hpp"
#include "gui/color.hpp"
#include "gui/geometry.hpp"
#include "gui/painter.hpp"
#include "gui/response.hpp"
#include "gui/ui.hpp"

namespace dravo_studio {

// The legend and indicator colours every instrument finish hands the knob scales and faders; the
// accent colour is the user's.
inline constexpr gui::Color32 kFinishLegend{244, 230, 199, 255};
inline constexpr gui::Color32 kFinishIndicator{255, 180, 75, 255};

void paint_knob_cap(const gui::Painter& painter, gui::Vec2 centre, float radius, CapStyle style, gui::Vec2 direction,
                    gui::Color32 lamp);
// Tick count of a knob scale: 21 for styles 3 and 6, else 11 from a 34-point diameter, else 9.
int knob_tick_count(float diameter, CapStyle style);
// The pointer angle of a value: 135° at 0 through the top to 405° at 1.
float knob_angle(float value);
void paint_knob_scale(const gui::Painter& painter, gui::Rect rect, float diameter, float value, CapStyle style,
                      gui::Color32 legend, gui::Color32 accent, bool lit_arc);
void paint_knob_body(const gui::Painter& painter, gui::Vec2 centre, float radius, bool pressed, CapStyle style);
void paint_hex_nut(const gui::Painter& painter, gui::Vec2 centre, float radius);
void paint_toggle_lever(const gui::Painter& painter, gui::Vec2 centre, bool up, bool pressed);
void paint_fader(const gui::Painter& painter, gui::Rect rect, float travel, float value, bool compact,
                 gui::Color32 legend, gui::Color32 indicator, gui::Color32 accent);
void paint_led(const gui::Painter& painter, gui::Vec2 centre, float radius, gui::Color32 color, bool lit);
void paint_focus_outline(const gui::Painter& painter, gui::Rect rect, const gui::Response& response,
                         gui::Color32 color);

// Where the needle of a level (linear amplitude) stands, 0 at −36 dBFS to 1 at 0 dBFS; a NaN
// level or a dead meter reads −60 dB, position 0.
float meter_position(float level, bool live);
// The meter's arc chord R for a rect: labels need R ≥ 52 (three) or ≥ 77 (five and "dBFS").
float meter_chord(gui::Rect rect);
void paint_level_meter(const gui::Painter& painter, gui::Rect rect, float level, bool live);

// The lit-segment mask of a character (bit i = segment i); 0 for characters without segments.
std::uint8_t seven_segment_mask(char32_t c);
void paint_seven_segment_glyph(const gui::Painter& painter, gui::Vec2 centre, float size, char32_t c,
                               gui::Color32 color);

// The value step the keyboard asks of the focused control this pass; 0 when none. Keeps the
// arrows with the widget while it holds the focus.
float keyboard_adjust_step(gui::Ui& ui, const gui::Response& response);

}  // namespace dravo_studio
