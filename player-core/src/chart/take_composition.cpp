/*
 * Composes a whole take from a preset and settings: it resolves the style, builds options and
 * song, compiles a performance and has the band accompaniment composed from them. Each step needs
 * the results of earlier ones, and the first failure is returned as plain text without its error
 * kind. The song's tempo is held to the style's maximum during composition and set back before the
 * take is returned.
 */
#include "player/chart/take_composition.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "arranger/accompaniment/band/compose.hpp"
#include "arranger/accompaniment/band/guitar_capture.hpp"
#include "arranger/style/registry.hpp"
#include "player/chart/chart_grid.hpp"
#include "player/chart/generation_options.hpp"
#include "sequencer/performance.hpp"

namespace player::chart {

std::expected<ComposedTake, std::string> compose_take_accompaniment(const ChartPreset& preset,
                                                                    const session::Settings& settings) {
    // The composed take is validated with its captured guitar, here and by the caller.
    arranger::initialize_band_guitar_checks();
    const auto style_text = session::effective_style_id(settings, preset);
    if (!style_text) return std::unexpected(std::string("Unknown scene"));

    const auto& registry = arranger::style::init_style_registry();
    auto style_id = arranger::style::new_style_id(*style_text);
    if (!style_id) return std::unexpected(std::move(style_id.error().message));
    auto found = arranger::style::lookup_style_manifest(registry, *style_id);
    if (!found) return std::unexpected(std::move(found.error().message));
    const arranger::style::StyleManifest& manifest = **found;

    // Built before the chart is parsed, so when both the settings and the chart are bad, the
    // settings error is the one returned.
    auto options = build_generation_options(preset, settings, manifest);
    if (!options) return std::unexpected(std::move(options.error().message));

    auto song = build_chart_grid(settings.chart, settings.bpm);
    if (!song) return std::unexpected(std::move(song.error().message));

    // Below the style's range the band is composed as slow practice; above it, at the style's
    // fastest, and the user's own tempo goes back into the song afterwards.
    const float user_tempo = song->tempo_bpm;
    // For a style range of 90 to 140, a tempo of 70 stays 70 with slow practice on, while 160 is
    // composed at 140.
    if (user_tempo < manifest.tempo.minimum_bpm) options->slow_practice = 1;
    // NaN needs its own branch: std::min with NaN as first argument returns that NaN.
    song->tempo_bpm = std::isnan(user_tempo) ? manifest.tempo.maximum_bpm
                                             : std::min(user_tempo, manifest.tempo.maximum_bpm);

    // Comes after the tempo change, so the sequence and performance are made from the same song
    // the composer receives.
    const auto sequence = sequencer::default_sequence_from_sections(*song);
    auto performance = sequencer::compile_performance(*song, sequence);
    if (!performance) return std::unexpected(std::move(performance.error().message));

    auto accompaniment = arranger::compose_band_accompaniment(*song, sequence, *performance, manifest,
                                                              *options, nullptr);
    if (!accompaniment) return std::unexpected(std::move(accompaniment.error()));

    // Must precede the return, which moves the song away.
    song->tempo_bpm = user_tempo;
    return ComposedTake{std::move(*song), std::move(*accompaniment), user_tempo};
}

}  // namespace player::chart
