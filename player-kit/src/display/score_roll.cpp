/*
 * Shows a prepared score one page of beats at a time and turns pointer input on it into a
 * PlayerAction. For each frame, show_score_roll reads the stored page and the last seen selection
 * from the UI memory, lets resolve_roll_page choose the page, applies the arrows, and turns the
 * result into a span of beats and ticks that hit testing and painting share. Surface mode 2 loops
 * and selects beat ranges; the other modes stop at the end and jump to a clicked tick. Stored
 * state is keyed by score length, so scores of equal length share it.
 */
#include "player_kit/display/score_roll.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "dravo_studio/surfaces/surfaces.hpp"
#include "gui/interaction.hpp"
#include "player_kit/display/note_detail.hpp"
#include "player_kit/panel/descriptions.hpp"

namespace player_kit {

namespace parts = player::parts;
using gui::Color32;
using gui::Rect;
using gui::Stroke;
using gui::Vec2;

gui::Id roll_page_id(std::uint64_t loop_ticks) { return gui::Id::from("roll").with(loop_ticks); }

namespace {

// A child of the page id, so the page number and the selection get separate entries for the same
// length.
gui::Id last_selection_id(std::uint64_t loop_ticks) { return roll_page_id(loop_ticks).with("last-selection"); }

}  // namespace

std::optional<std::uint16_t> read_roll_page(const gui::Memory& memory, std::uint64_t loop_ticks) {
    return memory.get_temp<std::uint16_t>(roll_page_id(loop_ticks));
}

void store_roll_page(gui::Memory& memory, std::uint64_t loop_ticks, std::uint16_t page) {
    memory.insert_temp(roll_page_id(loop_ticks), page);
}

std::optional<BeatSelection> read_last_selection(const gui::Memory& memory, std::uint64_t loop_ticks) {
    return memory.get_temp<BeatSelection>(last_selection_id(loop_ticks));
}

void store_last_selection(gui::Memory& memory, std::uint64_t loop_ticks, const BeatSelection& selection) {
    memory.insert_temp(last_selection_id(loop_ticks), selection);
}

// Counts a started beat as a whole one: 1000 ticks at 480 per quarter give 2 beats with 40 ticks
// over, so 3. A zero ticks_per_quarter is treated as 1 to avoid dividing by zero. The cap at 65535
// lets an exclusive end beat still fit the 16-bit fields of BeatSelection.
std::uint32_t score_beats(const parts::PreparedScore& score) {
    const std::uint64_t beat = std::max<std::uint64_t>(score.ticks_per_quarter, 1);
    const std::uint64_t beats = score.length_ticks / beat + (score.length_ticks % beat != 0);
    return std::uint32_t(std::min<std::uint64_t>(beats, 65535));
}

namespace {

std::uint32_t position_beat(double position) {
    // Written as a negated comparison so that NaN, like zero and negative positions, gives beat 0.
    // The cap below comes before the cast because converting an out-of-range double to an integer
    // is undefined.
    if (!(position > 0.0)) return 0;
    return std::uint32_t(std::min(position, 65535.0));
}

}  // namespace

// Works on its input alone and touches no memory; the caller saves store_last and the page.
// Playback decides the page first, then a changed selection, and otherwise the stored page stands.
RollPage resolve_roll_page(const RollPageInput& in) {
    RollPage out;
    // A score that fits one page, including an empty one, leaves here with the default result.
    // Past this point beats is at least 1, which the modulo and the subtractions below rely on.
    if (in.beats <= kRollPageBeats) return out;
    out.arrows = true;
    // Subtracting one keeps an exact multiple from adding an empty page: two full pages give last
    // page 1, and one beat more gives 2.
    out.last_page = std::uint16_t((in.beats - 1) / kRollPageBeats);
    // The stored number is clamped because it is only tied to a length in ticks, and the page
    // count also depends on the ticks per quarter.
    std::uint16_t page = std::min(in.stored_page.value_or(0), out.last_page);
    const auto page_of = [&](std::uint32_t beat) {
        return std::uint16_t(std::min<std::uint32_t>(out.last_page, beat / kRollPageBeats));
    };
    const BeatSelection& pending = in.pending;
    if (in.playing) {
        const std::uint32_t at = position_beat(in.position_beats);
        // During playback the page follows the position and overrides the stored one. With 20
        // beats and position 22.5, mode 2 wraps to beat 2 while the other modes stay on beat 19.
        page = page_of(in.surface_mode == 2 ? at % in.beats : std::min(at, in.beats - 1));
    } else if (!in.pointer_held) {
        // A selection made or changed elsewhere brings its page into view once; the same
        // selection seen again leaves the page where the user put it.
        const bool moved = pending.active && (!in.last_seen || !in.last_seen->active ||
                                              in.last_seen->first != pending.first || in.last_seen->end != pending.end);
        // A selection that spans several pages brings up the page of its first beat.
        if (moved) page = page_of(pending.first);
        // Besides a move, the first sight of a score and a cleared selection are recorded too.
        // Without the record of the clearing, choosing the same range again would look unchanged
        // and would not bring its page into view. Nothing is recorded while the pointer is held,
        // so a change made by a drag is noticed after the release.
        if (moved || !in.last_seen || (in.last_seen->active && !pending.active)) out.store_last = pending;
    }
    out.page = page;
    return out;
}

// Gives the half-open range of beats and ticks on a page. A page past the end gives an empty span
// at the end of the score instead of a range outside it.
RollSpan roll_page_span(const parts::PreparedScore& score, std::uint16_t page) {
    const std::uint32_t beats = score_beats(score);
    const std::uint64_t beat = std::max<std::uint64_t>(score.ticks_per_quarter, 1);
    RollSpan s;
    s.first_beat = std::min(std::uint32_t(page) * kRollPageBeats, beats);
    s.last_beat = std::min(beats, s.first_beat + kRollPageBeats);
    s.first_tick = std::min(score.length_ticks, s.first_beat * beat);
    // The last beat may be incomplete, so its end is cut to the score: beat 3 at 480 ticks per
    // quarter would end at 1440, but a score of 1000 ticks ends the span at 1000.
    s.end_tick = std::min(score.length_ticks, s.last_beat * beat);
    return s;
}

// Maps a horizontal position to a beat of the span, holding positions outside the rectangle at the
// first or last beat. For beats 8 to 12 over a width of 200, an x 130 from the left gives 0.65 * 4
// = 2.6, floored to 2, so beat 10.
std::uint32_t roll_beat_at(const RollSpan& span, float left, float width, float x) {
    const std::uint32_t count = span.last_beat - span.first_beat;
    // An empty span must leave here, since count - 1 below would wrap around.
    if (count == 0) return span.first_beat;
    const double fraction = width > 0.0f ? double(x - left) / double(width) : 0.0;
    const double beat = std::isfinite(fraction) ? std::floor(std::max(fraction, 0.0) * double(count)) : 0.0;
    return span.first_beat + std::uint32_t(std::min(double(count - 1), beat));
}

// Converts a position in beats to a tick inside the score. At 480 ticks per quarter and a length
// of 1920, position 5.0 is tick 2400: mode 2 wraps it to 480, the other modes hold it at 1919.
std::uint64_t roll_cursor_tick(const parts::PreparedScore& score, double position_beats, std::uint8_t mode) {
    const double ticks = double(score.ticks_per_quarter) * position_beats;
    // The negated test also catches NaN, and the length test keeps length_ticks - 1 from wrapping.
    if (!(ticks > 0.0) || score.length_ticks == 0) return 0;
    if (mode == 2) {
        const double wrapped = std::fmod(ticks, double(score.length_ticks));
        return std::min(std::uint64_t(wrapped), score.length_ticks - 1);
    }
    return ticks >= double(score.length_ticks - 1) ? score.length_ticks - 1 : std::uint64_t(ticks);
}

namespace {

// The sign s mirrors the shape: -1 puts the point on the left and 1 on the right, with the two
// strokes meeting there.
void paint_chevron(const gui::Painter& p, Rect r, float s, bool enabled) {
    const Color32 colour = enabled ? kDisplayCream : Color32::from_rgba_premultiplied(0x3B, 0x37, 0x30, 61);
    const Vec2 c = r.center();
    const Vec2 point{c.x + 4.0f * s, c.y};
    p.line_segment({c.x - 4.0f * s, c.y - 7.0f}, point, Stroke{1.8f, colour});
    p.line_segment({c.x - 4.0f * s, c.y + 7.0f}, point, Stroke{1.8f, colour});
}

// Draws the two page arrows and returns the page after their clicks.
std::uint16_t show_page_arrows(gui::Ui& display, Rect rect, const RollPage& page, const PlayerView& view) {
    const bool playing = view.live;
    std::uint16_t result = page.page;
    // The sign serves as side, page step and chevron direction at once.
    for (const float s : {-1.0f, 1.0f}) {
        const Rect r = s < 0 ? Rect{rect.min, {rect.min.x + kRollArrowWidth, rect.max.y}}
                             : Rect{{rect.max.x - kRollArrowWidth, rect.min.y}, rect.max};
        // Computed as a signed int so that the step back from page 0 is -1 and fails the range
        // test, where an unsigned page would wrap. Both targets start from page.page, not from
        // result, so one arrow never builds on the other.
        const int target = int(page.page) + int(s);
        // Arrows are off during playback, because resolve_roll_page would replace the chosen page
        // with the playing one on the next frame.
        const bool enabled = !playing && target >= 0 && target <= int(page.last_page);
        ControlFacts facts;
        facts.number = std::int64_t(s);
        facts.allowed = enabled;
        const gui::Response resp =
            interact_control(display, r, display.id().with(s < 0 ? "roll-previous" : "roll-next"),
                             gui::Sense::click_only(), PlayerControl::RollPage, facts);
        if (resp.enabled && (resp.clicked_primary() || resp.fake_primary_click)) result = std::uint16_t(target);
        publish_description(display, resp, PlayerControl::RollPage, view.catalogue, facts);
        paint_chevron(display.painter(), r, s, enabled);
    }
    return result;
}

// Stores the value least significant byte first, whatever the machine's byte order: 0x0102 becomes
// 02, 01 and six zero bytes. The caller must leave room for eight bytes from at.
void write_u64(PlayerAction& action, std::size_t at, std::uint64_t value) {
    for (std::size_t i = 0; i < 8; ++i) action.payload[at + i] = std::uint8_t(value >> (8 * i));
}

// Writes slot only when a gesture selects or clears; otherwise the action already there is left
// alone.
void interact_beat_range(gui::Ui& display, Rect rect, const PlayerView& view, const RollSpan& span,
                         PlayerAction& slot) {
    gui::InteractionHub& hub = display.ctx().interaction();
    const gui::Response r = gui::interact(display, rect, display.id().with("beat-range"), gui::Sense::click_and_drag());
    publish_description(display, r, PlayerControl::BeatRange, view.catalogue, {});
    if (r.hovered) {
        hub.set_cursor(gui::CursorIcon::Text);
        hub.show_hover_text(r, view_text(view, "choose"));
    }
    // The clearing gestures are tested first and return, so a frame that reports both one of them
    // and a plain click clears the selection instead of selecting a single beat.
    if (r.long_touched() || r.clicked_by(gui::PointerButton::Secondary) ||
        r.double_clicked_by(gui::PointerButton::Primary)) {
        slot = selection_action({});
        return;
    }
    if (!(r.clicked_primary() || r.dragged)) return;
    const std::optional<Vec2> origin = r.press_pos;
    const std::optional<Vec2> now = r.interact_pointer_pos ? r.interact_pointer_pos : hub.pointer().latest;
    if (!origin || !now) return;
    // Both ends are computed anew from the press position and the current one, so a drag can
    // shrink or change direction without any state kept between frames.
    const std::uint32_t a = roll_beat_at(span, rect.min.x, rect.width(), origin->x);
    const std::uint32_t b = roll_beat_at(span, rect.min.x, rect.width(), now->x);
    // The end is exclusive, hence the added one, and the ends are sorted: dragging from beat 6
    // back to beat 3 selects first 3, end 7. A plain click selects one beat.
    slot = selection_action({true, std::uint16_t(std::min(a, b)), std::uint16_t(std::max(a, b) + 1)});
}

void interact_locate(gui::Ui& display, Rect rect, const PlayerView& view, const RollSpan& span, bool detail,
                     PlayerAction& slot) {
    gui::InteractionHub& hub = display.ctx().interaction();
    const gui::Response r = gui::interact(display, rect, display.id().with("locate-score"), gui::Sense::click_only());
    publish_description(display, r, PlayerControl::LocateScore, view.catalogue, {});
    const std::optional<Vec2> pointer = hub.pointer().latest;
    if (r.hovered) {
        hub.set_cursor(gui::CursorIcon::PointingHand);
        hub.show_hover_text(r, view_text(view, "jump"));
        if (pointer) {
            // The marker is drawn here rather than in the painting functions, so it lies over the
            // finished score; its colour depends on which of the two views is beneath.
            const Color32 colour = detail ? Color32::from_rgba_premultiplied(0x92, 0x8A, 0x77, 153)
                                          : Color32::from_rgb(0x93, 0x36, 0x18);
            display.painter().line_segment({pointer->x, rect.min.y}, {pointer->x, rect.max.y}, Stroke{1.0f, colour});
        }
    }
    if (!r.clicked_primary() || !pointer) return;
    // The fraction is clamped so a pointer outside the rectangle lands on an end of the page, and
    // a zero width gives the first tick. On a page of ticks 1920 to 3840, a click a quarter of the
    // way across gives 2400.
    const double fraction = rect.width() > 0.0f ? std::clamp(double(pointer->x - rect.min.x) / rect.width(), 0.0, 1.0) : 0.0;
    const std::uint64_t tick = span.first_tick + std::uint64_t(double(span.end_tick - span.first_tick) * fraction);
    // The payload's first eight bytes hold a packed word for other tags; the tick follows them.
    slot = make_action(AppAction{8});
    write_u64(slot, 6, tick);
}

}  // namespace

PitchRange score_pitch_range(const parts::PreparedScore& score) {
    if (score.notes.empty()) return {};
    // Starts inverted so the first note sets both ends: keys 60, 64 and 55 end as 55 to 64. A
    // score without notes has returned before this, so the inverted range never gets out.
    PitchRange range{127, 0};
    for (const parts::ScoreNote& n : score.notes) {
        range.lowest = std::min(range.lowest, n.key);
        range.highest = std::max(range.highest, n.key);
    }
    return range;
}

namespace {

// The pitch range of the score last drawn, kept while that score lives: a long take is scanned
// once, not every frame.
struct CachedPitchRange {
    // Weak, so the cache does not keep a discarded score alive.
    std::weak_ptr<const parts::PreparedScore> score;
    PitchRange range;
};

// Holds a single entry that another score replaces. The score must not be null, since a miss reads
// its notes.
PitchRange cached_pitch_range(gui::Memory& memory, const parts::SharedScore& score) {
    const gui::Id id = gui::Id::from("roll").with("pitch-range");
    // Locking the weak pointer yields null once the score is gone, so a new score placed at the
    // same address is not mistaken for the old one.
    if (const auto* cached = memory.find<CachedPitchRange>(id); cached && cached->score.lock() == score)
        return cached->range;
    const PitchRange range = score_pitch_range(*score);
    memory.insert_temp(id, CachedPitchRange{score, range});
    return range;
}

}  // namespace

// Paints from back to front: chords, selection, beat lines, notes and finally the playhead, so
// later layers stay readable over earlier ones. The clip keeps marks that reach past the lane from
// covering its surroundings.
void paint_note_detail(const gui::Painter& unclipped, const RhythmLane& lane, const PlayerView& view,
                       const RollSpan& span, PitchRange pitches) {
    const parts::PreparedScore& score = *lane.score;
    const gui::Painter p = unclipped.with_clip_rect(lane.rect);
    const Rect r = lane.rect;
    const Color32 accent = view.accent;
    const auto x = [&](std::uint64_t t) { return tick_to_x(lane, t); };
    const std::uint64_t G = lane.first_tick;
    const std::uint64_t H = lane.end_tick;
    const std::uint64_t cursor = lane.cursor_tick;
    const bool playing = view.live;

    // The chord strip takes 38 percent of the height within 18 to 27: a lane 60 high gives 22.8.
    // Beat lines and note rows start below it.
    const float chord_bottom = r.min.y + std::clamp(0.38f * r.height(), 18.0f, 27.0f);
    const gui::FontId font{16.0f, std::string(gui::kProportional)};
    for (const parts::ChordSpan& c : score.chords) {
        // Spans are half-open, so a chord that ends exactly where the page starts is not drawn.
        if (!(c.start < H && c.end > G)) continue;
        const Rect box{{x(c.start) + 1.0f, r.min.y}, {x(std::min(c.end, H)) - 1.0f, chord_bottom}};
        // Does not depend on playback: the chord under a resting cursor is highlighted too.
        const bool current = c.start <= cursor && cursor < c.end;
        if (current) {
            p.rect_filled(box, gui::CornerRadius::same(1), accent.linear_multiply(0.09f));
            p.line_segment({box.min.x, chord_bottom}, {box.max.x, chord_bottom}, Stroke{2.0f, accent});
        } else {
            p.line_segment({box.min.x, chord_bottom}, {box.max.x, chord_bottom},
                           Stroke{1.0f, Color32::from_rgb(0x56, 0x66, 0x69)});
        }
        const Rect inner = box.shrink(1.0f);
        if (inner.width() > 0.0f && inner.height() > 0.0f)
            dravo_studio::paint_fitted_label(p, inner, c.symbol, font, current ? accent : kDisplayCream);
    }

    const BeatSelection& sel = lane.selection;
    if (sel.active && sel.end > span.first_beat && sel.first < span.last_beat) {
        const std::uint64_t beat = score.ticks_per_quarter;
        // Clamping to the page puts the edge of a selection that continues on another page at the
        // page border.
        const float xa = x(std::clamp<std::uint64_t>(sel.first * beat, G, H));
        const float xb = x(std::clamp<std::uint64_t>(sel.end * beat, G, H));
        p.rect_filled({{xa, r.min.y}, {xb, r.max.y}}, {}, kDisplayAmber.linear_multiply(0.155f));
        for (const auto& [edge, inward] : {std::pair{xa, 1.0f}, std::pair{xb, -1.0f}}) {
            p.line_segment({edge, r.min.y}, {edge, r.max.y}, Stroke{2.0f, kDisplayAmber});
            // The grip is 8 wide and shifted by 4 towards the inside, so it starts at the edge and
            // stays within the selection's side.
            const float cx = edge + 4.0f * inward;
            p.rect_filled({{cx - 4.0f, r.min.y}, {cx + 4.0f, r.min.y + 4.0f}}, {}, kDisplayAmber);
        }
    }

    for (std::uint32_t i = 0; span.first_beat + i < span.last_beat; ++i) {
        const float bx = x(std::uint64_t(span.first_beat + i) * score.ticks_per_quarter);
        // Bars are counted in fours from the first beat of the page, not of the score, and are set
        // apart only in mode 2.
        const bool bar = view.surface_mode == 2 && i % 4 == 0;
        p.line_segment({bx, chord_bottom + 3.0f}, {bx, r.max.y - 2.0f},
                       Stroke{1.0f, bar ? Color32::from_rgb(0x5A, 0x67, 0x69) : Color32::from_rgb(0x28, 0x35, 0x37)});
    }

    const std::uint8_t lowest = pitches.lowest;
    const std::uint8_t highest = pitches.highest;
    // The divisor is the pitch range but never below one semitone, so equal pitches share a row.
    const float row = (r.max.y - 2.0f - (chord_bottom + 3.0f) - 5.0f) / float(std::max(highest - lowest, 1));
    // A note that starts before the page can still sound in it, but by no more than the longest
    // note. With the page at 1920 and a longest note of 960, the search starts at 960. It needs
    // notes sorted by start and a longest_note_ticks that no note exceeds; the comparison keeps
    // the unsigned subtraction from wrapping.
    const std::uint64_t from = G > score.longest_note_ticks ? G - score.longest_note_ticks : 0;
    const auto by_start = [](const parts::ScoreNote& n, std::uint64_t t) { return n.start < t; };
    for (auto it = std::lower_bound(score.notes.begin(), score.notes.end(), from, by_start);
         it != score.notes.end() && it->start < H; ++it) {
        const parts::ScoreNote& n = *it;
        // The early start also brings in short notes that are over before the page begins.
        if (n.end <= G) continue;
        const float x0 = x(n.start);
        // One unit is left as a gap between successive notes, and the minimum of 2 keeps very
        // short ones visible.
        const float width = std::max(x(std::min(n.end, H)) - x0 - 1.0f, 2.0f);
        // The highest key takes the top row: in a range of 55 to 64, key 60 sits four rows down.
        const float y = float(highest - n.key) * row + chord_bottom + 5.5f;
        const Color32 base = playing && n.start <= cursor && cursor < n.end ? kDisplayAmber
                             : n.lane == 1                                     ? kDisplayMint
                                                                               : accent;
        // Opacity grows with velocity, from 0.43 at 0 to just about full at 127.
        p.rect_filled({{x0, y - 1.8f}, {x0 + width, y + 1.8f}}, gui::CornerRadius::same(1),
                      dravo_studio::at_opacity(base, float(n.velocity) / 223.0f + 0.43f));
    }

    if (playing && cursor >= G && cursor <= H)
        p.line_segment({x(cursor), r.min.y}, {x(cursor), r.max.y}, Stroke{1.75f, kDisplayAmber});
}

void show_score_roll(gui::Ui& display, Rect rect, const PlayerView& view, const parts::PreparedScore& score,
                     std::uint64_t selection, PlayerAction& slot) {
    gui::Memory& memory = display.ctx().memory();
    const BeatSelection pending = unpack_selection(selection);
    const std::uint64_t loop = score.length_ticks;
    RollPageInput in;
    in.beats = score_beats(score);
    in.stored_page = read_roll_page(memory, loop);
    in.last_seen = read_last_selection(memory, loop);
    in.pending = pending;
    in.position_beats = view.position_beats;
    in.surface_mode = view.surface_mode;
    in.playing = view.live;
    // Holding the primary button freezes the page while not playing, so it does not turn under a
    // drag in progress.
    in.pointer_held = display.ctx().interaction().pointer().button_down(gui::PointerButton::Primary);
    const RollPage page = resolve_roll_page(in);
    if (page.store_last) store_last_selection(memory, loop, *page.store_last);
    std::uint16_t shown = page.page;
    if (page.arrows) {
        shown = show_page_arrows(display, rect, page, view);
        // Stored during playback as well, so the page stays where playback left it after stopping.
        store_roll_page(memory, loop, shown);
        // Narrowed only after the arrows have taken their places at the outer edges. Input and
        // painting below both use this smaller rectangle, which keeps the beat under the pointer
        // and the beat drawn there the same.
        rect = {{rect.min.x + 24.0f, rect.min.y}, {rect.max.x - 24.0f, rect.max.y}};
    }

    // Uses the page after the clicks, so an arrow takes effect in the same frame.
    const RollSpan span = roll_page_span(score, shown);
    const bool detail = read_note_detail(display, view) == 1;
    if (view.surface_mode == 2)
        interact_beat_range(display, rect, view, span, slot);

    // The lane shares the view's score when it is this one; otherwise it only borrows it.
    parts::SharedScore shared = view.score.get() == &score ? view.score : parts::SharedScore(parts::SharedScore{}, &score);
    // The lane carries the selection passed in, so a range chosen in this frame is not drawn until
    // the caller passes it back.
    const RhythmLane lane{shared, rect, span.first_tick, span.end_tick,
                          roll_cursor_tick(score, view.position_beats, view.surface_mode), pending};
    // A borrowed score has no owner and a use count of 0. A weak pointer made from it would
    // already be expired and the cache could never match, so its range is computed directly.
    if (detail && shared.use_count() > 0)
        paint_note_detail(display.painter(), lane, view, span, cached_pitch_range(memory, lane.score));
    else if (detail)
        paint_note_detail(display.painter(), lane, view, span, score_pitch_range(score));
    else
        show_rhythm_view(lane, display.painter(), view.live);
    if (view.surface_mode != 2) interact_locate(display, rect, view, span, detail, slot);
}

}  // namespace player_kit
