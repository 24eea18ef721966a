// The guitar's strokes laid out in time for the native catalog score: bar by bar on the song
// clock, every meter, playing mode and ALT TIME reading, with seeded variation, fills and a
// pickup, then cut into one list per harmonic chord, each opened by an entry stroke.
//
//   auto lists = plan_catalog_strokes(song, setup);  // one list per chord that is not N.C.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "arranger/errors.hpp"
#include "arranger/guitar_records.hpp"
#include "arranger/style/stroke_cell.hpp"
#include "rhythm/feel.hpp"
#include "sequencer/meter_clock.hpp"
#include "sequencer/song.hpp"

namespace arranger {

inline constexpr std::uint64_t kMaxPhysicalMeterFragments = 4096;

struct CatalogStroke {
    std::uint64_t tick = 0;
    std::uint8_t kind = 0;
    std::uint8_t position = 0;
    std::uint8_t direction = 0;
    std::uint8_t accent = 0;
    std::uint8_t required = 0;
    std::uint8_t late_flag = 0;  // fill figures, fill-beat optional strokes, the pickup

    bool operator==(const CatalogStroke&) const = default;
};


std::expected<sequencer::MeterClock, GuitarPlanError> check_physical_meter(
    const sequencer::Song& song);

std::expected<std::vector<std::vector<CatalogStroke>>, GuitarPlanError> plan_catalog_strokes(
    const sequencer::Song& song, const GuitarSetup& setup);

// Tick offset of a sixteenth inside a beat of `beat_ticks`: thirds of a compound beat, else the
// feel's swung position of the straight sixteenth.
std::expected<std::uint64_t, GuitarPlanError> step_offset_in_beat(std::uint64_t beat_ticks,
                                                                  std::uint8_t sixteenth,
                                                                  bool compound,
                                                                  const rhythm::Feel& feel);

struct BarOffset {
    bool valid = false;
    std::uint64_t offset = 0;

    bool operator==(const BarOffset&) const = default;
};

// The clock offset of a pattern offset: as written (m 0), a pattern bar stretched over two clock
// bars (m 1), or two pattern bars compressed into one (m 2, pass 0 or 1).
BarOffset interpret_bar_offset(const sequencer::ClockPiece& piece, std::uint8_t metric_interpretation,
                               std::uint8_t pass, std::uint64_t pattern_offset);

void push_stroke_in_fragment(std::vector<CatalogStroke>& strokes, const sequencer::ClockPiece& piece,
                             BarOffset offset, CatalogStroke stroke);

}  // namespace arranger
