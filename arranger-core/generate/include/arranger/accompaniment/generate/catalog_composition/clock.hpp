// The catalog clock: the bar geometry every catalog composition shares. A generated clock is a
// run of equal cells (one bar; two bars of 2/4; four bars of 3/8) for a song without a meter
// map; an explicit clock has one entry per beat group of every written bar of the song's meter
// clock, for chart-meter composition. On top of it: placing a recipe step list in a bar, step
// arithmetic, and the swing and humanize of single ticks.
//
//   auto clock = build_catalog_clock(song);  // or the "at most 4096 bars" text
//   for (std::uint64_t i = 0; i < catalog_bar_count(*clock); ++i)
//       for (auto [tick, step] : onsets_in_bar(catalog_bar_by_index(*clock, i), 1, steps)) ...
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "arranger/style/manifest.hpp"
#include "rhythm/humanize.hpp"
#include "sequencer/song.hpp"
#include "sequencer/written_meter.hpp"
#include "support/internal_error.hpp"

namespace arranger {

inline constexpr std::uint64_t kMaxCatalogBars = 4096;

// One generated cell, or one beat group of a written bar in an explicit clock.
struct CatalogBar {
    std::uint64_t is_explicit = 0;  // 1 for an explicit entry
    std::uint64_t step_offset = 0;  // explicit: steps from the song start to the entry
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    std::uint64_t pulse = 0;  // ticks per eight steps
    std::uint64_t index = 0;  // cell number, or the written bar's ordinal
    std::uint64_t beat = 0;   // explicit: the pulse before any eighth doubling
    bool last = false;
    bool cadence = false;  // may carry call-and-answer additions

    bool operator==(const CatalogBar&) const = default;
};

struct CatalogClock {
    std::vector<CatalogBar> bars;  // explicit entries; empty for a generated clock
    std::uint64_t cell_length = 0;
    std::uint64_t pulse = 0;
    std::uint64_t cell_count = 0;

    bool operator==(const CatalogClock&) const = default;
};

// A placed onset: its tick and its step position in the bar.
struct CatalogOnset {
    std::uint64_t tick = 0;
    std::uint64_t step = 0;

    bool operator==(const CatalogOnset&) const = default;
};

std::expected<CatalogClock, std::string> build_catalog_clock(const sequencer::Song& song);

// `eighth_doubling`: a beat group counted in eighths steps twice as slowly.
std::expected<CatalogClock, std::string> build_chart_catalog_clock(const sequencer::Song& song,
                                                                   std::uint32_t revision,
                                                                   sequencer::Pulse style_pulse,
                                                                   bool eighth_doubling);

// The generated clock with its pulse doubled up to a quarter; a bar shorter than a quarter
// repeats over the least common multiple of four pulses and the bar.
std::expected<CatalogClock, std::string> build_bass_meter_clock(const sequencer::Song& song);

std::uint64_t catalog_bar_count(const CatalogClock& clock);
CatalogBar catalog_bar_at(const CatalogClock& clock, std::uint64_t tick);
CatalogBar catalog_bar_by_index(const CatalogClock& clock, std::uint64_t index);

// Calls `visit(CatalogOnset)` for every onset of `steps` in the bar, in list order. Explicit
// entries run the pattern on across entries; a generated cell plays the steps of its own pattern
// bar once per four-beat group that fits.
template <class Visit>
void visit_onsets_in_bar(const CatalogBar& bar, std::uint64_t pattern_bars,
                         std::span<const std::uint8_t> steps, Visit&& visit) {
    if (bar.pulse == 0 || pattern_bars == 0)
        throw support::InternalError("catalog bar has a pulse and a pattern");
    if (bar.is_explicit != 0) {
        const std::uint64_t period = 32 * pattern_bars;
        const std::uint64_t first = bar.step_offset;
        const std::uint64_t end = first + 8 * bar.length / bar.pulse;
        if (end == first) return;
        for (std::uint64_t cycle = first / period; cycle <= (end - 1) / period; ++cycle)
            for (std::uint8_t s : steps) {
                const std::uint64_t f = cycle * period + s;
                if (f >= first && f < end)
                    visit(CatalogOnset{bar.start + (f - first) * bar.pulse / 8, s % 32u});
            }
        return;
    }
    const std::uint64_t pattern_bar = bar.index % pattern_bars;
    const std::uint64_t pulses = (bar.length + bar.pulse - 1) / bar.pulse;
    const std::uint64_t groups = (pulses + 3) / 4;
    for (std::uint64_t k = 0; k < groups; ++k)
        for (std::uint8_t s : steps) {
            if (s / 32u != pattern_bar) continue;
            const std::uint64_t q = s % 32u + 32 * k;
            if (q * bar.pulse / 8 < bar.length)
                visit(CatalogOnset{bar.start + q * bar.pulse / 8, q});
        }
}

std::vector<CatalogOnset> onsets_in_bar(const CatalogBar& bar, std::uint64_t pattern_bars,
                                        std::span<const std::uint8_t> steps);

std::uint64_t catalog_step_index(const CatalogBar& bar, std::uint64_t tick);
bool on_half_group(const CatalogBar& bar, std::uint64_t tick);

// The style's groove feel applied to the tick; unchanged without a feel or when it cannot swing.
std::uint64_t swing_catalog_tick(const CatalogClock& clock, const sequencer::Song& song,
                                 const style::StyleEngine& engine, std::uint64_t tick);

// The humanized tick inside the window its bar, chord and section leave it.
std::uint64_t humanize_catalog_tick(const CatalogClock& clock, const sequencer::Song& song,
                                    const rhythm::Humanize& humanize, std::uint64_t tick);

}  // namespace arranger
