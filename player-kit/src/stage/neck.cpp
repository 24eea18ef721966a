/*
 * Draws a bass or guitar neck and turns a press on it into a note. The geometry is rebuilt from
 * the rectangle and the frame, and both hit testing and painting read string positions, fret
 * positions and tuning from it, so a press lands on what is shown. The body, board and strings are
 * painted first, then one marker per string at most: a sounding note, or failing that a hint from
 * the bass part or the guitar chord. String 0 is the lowest on screen.
 */
#include "player_kit/stage/neck.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "dravo_studio/surfaces/surfaces.hpp"
#include "player_kit/panel/finish.hpp"
#include "player_kit/stage/drums.hpp"
#include "player_kit/stage/note_names.hpp"
#include "player_kit/stage/stage_lookups.hpp"

namespace player_kit {
namespace {

using gui::Color32;
using gui::Rect;
using gui::Vec2;
using player::parts::PreparedScore;
using player::parts::ScoreNote;
using player::session::PartRole;

constexpr Color32 kBassColour = Color32::from_rgb(0x59, 0xF4, 0xCE);
constexpr Color32 kGuitarColour = Color32::from_rgb(0xFF, 0xBB, 0x5C);
constexpr Color32 kBinding = Color32::from_rgb(0xF2, 0xD4, 0x92);
constexpr Color32 kLabel = Color32::from_rgb(0xD9, 0xCE, 0xAD);
constexpr Color32 kFretNumber = Color32::from_rgb(0xC9, 0xC1, 0xAD);
constexpr Color32 kDiscText = Color32::from_rgb(0x17, 0x14, 0x10);

float clampf(float v, float lo, float hi) { return std::clamp(v, lo, hi); }
// clamp alone would let NaN through to the velocity cast, so any non-finite effort counts as 0.
float sane_effort(float effort) { return std::isfinite(effort) ? std::clamp(effort, 0.0f, 1.0f) : 0.0f; }

void label(const gui::Painter& p, Rect r, std::string_view text, float size, Color32 colour) {
    dravo_studio::paint_fitted_label(p, r, text, gui::FontId{size}, colour);
}

Rect centred(Vec2 c, float w, float h) { return {{c.x - w / 2, c.y - h / 2}, {c.x + w / 2, c.y + h / 2}}; }

// Strings get thinner as the index rises. Guitar strings run from 2.2 down to a floor of 0.94,
// which the last one needs because 2.2 - 1.4 is only 0.8; bass strings are also capped by the
// pitch, so they stay apart on a small neck.
float string_thickness(const NeckGeometry& g, int i) {
    return g.bass ? std::min(0.22f * g.pitch, 3.7f - 0.5f * float(i)) : std::max(2.2f - 0.28f * float(i), 0.94f);
}

std::array<float, 6> string_ys(const NeckGeometry& g) {
    std::array<float, 6> ys{};
    for (int i = 0; i < g.strings; ++i) ys[std::size_t(i)] = g.string_y(i);
    return ys;
}

void paint_body(const gui::Painter& p, const NeckGeometry& g) {
    const Rect r = g.rect;
    const float wd = r.width();
    // The body begins left of the board's end, so the board painted later overlaps it and the two
    // look joined.
    const float body_x = g.board_end_x - (g.bass ? 0.143f : 0.123f) * wd;
    const float top = g.centre_y - g.band / 2, bottom = g.centre_y + g.band / 2;
    const Rect body{{std::max(body_x, r.min.x), r.min.y + 2}, {r.max.x, r.max.y - 2}};
    if (body.width() > 0 && body.height() > 0) {
        paint_finish(p, body, g.bass ? FinishKind::BassBody : FinishKind::GuitarBody);
        p.rect_filled(body, {}, Color32::black_alpha(60));
    }
    const auto ys = string_ys(g);
    // The array has six slots, but a bass fills just four. Trimming the span keeps the unused
    // zeros from reaching the pickup painters as string positions.
    const std::span<const float> strings{ys.data(), std::size_t(g.strings)};
    if (g.bass) {
        const Rect guard{{g.board_end_x - 52, top - 25}, {r.max.x - 32, bottom + 25}};
        if (guard.width() > 0) {
            paint_finish(p, guard, FinishKind::BassPlate);
            for (float x : {g.board_end_x + 10, r.max.x - 58})
                for (float y : {top + 9, bottom - 9}) dravo_studio::paint_screw(p, {x, y}, 0.6f);
            const float mg = r.max.x - 32 - g.board_end_x;
            const float w = clampf(0.19f * guard.width(), 20, 32);
            for (float f : {0.31f, 0.67f})
                paint_bass_pickup(p, centred({g.board_end_x + f * mg, g.centre_y}, w, g.band - 6), strings);
        }
    } else {
        const float mb = r.max.x - g.board_end_x - 44;
        if (mb > 0) {
            const float w = clampf(0.27f * mb, 32, 63);
            const float h = std::min(r.height() - 8, g.band + 26);
            for (float f : {0.235f, 0.765f})
                paint_guitar_pickup(p, centred({g.board_end_x + f * mb, g.centre_y}, w, h), strings, false);
        }
    }
    const float xb = r.max.x - 23, half = g.bass ? 14.5f : 16.5f;
    const Rect bridge{{xb - half, top - 4}, {xb + half, bottom + 4}};
    paint_chrome_gradient(p, bridge, true);
    if (!g.bass) p.rect_filled(bridge.shrink(4), gui::CornerRadius::same(2.0f), Color32::from_rgb(0x2A, 0x27, 0x24));
}

void paint_board(const gui::Painter& p, const NeckGeometry& g, Color32 inlay) {
    const float top = g.centre_y - g.band / 2, bottom = g.centre_y + g.band / 2;
    const Rect board{{g.nut_x, top}, {g.board_end_x, bottom}};
    // The board ends at 73.5% of the width and starts 30 in, so a rectangle narrower than about 41
    // leaves no room for it.
    if (board.width() <= 0) return;
    p.rect_filled(board.expand(4).translate({0, 3}), gui::CornerRadius::same(3.0f), Color32::black_alpha(110));
    p.rect_filled(board.expand(1.5f), gui::CornerRadius::same(1.5f), kBinding);
    paint_finish(p, board, g.bass ? FinishKind::BassNeck : FinishKind::GuitarNeck);
    const std::array<dravo_studio::GradientStop, 3> shade{{{0.0f, Color32::black_alpha(70)},
                                                           {0.5f, Color32::transparent()},
                                                           {1.0f, Color32::black_alpha(90)}}};
    dravo_studio::paint_gradient_rect(p, board, false, shade);
    p.rect_filled({{g.nut_x - 2.5f, top}, {g.nut_x + 2.5f, bottom}}, {}, Color32::from_rgb(0xEE, 0xE6, 0xD2));

    // Numbers stop in the last 13% of the board, where the frets are closest together.
    const float numbered_until = g.board_end_x - 0.13f * (g.board_end_x - g.nut_x);
    for (int k = 1; k <= g.frets; ++k) {
        const float x = g.fret_x(k);
        paint_chrome_gradient(p, {{x - 1.1f, top}, {x + 1.1f, bottom}}, true);
        const int m = k % 12;
        if (m != 3 && m != 5 && m != 7 && m != 9 && m != 0) continue;
        // Inlays sit midway between the wires on either side of the fret's playing area. For fret
        // 1 the left wire is fret_x(0), which is the nut.
        const float cx = (g.fret_x(k - 1) + x) / 2;
        if (m == 0) {
            p.circle({cx, g.centre_y - g.band / 4}, 4.3f, inlay, {});
            p.circle({cx, g.centre_y + g.band / 4}, 4.3f, inlay, {});
        } else {
            p.circle({cx, g.centre_y}, 4.3f, inlay, {});
        }
        if (cx < numbered_until) label(p, centred({cx, top - 12}, 22, 15), std::to_string(k), 10.5f, kFretNumber);
    }
}

void paint_strings(const gui::Painter& p, const NeckGeometry& g) {
    const float xs = g.rect.min.x + 28, xb = g.rect.max.x - 23;
    for (int i = 0; i < g.strings; ++i) {
        const float y = g.string_y(i), th = string_thickness(g, i);
        const Color32 colour = g.bass || i < 3 ? Color32::from_rgb(0xB8, 0xAD, 0x92) : Color32::from_rgb(0xF5, 0xDF, 0xBA);
        p.line_segment({xs, y + 1.2f}, {xb, y + 1.2f}, {th + 1.0f, Color32::black_alpha(90)});
        p.line_segment({xs, y}, {xb, y}, {th, colour});
        // Thick strings get short slanted strokes that look like winding. On a guitar just strings
        // 0 and 1, at 2.2 and 1.92, pass this limit.
        if (th > 1.7f)
            for (float x = xs; x < xb; x += 1.93f)
                p.line_segment({x, y - th / 2}, {x + 0.6f, y + th / 2}, {0.5f, Color32::black_alpha(55)});
        label(p, {{g.rect.min.x + 3, y - 7}, {g.rect.min.x + 27, y + 7}}, trim_trailing_digits(note_name(g.tuning[std::size_t(i)])),
              10.5f, kLabel);
    }
}

// The fret's centre between wires, or the open-string spot left of the nut.
float fret_spot(const NeckGeometry& g, int fret) {
    return fret == 0 ? g.rect.min.x + 15 : (g.fret_x(fret - 1) + g.fret_x(fret)) / 2;
}

}  // namespace

float NeckGeometry::string_y(int string) const {
    return centre_y + (float(strings - 1) / 2.0f - float(string)) * pitch;
}

float NeckGeometry::fret_x(int fret) const {
    // Equal-tempered spacing: each twelve frets halve the remaining string length. Dividing by the
    // value for the last fret stretches the result so that this fret lands exactly on board_end_x.
    // With 24 frets, fret 12 sits at 0.5 / 0.75, two thirds of the way along. The fret count must
    // not be 0.
    const double f = (1.0 - std::exp2(-double(fret) / 12.0)) / (1.0 - std::exp2(-double(frets) / 12.0));
    return nut_x + (board_end_x - nut_x) * float(f);
}

// Scans the whole score rather than the current position, so the neck keeps its scale while the
// music plays. Notes without a position are ignored. The minimum of 12 also covers a null score
// and keeps fret_x from dividing by zero.
int neck_fret_count(const PreparedScore* score) {
    int highest = 0;
    if (score)
        for (const ScoreNote& n : score->notes)
            if (n.positioned) highest = std::max(highest, int(n.fret));
    return std::clamp(highest, 12, 24);
}

// A bass uses its fixed tuning, with zeros in the two slots that g.strings keeps out of use. A
// guitar follows the grip at the current position, so the open notes, and with them the frets
// worked out from pitches, can change during a song.
std::array<std::uint8_t, 6> neck_tuning(const StageFrame& frame) {
    if (frame.role == PartRole::Bass) return {kBassTuning[0], kBassTuning[1], kBassTuning[2], kBassTuning[3], 0, 0};
    if (frame.score)
        if (const auto grip = player::parts::grip_at_position(*frame.score, frame.position))
            // A shape that carries no open notes (all zero) keeps the standard tuning.
            if (std::ranges::all_of(grip->open_pitches, [](std::uint8_t n) { return n > 0; })) return grip->open_pitches;
    return kStandardGuitarTuning;
}

// With no grip, no score or a bass, no string is marked as sounding. Callers therefore need no
// separate check for a missing chord.
std::array<NeckFret, 6> neck_chord_shape(const StageFrame& frame) {
    std::array<NeckFret, 6> shape{};
    if (frame.role == PartRole::Bass || !frame.score) return shape;
    if (const auto grip = player::parts::grip_at_position(*frame.score, frame.position))
        for (std::size_t i = 0; i < shape.size(); ++i) shape[i] = {grip->strings[i].sounding != 0, grip->strings[i].fret};
    return shape;
}

// A positioned note keeps the fret written in the score. Otherwise the fret is the distance from
// the open string, so key 45 on a string tuned to 40 gives fret 5. A key below the open note can't
// be played on that string and yields nothing, which also keeps the subtraction from going
// negative.
NeckFret neck_sounding_fret(const StageFrame& frame, int string, std::uint8_t open_note) {
    const ScoreNote* n = find_bench_event_on_string(frame, std::uint8_t(string));
    if (!n) return {};
    if (n->positioned) return {true, n->fret};
    if (n->key < open_note) return {};
    return {true, std::uint8_t(n->key - open_note)};
}

NeckGeometry build_neck_geometry(Rect rect, const StageFrame& frame) {
    NeckGeometry g;
    g.rect = rect;
    g.bass = frame.role == PartRole::Bass;
    g.strings = g.bass ? 4 : 6;
    const float h = rect.height(), wd = rect.width();
    g.band = std::min((g.bass ? 0.62f : 0.68f) * h, 146.0f);
    // The extra 0.45 leaves about 0.7 of a pitch between each outer string and the board's edge. A
    // bass in a rectangle 200 high gets a band of 124 and a pitch of about 27.9.
    g.pitch = g.band / (float(g.strings) + 0.45f);
    g.centre_y = (rect.min.y + rect.max.y) / 2 + 1;
    g.frets = neck_fret_count(frame.score.get());
    g.nut_x = rect.min.x + 30;
    g.board_end_x = rect.min.x + 0.735f * wd;
    g.tuning = neck_tuning(frame);
    return g;
}

std::uint8_t neck_velocity(const NeckGeometry& neck, float effort, float x) {
    const float wd = neck.rect.width();
    // Position adds force from 0.2 at the left edge to 1.0 at the right, so playing nearer the
    // bridge is louder. Halfway along with effort 0.5, the sum is 28 + 28 + 25.2, giving 81. An
    // unusable x or width falls back to 0.2.
    const float along = wd > 0 && std::isfinite(x) ? clampf(0.2f + 0.8f * (x - neck.rect.min.x) / wd, 0, 1) : 0.2f;
    const float v = std::round(28.0f + 56.0f * sane_effort(effort) + 42.0f * along);
    return std::uint8_t(clampf(v, 1, 127));
}

StageNote neck_hit(const NeckGeometry& g, const StageFrame& frame, Vec2 p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return {};
    int string = -1;
    // Reaching slightly past half a pitch leaves no dead line between neighbouring strings. In the
    // narrow overlap the lower index wins, because the loop stops at the first match.
    for (int i = 0; i < g.strings && string < 0; ++i)
        if (std::fabs(g.string_y(i) - p.y) <= 0.51f * g.pitch) string = i;
    if (string < 0) return {};
    const std::uint8_t open = g.tuning[std::size_t(string)];
    int fret = -1;
    // Past the end of the board there is no fret to point at, so the press plucks what is already
    // held: the fret sounding on a bass string, or the open string if there is none, and the
    // chord's fret on a guitar. A guitar string the chord leaves silent gives no note.
    if (p.x > g.board_end_x) {
        if (g.bass) {
            const NeckFret s = neck_sounding_fret(frame, string, open);
            fret = s.sounding ? s.fret : 0;
        } else {
            const NeckFret s = neck_chord_shape(frame)[std::size_t(string)];
            if (!s.sounding) return {};
            fret = s.fret;
        }
    } else {
        // Picks the first wire at or to the right of the press, so a point between wires 2 and 3
        // plays fret 3. Anything left of the nut stops at k = 0 and plays the open string. The
        // loop leaves out the last wire, so a press in the final space falls through to g.frets.
        for (int k = 0; k < g.frets && fret < 0; ++k)
            if (g.fret_x(k) >= p.x) fret = k;
        if (fret < 0) fret = g.frets;
    }
    const int note = int(open) + fret;
    // MIDI notes end at 127, so a higher pitch is refused rather than cut down to the wrong note.
    if (note > 127) return {};
    return {1, g.bass ? kBassHoldMs : kGuitarHoldMs, std::uint8_t(note), std::uint8_t(string),
            neck_velocity(g, frame.effort, p.x)};
}

void paint_stage_neck(const gui::Painter& p, Rect rect, const StageFrame& frame, StageContact& contact) {
    // Cleared before the early return, so a selection from an earlier paint can't survive a missed
    // press or an unusable rectangle.
    contact.selected = {};
    if (!rect.is_sane() || rect.width() <= 0 || rect.height() <= 0) return;
    const NeckGeometry g = build_neck_geometry(rect, frame);
    if (contact.pressed == 1) contact.selected = neck_hit(g, frame, {contact.x, contact.y});

    const std::array<dravo_studio::GradientStop, 2> back{{{0.0f, Color32::from_rgb(0x1B, 0x17, 0x15)},
                                                          {1.0f, Color32::from_rgb(0x0D, 0x0E, 0x10)}}};
    dravo_studio::paint_gradient_rect(p, rect, false, back);
    paint_body(p, g);
    paint_board(p, g, g.bass ? Color32::from_rgb(0x37, 0x29, 0x22) : Color32::from_rgb(0xE4, 0xD9, 0xC2));
    paint_strings(p, g);

    const Color32 role = g.bass ? kBassColour : kGuitarColour;
    const auto shape = neck_chord_shape(frame);
    // Stays null for a guitar, which keeps the bass hint below out of the guitar's path.
    const ScoreNote* bass_note = g.bass ? find_bench_plain_event(frame) : nullptr;
    const float xs = rect.min.x + 28, xb = rect.max.x - 23;
    for (int i = 0; i < g.strings; ++i) {
        const float y = g.string_y(i);
        const std::uint8_t open = g.tuning[std::size_t(i)];
        NeckFret active = neck_sounding_fret(frame, i, open);
        // A note the player has just struck replaces the score's note on the same string. The
        // comparison with the open note keeps the fret from wrapping around in the unsigned cast.
        if (contact.strike > 0 && contact.sounding.has_note && contact.sounding.string == i &&
            contact.sounding.note >= open)
            active = {true, std::uint8_t(contact.sounding.note - open)};
        // A fret beyond the drawn neck would put the marker past the board's end, so it is held at
        // the last fret, and the printed number follows.
        active.fret = std::uint8_t(std::min<int>(active.fret, g.frets));
        if (active.sounding) {
            p.line_segment({xs, y}, {xb, y}, {string_thickness(g, i) + 6, role.gamma_multiply(0.18f)});
            const float r = clampf(0.34f * g.pitch, 4, 10);
            const Vec2 c{fret_spot(g, active.fret), y};
            if (active.fret == 0) {
                p.circle(c, r, Color32::transparent(), {1.6f, role});
            } else {
                p.circle(c, r, role, {});
                label(p, centred(c, 2 * r, 2 * r), std::to_string(active.fret), r + 1, kDiscText);
            }
            paint_lamp_glow(p, {rect.max.x - 30, y}, 2.7f, role);
            // A sounding string is finished here; the hints below would otherwise be drawn over
            // its marker.
            continue;
        }
        // The bass hint isn't tied to one string: each silent string that can reach the pitch
        // within the drawn frets shows it, so one note may appear in several places.
        if (bass_note && bass_note->key >= open && bass_note->key - open <= g.frets) {
            const int fret = bass_note->key - open;
            const float r = clampf(0.35f * g.pitch, 6, 10);
            const Vec2 c{fret_spot(g, fret), y};
            p.circle(c, r, Color32::transparent(), {1.5f, role});
            if (fret > 0) label(p, centred(c, 2 * r, 2 * r), std::to_string(fret), r, role);
        } else if (!g.bass && shape[std::size_t(i)].sounding && shape[std::size_t(i)].fret <= g.frets) {
            const float r = clampf(0.33f * g.pitch, 4, 9);
            const Vec2 c{fret_spot(g, shape[std::size_t(i)].fret), y};
            const Color32 ring = scale_rgb(role, 0.67);
            const Color32 dot = scale_rgb(role, 0.45);
            p.circle(c, r + 0.7f, Color32::from_rgb(0x12, 0x10, 0x0E), {});
            p.circle(c, r, Color32::transparent(), {1.4f, Color32::from_unmultiplied(ring.r, ring.g, ring.b, 171)});
            p.circle(c, 2.0f, Color32::from_unmultiplied(dot.r, dot.g, dot.b, 115), {});
        }
    }

    if (contact.selected.has_note) {
        // neck_hit formed the note as open string plus fret from this same geometry, so
        // subtracting the open note gives the fret back.
        const int fret = contact.selected.note - g.tuning[contact.selected.string];
        // The plate is 39 wide, so holding its centre at least 21 from the left edge keeps an
        // open-string label inside the rectangle.
        const float x = std::max(fret_spot(g, fret), rect.min.x + 21);
        const Rect plate = centred({x, g.centre_y + g.band / 2 + 12}, 39, 16);
        p.rect_filled(plate, gui::CornerRadius::same(3.0f), Color32::from_unmultiplied(10, 10, 12, 220));
        label(p, plate, note_name(contact.selected.note), 12, role);
    }
}

}  // namespace player_kit
