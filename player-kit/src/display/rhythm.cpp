/*
 * Paints one page of a score as a compact rhythm lane: chord names above, note glyphs below, with
 * beat marks, the selection and the playhead between. show_rhythm_view divides the height, paints
 * the layers from back to front and picks the page's notes. Those are merged into groups by their
 * distance on screen, and each group becomes one glyph whose shape depends on the role; keys are
 * handed to the keyboard engraver and bass may be drawn as tablature. Everything horizontal goes
 * through tick_to_x, and the note search depends on the score being sorted by start.
 */
#include "player_kit/display/rhythm.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "dravo_studio/surfaces/surfaces.hpp"
#include "player_kit/display/keyboard.hpp"
#include "player_kit/display/tablature.hpp"

namespace player_kit {

namespace parts = player::parts;
using gui::Color32;
using gui::Rect;
using gui::Stroke;
using gui::Vec2;
using player::session::PartRole;

// Ticks outside the page are pinned to its nearer edge, so callers have to skip what lies off the
// page or it would pile up there. An empty page maps everything to the left edge, which also
// avoids a division by zero.
float tick_to_x(const RhythmLane& lane, std::uint64_t tick) {
    const float left = lane.rect.min.x;
    if (lane.end_tick <= lane.first_tick) return left;
    const std::uint64_t t = std::clamp(tick, lane.first_tick, lane.end_tick);
    const double span = double(lane.end_tick - lane.first_tick);
    return left + float(double(t - lane.first_tick) * double(lane.rect.width()) / span);
}

// Finds the notes that start within the page, including first_tick and excluding end_tick. A note
// held over from the previous page is not among them. The notes must be sorted by start for the
// binary search.
std::span<const parts::ScoreNote> page_notes(const parts::PreparedScore& score, std::uint64_t first_tick,
                                             std::uint64_t end_tick) {
    const auto by_start = [](const parts::ScoreNote& n, std::uint64_t t) { return n.start < t; };
    const auto begin = std::lower_bound(score.notes.begin(), score.notes.end(), first_tick, by_start);
    // A reversed range is raised to first_tick and gives an empty span.
    const auto end = std::lower_bound(begin, score.notes.end(), std::max(first_tick, end_tick), by_start);
    return {begin, end};
}

// Sizes the glyphs for the height available; they are at full size from 29 points and stop
// shrinking at 0.68.
GlyphMetrics glyph_metrics(const RhythmLane& lane, float note_top, float note_bottom) {
    GlyphMetrics m;
    m.top = note_top;
    m.bottom = note_bottom;
    m.scale = std::clamp((note_bottom - note_top) / 29.0f, 0.68f, 1.0f);
    // The first limit keeps heads off the bottom edge, and the second stops them sinking in a tall
    // lane. At 40 points high the second wins and puts the baseline 28.5 below the top.
    m.baseline = std::min(note_bottom - 5.85f * m.scale, (note_bottom + note_top) / 2.0f + 8.5f * m.scale);
    const std::uint64_t beat = lane.score ? lane.score->ticks_per_quarter : 1;
    // Because tick_to_x pins to the page, a page shorter than a beat gives its own width here.
    const float beat_width = tick_to_x(lane, lane.first_tick + beat) - tick_to_x(lane, lane.first_tick);
    m.unit = std::clamp(beat_width, 18.0f, 66.0f);
    return m;
}

namespace {

float glyph_x(const RhythmLane& lane, const parts::ScoreNote& note, const GlyphMetrics& m) {
    // Glyphs sit slightly right of their tick, clear of the rule or mark there, and stop 7.5
    // points short of the right edge so that late ones still fit.
    return std::min(tick_to_x(lane, note.start) + 0.19f * m.unit, lane.rect.max.x - 7.5f);
}

}  // namespace

// Merges notes that would overlap on screen. Distance is measured from the first note of the
// group, so a run of close notes cannot chain into one endless group: with a reach of 10.5, notes
// at 100 and 108 share a group and one at 112 starts the next.
std::vector<GlyphGroup> group_page_notes(const RhythmLane& lane, std::span<const parts::ScoreNote> notes,
                                         const GlyphMetrics& metrics) {
    std::vector<GlyphGroup> groups;
    const float reach = std::max(0.13f * metrics.unit, 10.5f * metrics.scale);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const float x = glyph_x(lane, notes[i], metrics);
        if (groups.empty() || !(x - groups.back().x < reach)) {
            groups.push_back({i, i + 1, x, i});
            continue;
        }
        GlyphGroup& g = groups.back();
        g.end = i + 1;
        // On equal velocity the later note becomes the loudest.
        if (notes[i].velocity >= notes[g.loudest].velocity) g.loudest = i;
    }
    return groups;
}

// Several marks can be set for one group: keys 36 and 42 together give a kick and a cymbal.
DrumGlyph drum_glyph(std::span<const parts::ScoreNote> group) {
    constexpr std::array<std::uint8_t, 10> kCymbals = {42, 44, 46, 49, 51, 52, 53, 55, 57, 59};
    DrumGlyph g;
    for (const parts::ScoreNote& n : group) {
        if (std::find(kCymbals.begin(), kCymbals.end(), n.key) != kCymbals.end()) g.cymbal = true;
        if (n.key == 35 || n.key == 36) g.kick = true;
        if (n.key >= 37 && n.key <= 40) g.snare = true;
    }
    // A group with neither cymbal nor kick falls back to the snare mark, so that every group draws
    // something. Key 45 alone takes this path.
    if (!g.cymbal && !g.kick) g.snare = true;
    return g;
}

void paint_ellipse(const gui::Painter& painter, Vec2 centre, Vec2 radii, Color32 colour, float outline_width) {
    // Head radii are at most 4.25 points: twelve sides stay within 0.15 points of the curve.
    constexpr int kSides = 12;
    std::array<Vec2, kSides> points;
    for (int i = 0; i < kSides; ++i) {
        const float a = float(i) * 2.0f * std::numbers::pi_v<float> / float(kSides);
        points[std::size_t(i)] = {centre.x + radii.x * std::cos(a), centre.y + radii.y * std::sin(a)};
    }
    // A positive outline width gives an open head; zero gives a filled one.
    if (outline_width > 0.0f)
        painter.path(points, true, Color32::transparent(), Stroke{outline_width, colour});
    else
        painter.path(points, true, colour, Stroke{});
}

namespace {

// The end is exclusive, so a note stops being lit at the tick where the next can begin.
bool sounds_at(const parts::ScoreNote& n, std::uint64_t tick) { return n.start <= tick && tick < n.end; }

void polyline(const gui::Painter& painter, std::initializer_list<Vec2> points, float width, Color32 colour) {
    painter.path(std::span<const Vec2>(points.begin(), points.size()), false, Color32::transparent(),
                 Stroke{width, colour});
}

void paint_background(const gui::Painter& painter, Rect r) {
    painter.rect_filled(r, gui::CornerRadius::same(1), kRhythmPaper);
    const std::array<dravo_studio::GradientStop, 4> stops = {{
        {0.0f, Color32::black_alpha(54)},
        {0.12f, Color32::transparent()},
        {0.6f, Color32::white_alpha(37)},
        {1.0f, Color32::black_alpha(22)},
    }};
    dravo_studio::paint_gradient_rect(painter, r, false, stops);
}

void paint_chords(const gui::Painter& painter, const RhythmLane& lane, float note_top) {
    const Rect r = lane.rect;
    // Lanes under 52 points high use the smaller type.
    const gui::FontId font{r.height() < 52.0f ? 16.0f : 19.0f, std::string(gui::kProportional)};
    for (const parts::ChordSpan& chord : lane.score->chords) {
        // Chords that merely touch the page at a boundary are skipped too; pinned to an edge, they
        // would leave a stray rule and no room for a name.
        if (!(chord.start < lane.end_tick && chord.end > lane.first_tick)) continue;
        const float x1 = tick_to_x(lane, chord.start);
        const float x2 = tick_to_x(lane, chord.end);
        const bool current = chord.start <= lane.cursor_tick && lane.cursor_tick < chord.end;
        if (current) {
            painter.rect_filled({{x1, r.min.y}, {x2, r.max.y}}, {}, dravo_studio::at_opacity(Color32::from_rgb(0xF4, 0xCC, 0x8B), 0.65f));
            painter.line_segment({x1, r.min.y + 1.0f}, {x2, r.min.y + 1.0f}, Stroke{2.0f, kRhythmRed});
        }
        painter.line_segment({x1, r.min.y + 3.0f}, {x1, r.max.y - 3.0f}, Stroke{1.0f, kRhythmRule});
        // The margin is 8 percent of the chord's width, up to 11 points: a chord 100 points wide
        // is inset by 8. Very narrow chords thus keep most of their room for the name.
        const float inset = std::min(0.08f * (x2 - x1), 11.0f);
        const float width = painter.ctx().fonts().text_width(chord.symbol, font);
        const Rect box{{x1 + inset, r.min.y + 1.0f}, {std::min(x1 + inset + width + 0.3f, x2 - inset), note_top - 1.0f}};
        if (box.width() > 0.0f)
            dravo_studio::paint_fitted_label(painter, box, chord.symbol, font, current ? kRhythmRed : kRhythmInk);
    }
}

void paint_beat_marks(const gui::Painter& painter, const RhythmLane& lane) {
    const std::uint64_t beat = lane.score->ticks_per_quarter;
    const float y1 = lane.rect.max.y;
    // Marks step from the page's first tick, so they fall on beats when the page starts on one.
    for (std::uint64_t t = lane.first_tick; t < lane.end_tick; t += beat) {
        const float x = tick_to_x(lane, t);
        painter.line_segment({x, y1 - 4.0f}, {x, y1}, Stroke{1.0f, kRhythmRule});
    }
}

// The selection is counted in beats with an exclusive end, and is turned into ticks here.
void paint_selection(const gui::Painter& painter, const RhythmLane& lane) {
    if (!lane.selection.active) return;
    const std::uint64_t beat = lane.score->ticks_per_quarter;
    const float xa = tick_to_x(lane, lane.selection.first * beat);
    const float xb = tick_to_x(lane, lane.selection.end * beat);
    // A selection wholly off the page has both ends pinned to the same edge, so nothing is drawn.
    if (!(xa < xb)) return;
    const Rect r = lane.rect;
    painter.rect_filled({{xa, r.min.y}, {xb, r.max.y}}, {}, dravo_studio::at_opacity(Color32::from_rgb(0xFF, 0xA3, 0x30), 0.37f));
    // The grips at the top extend inward from their edges, which keeps them inside the lane even
    // when the selection spans the whole page.
    for (const auto& [x, inward] : {std::pair{xa, 1.0f}, std::pair{xb, -1.0f}}) {
        painter.line_segment({x, r.min.y}, {x, r.max.y}, Stroke{2.0f, kRhythmRed});
        const float cx = x + 4.0f * inward;
        painter.rect_filled({{cx - 4.0f, r.min.y}, {cx + 4.0f, r.min.y + 4.0f}}, {}, kRhythmRed);
    }
}

// The line starts below the chord names so that it does not cross them.
void paint_playhead(const gui::Painter& painter, const RhythmLane& lane, float note_top) {
    const float x = tick_to_x(lane, lane.cursor_tick);
    painter.line_segment({x, note_top}, {x, lane.rect.max.y - 2.0f}, Stroke{1.6f, kRhythmRed});
    const std::array<Vec2, 3> tip = {Vec2{x - 4.0f, note_top}, Vec2{x + 4.0f, note_top}, Vec2{x, note_top + 4.0f}};
    painter.path(tip, true, kRhythmRed, Stroke{});
}

// What every role's glyph shares: its colour, stem length and head style.
struct GroupLook {
    Color32 colour;
    float stem = 0.0f;
    bool long_group = false;
    bool short_group = false;
    std::uint8_t velocity = 0;
};

// Derives the shared look mainly from the loudest note, but the lit colour and the open head from
// any member.
GroupLook look_of(const RhythmLane& lane, std::span<const parts::ScoreNote> notes, const GlyphGroup& g,
                  const GlyphMetrics& m, bool playing) {
    const std::uint64_t beat = lane.score->ticks_per_quarter;
    const parts::ScoreNote& loud = notes[g.loudest];
    GroupLook look;
    look.velocity = loud.velocity;
    const auto members = notes.subspan(g.begin, g.end - g.begin);
    const bool lit = playing && std::any_of(members.begin(), members.end(),
                                            [&](const parts::ScoreNote& n) { return sounds_at(n, lane.cursor_tick); });
    // Quiet notes are fainter but stay visible: velocity 0 gives an opacity of 0.38, 64 about 0.69
    // and 127 practically 1.
    look.colour = lit ? kRhythmRed
                      : dravo_studio::at_opacity(kRhythmInk, std::min(float(loud.velocity) / 205.0f + 0.38f, 1.0f));
    const float v = std::min(float(loud.velocity) / 127.0f, 1.0f);
    // Louder groups get longer stems, from 8 to 18 points at full scale, cut short where they
    // would reach the top of the note area.
    look.stem = std::min(m.baseline - m.top - 1.0f, (v * 10.0f + 8.0f) * m.scale);
    look.long_group = std::any_of(members.begin(), members.end(), [&](const parts::ScoreNote& n) {
        return double(n.end - n.start) >= 1.5 * double(beat);
    });
    // Shortness is judged by the loudest note alone, unlike the open head.
    look.short_group = 2 * (loud.end - loud.start) < beat;
    return look;
}

void paint_head(const gui::Painter& painter, Vec2 at, const GlyphMetrics& m, const GroupLook& look) {
    paint_ellipse(painter, at, {4.1f * m.scale, 2.75f * m.scale}, look.colour, look.long_group ? 1.5f : 0.0f);
}

// Draws one group for bass, drums or guitar. Heights are measured upward from the baseline, so a
// larger subtraction puts a mark higher.
void paint_group_glyph(const gui::Painter& painter, const RhythmLane& lane, PartRole role,
                       std::span<const parts::ScoreNote> notes, const GlyphGroup& g, const GlyphMetrics& m,
                       const GroupLook& look) {
    const float q = m.scale;
    const float s = m.baseline;
    const float x = g.x;
    const auto members = notes.subspan(g.begin, g.end - g.begin);
    switch (role) {
        case PartRole::Bass: {
            const float stem_x = x + 3.45f * q;
            painter.line_segment({stem_x, s - look.stem}, {stem_x, s - 0.6f}, Stroke{1.3f, look.colour});
            paint_head(painter, {x, s}, m, look);
            // The flag is dropped near the right edge, where it would be cut off.
            if (look.short_group && lane.rect.max.x > stem_x + 5.0f) {
                const float top = s - look.stem;
                polyline(painter, {{stem_x, top}, {stem_x + 3.0f * q, top + 2.7f * q}, {stem_x + 4.0f * q, top + 5.5f * q}},
                         1.65f, look.colour);
            }
            break;
        }
        case PartRole::Drums: {
            // The three marks have separate heights, cymbal highest and kick on the baseline, so
            // simultaneous hits remain readable.
            const DrumGlyph glyph = drum_glyph(members);
            if (glyph.cymbal) {
                const Vec2 c{x, s - 13.5f * q};
                const float h = 3.2f * q;
                painter.line_segment({c.x - h, c.y - h}, {c.x + h, c.y + h}, Stroke{1.3f, look.colour});
                painter.line_segment({c.x - h, c.y + h}, {c.x + h, c.y - h}, Stroke{1.3f, look.colour});
            }
            if (glyph.kick) paint_head(painter, {x, s}, m, look);
            if (glyph.snare) paint_head(painter, {x, s - 6.55f * q}, m, look);
            break;
        }
        case PartRole::Guitar: {
            const float top = s - look.stem;
            painter.line_segment({x, top}, {x, s - 1.0f}, Stroke{1.3f, look.colour});
            // The arrow points up when the last note of the group has a lower lane than the first.
            // A single note has no direction to compare and points down.
            const bool up = members.size() >= 2 && members.back().lane < members.front().lane;
            const float tip = up ? top : s - 1.0f;
            // The wings trail behind the tip, so the sign turns with the direction: below the tip
            // for up, above it for down.
            const float d = (up ? 4.0f : -4.0f) * q;
            painter.line_segment({x - 4.0f * q, tip + d}, {x, tip}, Stroke{1.8f, look.colour});
            painter.line_segment({x + 4.0f * q, tip + d}, {x, tip}, Stroke{1.8f, look.colour});
            break;
        }
        // Keys never get this far, because paint_glyphs returns after drawing them as chords.
        case PartRole::Keys:
            break;
    }
}

void paint_accent(const gui::Painter& painter, float x, float top, Color32 colour) {
    polyline(painter, {{x - 3.0f, top + 0.5f}, {x + 3.0f, top + 2.4f}, {x - 3.0f, top + 4.3f}}, 1.3f, colour);
}

void paint_glyphs(const gui::Painter& painter, const RhythmLane& lane, std::span<const parts::ScoreNote> notes,
                  float note_top, float note_bottom, bool playing) {
    const GlyphMetrics m = glyph_metrics(lane, note_top, note_bottom);
    const std::vector<GlyphGroup> groups = group_page_notes(lane, notes, m);
    const PartRole role = lane.score->role;
    // Keys are collected first and drawn together, since the pitch range and the beams depend on
    // neighbouring chords.
    if (role == PartRole::Keys) {
        std::vector<NoteGroup> chords;
        chords.reserve(groups.size());
        for (const GlyphGroup& g : groups) {
            // Lowest starts at 127 and highest at 0 so that the first note replaces both; the
            // longest duration grows from zero in the same way.
            NoteGroup c{notes[g.begin].start, 0, g.x, look_of(lane, notes, g, m, playing).colour, 127, 0, false};
            for (std::size_t i = g.begin; i < g.end; ++i) {
                c.longest = std::max(c.longest, notes[i].end - notes[i].start);
                c.lowest = std::min(c.lowest, notes[i].key);
                c.highest = std::max(c.highest, notes[i].key);
                c.accent = c.accent || notes[i].velocity > 103;
            }
            chords.push_back(c);
        }
        paint_key_groups(painter, chords,
                         build_key_layout(chords, note_top, note_bottom, lane.rect.max.x, lane.score->ticks_per_quarter));
        return;
    }
    for (const GlyphGroup& g : groups) {
        const GroupLook look = look_of(lane, notes, g, m, playing);
        paint_group_glyph(painter, lane, role, notes, g, m, look);
        // Accents begin at velocity 104, the same threshold as for keys, and need more than 27
        // points of height to leave room above the glyph.
        if (note_bottom - note_top > 27.0f && look.velocity >= 104) paint_accent(painter, g.x, note_top, look.colour);
    }
}

}  // namespace

void show_rhythm_view(const RhythmLane& lane, const gui::Painter& unclipped, bool playing) {
    if (!lane.score) return;
    // Everything below is clipped to the lane, so wide strokes at its edges do not spill into
    // neighbours.
    const gui::Painter painter = unclipped.with_clip_rect(lane.rect);
    const Rect r = lane.rect;
    const float h = r.height();
    const bool bass = lane.score->role == PartRole::Bass;
    // Bass gives its chord names a smaller share to leave room for tablature: at 70 points high
    // the row is about 26, against 32 for the other roles.
    const float chord_row = bass ? std::clamp(0.37f * h, 21.0f, 30.0f) : std::clamp(0.46f * h, 19.0f, 32.0f);
    const float note_top = r.min.y + chord_row;
    const float note_bottom = r.max.y - 2.0f;

    paint_background(painter, r);
    paint_chords(painter, lane, note_top);
    paint_beat_marks(painter, lane);
    paint_selection(painter, lane);
    // Painted before the notes, so glyphs stay legible on top of the line.
    if (playing) paint_playhead(painter, lane, note_top);

    const auto notes = page_notes(*lane.score, lane.first_tick, lane.end_tick);
    // Tablature needs 31 points for the notes, which a bass lane reaches at a height of 54. If it
    // is too low, or paint_bass_tab returns false, the ordinary glyphs are drawn.
    if (bass && note_bottom - note_top >= 31.0f && paint_bass_tab(painter, lane, notes, note_top, note_bottom, playing))
        return;
    paint_glyphs(painter, lane, notes, note_top, note_bottom, playing);
}

}  // namespace player_kit
