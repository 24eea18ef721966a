// Fills: short runs of up to four hits in the last quarter note before a fill point, written
// after the groove. Every section ends on a fill, and every four bars inside a section may get
// one, as likely as the style's fill probability and the options' fill level make it. Built-in
// styles draw one of four templates of their fill group; custom styles take theirs from the drum
// groove. Fill hits push aside the timekeeping cymbals they land on.
//
//   place_fills(song, engine, options, events);  // appends; the list is not re-sorted
//   adapt_fill_hits(engine, events);            // built-in styles: the recipe's kit, normalised
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "arranger/accompaniment/generate/catalog_composition/clock.hpp"
#include "arranger/events.hpp"
#include "arranger/options.hpp"
#include "arranger/style/builtin_styles.hpp"
#include "arranger/style/manifest.hpp"
#include "sequencer/song.hpp"

namespace arranger {

struct FillHit {
    float level = 0.0f;
    sequencer::DrumPiece piece = sequencer::DrumPiece::Snare;
    bool accent = false;
    bool ghost = false;

    bool operator==(const FillHit&) const = default;
};

using FillTemplate = std::array<FillHit, 4>;  // in playing order

enum class FillGroup : std::uint8_t {
    SoulAndFunk = 0,
    Jazz = 1,
    FolkAndCountry = 2,
    LatinAndReggae = 3,
    HipHopAndElectronic = 4,
    OrchestralAndWorld = 5,
    Rest = 6,
};

inline constexpr std::size_t kFillGroupCount = 7;

FillGroup catalog_fill_group(style::BuiltinStyle style);
// The group's four variants.
std::span<const FillTemplate, 4> catalog_fill_templates(FillGroup group);
// A built-in style's fill at fill point `tick`: the variant is drawn from the seed.
FillTemplate catalog_fill_variant(style::BuiltinStyle style, std::uint64_t seed,
                                  std::uint64_t tick);

// The custom-style template of a drum groove when the style has no phrase recipe. Grooves 2..=8
// have one form; 9 and the others two (`second_form`).
FillTemplate custom_fill_template(std::uint8_t drum_groove, bool second_form);

// The drum groove's preset level, before the engine's drum intensity multiplies it.
float fill_level_factor(std::uint8_t drum_groove);

// Appends the fills of the whole song.
void place_fills(const sequencer::Song& song, const style::StyleEngine& engine,
                 const GenerationOptions& options, std::vector<DrumEvent>& events);

// Clears the fill window before `fill_point` and appends one fill of `section`. With a chart
// clock (chart-meter composition) the fill swings on that clock.
void write_fill(const sequencer::Song& song, const style::StyleEngine& engine,
                const GenerationOptions& options, std::vector<DrumEvent>& events,
                const sequencer::Section& section, std::uint64_t fill_point,
                std::uint64_t ticks_per_quarter, const CatalogClock* chart_clock = nullptr);

// Removes the events the new fill displaces in [first, fill_point): every hand-played one for a
// custom style; for a built-in style only plain timekeeping cymbals on a fill hit's tick.
void clear_fill_window(std::vector<DrumEvent>& events, std::uint64_t first,
                       std::uint64_t fill_point, bool custom_style,
                       std::span<const DrumEvent> fill_events);

// Built-in styles: fill hits move to the recipe's kit (soft kits on toms, bluegrass on the pedal
// hi-hat, side-stick snares); then the whole list is normalised. Custom styles are left alone.
void adapt_fill_hits(const style::StyleEngine& engine, std::vector<DrumEvent>& events);

}  // namespace arranger
