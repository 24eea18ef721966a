/*
 * Draws notes as four-string tablature, with fret numbers sitting on the string lines.
 * paint_bass_tab derives spacing and font from the height, asks layout_bass_tab for label places
 * that do not overlap on a string, and then paints lines, boxes and digits. The layout is all or
 * nothing: if one note cannot be shown, false is returned before anything is painted.
 */
#include "player_kit/display/tablature.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "dravo_studio/surfaces/surfaces.hpp"

namespace player_kit {

namespace parts = player::parts;
using gui::Color32;
using gui::Rect;
using gui::Stroke;

namespace {

// The factors 3.0 and 1.5 used for spacing and centring below are the gaps between four lines and
// half of them, so they must change with this count.
constexpr std::size_t kTabStrings = 4;

// Allows for one or two digits plus padding: with digits 6 wide, fret 7 takes 9.65 and fret 12
// takes 15.65.
float label_width(std::uint8_t fret, float digit_width) { return (fret < 10 ? 1.0f : 2.0f) * digit_width + 3.65f; }

}  // namespace

TabMetrics tab_metrics(float note_top, float note_bottom) {
    // Four lines have three gaps, after 12 is set aside as margin: a height of 42 gives a spacing
    // of 10 and a font size of 12.65. Both values are clamped, so in a very low area the lines may
    // need more room than there is.
    const float spacing = std::min(std::max((note_bottom - note_top - 12.0f) / 3.0f, 6.8f), 13.0f);
    return {spacing, std::clamp(spacing + 2.65f, 10.5f, 13.5f)};
}

// Places the labels in two passes and returns them in the order of notes, which must be sorted by
// start. The first pass finds how far right each label may go, the second moves it back towards
// its note.
std::optional<std::vector<TabLabel>> layout_bass_tab(std::span<const parts::ScoreNote> notes, Rect rect,
                                                     float digit_width, const RhythmLane& lane) {
    // Checked for all notes up front, which also keeps the lane a valid index into free.
    for (const parts::ScoreNote& n : notes)
        if (!n.positioned || n.lane >= kTabStrings || n.fret > kTabMaxFret) return std::nullopt;
    const float x0 = rect.min.x;
    const float x1 = rect.max.x;
    // Right to left, each label as far right as its note allows: the latest edge every label can
    // take without pushing a later one.
    std::vector<float> latest(notes.size());
    // In the first pass this is the left edge of the next label on each string; in the second it
    // is the right edge of the previous one.
    std::array<float, kTabStrings> free;
    free.fill(x1 - 1.0f);
    for (std::size_t i = notes.size(); i-- > 0;) {
        const parts::ScoreNote& n = notes[i];
        const float x = tick_to_x(lane, n.start);
        const float width = label_width(n.fret, digit_width);
        const float edge = std::min(x + 6.25f, free[n.lane] - width);
        // Gives up when a crowded label would leave the area on the left or end before its note
        // starts. With a right limit of 100, a width of 9.65 and a note at 95, the edge becomes
        // 90.35 and the label still reaches the note.
        if (edge < x0 || edge + width < x) return std::nullopt;
        free[n.lane] = edge;
        latest[i] = edge;
    }
    // Left to right, each label as near its note as the earlier ones allow.
    std::vector<TabLabel> labels;
    labels.reserve(notes.size());
    free.fill(x0 + 1.0f);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const parts::ScoreNote& n = notes[i];
        const float width = label_width(n.fret, digit_width);
        // The preferred place is 2 right of the note start, held back by the latest edge and
        // pushed on by the previous label.
        const float edge = std::max(free[n.lane], std::min(tick_to_x(lane, n.start) + 2.0f, latest[i]));
        // The small tolerance keeps float rounding from rejecting a label that just fits.
        if (edge > latest[i] + 0.01f) return std::nullopt;
        labels.push_back({edge + width / 2.0f, width, n.fret});
        free[n.lane] = edge + width;
    }
    return labels;
}

bool paint_bass_tab(const gui::Painter& painter, const RhythmLane& lane, std::span<const parts::ScoreNote> notes,
                    float note_top, float note_bottom, bool playing) {
    const TabMetrics m = tab_metrics(note_top, note_bottom);
    const gui::FontId font{m.font_size, std::string(gui::kMonospace)};
    // The font is monospaced, so the width of one digit stands for all of them.
    const float digit = painter.ctx().fonts().text_width("0", font);
    const Rect area{{lane.rect.min.x, note_top}, {lane.rect.max.x, note_bottom}};
    const auto labels = layout_bass_tab(notes, area, digit, lane);
    if (!labels) return false;

    const float centre = (note_top + note_bottom) / 2.0f;
    const Color32 line = dravo_studio::at_opacity(Color32::from_rgb(0x81, 0x69, 0x49), 0.65f);
    for (int i = 0; i < int(kTabStrings); ++i) {
        // Rounding and adding a half centres the thin line on a pixel row, which keeps it sharp.
        // String 0 is the lowest line, as y grows downwards.
        const float y = std::round((1.5f - float(i)) * m.spacing + centre) + 0.5f;
        painter.line_segment({area.min.x + 3.0f, y}, {area.max.x - 3.0f, y}, Stroke{0.75f, line});
    }
    const parts::ChordSpan* held = nullptr;
    for (const parts::ChordSpan& c : lane.score->chords)
        if (c.start <= lane.cursor_tick && lane.cursor_tick < c.end) held = &c;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const parts::ScoreNote& n = notes[i];
        const TabLabel& label = (*labels)[i];
        const float y = (1.5f - float(n.lane)) * m.spacing + centre;
        // A release before the written end stops the highlight early.
        const std::uint64_t until = n.release ? std::min(n.end, *n.release) : n.end;
        const bool sounding = playing && n.start <= lane.cursor_tick && lane.cursor_tick < until;
        // A note belongs to the chord in which it starts, even if it rings on beyond it.
        const bool in_held = held && held->start <= n.start && n.start < held->end;
        // Resting boxes stay just under the line spacing so neighbours do not touch; a sounding
        // one grows past the font: at spacing 10, 9.6 against 13.35.
        const float height = sounding ? m.font_size + 0.7f : m.spacing - 0.4f;
        const Rect box{{label.centre_x - label.width / 2.0f, y - height / 2.0f},
                       {label.centre_x + label.width / 2.0f, y + height / 2.0f}};
        const Color32 fill = sounding ? kRhythmRed : in_held ? Color32::from_rgb(0xF1, 0xDA, 0xB0)
                                                             : Color32::from_rgb(0xEE, 0xE4, 0xCC);
        // Filled before the digits so the string line does not run through them.
        painter.rect_filled(box, gui::CornerRadius::same(sounding ? 4 : 0), fill);
        const Color32 ink = sounding ? Color32::from_rgb(0xFF, 0xEF, 0xD0)
                            : n.velocity < 55 ? Color32::from_rgb(0x7D, 0x57, 0x3B)
                                              : kRhythmInk;
        const std::string digits = std::to_string(label.fret);
        auto galley = painter.ctx().fonts().layout(digits, font);
        painter.galley({label.centre_x - galley->size.x / 2.0f, y - galley->size.y / 2.0f}, *galley, ink);
    }
    return true;
}

}  // namespace player_kit
