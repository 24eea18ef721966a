/*
 * Paints a small live display for the current role: a level meter for bass, a step ring for drums,
 * a chord name and fret box for guitar, and chord, hand lamps and pedal for the rest.
 * show_indicator_block wraps the playing position into a score tick, and the painters pass that
 * tick to lookups that binary-search the score's lists. Those searches need each list sorted by
 * start, or by tick for the pedal. The hand index is built once per score and kept in gui memory.
 */
#include "player_kit/panel/indicators.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>

#include "dravo/fonts/studio_label.hpp"
#include "dravo_studio/controls/controls.hpp"
#include "dravo_studio/surfaces/surfaces.hpp"
#include "gui/memory.hpp"
#include "player_kit/panel/finish.hpp"

namespace player_kit {
namespace {

using gui::Color32;
using gui::Rect;
using gui::Vec2;
using player::parts::PreparedScore;
using player::session::PartRole;

constexpr Color32 kFrameFace = Color32::from_rgb(0x17, 0x18, 0x1A);
constexpr Color32 kPedalUp = Color32::from_rgb(0xB8, 0xAD, 0x9D);
constexpr Color32 kEmptyStep = Color32::from_rgb(0x6A, 0x54, 0x51);
constexpr Color32 kFretLine = Color32::from_rgb(0x9E, 0x91, 0x7A);

void fitted(gui::Ui& ui, const gui::Painter& p, Rect r, std::string_view text, float size, Color32 colour) {
    dravo_studio::paint_fitted_label(p, r, text, dravo::studio_label_font(ui, "barlow", text, size, false), colour);
}

void paint_frame(const gui::Painter& p, Rect r) {
    dravo_studio::paint_inset_well(p, r, kFrameFace);
    static constexpr std::array<dravo_studio::GradientStop, 3> kGloss{
        {{0.0f, Color32::white_alpha(28)}, {0.31f, Color32::transparent()}, {0.98f, Color32::black_alpha(86)}}};
    dravo_studio::paint_gradient_rect(p, r.shrink(1.0f), false, kGloss);
}

void paint_keys(gui::Ui& ui, const gui::Painter& p, Rect c, const PlayerView& view, const PreparedScore& score,
                std::uint64_t now) {
    const HandIndex& hands = cached_hand_index(ui.ctx(), view.score);
    const float g = c.min.x, h = c.min.y, i = c.max.x, j = c.max.y;
    fitted(ui, p, {{g, h}, {i, j - 20.0f}}, chord_label_at(score, now), 23.0f, kMint);
    const float lamp_y = j - 10.0f;
    // Notes on lane 0 light the left lamp and notes on lane 1 the right one.
    dravo_studio::paint_led(p, {g + 5.0f, lamp_y}, 2.7f, view.accent, hand_sounds_at(hands, score, 0, now));
    dravo_studio::paint_led(p, {i - 5.0f, lamp_y}, 2.7f, kMint, hand_sounds_at(hands, score, 1, now));
    const bool down = damper_down_at(score, now);
    fitted(ui, p, {{g + 13.0f, j - 19.0f}, {i - 13.0f, j - 1.0f}}, view_text(view, "damper"), 11.0f,
           down ? kAmber : kPedalUp);
    if (down) p.line_segment({g + 13.0f, j - 1.0f}, {i - 13.0f, j - 1.0f}, {1.5f, kAmber});
}

void paint_drums(const gui::Painter& p, Rect c, const PlayerView& view, const PreparedScore& score, std::uint64_t now) {
    const DrumBar bar = drum_bar_at(score, now);
    const Vec2 centre = c.center();
    const float radius = 0.44f * c.height();
    for (std::uint32_t q = 0; q < 16; ++q) {
        // Subtracting a quarter turn puts step 0 at the top, and the steps then run clockwise.
        const float angle = (float(q) / 16.0f - 0.25f) * 2.0f * std::numbers::pi_v<float>;
        const Vec2 dir{std::cos(angle), std::sin(angle)};
        const float velocity = bar.steps[q] ? float(*bar.steps[q]) : 0.0f;
        // Louder hits draw longer spokes inwards from the rim: velocity 127 covers 0.45 of the
        // radius, an empty step 0.12.
        const float f = 0.12f + 0.33f * velocity / 127.0f;
        const bool current = view.live && q == bar.current;
        Color32 colour = q % 4 == 0 ? kAmber : view.accent;
        if (current)
            colour = Color32::white();
        else if (!bar.steps[q])
            colour = kEmptyStep;
        p.line_segment(centre + dir * (radius * (1.0f - f)), centre + dir * radius, {3.0f, colour});
        if (current) dravo_studio::paint_led(p, centre + dir * radius, 2.4f, Color32::white(), true);
    }
    // Four steps make a beat, so step 9 shows the digit 3. current stops at 15, which keeps the
    // digit at 4 or below.
    dravo_studio::paint_seven_segment_glyph(p, centre, 7.0f, char32_t(U'1' + bar.current / 4), kAmber);
    const float w = c.width() / 2.0f;
    const float bar_width = std::max((w - radius) * 0.52f, 3.0f);
    // The square root lifts quiet signals: a peak of 0.25 gives 4.5, which lights the lowest five
    // of nine segments.
    const float level = std::sqrt(view.output_peak) * 9.0f;
    for (const float side : {-1.0f, 1.0f}) {
        const float x = centre.x + side * (w + radius) / 2.0f;
        for (int s = 0; s < 9; ++s) {
            const float y = c.max.y - 4.0f - 5.55f * float(s);
            const Color32 base = s <= 5 ? kAmber : view.accent;
            const bool lit = level > float(s);
            p.rect_filled({{x - bar_width / 2.0f, y - 1.25f}, {x + bar_width / 2.0f, y + 1.25f}}, {},
                          dravo_studio::at_opacity(base, lit ? 1.0f : 0.19f));
        }
    }
}

void paint_guitar(gui::Ui& ui, const gui::Painter& p, Rect c, const PreparedScore& score, std::uint64_t now) {
    const float g = c.min.x, h = c.min.y, i = c.max.x, j = c.max.y;
    const float s = g + 0.48f * (i - g);
    fitted(ui, p, {{g + 1.0f, h + 2.0f}, {s - 1.0f, j - 2.0f}}, chord_label_at(score, now), 20.0f, kAmber);
    const player::parts::GripSpan* grip = grip_at_tick(score, now);
    if (!grip) return;
    const FretWindow window = grip_fret_window(*grip);
    const Rect d{{s + 4.0f, h + 11.0f}, {i - 4.0f, j - 4.0f}};
    const float pitch = d.height() / float(window.rows);
    for (std::uint32_t k = 0; k <= window.rows; ++k) {
        const float y = d.min.y + float(k) * pitch;
        // The top line is thick when the window starts at fret 1, where it stands for the nut.
        const float width = k == 0 && window.first == 1 ? 2.0f : 0.75f;
        p.line_segment({d.min.x, y}, {d.max.x, y}, {width, kFretLine});
    }
    for (int k = 0; k < 6; ++k) {
        const float x = d.min.x + float(k) * d.width() / 5.0f;
        p.line_segment({x, d.min.y}, {x, d.max.y}, {0.8f, kFretLine});
    }
    const float dot = std::min(std::max(0.073f * d.width(), 2.0f), 3.4f);
    for (int k = 0; k < 6; ++k) {
        const float x = d.min.x + float(k) * d.width() / 5.0f;
        const player::parts::GripString& string = grip->strings[std::size_t(k)];
        const float mark_y = d.min.y - 5.0f;
        if (string.sounding == 0) {
            p.line_segment({x - 2.0f, mark_y - 2.0f}, {x + 2.0f, mark_y + 2.0f}, {1.0f, kFretLine});
            p.line_segment({x - 2.0f, mark_y + 2.0f}, {x + 2.0f, mark_y - 2.0f}, {1.0f, kFretLine});
        } else if (string.fret == 0) {
            p.circle({x, mark_y}, 2.2f, Color32::transparent(), {1.0f, kCream});
        } else {
            // The half row centres the dot between two fret lines: fret 7 in a window starting at
            // 5 sits 2.5 rows down.
            const float y = d.min.y + (float(string.fret) - float(window.first) + 0.5f) * pitch;
            p.circle({x, y}, dot, kAmber, {});
        }
    }
    if (window.first >= 2) {
        const Vec2 at{s + 4.0f - 8.0f, d.min.y + pitch / 2.0f};
        fitted(ui, p, {{at.x - 6.0f, at.y - 6.5f}, {at.x + 6.0f, at.y + 6.5f}}, std::to_string(window.first), 9.0f,
               kCream);
    }
}

}  // namespace

// Wraps a position in beats into the looping score. With 480 ticks per quarter and 1920 ticks in
// all, the loop is 4 beats, so 5.5 becomes 1.5 and tick 720. Empty scores and non-finite positions
// give 0.
std::uint64_t score_tick_at(const PreparedScore& score, double beats) {
    const double tpq = double(score.ticks_per_quarter);
    if (score.length_ticks == 0 || tpq <= 0.0 || !std::isfinite(beats)) return 0;
    const double loop = double(score.length_ticks) / tpq;
    double wrapped = std::fmod(beats, loop);
    // fmod keeps the sign of its input, so -0.5 beats needs the loop added to become 3.5.
    if (wrapped < 0.0) wrapped += loop;
    const double tick = wrapped * tpq;
    if (!(tick > 0.0)) return 0;
    // Converting a double this large to a 64-bit integer would be undefined, so it saturates.
    if (tick >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(tick);
}

// Finds the last chord that starts at or before the tick, then checks that it has not ended. Ends
// are exclusive: when one chord ends at 960 and the next starts there, tick 960 shows the next. A
// gap gives kNoChordLabel.
std::string_view chord_label_at(const PreparedScore& score, std::uint64_t tick) {
    const auto after = std::upper_bound(score.chords.begin(), score.chords.end(), tick,
                                        [](std::uint64_t t, const player::parts::ChordSpan& c) { return t < c.start; });
    if (after == score.chords.begin()) return kNoChordLabel;
    const auto& chord = *std::prev(after);
    return chord.end > tick ? std::string_view(chord.symbol) : kNoChordLabel;
}

const player::parts::GripSpan* grip_at_tick(const PreparedScore& score, std::uint64_t tick) {
    const auto after = std::upper_bound(score.grips.begin(), score.grips.end(), tick,
                                        [](std::uint64_t t, const player::parts::GripSpan& g) { return t < g.start; });
    if (after == score.grips.begin()) return nullptr;
    const auto& grip = *std::prev(after);
    return grip.end > tick ? &grip : nullptr;
}

// Entry i holds the latest end among notes 0 to i on that hand's lane, since a long note may
// outlast later, shorter ones. Ends of 100 on lane 0, 300 on lane 1 and 50 on lane 0 give 100,
// 100, 100 and 0, 300, 300.
HandIndex build_hand_index(const PreparedScore& score) {
    HandIndex index;
    for (std::uint8_t hand = 0; hand < 2; ++hand) {
        std::vector<std::uint64_t>& latest = index.latest_end[hand];
        latest.reserve(score.notes.size());
        std::uint64_t end = 0;
        for (const auto& note : score.notes) {
            if (note.lane == hand) end = std::max(end, note.end);
            latest.push_back(end);
        }
    }
    return index;
}

bool hand_sounds_at(const HandIndex& index, const PreparedScore& score, std::uint8_t hand, std::uint64_t tick) {
    // A size mismatch means the index was built from a different note list, and reading it could
    // run past its end.
    if (hand > 1 || index.latest_end[hand].size() != score.notes.size()) return false;
    const auto after = std::upper_bound(score.notes.begin(), score.notes.end(), tick,
                                        [](std::uint64_t t, const player::parts::ScoreNote& n) { return t < n.start; });
    if (after == score.notes.begin()) return false;
    return index.latest_end[hand][std::size_t(after - score.notes.begin()) - 1] > tick;
}

namespace {

struct CachedHandIndex {
    // Held weakly, so the cache does not keep an old score alive.
    std::weak_ptr<const PreparedScore> score;
    const PreparedScore* address = nullptr;
    HandIndex index;
};

}  // namespace

const HandIndex& cached_hand_index(gui::Context& ctx, const player::parts::SharedScore& score) {
    const gui::Id id = gui::Id::from("player-indicators", "hand-index");
    const CachedHandIndex* cached = ctx.memory().find<CachedHandIndex>(id);
    // The address alone is not enough: a new score may be allocated where a freed one stood, and
    // the expired weak pointer reveals that.
    const bool current = cached && cached->address == score.get() && !cached->score.expired();
    if (!current) {
        ctx.memory().insert_temp(id, CachedHandIndex{score, score.get(), score ? build_hand_index(*score) : HandIndex{}});
        cached = ctx.memory().find<CachedHandIndex>(id);
    }
    return cached->index;
}

// The last change at or before the tick decides; before the first change the damper is up.
bool damper_down_at(const PreparedScore& score, std::uint64_t tick) {
    const auto after = std::upper_bound(score.pedal.begin(), score.pedal.end(), tick,
                                        [](std::uint64_t t, const player::parts::PedalChange& c) { return t < c.tick; });
    return after != score.pedal.begin() && std::prev(after)->down != 0;
}

// Collects the hits of the 4-beat bar around the tick into 16 steps, keeping the loudest hit where
// several share a step.
DrumBar drum_bar_at(const PreparedScore& score, std::uint64_t tick) {
    DrumBar bar;
    const std::uint64_t beat = score.ticks_per_quarter;
    if (beat == 0) return bar;
    const std::uint64_t length = 4 * beat;
    const std::uint64_t start = length * (tick / length);
    // Hits up to a ninth of a beat early, 53 ticks at 480 per beat, count towards the bar they
    // lead into. Both the search and the loop's end test add this, so such a hit moves to the next
    // bar without being counted twice.
    const std::uint64_t early = beat / 9;
    auto it = std::lower_bound(score.notes.begin(), score.notes.end(), start,
                               [early](const player::parts::ScoreNote& n, std::uint64_t l) { return n.start + early < l; });
    for (; it != score.notes.end() && it->start + early < start + length; ++it) {
        const std::uint64_t offset = it->start > start ? it->start - start : 0;
        // Adding half a beat before dividing rounds to the nearest sixteenth: at 480 per beat,
        // offset 185 gives step 2. Offsets from 1860 would round to 16, hence the cap.
        const std::size_t step = std::min<std::uint64_t>((offset * 4 + beat / 2) / beat, 15);
        bar.steps[step] = std::max(bar.steps[step].value_or(0), it->velocity);
    }
    // Truncates instead of rounding, so the marker moves on when a step begins.
    bar.current = static_cast<std::uint32_t>(std::min<std::uint64_t>(((tick - start) * 4) / beat, 15));
    return bar;
}

// Low grips start at fret 1; once a fret above 4 sounds, the window starts at the lowest fretted
// note. Frets 5 to 7 give first 5, while frets 1 to 3 give first 1, both with the minimum of 4
// rows.
FretWindow grip_fret_window(const player::parts::GripSpan& grip) {
    std::uint32_t lowest = 0;
    std::uint32_t highest = 0;
    bool any_sounding = false;
    for (const auto& s : grip.strings) {
        if (s.sounding != 1) continue;
        if (!any_sounding || s.fret > highest) highest = s.fret;
        any_sounding = true;
        if (s.fret > 0 && (lowest == 0 || s.fret < lowest)) lowest = s.fret;
    }
    if (!any_sounding) highest = 1;
    FretWindow window;
    window.first = lowest > 0 && highest > 4 ? lowest : 1;
    window.rows = static_cast<std::uint32_t>(std::max<std::int64_t>(std::int64_t{highest} - window.first + 1, 4));
    return window;
}

void show_indicator_block(gui::Ui& ui, gui::Rect rect, const PlayerView& view) {
    const gui::Painter p = ui.painter().with_clip_rect(rect.expand(3.0f));
    if (view.preset.role == PartRole::Bass) {
        dravo_studio::paint_level_meter(p, rect, view.output_peak, !view.device_failed);
        return;
    }
    paint_frame(p, rect);
    // Without a score the empty frame stays, and nothing below may dereference it.
    if (!view.score) return;
    const PreparedScore& score = *view.score;
    const std::uint64_t now = score_tick_at(score, view.position_beats);
    const Rect content = rect.shrink(4.0f);
    switch (view.preset.role) {
        case PartRole::Drums: paint_drums(p, content, view, score, now); break;
        case PartRole::Guitar: paint_guitar(ui, p, content, score, now); break;
        default: paint_keys(ui, p, content, view, score, now); break;
    }
}

}  // namespace player_kit
