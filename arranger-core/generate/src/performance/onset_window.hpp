// Humanized placement of one onset against spans already looked up once for the whole song, so
// the drum performance can place every stroke of a long chart without rescanning its chords.
#pragma once

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "catalog_composition/song_spans.hpp"
#include "rhythm/humanize.hpp"
#include "sequencer/song.hpp"

namespace arranger::detail {

// The onset moved by the humanizer inside its chord and section; onsets on a beat, a quarter, a
// chord start or a section start, and those in a window of a sixteenth or less, stay put.
inline std::uint64_t humanize_onset_in(const sequencer::Song& song, const SongSpans& spans,
                                       const rhythm::Humanize& humanizer, std::uint64_t tick) {
    const std::uint64_t tpq = song.ticks_per_quarter;
    const std::uint64_t numerator = song.time_signature.numerator;
    const std::uint64_t denominator = song.time_signature.denominator;
    const bool compound = numerator >= 3 && numerator % 3 == 0 && denominator >= 8;
    const std::uint64_t grid = (compound ? 12 : 4) * tpq;
    // tick x denominator is a multiple of the grid exactly when tick is a multiple of
    // grid / gcd(grid, denominator); no product can overflow.
    const bool on_beat = tick % (grid / std::gcd(grid, denominator)) == 0;
    const auto* chord = spans.chords.holding(tick);
    const auto* section = spans.sections.holding(tick);
    bool anchored = on_beat || tick % tpq == 0 || (chord != nullptr && chord->start_tick == tick) ||
                    (section != nullptr && section->start_tick == tick);
    std::uint64_t low = chord != nullptr ? chord->start_tick : 0;
    std::uint64_t high = chord != nullptr ? span_end(*chord) : song.length_ticks;
    if (section != nullptr) {
        low = std::max(low, section->start_tick);
        high = std::min(high, section->end_tick);
    }
    if (high <= low) return low;
    anchored = anchored || high - low <= tpq / 4;
    const std::int64_t moved = static_cast<std::int64_t>(tick) +
                               rhythm::humanize_timing_ticks(humanizer, tick, anchored);
    return static_cast<std::uint64_t>(std::clamp<std::int64_t>(
        moved, static_cast<std::int64_t>(low), static_cast<std::int64_t>(high - 1)));
}

}  // namespace arranger::detail
