/*
 * Paints a drum kit with step screens beside it and works out which piece or step the pointer
 * touches. paint_drum_stage draws from back to front: background, screens, stands, then the
 * pieces, using the same geometry for painting and for hit tests. Hits are written to the shared
 * StageTouch, where a later one replaces an earlier one, so a piece wins over a screen.
 * pulse_bar_at sorts the score's notes for the current bar into sixteen steps per drum group, with
 * tick sums that saturate instead of wrapping. Metal, lamps and shells are built up from layered
 * flat shapes.
 */
#include "player_kit/stage/drums.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "dravo_studio/controls/controls.hpp"
#include "dravo_studio/surfaces/surfaces.hpp"
#include "gui/font.hpp"
#include "player_kit/panel/finish.hpp"

namespace player_kit {
namespace {

using gui::Color32;
using gui::Rect;
using gui::Stroke;
using gui::Vec2;
using player::parts::PreparedScore;
using player::parts::ScoreNote;

constexpr float kTau = 2.0f * std::numbers::pi_v<float>;
constexpr std::uint64_t kMaxTick = std::numeric_limits<std::uint64_t>::max();

// Overflow is tested by division before multiplying, because a wrapped product could no longer be
// recognised. The check for b != 0 comes first to keep the division valid.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) { return b != 0 && a > kMaxTick / b ? kMaxTick : a * b; }

// Angles are in radians and run clockwise on screen, as y grows downward. A negative distance
// gives the point on the opposite side, which paint_cymbal uses for its wing nut.
Vec2 at_angle(Vec2 centre, float angle, float distance) {
    return {centre.x + distance * std::cos(angle), centre.y + distance * std::sin(angle)};
}

void ring(const gui::Painter& p, Vec2 c, float radius, float width, Color32 colour) {
    p.circle(c, radius, Color32::transparent(), {width, colour});
}

void label(const gui::Painter& p, Rect r, std::string_view text, float size, Color32 colour) {
    dravo_studio::paint_fitted_label(p, r, text, gui::FontId{size}, colour);
}

void paint_background(const gui::Painter& p, Rect stage) {
    const std::array<dravo_studio::GradientStop, 2> stops{{{0.0f, Color32::from_rgb(0x21, 0x1A, 0x19)},
                                                           {1.0f, Color32::from_rgb(0x10, 0x12, 0x14)}}};
    dravo_studio::paint_gradient_rect(p, stage, false, stops);
    dravo_studio::paint_hardware_texture(dravo_studio::SurfaceMaterial::Basket, p, stage);
    // This layer goes on last so that it darkens the gradient and the texture together, by about
    // 31 percent.
    p.rect_filled(stage, {}, Color32::black_alpha(78));
}

void paint_stand(const gui::Painter& p, Rect stage, const PieceGeometry& g) {
    const Vec2 mid = stage.center();
    // The arm begins at mid-height, 40 percent of the way from the piece towards the middle of the
    // stage: for a piece at x = 100 and a middle at 300 that is 180.
    const Vec2 arm{g.centre.x + 0.4f * (mid.x - g.centre.x), mid.y};
    paint_metal_rod(p, arm, g.centre, 6.0f);
    paint_chrome_lug(p, arm, 6.0f);
    for (int j = 0; j < 3; ++j) {
        // The three feet are a third of a turn apart and lie 1.22 radii out, so they still show
        // around the piece that is painted over them later.
        const Vec2 foot = at_angle(g.centre, float(j) * kTau / 3.0f + 0.43f, 1.22f * g.r);
        paint_metal_rod(p, g.centre, foot, 3.0f);
        p.circle(foot, 3.0f, Color32::from_rgb(0x0D, 0x10, 0x11), {});
    }
}

void paint_lugs(const gui::Painter& p, const PieceGeometry& g, int count) {
    // The limits keep lugs visible on small pieces and slim on large ones: a radius of 40 gives a
    // width of 6, while a radius of 60 would give 9 and is held at 7.
    const float width = std::clamp(0.15f * g.r, 4.0f, 7.0f);
    const float stud = std::clamp(0.07f * g.r, 2.1f, 3.8f);
    for (int k = 0; k < count; ++k) {
        // Adding a half sets the first lug half a spacing away from angle 0: eight lugs stand 45
        // degrees apart, starting at 22.5.
        const float angle = (float(k) + 0.5f) / float(count) * kTau;
        const float at = 0.956f * g.r;
        // Each lug reaches from 0.892 to 1.024 radii, so it crosses the rim and sticks out
        // slightly.
        paint_metal_rod(p, at_angle(g.centre, angle, at - 0.064f * g.r), at_angle(g.centre, angle, at + 0.068f * g.r),
                        width);
        paint_chrome_lug(p, at_angle(g.centre, angle, at), stud);
    }
}

std::string_view cymbal_size(StageDrum piece) {
    switch (piece) {
        case StageDrum::Crash: return "16\u2033";
        case StageDrum::HiHat: return "14\u2033";
        default: return "20\u2033";
    }
}

void paint_cymbal(const gui::Painter& p, const StageDrumRow& row, const PieceGeometry& g) {
    const Vec2 c = g.centre;
    const float r = g.r;
    // This brown disc sits 1.8 lower than the finish painted over it, so a thin edge stays visible
    // below and suggests thickness.
    p.circle({c.x, c.y + 1.8f}, r, Color32::from_rgb(0x73, 0x50, 0x27), {});
    paint_finish(p, {{c.x - r, c.y - r}, {c.x + r, c.y + r}},
                 row.piece == StageDrum::Crash ? FinishKind::CrashCymbal : FinishKind::Cymbal);
    for (const float f : {0.22f, 0.24f, 0.81f, 0.88f, 0.97f}) ring(p, c, f * r, 0.65f, Color32::black_alpha(79));
    ring(p, c, r - 0.6f, 0.82f, Color32::from_rgb(0xFF, 0xE5, 0xAC));
    p.circle(c, 0.146f * r, Color32::from_rgb(0x2A, 0x24, 0x1B), {});
    paint_chrome_lug(p, c, 4.7f);
    const float angle = float(row.note);  // each cymbal's wing nut sits at its own angle
    // Distances of -6 and 6 put the two ends on opposite sides of the centre, so the rod is 12
    // long on a cymbal of any size.
    paint_metal_rod(p, at_angle(c, angle, -6.0f), at_angle(c, angle, 6.0f), 2.8f);
    label(p, {{c.x - 0.575f * r, c.y + 0.39f * r}, {c.x + 0.575f * r, c.y + 0.77f * r}}, cymbal_size(row.piece),
          std::min(0.22f * r, 12.0f), Color32::from_rgb(0x46, 0x35, 0x20));
}

// All drums share the shell and head. The snare then gets its ring and lugs and is done, the other
// drums get a coloured skin, and only the kick goes on to the lettering and the small dark disc.
void paint_drum(const gui::Painter& p, const StageDrumRow& row, const PieceGeometry& g) {
    const Vec2 c = g.centre;
    const float r = g.r;
    // These must stay ordered from largest to smallest: each disc is painted over the one before
    // and leaves just a ring of it showing.
    constexpr std::array<std::pair<float, Color32>, 6> shells{{{1.0f, Color32::from_rgb(0x13, 0x15, 0x17)},
                                                               {0.975f, Color32::from_rgb(0x83, 0x82, 0x80)},
                                                               {0.96f, Color32::from_rgb(0xEF, 0xE9, 0xD9)},
                                                               {0.93f, Color32::from_rgb(0x3D, 0x40, 0x41)},
                                                               {0.89f, Color32::from_rgb(0xD8, 0xCD, 0xBB)},
                                                               {0.875f, Color32::from_rgb(0x10, 0x10, 0x0F)}}};
    for (const auto& [f, colour] : shells) p.circle(c, f * r, colour, {});
    const float head = 0.835f * r;
    paint_finish(p, {{c.x - head, c.y - head}, {c.x + head, c.y + head}}, FinishKind::DrumHead);
    const Color32 head_ring = Color32::black_alpha(132);
    if (row.piece == StageDrum::Snare) {
        ring(p, c, 0.77f * r, 0.65f, head_ring);
        paint_lugs(p, g, 8);
        // Returning before the skin is painted keeps the drum head finish of the snare in view.
        return;
    }
    const bool kick = row.piece == StageDrum::Kick;
    // Written as unmultiplied colours, unlike the rest of the kit.
    const Color32 skin = kick ? Color32::from_unmultiplied(0x0B, 0x13, 0x17, 243)
                              : Color32::from_unmultiplied(0x7D, 0x25, 0x19, 191);
    // At 0.84 radii the skin just covers the head, which ends at 0.835. The kick's alpha of 243
    // hides nearly all of the finish, while 191 lets about a quarter through.
    p.circle(c, 0.84f * r, skin, {});
    ring(p, c, 0.77f * r, 0.65f, head_ring);
    if (!kick) {
        paint_lugs(p, g, 6);
        return;
    }
    label(p, {{c.x - 0.56f * r, c.y - 0.31f * r}, {c.x + 0.56f * r, c.y + 0.11f * r}}, "VANTLE", 0.24f * r,
          Color32::from_rgb(0xEC, 0xE8, 0xD9));
    p.circle({c.x + 0.35f * r, c.y + 0.41f * r}, 0.15f * r, Color32::from_rgb(0x04, 0x06, 0x05),
             {1.0f, Color32::from_rgb(0x9C, 0x9C, 0x93)});
    paint_lugs(p, g, 10);
}

// The glow value scales the tint and the size of the lamp's ring, 0.165 radii at a glow of 0.5,
// but the outer ring has the full colour at any strength. The caller therefore skips this for a
// glow of 0.
void paint_glow(const gui::Painter& p, const PieceGeometry& g, float glow, Color32 lit) {
    const Vec2 c = g.centre;
    const float r = g.r;
    p.circle(c, 0.83f * r, dravo_studio::linear_times(lit, 0.23f * glow), {});
    ring(p, c, 0.86f * r, 2.3f, lit);
    const Vec2 lamp{c.x + 0.28f * r, c.y - 0.19f * r};
    ring(p, lamp, (0.17f * glow + 0.08f) * r, 1.2f, lit);
    paint_lamp_glow(p, lamp, 2.9f, lit);
}

// Combines two sources by taking the stronger one, not their sum. A score note at velocity 64
// gives about 0.5, and a contact at strike level 0.8 that the piece accepts raises that to 0.8.
float piece_glow(const StageFrame& frame, const StageTouch& touch, StageDrum piece) {
    const ScoreNote* lit = stage_event_for_piece(frame, piece);
    float glow = lit ? float(lit->velocity) / 127.0f : 0.0f;
    if (touch.glow_present && drum_piece_accepts(piece, touch.glow_note)) {
        const float outside = std::isnan(touch.glow_level) ? 0.0f : std::clamp(touch.glow_level, 0.0f, 1.0f);
        glow = std::max(glow, outside);
    }
    return glow;
}

// The first tick of the four-beat bar holding the position.
std::uint64_t bar_start_tick(std::uint64_t beat_ticks, double position) {
    // NaN and negative positions count as beat 0. A position of 9.5 gives beat 9, which lies in
    // the third bar, so beat 8 is what gets converted to ticks.
    const double beats = std::isnan(position) ? 0.0 : std::floor(std::max(position, 0.0));
    return beats_to_tick(beat_ticks, 4.0 * std::floor(beats / 4.0));
}

}  // namespace

// On a wide stage the height limits the kit: 1000 by 200 gives a width of 646 and leaves 177 on
// each side for the pulse screens.
float drum_kit_width(Rect stage) { return std::min(stage.width(), 3.23f * stage.height()); }

// Both painting and hit tests take their geometry from here, so they can't drift apart. Positions
// are fractions of the centred kit width and the stage height; the radius uses one common scale,
// which keeps the pieces round.
PieceGeometry drum_piece_geometry(Rect stage, StageDrum piece) {
    const StageDrumRow& row = drum_piece_row(piece);
    const float w = drum_kit_width(stage);
    const float h = stage.height();
    const float left = stage.center().x - w / 2.0f;
    return {{left + row.x * w, stage.min.y + row.y * h}, row.r * std::min(0.347f * w, h)};
}

// The returned steps point into the score's notes, so the bar must not be used after the score is
// gone or its notes have moved. The current step is set even when there is no score.
PulseBar pulse_bar_at(const PreparedScore* score, double position) {
    PulseBar bar;
    const double p = std::isnan(position) ? 0.0 : position;
    double within = std::fmod(p, 4.0);
    // fmod keeps the sign of its first argument, so a position of -0.5 stays -0.5 and becomes 3.5,
    // near the end of the bar before.
    if (within < 0.0) within += 4.0;
    // Four steps to a beat: position 5.3 is 1.3 beats into its bar, and 5.2 rounds down to step 5.
    // The limit of 15 is needed because adding 4 to a tiny negative remainder can round to exactly
    // 4, which would give 16.
    bar.current = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::floor(4.0 * within)), 15);
    if (!score || score->ticks_per_quarter == 0) return bar;
    const std::uint64_t c = score->ticks_per_quarter;
    // Notes up to a ninth of a beat early belong to the bar they lead into. At 480 ticks that is
    // 53, so a note at 1870 counts for the bar starting at 1920.
    const std::uint64_t early = c / 9;
    const std::uint64_t first = bar_start_tick(c, position);
    const std::uint64_t next = saturating_tick_add(first, saturating_mul(4, c));
    // The binary search relies on the notes being sorted by start. Adding the same amount to each
    // start keeps that order, even where the sum saturates.
    auto it = std::lower_bound(score->notes.begin(), score->notes.end(), first, [early](const ScoreNote& n, std::uint64_t t) {
        return saturating_tick_add(n.start, early) < t;
    });
    for (; it != score->notes.end() && saturating_tick_add(it->start, early) < next; ++it) {
        const auto group = drum_group_of(it->key);
        if (!group) continue;
        // An early note starts before the bar, and the unsigned subtraction would wrap, so it is
        // given offset 0 and lands on the first step.
        const std::uint64_t offset = it->start > first ? it->start - first : 0;
        // Rounds to the nearest sixteenth. At 480 ticks an offset of 170 gives (680 + 240) / 480,
        // which is step 1; an offset of 1865 would give 16 and is held at 15.
        const std::size_t step = std::min<std::uint64_t>((saturating_mul(offset, 4) + c / 2) / c, 15);
        const ScoreNote*& kept = bar.steps[*group][step];
        // The loudest note of a step is kept, and of equally loud ones the first.
        if (!kept || it->velocity > kept->velocity) kept = &*it;
    }
    return bar;
}

void paint_lamp_glow(const gui::Painter& p, Vec2 centre, float c, Color32 colour) {
    // Ordered from the widest, faintest disc to the core, which has radius c and the full colour.
    // Painted the other way round, the halo would lie over the core.
    constexpr std::array<std::pair<float, float>, 4> discs{{{3.6f, 0.05f}, {2.5f, 0.1f}, {1.65f, 0.15f}, {1.0f, 1.0f}}};
    for (const auto& [size, light] : discs) p.circle(centre, size * c, dravo_studio::linear_times(colour, light), {});
    p.circle({centre.x - 0.18f * c, centre.y - 0.3f * c}, 0.44f * c, Color32::white(), {});
}

void paint_metal_rod(const gui::Painter& p, Vec2 a, Vec2 b, float width) {
    struct Line {
        float offset;
        float width;
        Color32 colour;
    };
    constexpr std::array<Line, 5> lines{{{0.0f, 1.2f, Color32::from_rgb(0x14, 0x16, 0x13)},
                                         {0.0f, 1.0f, Color32::from_rgb(0x77, 0x77, 0x71)},
                                         {0.29f, 0.26f, Color32::from_rgb(0xE5, 0xE0, 0xD2)},
                                         {-0.14f, 0.32f, Color32::from_rgb(0x41, 0x46, 0x47)},
                                         {0.4f, 0.06f, Color32::from_rgb(0xFF, 0xFB, 0xEC)}}};
    const Vec2 d{b.x - a.x, b.y - a.y};
    const float length = std::hypot(d.x, d.y);
    // A rod of no length has no direction: its "normal" is the zero difference itself.
    const Vec2 normal = length > 0.0f ? Vec2{-d.y / length, d.x / length} : d;
    for (const Line& l : lines) {
        const Vec2 shift{normal.x * l.offset * width, normal.y * l.offset * width};
        p.line_segment({a.x + shift.x, a.y + shift.y}, {b.x + shift.x, b.y + shift.y}, {width * l.width, l.colour});
    }
}

void paint_chrome_gradient(const gui::Painter& p, Rect rect, bool horizontal) {
    // The sharp fall to dark at 0.56 between two bright zones is what makes the surface read as
    // polished metal and not as a plain fade.
    constexpr std::array<dravo_studio::GradientStop, 9> stops{{{0.0f, Color32::from_rgb(0x32, 0x33, 0x31)},
                                                               {0.05f, Color32::from_rgb(0xBE, 0xBC, 0xB2)},
                                                               {0.23f, Color32::from_rgb(0xFF, 0xF7, 0xDF)},
                                                               {0.33f, Color32::from_rgb(0xA8, 0xAB, 0xA7)},
                                                               {0.48f, Color32::from_rgb(0x5C, 0x64, 0x65)},
                                                               {0.56f, Color32::from_rgb(0x32, 0x3D, 0x42)},
                                                               {0.77f, Color32::from_rgb(0xB3, 0xAA, 0xAA)},
                                                               {0.90f, Color32::from_rgb(0xE8, 0xE3, 0xD2)},
                                                               {1.0f, Color32::from_rgb(0x52, 0x51, 0x50)}}};
    dravo_studio::paint_gradient_rect(p, rect, horizontal, stops);
}

// free_width is the middle part to leave clear for the kit. The screens use the margins beside it,
// the first two on the left and the rest on the right.
void paint_pulse_screens(const gui::Painter& p, Rect stage, const StageFrame& frame, StageTouch& touch,
                         float free_width) {
    const float s = (stage.width() - free_width) / 2.0f;
    const float w = std::min(s - 26.0f, 220.0f);
    // A margin of 177 allows screens 151 wide; below 100 they would be narrower than 74 and are
    // left out, along with their hits. The negated comparison also returns for a NaN width.
    if (!(w >= 74.0f)) return;
    const float e = 0.382f * std::min(stage.height(), 208.0f);
    const Vec2 mid = stage.center();
    const PulseBar bar = pulse_bar_at(frame.score.get(), frame.position);
    const Color32 warm = Color32::from_rgb(0xFF, 0xC2, 0x67);
    for (std::size_t screen = 0; screen < kDrumGroupCount; ++screen) {
        const bool left = screen < 2;
        // Even screens sit above the middle and odd ones below. Their centres are 1.12 e apart and
        // each is e high, which leaves a gap of 0.12 e.
        const Vec2 c{left ? stage.min.x + 0.51f * s : stage.max.x - 0.51f * s,
                     mid.y + (screen % 2 == 0 ? -0.56f : 0.56f) * e};
        const Rect r{{c.x - w / 2.0f, c.y - e / 2.0f}, {c.x + w / 2.0f, c.y + e / 2.0f}};
        const Color32 colour = left ? frame.accent : warm;
        dravo_studio::paint_display_window(p, r, colour);
        label(p, {r.min, {r.max.x, r.min.y + 20.0f}}, frame.group_labels[screen], 11.5f,
              Color32::from_rgb(0xFF, 0xED, 0xD7));
        const float x0 = r.min.x + 7.0f;
        // A screen 151 wide has 137 left between its side margins, about 8.6 for each step.
        const float step_w = (r.max.x - 7.0f - x0) / 16.0f;
        const float top = r.min.y + 20.0f;
        const float base = r.max.y - 6.0f;
        for (std::uint32_t i = 0; i < 16; ++i) {
            const float cx = x0 + (float(i) + 0.5f) * step_w;
            const Rect column{{cx - step_w / 2.0f, top}, {cx + step_w / 2.0f, base}};
            // The whole column counts as the target, not just the filled bar, so a quiet note with
            // a low bar is as easy to hit as a loud one.
            const bool touched = touch.pointer_down && std::abs(touch.pointer.x - cx) <= step_w / 2.0f &&
                                 touch.pointer.y >= top && touch.pointer.y <= base;
            const bool lit = touched || (frame.playing && i == bar.current);
            if (lit) p.rect_filled(column, {}, dravo_studio::linear_times(colour, 0.2f));
            // Every fourth step has a taller mark, which shows where the beats fall.
            const float tick_top = base - (i % 4 == 0 ? 4.0f : 1.5f);
            p.line_segment({cx, tick_top}, {cx, base},
                           {0.45f * step_w, lit ? Color32::white() : dravo_studio::at_opacity(colour, 0.36f)});
            const ScoreNote* note = bar.steps[screen][i];
            // A touched step without a note still lights up but reports no hit.
            if (!note) continue;
            const float level = float(note->velocity) / 127.0f;
            const float bar_top = base - level * (base - top);
            const Rect fill{{column.min.x + 0.21f * step_w, bar_top}, {column.max.x - 0.21f * step_w, base}};
            p.rect_filled(fill, {}, lit ? Color32::white() : dravo_studio::at_opacity(colour, 0.46f + 0.54f * level));
            p.line_segment({fill.min.x, bar_top}, {fill.max.x, bar_top}, {1.4f, colour});
            if (touched) {
                // The hit repeats the note as the score has it, with its own key, lane and
                // velocity; only the duration depends on the side of the stage.
                touch.hit = 1;
                touch.duration_ms = left ? 320 : 910;
                touch.note = note->key;
                touch.string = note->lane;
                touch.velocity = note->velocity;
            }
        }
    }
}

void paint_drum_stage(const gui::Painter& p, Rect stage, const StageFrame& frame, StageTouch& touch) {
    if (!stage.is_sane()) return;
    paint_background(p, stage);
    paint_pulse_screens(p, stage, frame, touch, drum_kit_width(stage));
    // All stands are painted before the first piece, so no stand can cover a neighbouring drum.
    for (const StageDrumRow& row : drum_pieces()) paint_stand(p, stage, drum_piece_geometry(stage, row.piece));

    for (const StageDrumRow& row : drum_pieces()) {
        const PieceGeometry g = drum_piece_geometry(stage, row.piece);
        bool touched = false;
        if (touch.pointer_down && g.r > 0.0f) {
            // Measured in radii, 0 at the centre and 1 at the rim, so the strike's note and
            // velocity don't depend on the size of the kit: 30 units off centre on a radius of 60
            // gives 0.5. The radius check above prevents a division by zero.
            const float d = std::hypot(touch.pointer.x - g.centre.x, touch.pointer.y - g.centre.y) / g.r;
            if (d <= 1.0f) {
                // Where pieces overlap, the later row overwrites the hit, and it is also the one
                // painted on top.
                touch.hit = 1;
                touch.duration_ms = row.duration_ms;
                touch.note = drum_strike_note(row.piece, d);
                touch.string = 0;
                touch.velocity = drum_strike_velocity(d, frame.effort);
                touched = true;
            }
        }
        const float glow = piece_glow(frame, touch, row.piece);
        // The shadows get darker as they move closer to the piece, which gives a soft lower edge.
        // They are painted piece by piece, so they also fall on the pieces already drawn.
        constexpr std::array<std::pair<float, std::uint8_t>, 3> shadows{{{0.23f, 49}, {0.16f, 79}, {0.10f, 144}}};
        for (const auto& [f, alpha] : shadows)
            p.circle({g.centre.x + 0.1f * g.r, g.centre.y + f * g.r}, 1.02f * g.r, Color32::black_alpha(alpha), {});
        if (row.cymbal)
            paint_cymbal(p, row, g);
        else
            paint_drum(p, row, g);
        if (glow > 0.0f) paint_glow(p, g, glow, row.cymbal ? kCymbalLit : frame.accent);
        if (touched) ring(p, g.centre, 0.94f * g.r, 1.5f, Color32::white());
    }
    for (const Vec2 corner : {Vec2{stage.min.x + 7.0f, stage.min.y + 8.0f}, Vec2{stage.min.x + 7.0f, stage.max.y - 8.0f},
                              Vec2{stage.max.x - 7.0f, stage.min.y + 8.0f}, Vec2{stage.max.x - 7.0f, stage.max.y - 8.0f}})
        paint_chrome_lug(p, corner, 3.5f);
}

}  // namespace player_kit
