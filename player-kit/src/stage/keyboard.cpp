/*
 * Draws the stage keyboard and turns a press on it into a note. Painting derives the geometry from
 * the rectangle, resolves the press against that same geometry, and then lays down the cover, the
 * white keys, a shadow and the black keys, in that order, because later shapes cover earlier ones.
 * A key lights up for a score event or for the note the contact is sounding, and the pressed key
 * gets a weaker tint.
 */
#include "player_kit/stage/keyboard.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "dravo_studio/surfaces/surfaces.hpp"
#include "player_kit/stage/drums.hpp"
#include "player_kit/stage/note_names.hpp"
#include "player_kit/stage/stage_lookups.hpp"

namespace player_kit {
namespace {

using gui::Color32;
using gui::Rect;
using gui::Vec2;

constexpr std::array<int, 7> kWhiteSteps{0, 2, 4, 5, 7, 9, 11};
// Shifts black keys off the gap between their white neighbours, as a fraction of the white key
// pitch. Entries 2 and 6 are placeholders, since no black key follows E or B.
constexpr std::array<float, 7> kBlackOffsets{-0.08f, 0.08f, 0.0f, -0.12f, 0.0f, 0.12f, 0.0f};
constexpr Color32 kNameColour = Color32::from_rgb(0x58, 0x4D, 0x43);

struct KeyMark {
    bool marked = false;
    Color32 colour;
};

// A score event wins over the contact's own strike, so a key that has both takes the event's
// colour. An unmarked result carries no useful colour; the painter fills in the accent before
// drawing.
KeyMark key_mark(const StageFrame& frame, const StageContact& contact, std::uint8_t note) {
    if (const auto* n = find_bench_event_for_note(frame, note)) return {true, note_sustained(*n) ? kSecondMark : frame.accent};
    if (contact.strike > 0 && contact.sounding.has_note && contact.sounding.note == note) return {true, kSecondMark};
    return {};
}

void paint_cover(const gui::Painter& p, Rect rect, const KeyboardGeometry& g) {
    const std::array<dravo_studio::GradientStop, 2> panel{{{0.0f, Color32::from_rgb(0x1C, 0x1A, 0x19)},
                                                           {1.0f, Color32::from_rgb(0x0C, 0x0D, 0x0E)}}};
    dravo_studio::paint_gradient_rect(p, rect, false, panel);
    const Rect cover{{g.left, g.top}, {g.right, g.cover_bottom}};
    if (cover.height() > 0) {
        const std::array<dravo_studio::GradientStop, 3> stops{{{0.0f, Color32::from_rgb(0x3A, 0x35, 0x31)},
                                                               {0.5f, Color32::from_rgb(0x24, 0x21, 0x1F)},
                                                               {1.0f, Color32::from_rgb(0x14, 0x13, 0x12)}}};
        dravo_studio::paint_gradient_rect(p, cover, false, stops);
        p.rect_stroke(cover, {}, {1.0f, Color32::from_rgb(0x4A, 0x44, 0x3E)});
    }
    const float sy = (rect.min.y + g.cover_bottom) / 2;
    dravo_studio::paint_screw(p, {rect.min.x + 6, sy}, 0.6f);
    dravo_studio::paint_screw(p, {rect.max.x - 6, sy}, 2.2f);
}

void paint_white_key(const gui::Painter& p, Rect key, std::uint8_t note, KeyMark mark, bool hit, float lamp_y) {
    // A marked key shows a thinner front lip, which makes it look pushed down.
    const float lip = mark.marked ? 1.6f : 6.0f;
    const std::array<dravo_studio::GradientStop, 2> body{{{0.0f, Color32::from_rgb(0xD8, 0xD2, 0xC6)},
                                                          {1.0f, Color32::from_rgb(0xF7, 0xF3, 0xEA)}}};
    dravo_studio::paint_gradient_rect(p, key, false, body);
    const Rect front{{key.min.x, key.max.y - lip}, key.max};
    p.rect_filled(front, {}, Color32::from_rgb(0xB5, 0xAD, 0xA0));
    // The marked tint is nearly opaque and hides the key body, so the label and the strip above
    // the lip have to be painted after it.
    if (mark.marked || hit) p.rect_filled(key, {}, mark.colour.gamma_multiply(mark.marked ? 0.95f : 0.35f));
    if (mark.marked || note % 12 == 0)
        dravo_studio::paint_fitted_label(p, {{key.min.x, front.min.y - 20}, {key.max.x, front.min.y}}, note_name(note),
                                         gui::FontId{10.5f}, kNameColour);
    if (mark.marked) {
        p.rect_filled({{key.min.x + 1, front.min.y - 2.3f}, {key.max.x - 1, front.min.y}}, {}, mark.colour);
        paint_lamp_glow(p, {key.center().x, lamp_y}, 2.4f, mark.colour);
    }
}

void paint_black_key(const gui::Painter& p, Rect key, KeyMark mark, bool hit, float lamp_y) {
    constexpr std::array<std::uint8_t, 3> shadows{40, 70, 110};
    for (std::size_t i = 0; i < shadows.size(); ++i)
        p.rect_filled(key.translate({1.0f + float(i), 1.5f + float(i)}), gui::CornerRadius::same(1.5f),
                      Color32::black_alpha(shadows[i]));
    p.rect_filled(key, gui::CornerRadius::same(1.2f), Color32::from_rgb(0x12, 0x11, 0x12));
    const float front = mark.marked ? 3.0f : 8.0f;
    const Rect top{{key.min.x + 1.5f, key.min.y}, {key.max.x - 1.5f, key.max.y - front}};
    if (top.height() > 0) {
        const std::array<dravo_studio::GradientStop, 3> stops{{{0.0f, Color32::from_rgb(0x22, 0x21, 0x22)},
                                                               {0.8f, Color32::from_rgb(0x30, 0x2E, 0x30)},
                                                               {1.0f, Color32::from_rgb(0x45, 0x42, 0x44)}}};
        dravo_studio::paint_gradient_rect(p, top, false, stops);
    }
    if (mark.marked || hit)
        p.rect_filled({{key.min.x + 2, key.max.y - front}, {key.max.x - 2, key.max.y - 1}}, {}, mark.colour);
    if (mark.marked) paint_lamp_glow(p, {key.center().x, lamp_y}, 2.4f, mark.colour);
}

}  // namespace

Rect KeyboardGeometry::white_key(int k) const {
    const float x = left + float(k) * pitch + 0.6f;
    return {{x, keys_top}, {x + pitch - 1.2f, keys_bottom}};
}

Rect KeyboardGeometry::black_key(int slot) const {
    // The key is 0.59 pitch wide, so starting at 0.7 puts its centre almost exactly on the line
    // between white keys slot and slot + 1. At pitch 20, slot 0 runs from 12.4 to 24.2 past the
    // left edge, around the boundary at 20.
    const float x = left + (float(slot) + kBlackOffsets[std::size_t(slot % 7)] + 0.7f) * pitch;
    return {{x, keys_top}, {x + 0.59f * pitch, keys_top + 0.638f * key_height()}};
}

// Seven white keys make an octave counted from note 36: k = 9 is octave 1, step 2, so 36 + 12 + 4
// = 52.
std::uint8_t white_key_note(int k) { return std::uint8_t(36 + 12 * (k / 7) + kWhiteSteps[std::size_t(k % 7)]); }

// Slots are numbered like the white key to their left, so each note is that white key plus a
// semitone; slot 3 gives 37 + 5 = 42. Slots without a black key and slots out of range give
// nullopt.
std::optional<std::uint8_t> black_key_note(int slot) {
    const int p = slot % 7;
    if (slot < 0 || slot >= kBlackKeySlots || p == 2 || p == 6) return std::nullopt;
    return std::uint8_t(37 + 12 * (slot / 7) + kWhiteSteps[std::size_t(p)]);
}

KeyboardGeometry build_keyboard_geometry(Rect rect) {
    KeyboardGeometry g;
    g.left = rect.min.x + 14;
    g.right = rect.max.x - 14;
    g.top = rect.min.y + 7;
    g.bottom = rect.max.y - 7;
    // The cover takes 9% of the inner height. A rectangle 114 high from y = 0 has inner edges 7
    // and 107, so the cover ends at 16 and the keys run from 21 to 102.
    g.cover_bottom = g.top + 0.09f * (g.bottom - g.top);
    g.keys_top = g.cover_bottom + 5;
    g.keys_bottom = g.bottom - 5;
    g.pitch = (g.right - g.left) / float(kWhiteKeys);
    return g;
}

std::optional<StageNote> keyboard_hit(const KeyboardGeometry& g, float effort, Vec2 p) {
    std::optional<std::uint8_t> note;
    for (int k = 0; k < kWhiteKeys; ++k)
        if (g.white_key(k).contains(p)) note = white_key_note(k);
    // Black keys are tested last so that they override the white keys they overlap, matching what
    // is drawn on top.
    for (int s = 0; s < kBlackKeySlots; ++s)
        if (const auto n = black_key_note(s); n && g.black_key(s).contains(p)) note = n;
    if (!note) return std::nullopt;
    const float e = std::isfinite(effort) ? std::clamp(effort, 0.0f, 1.0f) : 0.0f;
    const float h = g.key_height();
    // Depth is measured over the full white key height, so striking nearer the front is louder,
    // and a black key, being shorter, can't reach the full 42. Effort 0.5 at half depth gives 28 +
    // 28 + 21 = 77.
    const float depth = h > 0 ? std::clamp((p.y - g.keys_top) / h, 0.0f, 1.0f) : 0.0f;
    const float v = std::clamp(std::round(28.0f + 56.0f * e + 42.0f * depth), 1.0f, 127.0f);
    return StageNote{1, kKeyboardHoldMs, *note, 0, std::uint8_t(v)};
}

void paint_stage_keyboard(const gui::Painter& p, Rect rect, const StageFrame& frame, StageContact& contact) {
    if (!rect.is_sane() || rect.width() <= 0 || rect.height() <= 0) return;
    const KeyboardGeometry g = build_keyboard_geometry(rect);
    std::optional<std::uint8_t> hit_note;
    if (contact.pressed == 1)
        if (const auto hit = keyboard_hit(g, frame.effort, {contact.x, contact.y})) {
            contact.selected = *hit;
            hit_note = hit->note;
        }

    paint_cover(p, rect, g);
    const float lamp_y = (g.top + g.cover_bottom) / 2;
    for (int k = 0; k < kWhiteKeys; ++k) {
        const std::uint8_t note = white_key_note(k);
        KeyMark mark = key_mark(frame, contact, note);
        const bool hit = hit_note == note;
        if (!mark.marked) mark.colour = frame.accent;
        paint_white_key(p, g.white_key(k), note, mark, hit, lamp_y);
    }
    // Six lines fading from alpha 133 to 33 form the shadow under the cover. They must come after
    // the white keys to be seen and before the black keys, which stand above them.
    for (int line = 0; line < 6; ++line) {
        const float y = g.keys_top + float(line);
        p.line_segment({g.left, y}, {g.right, y}, {1.0f, Color32::black_alpha(std::uint8_t(133 - 20 * line))});
    }
    for (int s = 0; s < kBlackKeySlots; ++s) {
        const auto note = black_key_note(s);
        // Skipping empty slots also protects the comparison below: two empty optionals compare
        // equal, so a gap would count as hit whenever nothing is pressed.
        if (!note) continue;
        KeyMark mark = key_mark(frame, contact, *note);
        if (!mark.marked) mark.colour = frame.accent;
        paint_black_key(p, g.black_key(s), mark, hit_note == note, lamp_y);
    }
}

}  // namespace player_kit
