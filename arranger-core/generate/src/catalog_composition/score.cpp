/*
 * Composes a song's catalog drum part from the recipe of the engine's built-in style. Bar by bar,
 * recipe hits go into a map keyed by tick and piece, and cadence bars then receive call-and-answer
 * hits that work around what is already there. The finished map is voiced into events with swing,
 * chord and section labels, velocity and length. Normalization comes last, because it judges hits
 * by their final ticks. The map is the only state the placement steps share, so the order in which
 * they write to it decides which hit survives.
 */
#include "arranger/accompaniment/generate/catalog_composition/score.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "arranger/accompaniment/generate/catalog_composition/call_answer.hpp"
#include "arranger/accompaniment/generate/catalog_composition/phrasing.hpp"
#include "arranger/style/recipe_bytes.hpp"
#include "catalog_composition/song_spans.hpp"

namespace arranger {
namespace {

using P = sequencer::DrumPiece;
using style::BuiltinStyle;

constexpr std::uint8_t style_byte(BuiltinStyle s) { return static_cast<std::uint8_t>(s); }

// Compares raw style bytes, so a value that is no built-in style simply matches nothing.
bool is_style(std::uint8_t style, std::initializer_list<BuiltinStyle> set) {
    return std::any_of(set.begin(), set.end(),
                       [&](BuiltinStyle s) { return style_byte(s) == style; });
}

// No two neighbouring timekeeping steps 2 or fewer apart: no sixteenth-note timekeeping.
bool sparse_timekeeping(const CatalogRecipe& recipe) {
    // A recipe with no timekeeping steps, or just one, has no neighbours to compare and counts as
    // sparse.
    for (std::size_t i = 1; i < recipe.time_steps.size(); ++i)
        if (recipe.time_steps[i] - recipe.time_steps[i - 1] <= 2) return false;
    return true;
}

// Explicit bars count pulses from their own start, other bars from tick 0 of the song. With a
// pulse of 480, an explicit bar starting at 700 has tick 1180 on its grid, since 1180 - 700 = 480.
bool off_pulse_grid(const CatalogBar& bar, std::uint64_t tick) {
    const std::uint64_t offset = bar.is_explicit != 0 ? tick - bar.start : tick;
    return offset % bar.pulse != 0;
}

P call_answer_piece(const CatalogRecipe& recipe, std::uint8_t style, bool sparse) {
    // The soft kit is tested first, so it overrides the style list below.
    if (recipe.soft_kit)
        return style == style_byte(BuiltinStyle::Bluegrass) ? P::PedalHiHat : P::LowTom;
    if (is_style(style, {BuiltinStyle::Trap, BuiltinStyle::House, BuiltinStyle::Techno,
                         BuiltinStyle::Trance}))
        return sparse ? P::ClosedHiHat : P::OpenHiHat;
    return P::Snare;
}

bool key_free(const DrumHitMap& hits, std::uint64_t tick, P piece) {
    return !hits.contains(DrumHitKey{tick, piece});
}

// The unaccented off-pulse timekeeping hit nearest `tick` (within a quarter pulse) makes room
// for the answer; ties go to the earlier hit.
void clear_timekeeping_near(DrumHitMap& hits, const CatalogRecipe& recipe, const CatalogBar& bar,
                            std::uint64_t tick) {
    // The window covers a quarter pulse on both sides. With a pulse of 480, an answer at 300 looks
    // at 180 to 420; timekeeping hits at 240 and 360 are both 60 away, and the one at 240 goes.
    const std::uint64_t reach = bar.pulse / 4;
    // Ticks are unsigned, so the lower edge is held at 0 instead of wrapping.
    const std::uint64_t low = tick > reach ? tick - reach : 0;
    auto nearest = hits.end();
    std::uint64_t best = 0;
    // Starting at Kick needs the map to order by tick and then by piece with Kick first; otherwise
    // hits on the lowest tick could be missed.
    for (auto it = hits.lower_bound(DrumHitKey{low, P::Kick});
         it != hits.end() && it->first.tick <= tick + reach; ++it) {
        // Accents and hits on the pulse are never removed, so the beat stays audible around the
        // answer.
        if (it->first.piece != recipe.time_piece || it->second.accent ||
            !off_pulse_grid(bar, it->first.tick))
            continue;
        const std::uint64_t distance =
            it->first.tick > tick ? it->first.tick - tick : tick - it->first.tick;
        // The strict comparison keeps the first of two equally distant hits, which is the earlier
        // one as the scan runs forward.
        if (nearest == hits.end() || distance < best) {
            nearest = it;
            best = distance;
        }
    }
    if (nearest != hits.end()) hits.erase(nearest);
}

// Adds one answer hit, in one of two ways. Over sparse timekeeping it is a ghost that is laid in
// without moving or clearing anything. Otherwise it is a normal hit that looks for a free place
// and then removes a nearby timekeeping hit.
void insert_call_answer_hit(DrumHitMap& hits, const CatalogRecipe& recipe, std::uint8_t style,
                            const CatalogBar& bar, const sequencer::Song& song, bool sparse,
                            std::uint64_t tick) {
    const P piece = call_answer_piece(recipe, style, sparse);
    if (sparse) {
        // try_emplace leaves an existing hit of the same piece and tick as it is, so an answer
        // never overwrites the recipe here.
        hits.try_emplace(DrumHitKey{tick, piece},
                         DrumHitWord{false, true, kGhostArticulation, piece});
        return;
    }
    // When the piece already sounds on this tick, the answer tries a quarter pulse later, then a
    // quarter pulse earlier. With a pulse of 480 and a bar starting at 0, an occupied 360 first
    // tries 480, which is on the pulse and refused, then takes 240 if that is free.
    if (!key_free(hits, tick, piece)) {
        const std::uint64_t quarter = bar.pulse / 4;
        // Too close to tick 0 to step back, the second candidate is the occupied tick itself,
        // which fails the test below, so the answer stays put.
        std::uint64_t moves[2] = {tick + quarter, tick >= quarter ? tick - quarter : tick};
        for (std::uint64_t moved : moves) {
            if (moved >= bar.start && moved < bar.start + bar.length &&
                moved < song.length_ticks && off_pulse_grid(bar, moved) &&
                key_free(hits, moved, piece)) {
                tick = moved;
                break;
            }
        }
    }
    // Clearing has to follow the move, so that it works around the final tick, and come before the
    // insert, which would otherwise be blocked by a timekeeping hit with the same key.
    clear_timekeeping_near(hits, recipe, bar, tick);
    hits.try_emplace(DrumHitKey{tick, piece},
                     DrumHitWord{false, true, kNormalArticulation, piece});
}

// Gives how many of a cadence bar's two candidates are used. At density 0 one is used in the
// fourth bar of each group of four (index 3, 7, 11) and in the last bar; at density 1 in bars with
// an odd index and the last. A count of 1 takes the call and leaves out the answer.
std::uint64_t drum_answer_count(const GenerationOptions& options, const CatalogBar& bar) {
    switch (options.drums_density) {
        case 0: return bar.index % 4 == 3 || bar.last ? 1 : 0;
        case 1: return bar.index % 2 == 1 || bar.last ? 1 : 0;
        default: return 2;
    }
}

// Starting levels on a 0 to 127 scale, before articulation, section and intensity change them. The
// jazz test comes before the soft kit, so a jazz style keeps its quieter kick and snare either
// way.
double base_level(std::uint8_t style, const CatalogRecipe& recipe, P piece) {
    const bool jazz = is_style(style, {BuiltinStyle::Swing, BuiltinStyle::Bebop,
                                       BuiltinStyle::CoolJazz});
    switch (piece) {
        case P::Kick: return jazz ? 46 : recipe.soft_kit ? 70 : 102;
        case P::Snare: return jazz ? 64 : recipe.soft_kit ? 70 : 102;
        case P::ClosedHiHat:
        case P::OpenHiHat:
        case P::PedalHiHat: return 62;
        case P::Ride:
        case P::Crash: return 66;
        default: return 78;
    }
}

bool is_accented(const DrumEvent& e) { return e.accent || e.articulation == kAccentArticulation; }
// Kick and pedal hi-hat are played with the feet, so they stay outside the two-hand limit applied
// during normalization.
bool hand_played(P piece) { return piece != P::Kick && piece != P::PedalHiHat; }

// Lower ranks are kept first when the hits on one tick need more than two hands. Fills and plain
// closed hi-hat, open hi-hat and ride hits get 1, so ordinary timekeeping gives way to accents,
// chokes and the remaining pieces.
int sort_rank(const DrumEvent& e) {
    if (e.fill) return 1;
    if (is_accented(e) || e.articulation == kChokeArticulation) return 0;
    if (e.piece != P::ClosedHiHat && e.piece != P::OpenHiHat && e.piece != P::Ride) return 0;
    return 1;
}

}  // namespace

// The table is indexed from groove 1. Groove 0 and values above 9 fall back to default-constructed
// factors.
DrumGrooveFactors drum_groove_factors(std::uint8_t groove) {
    static constexpr std::array<DrumGrooveFactors, 9> kFactors{{{0.18, 0.24},
                                                                {0.18, 0.32},
                                                                {0.1, 0.2},
                                                                {0.16, 0.22},
                                                                {0.12, 0.18},
                                                                {0.16, 0.2},
                                                                {0.18, 0.24},
                                                                {0.12, 0.22},
                                                                {0.1, 0.2}}};
    if (groove >= 1 && groove <= 9) return kFactors[groove - 1];
    return DrumGrooveFactors{};
}

// Scales a velocity by its section role and rounds it into 1 to 127. Velocity 100 in role 0
// becomes 78, while 127 in role 5 would reach 147.32 and is held at 127. Even velocity 0 comes out
// as 1, so a hit is never silenced here.
std::uint8_t section_velocity_scale(double velocity, std::uint8_t role) {
    static constexpr std::array<double, 11> kRoleFactors{0.78, 0.92, 0.99, 1.04, 1.1, 1.16,
                                                         0.97, 0.76, 0.88, 0.74, 1.0};
    // Roles above 10 share the last factor, 1.0, which leaves the velocity unchanged.
    const double scaled = velocity * kRoleFactors[std::min<std::size_t>(role, 10)];
    return static_cast<std::uint8_t>(std::clamp<long long>(detail::round_half_away(scaled), 1, 127));
}

// Entry point for callers without a clock: it builds one from the song and passes on the error if
// that fails.
std::expected<std::vector<DrumEvent>, std::string> compose_catalog_drum_score(
    const sequencer::Song& song, const style::StyleEngine& engine,
    const GenerationOptions& options) {
    auto clock = build_catalog_clock(song);
    if (!clock) return std::unexpected(clock.error());
    return compose_catalog_drums(song, engine, options, *clock);
}

std::expected<std::vector<DrumEvent>, std::string> compose_catalog_drums(
    const sequencer::Song& song, const style::StyleEngine& engine,
    const GenerationOptions& options, const CatalogClock& clock) {
    // The caller must already have chosen a built-in style; any other value throws instead of
    // returning an error.
    const std::uint8_t style = style::catalog_recipe_index(engine);
    if (style >= style::kNoBuiltinStyle) throw support::InternalError("catalog branch");
    const CatalogRecipe recipe = catalog_recipe_for_style(static_cast<BuiltinStyle>(style));
    const bool sparse = sparse_timekeeping(recipe);
    DrumHitMap hits;
    const std::uint64_t bars = catalog_bar_count(clock);
    for (std::uint64_t i = 0; i < bars; ++i) {
        const CatalogBar bar = catalog_bar_by_index(clock, i);
        // Recipe hits go in before the answers, which check for occupied keys and clear
        // timekeeping that has to exist by then.
        place_recipe_hits(hits, recipe, style, bar, song, options);
        // The seed, the four-bar group and the half within it select the cells. Bar 5 gives group
        // 1, half 0, and bar 7 gives group 1, half 1, so the same seed and bar always ask for the
        // same cells.
        if (bar.cadence) {
            const CallAnswer cells = call_answer_cells(
                options.seed, bar.index / 4, static_cast<std::uint8_t>((bar.index >> 1) & 1));
            const std::uint8_t candidates[2] = {cells.call, cells.answer};
            const std::uint64_t count = drum_answer_count(options, bar);
            for (std::uint64_t c = 0; c < count; ++c) {
                // Sixteenth-note timekeeping leaves only even steps free of a clash.
                const std::uint64_t step = sparse ? candidates[c] : candidates[c] & ~1u;
                // A step is an eighth of a pulse: with a pulse of 480, step 6 lies 360 ticks into
                // the bar. Steps beyond a short bar or the end of the song are skipped.
                const std::uint64_t offset = step * bar.pulse / 8;
                if (offset < bar.length && bar.start + offset < song.length_ticks)
                    insert_call_answer_hit(hits, recipe, style, bar, song, sparse,
                                           bar.start + offset);
            }
        }
        // Testing after each bar stops an oversized song early, before the work of voicing it.
        if (hits.size() > kMaxCatalogDrumNotes)
            return std::unexpected(fmt::format("catalog composition supports at most {} drum notes",
                                               kMaxCatalogDrumNotes));
    }
    auto events = voice_catalog_hits(song, engine, clock, style, recipe, options, hits);
    normalize_drum_events(events);
    return events;
}

void place_recipe_hits(DrumHitMap& hits, const CatalogRecipe& recipe, std::uint8_t style,
                       const CatalogBar& bar, const sequencer::Song& song,
                       const GenerationOptions& options) {
    // Within a bar's recipe, a later put on the same tick and piece replaces the earlier one, so
    // the order of the blocks below sets their priority. The length test keeps hits inside the
    // song when its last bar is cut short.
    auto put = [&](std::uint64_t tick, P piece, bool accent, std::uint8_t articulation) {
        if (tick < song.length_ticks)
            hits.insert_or_assign(DrumHitKey{tick, piece},
                                  DrumHitWord{accent, false, articulation, piece});
    };
    visit_onsets_in_bar(bar, recipe.pattern_bars, recipe.kick_steps, [&](CatalogOnset onset) {
        // Only kicks pass through phrasing, which may drop the onset or give it another tick.
        const PhrasedOnset phrased = phrase_catalog_onset(style, options.seed, bar, onset.tick);
        if (phrased.keep) put(phrased.tick, P::Kick, true, kNormalArticulation);
    });
    visit_onsets_in_bar(bar, recipe.pattern_bars, recipe.snare_steps, [&](CatalogOnset onset) {
        put(onset.tick, P::Snare, true, recipe.snare_articulation);
    });
    // At the lowest density only steps divisible by 8 remain: of steps 0, 4, 8 and 12, steps 0 and
    // 8 are kept. Swing and Bebop keep their full pattern.
    const bool thin_time = options.drums_density == 0 &&
                           !is_style(style, {BuiltinStyle::Swing, BuiltinStyle::Bebop});
    visit_onsets_in_bar(bar, recipe.pattern_bars, recipe.time_steps, [&](CatalogOnset onset) {
        if (!thin_time || onset.step % 8 == 0)
            put(onset.tick, recipe.time_piece, false, kNormalArticulation);
    });
    // Ghost snares depend on the snare and timekeeping hits already in the map, so this block must
    // stay after them.
    if (options.drums_hand == 1) {
        static constexpr std::uint8_t kEvenBarGhosts[2] = {6, 22};
        static constexpr std::uint8_t kOddBarGhosts[2] = {14, 22};
        const std::span<const std::uint8_t> ghosts =
            bar.index % 2 == 0 ? kEvenBarGhosts : kOddBarGhosts;
        visit_onsets_in_bar(bar, 1, ghosts, [&](CatalogOnset onset) {
            // One step on either side, 60 ticks with a pulse of 480. A snare anywhere in that
            // window suppresses the ghost, which also stops the ghost from overwriting a backbeat.
            const std::uint64_t reach = bar.pulse / 8;
            const std::uint64_t low = onset.tick > reach ? onset.tick - reach : 0;
            bool snare_near = false;
            int hand_hits = 0;
            for (auto it = hits.lower_bound(DrumHitKey{low, P::Kick});
                 it != hits.end() && it->first.tick <= onset.tick + reach; ++it) {
                snare_near = snare_near || it->first.piece == P::Snare;
                // Everything but the kick counts here, the pedal hi-hat included, and only hits on
                // exactly this tick. With two of them present the ghost is left out.
                if (it->first.tick == onset.tick && it->first.piece != P::Kick) ++hand_hits;
            }
            if (!snare_near && hand_hits < 2) put(onset.tick, P::Snare, false, kGhostArticulation);
        });
    }
    for (const RecipeHit& extra : recipe.extra_hits) {
        // The lowest density drops the recipe's ghost extras, except with a soft kit, which keeps
        // them.
        if (extra.articulation == kGhostArticulation && options.drums_density == 0 &&
            !recipe.soft_kit)
            continue;
        const std::uint8_t step[1] = {extra.step};
        visit_onsets_in_bar(bar, recipe.pattern_bars, step, [&](CatalogOnset onset) {
            // Extras are written last and therefore win over a recipe hit with the same key.
            put(onset.tick, extra.piece, extra.articulation == kAccentArticulation,
                extra.articulation);
        });
    }
}

// Turns each hit into one event, in map order. The hits must start inside the song, as the
// placement code ensures; that also means the song is at least one tick long whenever there is a
// hit, so the subtraction for its last tick cannot wrap.
std::vector<DrumEvent> voice_catalog_hits(const sequencer::Song& song,
                                          const style::StyleEngine& engine,
                                          const CatalogClock& clock, std::uint8_t style,
                                          const CatalogRecipe& recipe,
                                          const GenerationOptions& options,
                                          const DrumHitMap& hits) {
    const detail::SongSpans spans(song);
    const DrumGrooveFactors factors = drum_groove_factors(engine.drum_groove);
    const double intensity = options.intensity;
    // Loudness rises with the square root of intensity: 0 gives 0.4, 0.25 gives 0.7 and 1 gives
    // 1.0. Intensity must not be negative.
    const double loudness = 0.4 + 0.6 * std::sqrt(intensity);
    // Hits get shorter as intensity falls: a length factor of 0.2 at intensity 0.5 gives 0.9 of
    // the nominal length, and full intensity keeps all of it.
    const double shorten = 1.0 - factors.length * (1.0 - intensity);
    std::vector<DrumEvent> events;
    events.reserve(hits.size());
    for (const auto& [key, word] : hits) {
        const std::uint64_t swung = swing_catalog_tick(clock, song, engine, key.tick);
        // Swing can carry a hit past the end, so the start is held at the song's last tick. The
        // chord and section lookups use the swung tick before this limit; where no span holds it,
        // the event keeps its default ids and role.
        const std::uint64_t tick = std::min(swung, song.length_ticks - 1);
        DrumEvent event;
        if (const auto* chord = spans.chords.holding(swung)) event.chord_id = chord->id;
        if (const auto* section = spans.sections.holding(swung)) {
            event.section_id = section->id;
            event.section_role = section->section_class;
        }
        double level = base_level(style, recipe, word.piece);
        // Ghost is tested before fill, so a ghosted answer is lowered only once. From level 102 a
        // ghost gets 46 and a normal answer 76, both rounded down.
        if (word.articulation == kGhostArticulation)
            level = std::floor(level * 29790 / 65536);
        else if (word.fill)
            level = std::floor(level * 3 / 4);
        const double product = level / 127.0 * engine.drum_intensity;
        // A non-finite product becomes 0 before any conversion to an integer; the section scaling
        // below then lifts it to 1.
        const double raw =
            std::isfinite(product)
                ? static_cast<double>(detail::round_half_away(std::clamp(product, 0.0, 1.0) * 127))
                : 0.0;
        const double v = section_velocity_scale(raw, event.section_role);
        const double d = factors.dynamics;
        // Intensity widens or narrows the gap between accents and other hits, around a neutral
        // 0.5. With d at 0.2, full intensity gives 1.1 for accents and 0.95 for the rest, and zero
        // intensity gives 0.9 and 1.05.
        const double k = word.accent ? 1 + d * (intensity - 0.5) : 1 - 0.5 * d * (intensity - 0.5);
        event.velocity = static_cast<std::uint8_t>(
            std::clamp<long long>(detail::round_half_away(v * loudness * k), 1, 127));
        const std::uint64_t pulse = catalog_bar_at(clock, tick).pulse;
        // Ride and crash ring for half a pulse, the other pieces for an eighth: 240 and 60 ticks
        // with a pulse of 480.
        const std::uint64_t nominal =
            word.piece == P::Ride || word.piece == P::Crash ? pulse / 2 : pulse / 8;
        const long long length = std::max<long long>(
            detail::round_half_away(static_cast<double>(nominal) * shorten), 1);
        // The start is at most the last tick, so at least one tick is left and the length never
        // becomes 0 or runs past the song.
        event.length = std::min(static_cast<std::uint64_t>(length), song.length_ticks - tick);
        event.tick = tick;
        event.accent = word.accent;
        event.fill = false;
        event.articulation = word.articulation;
        event.piece = word.piece;
        events.push_back(std::move(event));
    }
    return events;
}

// Cleans up the events in three passes: remove choked closed hi-hats, sort by tick and priority,
// then keep what two hands can play. The input may come in any order; the result replaces it in
// place.
void normalize_drum_events(std::vector<DrumEvent>& events) {
    // Hi-hat choke: an open hi-hat cuts the closed one struck with it, unless the closed one is
    // an accent the open one does not cover.
    std::vector<bool> removed(events.size(), false);
    // Sorting indices groups the events by tick while the events themselves stay where they are,
    // so the removal flags keep matching their positions.
    std::vector<std::size_t> order(events.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return events[a].tick < events[b].tick; });
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i;
        while (j < order.size() && events[order[j]].tick == events[order[i]].tick) ++j;
        for (std::size_t a = i; a < j; ++a) {
            const DrumEvent& closed = events[order[a]];
            if (closed.piece != P::ClosedHiHat) continue;
            for (std::size_t b = i; b < j && !removed[order[a]]; ++b) {
                const DrumEvent& open = events[order[b]];
                // A silent open hi-hat chokes nothing, and neither does a pair in which one of the
                // two is itself a choke.
                if (open.piece != P::OpenHiHat || open.velocity == 0 ||
                    open.articulation == kChokeArticulation ||
                    closed.articulation == kChokeArticulation)
                    continue;
                if (!is_accented(closed) || drum_control_covers_event(closed, open, 0))
                    removed[order[a]] = true;
            }
        }
        i = j;
    }
    std::vector<DrumEvent> kept;
    kept.reserve(events.size());
    for (std::size_t i = 0; i < events.size(); ++i)
        if (!removed[i]) kept.push_back(std::move(events[i]));

    // Priority within a tick matters because the pass below keeps the first hits it meets: rank,
    // then fills, then non-ghosts, then piece order.
    std::stable_sort(kept.begin(), kept.end(), [](const DrumEvent& a, const DrumEvent& b) {
        if (a.tick != b.tick) return a.tick < b.tick;
        if (sort_rank(a) != sort_rank(b)) return sort_rank(a) < sort_rank(b);
        if (a.fill != b.fill) return a.fill;
        const bool ghost_a = a.articulation == kGhostArticulation;
        const bool ghost_b = b.articulation == kGhostArticulation;
        if (ghost_a != ghost_b) return !ghost_a;
        return a.piece < b.piece;
    });

    events.clear();
    std::size_t tick_start = 0;
    for (auto& event : kept) {
        // Marks where the current tick begins in the output, so that only hits already kept on
        // this tick are counted.
        if (events.empty() || events.back().tick != event.tick) tick_start = events.size();
        int hands = 0;
        bool duplicate = false;
        for (std::size_t i = tick_start; i < events.size(); ++i) {
            duplicate = duplicate || events[i].piece == event.piece;
            hands += hand_played(events[i].piece) ? 1 : 0;
        }
        // Drops a second hit of the same piece and a third hand-played one. An accented snare, a
        // crash, a plain closed hi-hat and a kick on one tick lose the hi-hat, while the kick
        // stays because feet are not counted.
        if (duplicate || (hand_played(event.piece) && hands >= 2)) continue;
        events.push_back(std::move(event));
    }
}

}  // namespace arranger
