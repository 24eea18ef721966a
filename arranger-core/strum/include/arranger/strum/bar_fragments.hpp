// The ordinary strum plan's bars: the song shapes it serves (whole 4/4 bars, bounded size,
// comping Silence only), the eighth-note stroke cells of a strum family varied every four bars,
// and the attacks of one harmonic span placed and swung inside it.
//
//   auto clock = admit_bar_fragments(song);       // refuses before any planning
//   auto cells = legacy_pattern_cells(family, seed, bar);
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "arranger/errors.hpp"
#include "arranger/guitar_records.hpp"
#include "sequencer/meter_clock.hpp"
#include "sequencer/song.hpp"

namespace arranger {

inline constexpr std::uint64_t kMaxBarFragments = 4096;
inline constexpr std::uint64_t kPreparationScanBudget = 8'000'000;

struct LegacyStrokeCell {
    std::uint8_t direction = 0;  // 0 down, 1 up
    std::uint8_t muted = 0;
    std::uint8_t accent = 0;
    std::uint8_t anchored = 0;
    std::uint8_t position = 0;  // eighth 0..=7 of the 4/4 bar

    bool operator==(const LegacyStrokeCell&) const = default;
};

struct SpanAttack {
    std::uint64_t tick = 0;
    std::uint8_t direction = 0;
    std::uint8_t muted = 0;
    std::uint8_t accent = 0;
    std::uint8_t turnaround = 0;

    bool operator==(const SpanAttack&) const = default;
};

// The song's meter clock when every bar is a plain 4/4 bar, the song fits the bar and scan
// budgets and its comping instructions are all Silence.
std::expected<sequencer::MeterClock, GuitarPlanError> admit_bar_fragments(
    const sequencer::Song& song);

// Patterns 0..=8 only; a catalog pattern here is a broken invariant.
std::vector<LegacyStrokeCell> legacy_pattern_cells(std::uint8_t pattern, std::uint64_t seed,
                                                   std::uint64_t bar_index);

// The attacks of one voicing's span, sorted by tick with one attack per tick. A turnaround that
// does not fit is recorded in `yields`, never an error.
std::expected<std::vector<SpanAttack>, GuitarPlanError> plan_span_attacks(
    const sequencer::Song& song, const GuitarVoicing& voicing, const GuitarSetup& setup,
    std::uint64_t preparation_start, std::uint64_t sweep_ticks, std::vector<RoleYield>& yields);

// Keeps the first of every run of equal ticks in a list sorted by tick.
template <typename T>
void dedup_attacks_by_tick(std::vector<T>& sorted) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (kept > 0 && sorted[kept - 1].tick == sorted[i].tick) continue;
        if (kept != i) sorted[kept] = std::move(sorted[i]);
        ++kept;
    }
    sorted.resize(kept);
}

}  // namespace arranger
