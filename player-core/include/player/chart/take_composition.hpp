// Composing one take: the take's settings become the chart song and the band composed for it by
// the style library. The style's tempo range applies here: a tempo below the style's minimum
// composes as slow practice, one above its maximum composes at the maximum, and the returned
// song always keeps the user's own tempo.
//
//   auto take = player::chart::compose_take_accompaniment(kChartPreset, settings);
//   if (!take) show(take.error());  // one English message
//   play(take->song, take->accompaniment);
#pragma once

#include <expected>
#include <string>

#include "arranger/records.hpp"
#include "player/chart/chart_preset.hpp"
#include "player/session/settings.hpp"
#include "sequencer/song.hpp"

namespace player::chart {

struct ComposedTake {
    sequencer::Song song;  // at the user's tempo
    arranger::Accompaniment accompaniment;
    float tempo_bpm = 0.0f;  // the user's tempo

    bool operator==(const ComposedTake&) const = default;
};

// Pure: the same preset and settings always give the same take. Runs on the session worker.
std::expected<ComposedTake, std::string> compose_take_accompaniment(const ChartPreset& preset,
                                                                    const session::Settings& settings);

}  // namespace player::chart
