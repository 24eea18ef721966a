// Chart-meter composition: the bass and drums of one chart section composed on the chart's own
// written meters. Every written bar is split into the beat groups of its meter, recipe steps run
// on across them, fills fall on every fourth written bar and at section ends, and the catalog
// bass is admitted on the fretboard at the style's maximum tempo. The chart-meter revision and
// the style pulse come as arguments; options asking for a chart meter are refused.
//
//   auto composed = compose_chart_meter_accompaniment(song, id, options, 1, pulse, registry);
//   // composed->plan has no chart capture yet: the section planner attaches it
#pragma once

#include <cstdint>
#include <expected>
#include <variant>
#include <vector>

#include "arranger/accompaniment/generate/catalog_composition/clock.hpp"
#include "arranger/accompaniment/generate/catalog_reachability/admission.hpp"
#include "arranger/events.hpp"
#include "arranger/options.hpp"
#include "arranger/records.hpp"
#include "arranger/style/manifest.hpp"
#include "arranger/style/registry.hpp"
#include "sequencer/playback_instructions.hpp"
#include "sequencer/song.hpp"
#include "sequencer/validated_song.hpp"
#include "sequencer/written_meter.hpp"

namespace arranger {

// What band compose needs besides the plan to capture the chart source it came from.
struct ChartMeterComposition {
    Accompaniment plan;
    std::vector<sequencer::MeterPoint> meter_points;
    std::vector<sequencer::PlaybackInstruction> instructions;
    std::variant<BassAdmission, NotPhysical> bass_admission;
    std::uint32_t revision = sequencer::kChartMeterRevision;
    sequencer::Pulse pulse = sequencer::Pulse::EvenEighths;

    bool operator==(const ChartMeterComposition&) const = default;
};

// Most written bars the chart meter support check walks.
inline constexpr std::uint64_t kChartSupportBarLimit = 4096;

std::expected<ChartMeterComposition, GenerationError> compose_chart_meter_accompaniment(
    const sequencer::Song& song, const style::StyleId& style_id, const GenerationOptions& options,
    std::uint32_t revision, sequencer::Pulse pulse, const style::StyleRegistry& registry);

// Every written bar composes under the revision and pulse, and every beat group's meter is one
// the style lists (a recipe of the catalog revision also plays 5/8 groups).
std::expected<void, GenerationError> check_chart_meter_support(const sequencer::Song& song,
                                                               const style::StyleManifest& manifest,
                                                               std::uint32_t revision,
                                                               sequencer::Pulse pulse);

// The catalog bass line of the options' bass part on an explicit clock, placed on that clock,
// held to a bassist's reach at `tempo` and joined legato.
std::expected<std::vector<BassEvent>, GenerationError> compose_chart_catalog_bass(
    const sequencer::Song& song, const style::StyleEngine& engine,
    const GenerationOptions& options, const CatalogClock& clock, float tempo);
// The same over a song the caller has validated.
std::expected<std::vector<BassEvent>, GenerationError> compose_chart_catalog_bass(
    const sequencer::ValidatedSong& song, const style::StyleEngine& engine,
    const GenerationOptions& options, const CatalogClock& clock, float tempo);

}  // namespace arranger
