/*
 * Writes drum fills at phrase points and section ends and clears the groove hits they replace.
 * build_fill turns a template into timed events covering at most the last quarter before the fill
 * point. place_fills does this for a whole song through FillWriter, which marks displaced events
 * and erases them in one go at the end, while write_fill places a single fill and erases at once.
 * Both share the displaced_by_fill rule, which is broad for custom styles and narrow for catalog
 * ones. All choices are drawn from the seed and the fill's tick, so they do not depend on the
 * order of calls.
 */
#include "arranger/accompaniment/performance/fills.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "arranger/accompaniment/generate/catalog_composition/recipes.hpp"
#include "arranger/accompaniment/generate/catalog_composition/score.hpp"
#include "arranger/style/recipe_bytes.hpp"
#include "drum_voicing.hpp"
#include "rhythm/feel.hpp"
#include "rhythm/humanize_hash.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

using P = sequencer::DrumPiece;

// Callers multiply the draw by a count and truncate it to an index, which relies on the result
// staying below 1. The tag keeps different decisions at the same tick apart.
double fill_draw(std::uint64_t seed, std::uint64_t tick, std::uint64_t tag) {
    return rhythm::seeded_unit(seed, tick, rhythm::shifted_tag(tag));
}

// Kick and pedal hi-hat are played by the feet, so they can carry on underneath a fill.
bool hand_played(P piece) { return piece != P::Kick && piece != P::PedalHiHat; }

bool is_custom(const style::StyleEngine& engine) {
    return style::catalog_recipe_index(engine) >= style::kNoBuiltinStyle;
}

// Custom grooves that count in threes play three-hit fills.
bool counts_in_threes(const style::StyleEngine& engine) {
    if (!is_custom(engine)) return false;
    if (engine.drum_groove == 9) return true;
    // A groove feel decides alone when present; preset 3 counts in threes only without one.
    if (engine.groove_feel) return engine.groove_feel->kind == rhythm::FeelKind::Triplet;
    return engine.drum_groove == 3;
}

FillTemplate drawn_fill(const style::StyleEngine& engine, std::uint64_t seed, std::uint64_t t) {
    static constexpr P kFirst[] = {P::Snare, P::HighTom};
    static constexpr P kSecond[] = {P::Snare, P::HighTom, P::MidTom};
    static constexpr P kThird[] = {P::Snare, P::MidTom, P::LowTom};
    static constexpr P kFourth[] = {P::Snare, P::LowTom};
    // Takes tags of exactly four letters plus the terminator. A draw of 0.7 over 3 choices gives
    // 2.1 and so index 2.
    auto pick = [&](std::uint64_t count, const char (&tag)[5]) {
        return static_cast<std::size_t>(static_cast<double>(count) *
                                        fill_draw(seed, t, rhythm::stream_tag(tag)));
    };
    // Grooves 8 and 9 open and close more quietly; the two middle hits keep their levels.
    const bool soft_ends = engine.drum_groove == 8 || engine.drum_groove == 9;
    return FillTemplate{{
        {soft_ends ? 0.38f : 0.48f, kFirst[pick(2, "FIL1")], false, false},
        {0.52f, kSecond[pick(3, "FIL2")], false, false},
        {0.6f, kThird[pick(3, "FIL3")], false, false},
        {soft_ends ? 0.66f : 0.78f, kFourth[pick(2, "FIL4")], true, false},
    }};
}

// Tries the sources in order: the catalog variant for a built-in style, hits drawn piece by piece
// for a phrase recipe, and otherwise the template of the drum groove.
FillTemplate fill_template(const style::StyleEngine& engine, std::uint64_t seed, std::uint64_t t) {
    const std::uint8_t style = style::catalog_recipe_index(engine);
    if (style < style::kNoBuiltinStyle)
        return catalog_fill_variant(static_cast<style::BuiltinStyle>(style), seed, t);
    if (style::phrase_recipe_index(engine) != style::kNoPhraseRecipe)
        return drawn_fill(engine, seed, t);
    const std::uint8_t groove = engine.drum_groove;
    // The form depends on the seed alone, so it stays the same through the song. Default plus 1
    // and plus 4 give the first form, plus 2 and plus 3 the second. The default itself wraps to
    // the largest 64-bit value, which divides by 3, and also gives the first.
    if (groove == 9) return custom_fill_template(9, (seed - kDefaultGenerationSeed - 1) % 3 != 0);
    // Here the fill tick enters the draw, so the form can change from one fill to the next.
    if (groove < 2 || groove > 9)
        return custom_fill_template(groove, fill_draw(seed, t, rhythm::stream_tag("TEMP")) >= 0.5);
    return custom_fill_template(groove, false);
}

// std::clamp is undefined when the bounds are reversed, so that case is reported as an internal
// error.
std::uint64_t clamp_tick(std::uint64_t value, std::uint64_t low, std::uint64_t high) {
    if (low > high)
        throw support::InternalError(fmt::format("min > max. min = {}, max = {}", low, high));
    return std::clamp(value, low, high);
}

// The events of one fill ending at `t`, in playing order.
std::vector<DrumEvent> build_fill(const sequencer::Song& song, const style::StyleEngine& engine,
                                  const GenerationOptions& options,
                                  const sequencer::Section& section, std::uint64_t t,
                                  std::uint64_t tpq, const CatalogClock* chart_clock,
                                  const detail::SongSpans& spans) {
    // Needs t to lie after the section start. A short section gives a shorter window, so the fill
    // never reaches back into the section before.
    const std::uint64_t span = std::min(t - section.start_tick, tpq);
    const bool threes = counts_in_threes(engine);
    // Number of slots in the window, reduced for tiny spans so that each slot is at least one tick
    // wide.
    const std::uint64_t a = std::min<std::uint64_t>(threes ? 3 : 4, span);
    // Density sets how many slots are wanted and the fill level thins them. Density 0.5 asks for 3
    // of 4, and a level of 0.5 turns that into 1.5, rounded up to 2.
    const double wanted =
        std::ceil(std::min(static_cast<double>(a), std::ceil(2.0 * engine.fill_density + 2.0)) *
                  options.fill_level);
    // At least one hit is kept whatever the density and level.
    const std::uint64_t k =
        std::min(span, static_cast<std::uint64_t>(std::max(1.0, std::min(wanted, static_cast<double>(a)))));
    const FillTemplate hits = fill_template(engine, options.seed, t);
    // Fills in threes and windows shorter than a quarter stay straight.
    const bool swing = !threes && t - section.start_tick >= tpq;
    const DrumGrooveFactors factors = drum_groove_factors(engine.drum_groove);
    const double level_factor =
        static_cast<double>(fill_level_factor(engine.drum_groove)) * engine.drum_intensity;

    // The chart clock takes precedence over the groove feel, and a tick the feel cannot move stays
    // where it is.
    auto swung = [&](std::uint64_t tick) {
        if (chart_clock != nullptr) return swing_catalog_tick(*chart_clock, song, engine, tick);
        if (!engine.groove_feel) return tick;
        auto moved = rhythm::apply_swing_to_tick(*engine.groove_feel, tick, tpq, song.time_signature);
        return moved ? *moved : tick;
    };

    std::vector<DrumEvent> fill;
    // Plays the last k slots, so a thin fill still leads into the fill point. With a 480-tick
    // window ending at 1920 and k of 2, the hits fall on 1680 and 1800.
    for (std::uint64_t c = a - k; c < a; ++c) {
        // The offset aligns the last slot with the last template entry, so a fill in threes skips
        // the first entry.
        const FillHit& h = hits[c + (4 - a)];
        std::uint64_t f = (t - span) + c * span / a;
        // The nominal end is three quarters into the slot, 90 of 120 ticks. It is swung along with
        // the onset so the length follows the moved slot.
        std::uint64_t g = f + ((c + 1) * span / a - c * span / a) * 3 / 4;
        if (swing) {
            f = swung(f);
            g = swung(g);
        }
        // Swing can carry a hit past the window; the clamp keeps it at least one tick before the
        // fill point.
        f = clamp_tick(f, t - span, t - 1);
        g = std::min(g, t);
        DrumEvent event;
        if (const auto* chord = spans.chords.holding(f)) event.chord_id = chord->id;
        event.section_id = section.id;
        event.section_role = section.section_class;
        event.tick = f;
        event.length = detail::drum_hit_length(g > f ? g - f : 0, t - f, options.intensity, factors);
        event.accent = h.accent;
        event.fill = true;
        event.articulation = h.ghost ? kGhostArticulation : h.accent ? kAccentArticulation
                                                                     : kNormalArticulation;
        event.piece = h.piece;
        event.velocity = detail::drum_hit_velocity(h.level * level_factor, section.section_class,
                                                   h.accent, options.intensity, factors);
        fill.push_back(std::move(event));
    }
    // Both callers read front() of the result, so an empty fill has to stop here.
    if (fill.empty()) throw support::InternalError("nonempty fill");
    return fill;
}

// Whether a fill in [first, fill_point) displaces `e`.
bool displaced_by_fill(const DrumEvent& e, std::uint64_t first, std::uint64_t fill_point,
                       bool custom_style, std::span<const DrumEvent> fill_events) {
    // The window is half open: a hit exactly on the fill point, such as the next downbeat, stays.
    if (e.tick < first || e.tick >= fill_point || !hand_played(e.piece)) return false;
    if (custom_style) return true;
    // In catalog styles earlier fills, accents and chokes are kept, and of the rest only hi-hats
    // and ride can give way, and only when a fill hit starts on the very same tick.
    if (e.fill || e.accent || e.articulation == kAccentArticulation ||
        e.articulation == kChokeArticulation)
        return false;
    if (e.piece != P::ClosedHiHat && e.piece != P::OpenHiHat && e.piece != P::Ride) return false;
    return std::any_of(fill_events.begin(), fill_events.end(),
                       [&](const DrumEvent& f) { return f.tick == e.tick; });
}

// Fills of a whole song: the groove is indexed by tick once and displaced events are only
// marked, so each fill costs its own window rather than a pass over the part.
class FillWriter {
public:
    // Holds a reference to the caller's vector, which must outlive the writer and not be changed
    // elsewhere until finish. The order is stored as indices because add may reallocate the
    // events.
    explicit FillWriter(std::vector<DrumEvent>& events)
        : events_(events), groove_(events.size()), removed_(events.size(), false) {
        for (std::uint32_t i = 0; i < groove_.size(); ++i) groove_[i] = i;
        std::stable_sort(groove_.begin(), groove_.end(), [&](std::uint32_t a, std::uint32_t b) {
            return events_[a].tick < events_[b].tick;
        });
    }

    // Needs a non-empty fill sorted by tick, since the first hit opens the window.
    void add(std::vector<DrumEvent> fill, std::uint64_t fill_point, bool custom_style) {
        const std::uint64_t first = fill.front().tick;
        auto it = std::lower_bound(groove_.begin(), groove_.end(), first,
                                   [&](std::uint32_t i, std::uint64_t t) { return events_[i].tick < t; });
        for (; it != groove_.end() && events_[*it].tick < fill_point; ++it)
            if (displaced_by_fill(events_[*it], first, fill_point, custom_style, fill))
                removed_[*it] = true;
        // Events past the indexed groove come from earlier fills and are not sorted, so they are
        // scanned one by one; a custom style may displace them too.
        for (std::size_t i = groove_.size(); i < events_.size(); ++i)
            if (displaced_by_fill(events_[i], first, fill_point, custom_style, fill)) removed_[i] = true;
        // Inserting comes after marking, so a fill cannot displace itself, and its events are
        // still intact while the marking reads them.
        events_.insert(events_.end(), std::make_move_iterator(fill.begin()),
                       std::make_move_iterator(fill.end()));
        removed_.resize(events_.size(), false);
    }

    // Call once, after the last add: the flags are matched to events by position and are not
    // compacted with them.
    void finish() {
        // The counter lives outside the predicate so that copies of it made by the algorithm share
        // one position.
        std::size_t i = 0;
        std::erase_if(events_, [&](const DrumEvent&) { return removed_[i++]; });
    }

private:
    std::vector<DrumEvent>& events_;
    std::vector<std::uint32_t> groove_;  // the events before the first fill, by tick
    std::vector<bool> removed_;
};

}  // namespace

FillTemplate catalog_fill_variant(style::BuiltinStyle style, std::uint64_t seed,
                                  std::uint64_t tick) {
    // A draw of 0.6 gives 2.4 and so variant 2.
    const auto variant =
        static_cast<std::size_t>(4.0 * fill_draw(seed, tick, rhythm::stream_tag("GEST")));
    return catalog_fill_templates(catalog_fill_group(style))[variant];
}

void place_fills(const sequencer::Song& song, const style::StyleEngine& engine,
                 const GenerationOptions& options, std::vector<DrumEvent>& events) {
    // Written as a negation so that a NaN level also places nothing.
    if (!(options.fill_level > 0.0f)) return;
    const std::uint64_t tpq = song.ticks_per_quarter;
    // Four bars, 7680 ticks in 4/4 at 480 per quarter; the lower bound of 1 keeps the loop below
    // moving.
    const std::uint64_t phrase = std::max<std::uint64_t>(
        4 * (std::uint64_t{song.time_signature.numerator} * tpq * 4 /
             std::max<std::uint64_t>(song.time_signature.denominator, 1)),
        1);
    const detail::SongSpans spans(song);
    const std::uint64_t fill_tag = rhythm::stream_tag("FILL");
    const bool custom = is_custom(engine);
    FillWriter writer(events);
    for (const sequencer::Section& section : song.sections) {
        // A section needs at least two ticks to hold a fill.
        if (section.end_tick <= section.start_tick + 1) continue;
        for (std::uint64_t point = section.start_tick + phrase; point < section.end_tick;
             point += phrase) {
            // The chance lies between 0.25 and 0.75. At chance 0.5 and probability 0.8 a fill
            // level of 0.6 or more passes, and at level 1 every phrase point passes if the
            // probability is above zero.
            const double chance = 0.25 + 0.5 * fill_draw(options.seed, point, fill_tag);
            if (engine.fill_probability > 0.0f &&
                options.fill_level >= 1.0 - chance * engine.fill_probability)
                writer.add(build_fill(song, engine, options, section, point, tpq, nullptr, spans),
                           point, custom);
            // Leaves before the step would wrap past the 64-bit range and restart at a small tick.
            if (point > UINT64_MAX - phrase) break;
        }
        // The section end gets its fill without a draw. The loop stops short of that tick, so the
        // two never coincide.
        writer.add(build_fill(song, engine, options, section, section.end_tick, tpq, nullptr, spans),
                   section.end_tick, custom);
    }
    writer.finish();
}

void write_fill(const sequencer::Song& song, const style::StyleEngine& engine,
                const GenerationOptions& options, std::vector<DrumEvent>& events,
                const sequencer::Section& section, std::uint64_t fill_point,
                std::uint64_t ticks_per_quarter, const CatalogClock* chart_clock) {
    std::vector<DrumEvent> fill = build_fill(song, engine, options, section, fill_point,
                                             ticks_per_quarter, chart_clock, detail::SongSpans(song));
    // Clearing must come before inserting, because in a custom style the window would otherwise
    // swallow the new fill's own hand-played hits.
    clear_fill_window(events, fill.front().tick, fill_point, is_custom(engine), fill);
    events.insert(events.end(), std::make_move_iterator(fill.begin()),
                  std::make_move_iterator(fill.end()));
}

// Applies the same rule as FillWriter but passes over all events on every call, which suits a
// single fill.
void clear_fill_window(std::vector<DrumEvent>& events, std::uint64_t first,
                       std::uint64_t fill_point, bool custom_style,
                       std::span<const DrumEvent> fill_events) {
    std::erase_if(events, [&](const DrumEvent& e) {
        return displaced_by_fill(e, first, fill_point, custom_style, fill_events);
    });
}

// Changes only events already marked as fill, so it has to run after the fills are placed. Custom
// styles return early with their events neither altered nor normalized.
void adapt_fill_hits(const style::StyleEngine& engine, std::vector<DrumEvent>& events) {
    const std::uint8_t style = style::catalog_recipe_index(engine);
    if (style >= style::kNoBuiltinStyle) return;
    const auto builtin = static_cast<style::BuiltinStyle>(style);
    const CatalogRecipe recipe = catalog_recipe_for_style(builtin);
    for (DrumEvent& e : events) {
        if (!e.fill) continue;
        // A soft kit has no snare or cymbals in its fills: Bluegrass moves each hit to the pedal
        // hi-hat, and the others keep mid and high toms and send the rest to the low tom.
        // Velocities drop to three quarters, 100 to 75, and never below 1.
        if (recipe.soft_kit) {
            if (builtin == style::BuiltinStyle::Bluegrass)
                e.piece = P::PedalHiHat;
            else if (e.piece != P::MidTom && e.piece != P::HighTom)
                e.piece = P::LowTom;
            e.velocity = static_cast<std::uint8_t>(std::max(1, 3 * e.velocity / 4));
            e.articulation = kNormalArticulation;
        } else if (recipe.snare_articulation == kSideStickArticulation && e.piece == P::Snare) {
            // Replaces ghost and accent articulations as well; the accent flag itself is left
            // alone.
            e.articulation = kSideStickArticulation;
        }
    }
    normalize_drum_events(events);
}

}  // namespace arranger
