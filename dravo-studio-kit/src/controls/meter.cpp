/*
 * Draws a needle meter with a curved decibel scale. meter_face fits a face into the given rect and
 * works out the circle that carries the scale; ticks, labels and needle tip are then placed
 * through Face::at with a position from 0 to 1. meter_position turns a linear level into such a
 * position. It and the printed labels describe the same scale, so they must change together.
 */
#include <array>
#include <cmath>
#include <numbers>

#include "dravo_studio/controls/controls.hpp"
#include "dravo_studio/surfaces/surfaces.hpp"
#include "guards.hpp"

namespace dravo_studio {
namespace {

using gui::Color32;
using gui::Vec2;

const Color32 kInk = Color32::from_rgb(57, 45, 36);
// Marks the scale from -6 dB upwards, and colours the needle.
const Color32 kRed = Color32::from_rgb(179, 57, 34);

// Geometry of one face. The pivot is the centre of the scale's circle, and half_angle is the swing
// to either side of straight up.
struct Face {
    gui::Rect rect;
    float chord = 0.0f;   // R
    float radius = 0.0f;  // ρ
    Vec2 pivot;
    float half_angle = 0.0f;
    // Position 0.5 gives minus a quarter turn, straight up on screen; 0 and 1 lie half_angle to
    // the left and right.
    float angle(float p) const { return (2.0f * p - 1.0f) * half_angle - std::numbers::pi_v<float> / 2.0f; }
    Vec2 at(float p, float distance) const {
        const float t = angle(p);
        return {pivot.x + distance * std::cos(t), pivot.y + distance * std::sin(t)};
    }
};

// Centres a face at most 186 wide in rect, with a height of at most 0.61 of the rect's width.
Face meter_face(gui::Rect rect) {
    const Vec2 c = rect.center();
    const float hw = std::min(rect.width(), 186.0f) / 2.0f;
    const float hh = std::min(0.61f * rect.width(), rect.height()) / 2.0f;
    Face f;
    f.rect = {{c.x - hw, c.y - hh}, {c.x + hw, c.y + hh}};
    const float fw = 2.0f * hw, fh = 2.0f * hh;
    f.chord = std::min(0.79f * fw, 2.16f * fh);
    const float s = std::min(0.28f * fh, 0.17f * f.chord);
    // Radius of the circle through an arc of this chord and rise s: chord 100 and rise 17 give
    // 73.5 + 8.5 = 82. The floor of 1 limits the division on tiny faces.
    f.radius = f.chord * f.chord / (8.0f * std::max(s, 1.0f)) + s / 2.0f;
    f.pivot = {c.x, f.rect.min.y + 0.3f * fh + f.radius};
    // On tiny faces the ratio can pass 1, outside the domain of asin; the cap then gives a quarter
    // turn.
    f.half_angle = std::asin(std::min(1.0f, f.chord / (2.0f * f.radius)));
    return f;
}

}  // namespace

// The scale has two slopes that meet at -12 dB, position 0.5: 24 dB fill the lower half and 12 dB
// the upper. A level of 0.5 is about -6 dB and lands near 0.75. A meter that is not live, or a
// non-finite level, rests at 0.
float meter_position(float level, bool live) {
    const double db = live && std::isfinite(level) ? 20.0 * std::log10(std::max(double(level), 0.00001)) : -60.0;
    const double p = db < -12.0 ? (db + 36.0) / 48.0 : db / 24.0 + 1.0;
    return float(std::clamp(p, 0.0, 1.0));
}

float meter_chord(gui::Rect rect) { return meter_face(rect).chord; }

void paint_level_meter(const gui::Painter& painter, gui::Rect rect, float level, bool live) {
    if (!detail::usable_rect(rect) || !(rect.width() > 0.0f) || !(rect.height() > 0.0f)) return;
    // NaN also dims the face, not just the needle.
    if (std::isnan(level)) live = false;
    const Face face = meter_face(rect);
    const gui::Rect& fr = face.rect;
    const float fh = fr.height();
    paint_inset_well(painter, fr, live ? Color32::from_rgb(0xFF, 0xEF, 0xC1) : Color32::from_rgb(0xBD, 0xB2, 0x99));
    const GradientStop vertical[] = {{0.0f, Color32::black_alpha(74)},
                                     {0.28f, Color32::transparent()},
                                     {0.73f, Color32::white_alpha(53)},
                                     {1.0f, Color32::black_alpha(62)}};
    const GradientStop horizontal[] = {{0.0f, Color32::black_alpha(53)},
                                       {0.14f, Color32::transparent()},
                                       {0.86f, Color32::transparent()},
                                       {1.0f, Color32::black_alpha(53)}};
    paint_gradient_rect(painter, fr, false, vertical);
    paint_gradient_rect(painter, fr, true, horizontal);

    // Made after the well is painted, because the well's frame reaches outside the face and would
    // be cut off.
    const gui::Painter p = painter.with_clip_rect(fr.shrink(1.0f));
    for (int v = 0; v <= 24; ++v) {
        const float pos = float(v) / 24.0f;
        const Color32 colour = v >= 18 ? kRed : kInk;
        const bool major = v % 6 == 0;
        const float inward = major ? 5.6f : 2.9f;
        p.line_segment(face.at(pos, face.radius), face.at(pos, face.radius - inward), {major ? 1.3f : 0.72f, colour});
        // The arc is made of 24 straight pieces; the last tick has no successor to join.
        if (v < 24)
            p.line_segment(face.at(pos, face.radius), face.at(float(v + 1) / 24.0f, face.radius),
                           {v >= 18 ? 2.1f : 1.0f, colour});
    }
    static constexpr std::array<const char*, 5> kLabels{"\u221236", "\u221224", "\u221212", "\u22126", "0"};
    const gui::FontId font{9.0f, std::string(gui::kProportional)};
    for (int k = 0; k < 5; ++k) {
        // Narrow faces drop labels: from 52 to below 77 only -36, -12 and 0 remain, and below 52
        // none.
        const bool shown = face.chord >= 77.0f || (face.chord >= 52.0f && k % 2 == 0);
        if (!shown) continue;
        const float pos = float(6 * k) / 24.0f;
        const Vec2 at = face.at(pos, face.radius + 0.14f * fh);
        paint_fitted_label(p, {{at.x - 9.5f, at.y - 6.0f}, {at.x + 9.5f, at.y + 6.0f}}, kLabels[k], font,
                           k >= 3 ? kRed : kInk);
    }
    const Vec2 fc = fr.center();
    if (fh >= 47.0f && face.chord >= 77.0f)
        paint_fitted_label(p, {{fc.x - 18.5f, fc.y + 4.0f - 6.5f}, {fc.x + 18.5f, fc.y + 4.0f + 6.5f}}, "dBFS", font,
                           kInk);

    const Vec2 tip = face.at(meter_position(level, live), face.radius + 1.0f);
    // The needle starts at the middle of the bottom edge, not at the pivot, so only its tip
    // follows the scale.
    const Vec2 base{fc.x, fr.max.y};
    p.line_segment(base, {tip.x + 2.0f, tip.y + 1.6f}, {1.8f, Color32::black_alpha(62)});
    p.line_segment(base, tip, {1.5f, kRed});
    const float hub = 0.2f * face.chord;
    p.rect_filled({{base.x - hub, base.y - 4.0f}, {base.x + hub, base.y + 4.0f}}, gui::CornerRadius::same(2.0f), kInk);
    p.circle(base, 5.0f, Color32::from_rgb(36, 35, 35), {});
    p.circle({base.x - 0.6f, base.y - 2.4f}, 1.3f, Color32::from_rgb(173, 153, 128), {});
}

}  // namespace dravo_studio
