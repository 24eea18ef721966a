/*
 * Gives accompaniment onsets a seeded variation that lasts four bars, by dropping some off-pulse
 * onsets or moving them a quarter pulse. The choice depends only on the seed and the bar's group
 * of four, so repeated calls agree and parts given the same seed vary together. The chord-aware
 * entry points wrap the plain one: they hold chord starts in place and undo a move that would
 * leave the chord.
 */
#include "arranger/accompaniment/generate/catalog_composition/phrasing.hpp"

#include <algorithm>
#include <array>

#include "catalog_composition/phrasing_internal.hpp"

namespace arranger {
namespace {

using style::BuiltinStyle;

// Styles whose time feel must stay exact.
constexpr std::array kUnphrased{
    BuiltinStyle::Swing,     BuiltinStyle::Bebop,       BuiltinStyle::CoolJazz,
    BuiltinStyle::LatinJazz, BuiltinStyle::ModernHipHop, BuiltinStyle::House,
    BuiltinStyle::Techno,    BuiltinStyle::Trance,      BuiltinStyle::DrumAndBass,
    BuiltinStyle::Bluegrass, BuiltinStyle::Reggae,      BuiltinStyle::Ska,
    BuiltinStyle::BossaNova, BuiltinStyle::Samba,       BuiltinStyle::Salsa};

}  // namespace

// A byte that matches no listed style counts as phrased, including one outside the enum.
bool catalog_style_is_phrased(std::uint8_t style) {
    return std::none_of(kUnphrased.begin(), kUnphrased.end(),
                        [&](BuiltinStyle s) { return static_cast<std::uint8_t>(s) == style; });
}

PhrasedOnset phrase_catalog_onset(std::uint8_t style, std::uint64_t seed, const CatalogBar& bar,
                                  std::uint64_t tick) {
    if (!catalog_style_is_phrased(style)) return {true, tick};
    if (bar.pulse == 0) throw support::InternalError("catalog bar has a pulse");
    const std::uint64_t offset = tick - bar.start;
    // Onsets on a pulse return before the choice is drawn, so the beat survives every variation.
    if (offset % bar.pulse == 0) return {true, tick};
    const double unit = rhythm::seeded_unit(seed, bar.index / 4, kPhraseSalt);
    const int choice = std::min(static_cast<int>(6.0 * unit), 5);
    // Positions count eighths of a pulse: with a pulse of 480, offset 720 is step 12. The tick
    // must not precede the bar start, because the subtraction is unsigned.
    const std::uint64_t p = 8 * offset / bar.pulse;
    const std::int64_t q = static_cast<std::int64_t>(p % 32);
    const std::uint64_t group = p - static_cast<std::uint64_t>(q);
    const bool late = ((bar.index >> 1) & 1) != 0;
    const bool first_half = (p & 16) == 0;
    std::int64_t shift = 0;
    switch (choice) {
        case 1:
            if ((p & 8) != 0) return {false, tick};
            break;
        case 2: shift = -2; break;
        case 3: shift = 2; break;
        // Bars 0 and 1 of four pull the first half early and push the second late; bars 2 and 3 do
        // the reverse.
        case 4: shift = first_half == late ? 2 : -2; break;
        case 5:
            if (first_half == late) return {false, tick};
            break;
        default: break;
    }
    // The clamp keeps a move inside its 32-step group and off the group's first step: step 12
    // shifted by -2 becomes 10, while step 1 becomes 2.
    const std::int64_t moved = std::clamp<std::int64_t>(q + shift, 2, 30);
    const std::uint64_t new_offset = bar.pulse * (group + static_cast<std::uint64_t>(moved)) / 8;
    return {true, new_offset < bar.length ? bar.start + new_offset : tick};
}

PhrasedOnset phrase_onset_in_chord(const detail::SongSpans& spans, std::uint8_t style,
                                   std::uint64_t seed, const CatalogBar& bar,
                                   std::uint64_t tick) {
    const sequencer::Chord* chord = spans.chords.holding(tick);
    // This test comes before phrasing so that a variation cannot drop or move the onset that
    // states a new chord.
    if (chord != nullptr && chord->start_tick == tick) return {true, tick};
    const PhrasedOnset phrased = phrase_catalog_onset(style, seed, bar, tick);
    if (!phrased.keep || chord == nullptr) return {phrased.keep, tick};
    const bool inside = chord->start_tick <= phrased.tick && phrased.tick < detail::span_end(*chord);
    return {true, inside ? phrased.tick : tick};
}

PhrasedOnset phrase_catalog_onset_in_chord(const sequencer::Song& song, std::uint8_t style,
                                           std::uint64_t seed, const CatalogBar& bar,
                                           std::uint64_t tick) {
    // Builds the span lookup on each call, so loops over many onsets should build it once and call
    // phrase_onset_in_chord.
    return phrase_onset_in_chord(detail::SongSpans(song), style, seed, bar, tick);
}

}  // namespace arranger
