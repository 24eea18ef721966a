/*
 * Engraves keyboard chords as note heads, stems, flags and beams. build_key_layout fits the pitch
 * range of the groups into the given height, plan_key_chords then decides which neighbours share a
 * beam and how high the stems reach, and paint_key_groups draws the plans in order. The groups
 * have to be in time order, since beaming looks only at the ones that follow. In these coordinates
 * y grows downward, so a smaller stem top is a higher one.
 */
#include "player_kit/display/keyboard.hpp"

#include <algorithm>
#include <cmath>

#include "player_kit/display/rhythm.hpp"

namespace player_kit {

using gui::Color32;
using gui::Stroke;
using gui::Vec2;

KeyLayout build_key_layout(std::span<const NoteGroup> groups, float top, float bottom, float right,
                           std::uint16_t ticks_per_beat) {
    KeyLayout l;
    l.top = top;
    l.bottom = bottom;
    l.right = right;
    l.ticks_per_beat = std::max<std::uint16_t>(ticks_per_beat, 1);
    // Full size is reached at 33 points of height; below about 21 the glyphs stop shrinking.
    l.scale = std::clamp((bottom - top) / 33.0f, 0.63f, 1.0f);
    std::uint8_t lowest = 127;
    std::uint8_t highest = 0;
    for (const NoteGroup& g : groups) {
        lowest = std::min(lowest, g.lowest);
        highest = std::max(highest, g.highest);
    }
    // With no groups the search values 127 and 0 would remain, so both are reset to zero.
    if (groups.empty()) lowest = highest = 0;
    l.lowest = lowest;
    // At least eight semitones are assumed, so a narrow range is not stretched over the full
    // height. At 33 points high and scale 1, the step is 11 / 8, about 1.4 points per semitone.
    const float range = std::max(float(highest) - float(lowest), 8.0f);
    l.step = std::min(std::max(bottom - top - 22.0f * l.scale, 0.0f), 22.0f) / range;
    l.baseline = bottom - 5.75f * l.scale;
    return l;
}

float key_stem_top(const KeyLayout& l, const NoteGroup& g) {
    return l.baseline - (float(g.highest) - float(l.lowest)) * l.step - 12.5f * l.scale;
}

float key_stem_x(const KeyLayout& l, const NoteGroup& g) { return g.x + 3.45f * l.scale; }

namespace {

// The beat nearest a tick, halves rounding up.
std::uint64_t nearest_beat_tick(std::uint64_t tick, std::uint64_t beat) { return (2 * tick + beat) / (2 * beat) * beat; }

bool within(std::uint64_t tick, double target, double reach) { return std::abs(double(tick) - target) <= reach; }

// Accepts a pair of notes on a beat and its half, both shorter than a beat. With a beat of 480 the
// tolerance is 40 ticks: starts of 10 and 250 pass, unless a third group starts before tick 440
// and so crowds the same beat. The pair must also lie more than 12 points apart.
bool beamable(std::span<const NoteGroup> groups, std::size_t i, std::uint64_t beat) {
    if (i + 1 >= groups.size()) return false;
    const NoteGroup& a = groups[i];
    const NoteGroup& b = groups[i + 1];
    if (!(a.longest < beat && b.longest < beat)) return false;
    const double reach = double(beat) / 12.0;
    const std::uint64_t on = nearest_beat_tick(a.start, beat);
    if (!within(a.start, double(on), reach) || !within(b.start, double(on) + double(beat) / 2.0, reach)) return false;
    if (!(std::abs(b.x - a.x) > 12.0f)) return false;
    return !(i + 2 < groups.size() && double(groups[i + 2].start) < double(on) + double(beat) - reach);
}

}  // namespace

// Gives one plan per group, in order. A beamed pair takes two adjacent plans, and paint_key_groups
// relies on that when it reads the plan after a beam start.
std::vector<KeyChordPlan> plan_key_chords(std::span<const NoteGroup> groups, const KeyLayout& layout) {
    std::vector<KeyChordPlan> plans;
    plans.reserve(groups.size());
    const std::uint64_t beat = layout.ticks_per_beat;
    for (std::size_t i = 0; i < groups.size();) {
        if (beamable(groups, i, beat)) {
            float a = key_stem_top(layout, groups[i]);
            float b = key_stem_top(layout, groups[i + 1]);
            // Stems meet the beam at nearly one height: the lower one rises to within 3 points.
            if (a <= b)
                b = a + std::min(b - a, 3.0f);
            else
                a = b + std::min(a - b, 3.0f);
            plans.push_back({i, a, false, true});
            plans.push_back({i + 1, b, false, false});
            i += 2;
            continue;
        }
        // An unbeamed chord gets a flag when its longest note is under half a beat, so below 240
        // ticks at 480 per beat.
        plans.push_back({i, key_stem_top(layout, groups[i]), 2 * groups[i].longest < beat, false});
        ++i;
    }
    return plans;
}

void paint_key_chord(const gui::Painter& painter, const KeyLayout& l, const NoteGroup& g, float stem_x,
                     float stem_top, bool with_flag) {
    const float z = l.scale;
    const float head_ry = 2.8f * z;
    const float top_head = l.baseline - (float(g.highest) - float(l.lowest)) * l.step;
    const float bottom_head =
        g.lowest == g.highest
            ? top_head
            : std::min(l.bottom - head_ry - 1.0f,
                       std::max(l.baseline - (float(g.lowest) - float(l.lowest)) * l.step, top_head + 1.85f * head_ry));
    painter.line_segment({stem_x, stem_top}, {stem_x, bottom_head - 0.5f}, Stroke{1.3f, g.colour});
    // From one and a half beats the heads are drawn open, as outlines.
    const float outline = double(g.longest) < 1.5 * double(l.ticks_per_beat) ? 0.0f : 1.55f;
    const Vec2 radii{4.25f * z, head_ry};
    paint_ellipse(painter, {g.x, top_head}, radii, g.colour, outline);
    // A single pitch, or two heads squeezed together at the bottom edge, would overlap, so one
    // head stands for both.
    if (bottom_head - top_head >= 1.45f * head_ry) paint_ellipse(painter, {g.x, bottom_head}, radii, g.colour, outline);
    if (with_flag && stem_x + 5.0f * z < l.right) {
        const Vec2 flag[] = {{stem_x, stem_top}, {stem_x + 3.0f * z, stem_top + 2.7f * z},
                             {stem_x + 4.0f * z, stem_top + 6.0f * z}};
        painter.path(flag, false, Color32::transparent(), Stroke{1.65f, g.colour});
    }
    // The mark rises 4.5 points above the stem, so it is left out where it would cross the top.
    if (g.accent && stem_top >= l.top + 5.0f) {
        const Vec2 mark[] = {{g.x - 3.0f, stem_top - 4.5f}, {g.x + 3.0f, stem_top - 2.5f}, {g.x - 3.0f, stem_top - 0.5f}};
        painter.path(mark, false, Color32::transparent(), Stroke{1.3f, g.colour});
    }
}

void paint_key_groups(const gui::Painter& painter, std::span<const NoteGroup> groups, const KeyLayout& layout) {
    const std::vector<KeyChordPlan> plans = plan_key_chords(groups, layout);
    for (std::size_t p = 0; p < plans.size(); ++p) {
        const KeyChordPlan& plan = plans[p];
        const NoteGroup& g = groups[plan.group];
        const float stem_x = key_stem_x(layout, g);
        if (plan.beam_to_next) {
            const KeyChordPlan& next = plans[p + 1];
            const NoteGroup& h = groups[next.group];
            // The beam takes the more opaque colour of the two chords, so a quiet neighbour does
            // not fade it.
            const Color32 colour = g.colour.a >= h.colour.a ? g.colour : h.colour;
            painter.line_segment({stem_x, plan.stem_top}, {key_stem_x(layout, h), next.stem_top},
                                 Stroke{2.85f * layout.scale, colour});
        }
        paint_key_chord(painter, layout, g, stem_x, plan.stem_top, plan.flag);
    }
}

}  // namespace player_kit
