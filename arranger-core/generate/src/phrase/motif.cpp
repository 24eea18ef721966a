/*
 * Reworks a drum part for styles that have a phrase recipe, then adds a few seeded hits to its
 * bars. apply_drum_motif first drops events, then changes pieces and articulations, and only then
 * builds a MotifContext, so the placement tests run against the altered part. The choices are
 * drawn from the seed and the number of the four-bar group, which lets the bars of a group share
 * them. A candidate must pass timing, overlap and hand-count tests, and each hit that is added is
 * reported to the context for the candidates after it.
 */
#include "arranger/accompaniment/phrase/motif.hpp"

#include <algorithm>
#include <array>
#include <bit>

#include "arranger/style/recipe_bytes.hpp"
#include "catalog_composition/song_spans.hpp"
#include "performance/pickup_hit.hpp"
#include "rhythm/feel.hpp"
#include "rhythm/humanize_hash.hpp"

namespace arranger {
namespace {

using P = sequencer::DrumPiece;

// pick among k of a draw salted with `salt` at bar group `group`.
std::uint64_t pick(std::uint64_t k, std::uint64_t seed, std::uint64_t group, std::uint64_t salt) {
    // Truncation maps a draw in [0, 1) to 0 through k - 1: with k = 5, a draw of 0.73 gives 3.
    // Callers index tables with the result, so a draw of 1 would read past the end.
    return static_cast<std::uint64_t>(static_cast<double>(k) *
                                      rhythm::seeded_unit(seed, group, salt));
}

// Kick and pedal hi-hat are played by the feet, so they take no part in the two-hand limit.
bool hand_played(P piece) { return piece != P::Kick && piece != P::PedalHiHat; }
bool hi_hat(P piece) { return piece == P::ClosedHiHat || piece == P::OpenHiHat; }

// Works on the pieces as generated, before revoice renames any of them; recipes without a case
// lose nothing.
void thin(std::uint8_t recipe, std::uint64_t tpq, std::uint64_t bar,
          std::vector<DrumEvent>& events) {
    std::erase_if(events, [&](const DrumEvent& e) {
        const std::uint64_t index = e.tick / bar;
        switch (recipe) {
            case 12:
            case 13:
                // Recipe 12 spares the last bar of every four, so its off-beat rides survive
                // there; recipe 13 drops them in every bar.
                return e.piece == P::Ride && e.tick % tpq != 0 && !(recipe == 12 && index % 4 == 3);
            case 6:
                if (hi_hat(e.piece)) return e.tick % (tpq / 2) != 0;
                // With a bar of 1920 ticks, only kicks at 0 and 960 within the bar stay.
                if (e.piece == P::Kick) return e.tick % bar != 0 && e.tick % bar != bar / 2;
                return false;
            case 9: return e.piece == P::ClosedHiHat && e.tick % tpq != 0;
            default: return false;
        }
    });
}

// Changes events in place and never adds or removes one, so the loop's references stay valid.
void revoice(std::uint8_t recipe, std::uint64_t seed, std::uint64_t tpq, std::uint64_t bar,
             std::vector<DrumEvent>& events) {
    static constexpr P kRecipe15Pieces[] = {P::ClosedHiHat, P::OpenHiHat, P::Ride};
    for (DrumEvent& e : events) {
        const std::uint64_t index = e.tick / bar;
        switch (recipe) {
            case 6:
            case 13:
                if (e.piece == P::Snare) e.articulation = kMotifSideStick;
                break;
            case 7:
                // The second half of each quarter is open: at 480 ticks per quarter, a hat at 120
                // closes and one at 240 opens.
                if (hi_hat(e.piece))
                    e.piece = e.tick % tpq >= tpq / 2 ? P::OpenHiHat : P::ClosedHiHat;
                break;
            case 15:
                if ((hi_hat(e.piece) || e.piece == P::Ride) && e.tick % tpq != 0) {
                    // The tag depends on the eighth-note slot inside the bar and the draw on the
                    // four-bar group, so a slot gets the same piece in all four bars. The max
                    // keeps the divisor above zero at tiny resolutions.
                    const std::uint64_t y =
                        (e.tick % bar) / std::max<std::uint64_t>(tpq / 2, 1) + 1296389196;
                    e.piece = kRecipe15Pieces[pick(3, seed, index / 4, rhythm::rotated_tag(y))];
                }
                break;
            case 3:
                // Bit 1 of the bar index is set for the third and fourth bars of every four, so
                // the hats move to the ride there.
                if (hi_hat(e.piece) && (index & 2) != 0) e.piece = P::Ride;
                break;
            default: break;
        }
    }
}

// What the motif hits of a bar need to know of the events around them: each piece's onsets,
// the onsets of hand-played pieces, and each bar's loudest hits.
class MotifContext {
public:
    // Sorting after the events are noted is what allows the binary searches below; the incoming
    // events need not be in tick order.
    MotifContext(const std::vector<DrumEvent>& events, std::uint64_t bar, std::uint64_t bars)
        : bar_(bar), levels_(bars) {
        for (const DrumEvent& e : events) note(e);
        for (auto& ticks : onsets_) std::sort(ticks.begin(), ticks.end());
        std::sort(hand_ticks_.begin(), hand_ticks_.end());
    }

    // The window is inclusive on both sides: with near = 30, a hit at 600 is blocked by the same
    // piece from 570 to 630. The lower edge is clamped to 0 because unsigned subtraction would
    // wrap.
    bool piece_near(P piece, std::uint64_t tick, std::uint64_t near) const {
        const auto& ticks = onsets_[static_cast<std::size_t>(piece)];
        auto it = std::lower_bound(ticks.begin(), ticks.end(), tick > near ? tick - near : 0);
        if (it != ticks.end() && *it <= tick + near) return true;
        return std::any_of(added_.begin(), added_.end(), [&](const Onset& e) {
            return e.piece == piece && (e.tick > tick ? e.tick - tick : tick - e.tick) <= near;
        });
    }

    // Counts exact tick matches, in contrast to the window of piece_near.
    std::size_t hands_on(std::uint64_t tick) const {
        auto [low, high] = std::equal_range(hand_ticks_.begin(), hand_ticks_.end(), tick);
        return static_cast<std::size_t>(high - low) +
               static_cast<std::size_t>(std::count_if(added_.begin(), added_.end(), [&](const Onset& e) {
                   return e.tick == tick && hand_played(e.piece);
               }));
    }

    // Falls back from the piece's loudest hit in the bar to the bar's loudest hit of any piece,
    // and to 1 in an empty bar. A stored 0 means that nothing was heard. bar_index is not checked
    // and must be below the bar count given to the constructor.
    std::uint8_t base_velocity(std::uint64_t bar_index, P piece) const {
        const Levels& level = levels_[bar_index];
        if (level.piece[static_cast<std::size_t>(piece)] != 0)
            return level.piece[static_cast<std::size_t>(piece)];
        return level.any != 0 ? level.any : 1;
    }

    // Bar by bar the added hits only matter inside their own bar and its neighbours.
    void start_bar() { added_.clear(); }
    // Leaves the sorted onset lists alone, so the hit goes into the short unsorted list. Its
    // velocity does enter the bar's levels, which start_bar does not reset.
    void add(const DrumEvent& e) {
        added_.push_back({e.tick, e.piece});
        level_of(e);
    }

private:
    struct Onset {
        std::uint64_t tick;
        P piece;
    };

    struct Levels {
        std::array<std::uint8_t, sequencer::kDrumPieceCount> piece{};
        std::uint8_t any = 0;
    };

    void note(const DrumEvent& e) {
        onsets_[static_cast<std::size_t>(e.piece)].push_back(e.tick);
        if (hand_played(e.piece)) hand_ticks_.push_back(e.tick);
        level_of(e);
    }
    void level_of(const DrumEvent& e) {
        // Events past the last bar have no level slot and are ignored here. The division needs a
        // bar length of at least 1, which apply_drum_motif provides.
        if (e.tick / bar_ >= levels_.size()) return;
        Levels& level = levels_[e.tick / bar_];
        auto& piece = level.piece[static_cast<std::size_t>(e.piece)];
        piece = std::max(piece, e.velocity);
        level.any = std::max(level.any, e.velocity);
    }

    std::uint64_t bar_;
    std::vector<Levels> levels_;
    std::array<std::vector<std::uint64_t>, sequencer::kDrumPieceCount> onsets_;
    std::vector<std::uint64_t> hand_ticks_;
    std::vector<Onset> added_;  // this bar's motif hits
};

}  // namespace

// Hit 0 lands in the first half of the bar and any other hit in the second. The candidates avoid
// the quarter positions 0, 4, 8 and 12.
std::uint8_t motif_sixteenth(std::uint64_t seed, std::uint64_t group, std::uint8_t hit, bool flip) {
    static constexpr std::array<std::array<std::uint8_t, 5>, 2> kCandidates{
        {{2, 3, 5, 6, 7}, {9, 10, 11, 13, 14}}};
    const std::uint64_t index =
        pick(5, seed, group, rhythm::rotated_tag(std::uint64_t{hit} + 1380473172));
    std::uint8_t sixteenth = kCandidates[hit == 0 ? 0 : 1][index];
    // This draw does not depend on the hit, so both hits of a bar move together. A move can reach
    // a quarter position, as 2 becomes 4, and 14 is capped at 15 to stay inside the bar.
    if (flip && pick(2, seed, group, 0x20a729ab800000ull) == 1)
        sixteenth = static_cast<std::uint8_t>(std::min(sixteenth + 2, 15));
    return sixteenth;
}

// A style without a groove feel, or a swing that yields no result, leaves the tick unchanged.
std::uint64_t apply_style_feel_to_tick(const sequencer::Song& song,
                                       const style::StyleEngine& engine, std::uint64_t tick) {
    if (!engine.groove_feel) return tick;
    auto swung = rhythm::apply_swing_to_tick(*engine.groove_feel, tick, song.ticks_per_quarter,
                                             song.time_signature);
    return swung ? *swung : tick;
}

void apply_drum_motif(const sequencer::Song& song, const style::StyleEngine& engine,
                      const GenerationOptions& options, std::vector<DrumEvent>& events) {
    const std::uint8_t recipe = style::phrase_recipe_index(engine);
    if (recipe == style::kNoPhraseRecipe) return;
    const std::uint64_t tpq = song.ticks_per_quarter;
    // Bar length in ticks: 6/8 at 480 per quarter gives 6 * 480 * 4 / 8 = 1440. Both lower bounds
    // of 1 prevent a division by zero here and in the code that divides by bar.
    const std::uint64_t bar = std::max<std::uint64_t>(
        std::uint64_t{song.time_signature.numerator} * tpq * 4 /
            std::max<std::uint64_t>(song.time_signature.denominator, 1),
        1);
    const std::uint64_t seed = options.seed;
    thin(recipe, tpq, bar, events);
    revoice(recipe, seed, tpq, bar, events);

    static constexpr std::array<std::uint64_t, 6> kThirdHit{1, 3, 7, 9, 11, 15};
    const bool snare_recipe =
        recipe == 11 || recipe == 12 || recipe == 13 || recipe == 14 || recipe == 16;
    // Rounds up so that a partial last bar counts: 2000 ticks with bars of 1920 make 2 bars.
    const std::uint64_t bars = (song.length_ticks + bar - 1) / bar;
    const std::uint64_t near = tpq / 16;
    const detail::SongSpans spans(song);
    MotifContext context(events, bar, bars);
    events.reserve(events.size() + 3 * bars);
    for (std::uint64_t b = 0; b < bars; ++b) {
        const std::uint64_t group = b / 4;
        const bool flip = (b & 2) != 0;
        // Density 0 gives one hit in every second bar, density 1 gives two per bar and anything
        // higher three.
        const std::uint64_t count = options.drums_density == 0 ? (b % 2 == 1 ? 1 : 0)
                                    : options.drums_density == 1 ? 2
                                                                 : 3;
        const std::uint64_t g6 = pick(6, seed, group, 0x2222a729800000ull);
        const std::uint64_t g3 = pick(3, seed, group, 0x2b27a4a1800000ull);
        const std::uint64_t bar_start = b * bar;
        context.start_bar();
        for (std::uint64_t j = 0; j < count; ++j) {
            const std::uint64_t m =
                j < 2 ? motif_sixteenth(seed, group, static_cast<std::uint8_t>(j), flip)
                      : kThirdHit[g6];
            const std::uint64_t tick = apply_style_feel_to_tick(song, engine, bar_start + m * bar / 16);
            // Tested after the swing, which may have moved the hit out of its bar or onto a
            // quarter; such candidates are dropped, not shifted.
            if (tick >= song.length_ticks || tick >= bar_start + bar || tick % tpq == 0) continue;
            const auto* chord = spans.chords.holding(tick);
            const auto* section = spans.sections.holding(tick);
            if (chord == nullptr || section == nullptr) continue;
            const P piece = snare_recipe                  ? P::Snare
                            : g3 == 0 && j == 1 && flip ? P::LowTom
                                                          : P::Kick;
            if (context.piece_near(piece, tick, near)) continue;
            // Two hand-played hits on this exact tick already occupy both hands.
            if ((piece == P::Snare || piece == P::LowTom) && context.hands_on(tick) > 1) continue;
            const std::uint8_t articulation = recipe == 13 && piece == P::Snare ? kMotifSideStick : 0;
            DrumEvent event = detail::pickup_hit(*chord, *section, tick, tpq, piece, articulation,
                                                 context.base_velocity(b, piece), j < 2 ? 0.6 : 0.4);
            // Must come before the push, which moves from event. New hits are appended behind the
            // existing ones, so the list may no longer be in tick order afterwards.
            context.add(event);
            events.push_back(std::move(event));
        }
    }
}

}  // namespace arranger
