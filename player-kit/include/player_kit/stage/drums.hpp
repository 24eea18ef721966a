// The drums' instrument stage: the kit seen from above on a basket-weave floor, each piece lit
// while the take plays it, with four pulse screens beside it showing the current bar of each drum
// group. Pointer strikes on a piece or on a screen step are written into the StageTouch; the
// stage panel turns them into an audition. Also the drawing pieces the other stage painters share
// (lamp glow, metal rods, the chrome gradient).
//
//   StageTouch touch{.pointer_down = down, .pointer = p};
//   paint_drum_stage(ui.painter(), stage_rect, frame, touch);
//   if (touch.hit) action = audition_action(touch);
#pragma once

#include <cstdint>

#include "gui/color.hpp"
#include "gui/geometry.hpp"
#include "gui/painter.hpp"
#include "player_kit/stage/event_search.hpp"

namespace player_kit {

// Read and written every frame: the caller sets the pointer and the external glow, the painter
// the hit.
struct StageTouch {
    bool pointer_down = false;
    gui::Vec2 pointer;
    std::uint16_t hit = 0;  // 1 when a piece or a step was struck this frame
    std::uint16_t duration_ms = 0;
    std::uint8_t note = 0;
    std::uint8_t string = 0;
    std::uint8_t velocity = 0;
    bool glow_present = false;  // a glow from outside the score (an audition the user plays)
    std::uint8_t glow_note = 0;
    float glow_level = 0.0f;  // 0..1
    bool operator==(const StageTouch&) const = default;
};

inline constexpr gui::Color32 kCymbalLit = gui::Color32::from_rgb(0xFF, 0xCB, 0x61);

// Where a piece sits on a stage rectangle and how large it is.
struct PieceGeometry {
    gui::Vec2 centre;
    float r = 0.0f;
};
// The kit's width: min(stage width, 3.23 × stage height), centred.
float drum_kit_width(gui::Rect stage);
PieceGeometry drum_piece_geometry(gui::Rect stage, StageDrum piece);

void paint_drum_stage(const gui::Painter& painter, gui::Rect stage, const StageFrame& frame, StageTouch& touch);
// The four screens in the side space left of and right of `free_width` in the middle; nothing
// when a screen would be narrower than 74 points.
void paint_pulse_screens(const gui::Painter& painter, gui::Rect stage, const StageFrame& frame, StageTouch& touch,
                         float free_width);

// The bar the pulse screens show: per group and sixteenth step, the loudest note (the earlier one
// on a tie), and the current step. A note up to a ninth of a beat early counts for the step it
// anticipates, so one that early before the next bar line belongs to the next bar.
struct PulseBar {
    std::array<std::array<const player::parts::ScoreNote*, 16>, kDrumGroupCount> steps{};
    std::uint32_t current = 0;
};
PulseBar pulse_bar_at(const player::parts::PreparedScore* score, double position);

// Discs of 3.6c, 2.5c, 1.65c and c in the colour at 0.05, 0.1, 0.15 and 1 in linear light, and a
// white highlight up and left of the centre.
void paint_lamp_glow(const gui::Painter& painter, gui::Vec2 centre, float c, gui::Color32 colour);
// Five strokes along the rod, shifted across it, for a turned-metal look.
void paint_metal_rod(const gui::Painter& painter, gui::Vec2 a, gui::Vec2 b, float width);
void paint_chrome_gradient(const gui::Painter& painter, gui::Rect rect, bool horizontal);

}  // namespace player_kit
