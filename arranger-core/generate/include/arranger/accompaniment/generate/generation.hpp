// The doors through which band compose asks for a bass-and-drums take: with a style manifest in
// hand (`generate_accompaniment_for_style`) or a captured recipe (`generate_accompaniment_compat`,
// the compatibility generator that knows no meter maps, guitar or keyboard). Each refuses what
// needs a more specific adapter, validates song and options, prepares the supported harmony,
// generates the bass and then the drums, takes locked parts over from the previous plan and
// validates the plan it returns. The caller's song, options and previous plan never change.
//
//   auto plan = generate_accompaniment_for_style(song, manifest, options, nullptr);
//   if (!plan) show(plan.error().message);
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "arranger/accompaniment/playability/generation_error.hpp"
#include "arranger/events.hpp"
#include "arranger/options.hpp"
#include "arranger/records.hpp"
#include "arranger/style/manifest.hpp"
#include "sequencer/song.hpp"
#include "sequencer/validated_song.hpp"

namespace arranger {

struct SupportedHarmony {
    std::vector<std::size_t> chords;  // indexes of the chords whose symbol parses, song order
    std::vector<std::string> warnings;
    bool silent = false;  // no supported chord, and generation goes on without harmony

    bool operator==(const SupportedHarmony&) const = default;
};

struct GeneratedParts {
    std::vector<BassEvent> bass;
    std::vector<DrumEvent> drums;

    bool operator==(const GeneratedParts&) const = default;
};

// The catalog-bass word (the sampled performance, 0 or 1) and the bass-instrument word (its
// revision) a plan stores.
struct PlanRevisions {
    std::uint32_t catalog_bass = 0;
    std::uint32_t bass_instrument = 3;

    bool operator==(const PlanRevisions&) const = default;
};

// The style's engine with the requested feel in place of its own groove (and its swing off);
// unchanged when the style's feel is asked for.
style::StyleEngine engine_with_feel(style::StyleEngine engine, const GenerationFeel& feel);

// Tempo inside the style's range and meter among its supported ones; else InvalidOptions.
std::expected<void, GenerationError> check_song_fits_style(const sequencer::Song& song,
                                                           const style::StyleManifest& manifest);

std::expected<SupportedHarmony, GenerationError> collect_supported_harmony(
    const sequencer::Song& song, const style::StyleEngine& engine, bool allow_silence);

// The bass strictly before the drums, each from its own part options; locked parts copied from
// `previous`, which the callers have checked is given (a missing one is a broken invariant).
// A song the caller has validated is not validated again.
std::expected<GeneratedParts, GenerationError> generate_parts(
    const sequencer::Song& song, const style::StyleEngine& engine,
    const GenerationOptions& options, const Accompaniment* previous,
    const SupportedHarmony& harmony, float planning_tempo);
std::expected<GeneratedParts, GenerationError> generate_parts(
    const sequencer::ValidatedSong& song, const style::StyleEngine& engine,
    const GenerationOptions& options, const Accompaniment* previous,
    const SupportedHarmony& harmony, float planning_tempo);

PlanRevisions plan_revisions(const style::StyleManifest* captured, const Accompaniment* previous,
                             const GenerationOptions& options);

// The revisions as the plan stores them: the sampled revision is present exactly when the
// catalog-bass word is nonzero.
PlanRevisions stored_plan_revisions(const Accompaniment& plan);
void store_plan_revisions(Accompaniment& plan, PlanRevisions revisions);

// Each also takes a song its caller has validated: the same refusals in the same order, and
// the song is not validated again.
std::expected<Accompaniment, GenerationError> generate_accompaniment_for_style(
    const sequencer::Song& song, const style::StyleManifest& manifest,
    const GenerationOptions& options, const Accompaniment* previous);
std::expected<Accompaniment, GenerationError> generate_accompaniment_for_style(
    const sequencer::ValidatedSong& song, const style::StyleManifest& manifest,
    const GenerationOptions& options, const Accompaniment* previous);

std::expected<Accompaniment, GenerationError> generate_accompaniment_compat(
    const sequencer::Song& song, StyleRecipe recipe, const GenerationOptions& options,
    const Accompaniment* previous, bool allow_silence, float tempo_scale);
std::expected<Accompaniment, GenerationError> generate_accompaniment_compat(
    const sequencer::ValidatedSong& song, StyleRecipe recipe, const GenerationOptions& options,
    const Accompaniment* previous, bool allow_silence, float tempo_scale);

}  // namespace arranger
