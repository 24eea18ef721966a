/*
 * Chooses the ticks where the bass plays and later gives the finished notes their lengths.
 * Positions come from three layers merged by tick: the recipe's pattern, thinned and phrased bar
 * by bar, then answers in cadence bars, then chord starts. The flag stored with each tick is true
 * only for an answer, and the order of the layers decides which flag wins when they meet. The gate
 * pass works on notes rather than positions, and trims each one to its chord and to the next note.
 */
#include "arranger/accompaniment/generate/catalog_composition/positions.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "arranger/accompaniment/generate/catalog_composition/call_answer.hpp"
#include "arranger/style/recipe_bytes.hpp"
#include "catalog_composition/phrasing_internal.hpp"
#include "catalog_composition/song_spans.hpp"
#include "rhythm/feel.hpp"

namespace arranger {
namespace {

using style::BuiltinStyle;

constexpr std::uint8_t style_byte(BuiltinStyle s) { return static_cast<std::uint8_t>(s); }

std::string too_many_notes() {
    return fmt::format("catalog composition supports at most {} bass notes", kMaxCatalogBassNotes);
}

// Bossa nova under a swung feel anticipates the last quarter of a pulse by a quarter pulse,
// never across the start of the chord it lies in.
std::uint64_t bossa_anticipation(const detail::SongSpans& spans, const CatalogBar& bar,
                                 std::uint64_t tick) {
    // Explicit bars measure the pulse from their own start, while other bars measure it from tick
    // 0 of the song.
    const std::uint64_t offset = bar.is_explicit != 0 ? tick - bar.start : tick;
    // Cross-multiplying keeps the test exact in integers: with a pulse of 480, only a remainder of
    // 360 passes, since 4 * 360 equals 3 * 480.
    if (4 * (offset % bar.pulse) != 3 * bar.pulse) return tick;
    const sequencer::Chord* chord = spans.chords.holding(tick);
    if (chord == nullptr || chord->start_tick == tick) return tick;
    const std::uint64_t early = bar.pulse / 4;
    return tick - chord->start_tick >= early ? tick - early : tick;
}

// Thins the pattern only at density 0, judging the pattern step rather than the final tick.
bool survives_density(const GenerationOptions& options, const CatalogRecipe& recipe,
                      std::uint8_t style, const CatalogBar& bar, std::uint64_t step) {
    if (options.bass_density != 0) return true;
    // Recipes that skip chord changes may have no onset on steps 0 or 16, so step 4 of each 16
    // stands in. The house list 4, 12, 20, 28 keeps 4 and 20.
    if (step % 16 == 0 || (step % 16 == 4 && !recipe.bass_on_chord_changes)) return true;
    // The salsa steps 12, 24, 44 and 56 all fail the test above. This keeps 24 and 56, and in bars
    // of at most three pulses also 12 and 44.
    if (style == style_byte(BuiltinStyle::Salsa))
        return step % 32 == 24 || (step % 32 == 12 && bar.length <= 3 * bar.pulse);
    return false;
}

// The result indexes the two call and answer candidates, so it must not exceed 2. Density 0
// answers in the fourth bar of each group or the last bar, density 1 in odd bars or the last, and
// higher densities in each cadence bar.
std::uint64_t bass_answer_count(const GenerationOptions& options, const CatalogRecipe& recipe,
                                const CatalogBar& bar) {
    switch (options.bass_density) {
        case 0: return bar.index % 4 == 3 || bar.last ? 1 : 0;
        case 1:
            if (recipe.bass_figure == 3) return 0;
            return bar.index % 2 == 1 || bar.last ? 1 : 0;
        default: return recipe.bass_figure == 3 || recipe.soft_kit ? 1 : 2;
    }
}

}  // namespace

std::expected<BassOnsets, std::string> catalog_bass_positions(const sequencer::Song& song,
                                                              const style::StyleEngine& engine,
                                                              const GenerationOptions& options,
                                                              const CatalogClock& clock) {
    const std::uint8_t style = style::catalog_recipe_index(engine);
    if (style >= style::kNoBuiltinStyle) throw support::InternalError("catalog branch");
    const CatalogRecipe recipe = catalog_recipe_for_style(static_cast<BuiltinStyle>(style));
    const detail::SongSpans spans(song);
    // Meters such as 6/8 and 12/8 count as compound here, and so does 3/8. Outside explicit bars
    // they skip the bossa anticipation.
    const bool compound_cells =
        song.time_signature.denominator >= 8 && song.time_signature.numerator % 3 == 0;
    const std::uint32_t feel = style::groove_feel_kind(engine);
    const bool anticipate = style == style_byte(BuiltinStyle::BossaNova) &&
                            (feel == static_cast<std::uint32_t>(rhythm::FeelKind::Swing) ||
                             feel == static_cast<std::uint32_t>(rhythm::FeelKind::Triplet));

    BassOnsets onsets;
    const std::uint64_t bars = catalog_bar_count(clock);
    for (std::uint64_t i = 0; i < bars; ++i) {
        const CatalogBar bar = catalog_bar_by_index(clock, i);
        visit_onsets_in_bar(bar, recipe.pattern_bars, recipe.bass_steps, [&](CatalogOnset onset) {
            std::uint64_t tick = onset.tick;
            if (anticipate && (bar.is_explicit != 0 || !compound_cells))
                tick = bossa_anticipation(spans, bar, tick);
            // Density is checked with the original step, so an anticipated onset is kept or
            // dropped by its place in the pattern.
            if (!survives_density(options, recipe, style, bar, onset.step)) return;
            if (tick >= song.length_ticks) return;
            const PhrasedOnset phrased = phrase_onset_in_chord(spans, style, options.seed, bar, tick);
            // Two onsets phrased onto the same tick collapse into one entry.
            if (phrased.keep) onsets.insert_or_assign(phrased.tick, false);
        });
        if (bar.cadence) {
            const CallAnswer pair =
                call_answer_steps(style, options.seed, bar.index / 4,
                                  static_cast<std::uint8_t>((bar.index >> 1) & 1),
                                  options.bass_density);
            const std::uint8_t candidates[2] = {pair.call, pair.answer};
            const std::uint64_t count = bass_answer_count(options, recipe, bar);
            for (std::uint64_t c = 0; c < count; ++c) {
                // The walking figure answers with a pickup half a pulse before the bar ends.
                const std::uint64_t offset =
                    recipe.bass_figure == 3
                        ? (bar.length > bar.pulse / 2 ? bar.length - bar.pulse / 2 : 0)
                        : bar.pulse * candidates[c] / 8;
                if (offset < bar.length && bar.start + offset < song.length_ticks)
                    onsets.emplace(bar.start + offset, true);
            }
        }
        // Checking after each bar stops a long song early instead of filling the map first.
        if (onsets.size() > kMaxCatalogBassNotes) return std::unexpected(too_many_notes());
    }
    if (recipe.bass_on_chord_changes) {
        // True when a bar lasts at least a quarter note. At 480 ticks per quarter, 4/4 gives 1920
        // and passes, while 1/8 gives 240 and does not; such short bars add only the first chord
        // and chords that start on a pulse.
        const bool quarter_bars =
            std::uint64_t{song.time_signature.numerator} * song.ticks_per_quarter * 4 /
                song.time_signature.denominator >=
            song.ticks_per_quarter;
        for (std::size_t c = 0; c < song.chords.size(); ++c) {
            const std::uint64_t start = song.chords[c].start_tick;
            const bool on_grid = clock.pulse == 0 ? start == 0 : start % clock.pulse == 0;
            // Chord starts come last and overwrite, so an answer on the same tick becomes an
            // ordinary onset. A zero pulse is tested first to avoid a modulo by zero.
            if (c == 0 || quarter_bars || on_grid) onsets.insert_or_assign(start, false);
        }
        if (onsets.size() > kMaxCatalogBassNotes) return std::unexpected(too_many_notes());
    }
    return onsets;
}

void catalog_bass_gates(const sequencer::Song& song, const CatalogRecipe& recipe,
                        double gate_factor, const GenerationOptions& options,
                        std::vector<BassEvent>& notes) {
    // The stable sort keeps input order among equal starts, so the unique pass below retains the
    // note that was added first.
    std::stable_sort(notes.begin(), notes.end(), [](const BassEvent& a, const BassEvent& b) {
        return a.start_tick < b.start_tick;
    });
    notes.erase(std::unique(notes.begin(), notes.end(),
                            [](const BassEvent& a, const BassEvent& b) {
                                return a.start_tick == b.start_tick;
                            }),
                notes.end());
    const detail::SongSpans spans(song);
    // Full intensity leaves the gate unchanged. Intensity 0.5 with a factor of 0.4 gives 1 - 0.5 *
    // 0.4 = 0.8.
    const double shorten = 1.0 - (1.0 - static_cast<double>(options.intensity)) * gate_factor;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const std::uint64_t start = notes[i].start_tick;
        const sequencer::Chord* chord = spans.chords.holding(start);
        // Without a chord under the note, only the next note or the song end limits it.
        const std::uint64_t end = chord != nullptr ? detail::span_end(*chord) : song.length_ticks;
        const std::uint64_t next = i + 1 < notes.size() ? notes[i + 1].start_tick : song.length_ticks;
        const std::uint64_t until = std::min(end, next);
        const std::uint64_t room = until > start ? until - start : 0;
        const std::uint64_t span = room == 0 ? 1 : room;
        // The percentage is taken in integers before scaling: 480 ticks at 83 percent give 398,
        // and a factor of 0.8 then rounds 318.4 to 318.
        const long long gate = std::max<long long>(
            detail::round_half_away(static_cast<double>(span * recipe.bass_gate_percent / 100) *
                                    shorten),
            1);
        // A note always sounds: a start at the song end keeps one tick.
        notes[i].length = std::max<std::uint64_t>(
            std::min(room, static_cast<std::uint64_t>(gate)), 1);
    }
}

}  // namespace arranger
