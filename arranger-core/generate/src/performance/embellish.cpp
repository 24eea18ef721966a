/*
 * Adds a few extra snare, kick or low tom hits to a finished drum part and sets up the humanizer
 * the performance uses. embellish_drums first scans the incoming events for bar loudness and
 * onsets, then asks planned_hits for each bar's candidates, swings them, and drops those that
 * leave their bar, have no chord or section, or crowd a hit on the same piece. What survives goes
 * through pickup_hit and is appended. The seed picks one of three takes, and the same inputs give
 * the same hits.
 */
#include "arranger/accompaniment/performance/embellish.hpp"

#include <algorithm>
#include <array>
#include <numeric>

#include "arranger/accompaniment/generate/catalog_composition/recipes.hpp"
#include "catalog_composition/song_spans.hpp"
#include "performance/onset_window.hpp"
#include "performance/pickup_hit.hpp"
#include "rhythm/feel.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

using P = sequencer::DrumPiece;

struct PlannedHit {
    std::uint64_t offset = 0;
    P piece = P::Kick;
};

// The pickup hits of one bar, by groove preset, take variation and density.
std::vector<PlannedHit> planned_hits(std::uint8_t preset, std::uint64_t variation,
                                     std::uint8_t density, std::uint64_t tpq,
                                     std::uint64_t bar_index) {
    // Offset of the single hit in quarters of a beat: at 480 ticks per quarter, 5 lands on tick
    // 600, 11 on 1320 and 13 on 1560. Take 1 ignores the preset here.
    const std::uint64_t k = variation == 1 ? 5 : preset == 2 ? 13 : 11;
    P single_piece = P::Kick;
    if (preset == 2 || preset == 3 || preset == 4 || preset == 8 || preset == 9)
        single_piece = P::Snare;
    else if (preset == 6)
        single_piece = P::LowTom;
    const PlannedHit single{tpq * k / 4, single_piece};
    std::vector<PlannedHit> hits;
    if (preset == 9) {
        // At density 0 the hit comes only every other bar, even bars in take 1 and odd bars in
        // take 2. Testing variation first keeps variation - 1 from wrapping below zero.
        if (variation != 0 && (density != 0 || bar_index % 2 == variation - 1))
            hits.push_back(single);
    } else if (preset == 8 && density == 2) {
        // This preset at full density gets its two snares even in take 0; at 480 ticks per quarter
        // they sit on 840 and 1800.
        hits.push_back({tpq * 7 / 4, P::Snare});
        hits.push_back({tpq * 15 / 4, P::Snare});
        if (variation != 0) hits.push_back(single);
    } else if (variation != 0 && density != 0) {
        hits.push_back(single);
    }
    return hits;
}

// Loudest velocities of one bar. The piece entries include ghost notes, while unghosted leaves
// them out, and 0 means nothing was found.
struct BarLevels {
    std::array<std::uint8_t, sequencer::kDrumPieceCount> piece{};
    std::uint8_t unghosted = 0;
};

}  // namespace

std::vector<DrumEvent> embellish_drums(const sequencer::Song& song,
                                       const style::StyleEngine& engine,
                                       const GenerationOptions& options,
                                       std::vector<DrumEvent> events) {
    const std::uint64_t tpq = song.ticks_per_quarter;
    const std::uint64_t bar = std::max<std::uint64_t>(
        std::uint64_t{song.time_signature.numerator} * tpq * 4 / song.time_signature.denominator,
        1);
    // The default seed gives take 0, which has no single hit. The subtraction is unsigned, so
    // smaller seeds wrap and still yield 0, 1 or 2.
    const std::uint64_t variation = (options.seed - kDefaultGenerationSeed) % 3;
    // Rounds up so that a partial last bar is still visited.
    const std::uint64_t bars = (song.length_ticks + bar - 1) / bar;

    // The loudest hits of every bar, and each piece's onsets for the nearness test.
    std::vector<BarLevels> levels(bars);
    std::array<std::vector<std::uint64_t>, sequencer::kDrumPieceCount> onsets;
    for (const DrumEvent& e : events) {
        const auto piece = static_cast<std::size_t>(e.piece);
        onsets[piece].push_back(e.tick);
        // Late events still count as onsets but have no bar entry to update.
        if (e.tick / bar >= bars) continue;
        BarLevels& level = levels[e.tick / bar];
        level.piece[piece] = std::max(level.piece[piece], e.velocity);
        if (e.articulation != kGhostArticulation)
            level.unghosted = std::max(level.unghosted, e.velocity);
    }
    for (auto& ticks : onsets) std::sort(ticks.begin(), ticks.end());

    const detail::SongSpans spans(song);
    // Two hits on one piece must be more than a sixteenth of a quarter apart, 30 ticks at 480.
    const std::uint64_t near = tpq / 16;
    for (std::uint64_t b = 0; b < bars; ++b) {
        // Hits added below are not in onsets, so this index marks where the current bar's
        // additions begin for the added_near test.
        const std::size_t bar_first = events.size();
        for (const PlannedHit& hit :
             planned_hits(engine.drum_groove, variation, options.drums_density, tpq, b)) {
            std::uint64_t tick = b * bar + hit.offset;
            if (engine.groove_feel) {
                auto swung = rhythm::apply_swing_to_tick(*engine.groove_feel, tick, tpq,
                                                         song.time_signature);
                if (swung) tick = *swung;
            }
            // Swing may push a hit over the bar line, and short meters cannot hold the late
            // offsets: a 3/4 bar of 1440 ticks drops the hit at 1560.
            if (tick >= song.length_ticks || tick >= (b + 1) * bar) continue;
            const auto* chord = spans.chords.holding(tick);
            const auto* section = spans.sections.holding(tick);
            if (chord == nullptr || section == nullptr) continue;
            const auto& ticks = onsets[static_cast<std::size_t>(hit.piece)];
            // The check on near stops the window's lower edge from wrapping at the start of the
            // song.
            auto close = std::lower_bound(ticks.begin(), ticks.end(), tick > near ? tick - near : 0);
            if (close != ticks.end() && *close <= tick + near) continue;
            const bool added_near = std::any_of(
                events.begin() + static_cast<std::ptrdiff_t>(bar_first), events.end(),
                [&](const DrumEvent& e) {
                    return e.piece == hit.piece && (e.tick > tick ? e.tick - tick : tick - e.tick) <= near;
                });
            if (added_near) continue;
            const BarLevels& level = levels[b];
            std::uint8_t base = level.piece[static_cast<std::size_t>(hit.piece)];
            // A piece silent in this bar borrows the loudest unghosted hit of any piece, and an
            // empty bar falls back to 1. A snare peak of 100 gives a pickup of 62.
            if (base == 0) base = level.unghosted;
            if (base == 0) base = 1;
            events.push_back(detail::pickup_hit(*chord, *section, tick, tpq, hit.piece,
                                                kNormalArticulation, base, 0.62));
        }
    }
    // The new hits sit behind the original events in bar order, not merged by tick.
    return events;
}

rhythm::Humanize performance_humanizer(const sequencer::Song& song,
                                       const style::StyleEngine& engine,
                                       const GenerationOptions& options) {
    // Steady timing is passed on as a humanize scale of zero, so the caller still gets an ordinary
    // humanizer.
    auto humanizer = rhythm::new_humanize(options.seed, options.humanize, song.ticks_per_quarter,
                                          options.steady_timing ? 0.0f : engine.humanize_scale);
    if (!humanizer)
        throw support::InternalError(
            "generation options and style performance controls are validated");
    return *humanizer;
}

// Builds the song spans anew on each call, so loops over many onsets should build them once and
// call humanize_onset_in.
std::uint64_t humanize_onset(const sequencer::Song& song, const rhythm::Humanize& humanizer,
                             std::uint64_t tick) {
    return detail::humanize_onset_in(song, detail::SongSpans(song), humanizer, tick);
}

}  // namespace arranger
