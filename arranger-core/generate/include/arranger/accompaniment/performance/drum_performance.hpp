// The drum part of one take. A built-in style's drums come from its catalog recipe, a custom
// style's from the groove presets clocked in seconds and turned into events here; both then get
// fills, humanized timing, lengths and velocities and a final tick order. Built-in styles are
// also fitted to their kit, normalised again after humanizing and held to what two hands and two
// feet can play; custom events are taken as the groove wrote them.
//
//   auto drums = compose_drum_performance(song, supported, engine, drum_options, ceiling);
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "arranger/accompaniment/generate/catalog_composition/clock.hpp"
#include "arranger/accompaniment/playability/generation_error.hpp"
#include "arranger/events.hpp"
#include "arranger/groove/clocking.hpp"
#include "arranger/options.hpp"
#include "arranger/style/manifest.hpp"
#include "sequencer/song.hpp"
#include "sequencer/validated_song.hpp"

namespace arranger {

// Recovery times of the drummer the built-in styles are checked against.
inline constexpr std::uint16_t kDrumHandRecoveryMs = 55;
inline constexpr std::uint16_t kDrumFootRecoveryMs = 70;

// The stream tag of a piece's velocity jitter: "DRUM" XOR the piece's plain General MIDI note.
std::uint64_t drum_velocity_tag(sequencer::DrumPiece piece);

// The groove request of a custom style: the preset of its drum groove, on the song's tempo and
// meter, with the engine's subdivision, swing, feel and intensity and the options' density.
GrooveRequest custom_groove_request(const sequencer::Song& song, const style::StyleEngine& engine,
                                    const GenerationOptions& options);

// Groove hits as drum events on the song's ticks (the custom-style road before fills).
std::vector<DrumEvent> groove_hits_to_events(const sequencer::Song& song,
                                             const style::StyleEngine& engine,
                                             const GenerationOptions& options,
                                             std::span<const GrooveHit> hits);

// `options` are the drum part's derived options; `supported` the chord indexes the take plays;
// `playability_tempo` the ceiling the built-in styles' playability pass converts at. Errors: a
// catalog composition text as InvalidOptions, the groove's DrumError as the Drum error, or the
// playability pass's error.
std::expected<std::vector<DrumEvent>, GenerationError> compose_drum_performance(
    const sequencer::Song& song, std::span<const std::size_t> supported,
    const style::StyleEngine& engine, const GenerationOptions& options, float playability_tempo);
// The same over a song the caller has validated.
std::expected<std::vector<DrumEvent>, GenerationError> compose_drum_performance(
    const sequencer::ValidatedSong& song, std::span<const std::size_t> supported,
    const style::StyleEngine& engine, const GenerationOptions& options, float playability_tempo);

// Humanizes events on an explicit catalog clock in place and orders them (chart-meter
// composition).
void humanize_chart_drums(const sequencer::Song& song, const style::StyleEngine& engine,
                          const GenerationOptions& options, std::vector<DrumEvent>& events,
                          const CatalogClock& clock);

}  // namespace arranger
