// Planning one section on its own. Slow practice composes a section whose tempo lies below the
// style's minimum at that minimum and stores it at the practice tempo the player chose. A chart
// source is composed on its written meters under the options' pulse policy and carries the
// capture of the clock it was composed on.
//
//   auto plan = plan_slow_practice_section(section_song, manifest, options, locked_segment);
//   auto chart = plan_chart_source_section(source_song, manifest, options, locked_segment);
#pragma once

#include <expected>

#include "arranger/records.hpp"
#include "arranger/style/manifest.hpp"
#include "sequencer/song.hpp"
#include "sequencer/validated_song.hpp"

namespace arranger {

// `locked` is the section's previous plan when its bass or drums are locked; null otherwise.
std::expected<Accompaniment, GenerationError> plan_slow_practice_section(
    const sequencer::Song& section_song, const style::StyleManifest& manifest,
    const GenerationOptions& options, const Accompaniment* locked);
// The same over a section song the caller has validated.
std::expected<Accompaniment, GenerationError> plan_slow_practice_section(
    const sequencer::ValidatedSong& section_song, const style::StyleManifest& manifest,
    const GenerationOptions& options, const Accompaniment* locked);

// `locked` is the source's previous canonical plan when its bass or drums are locked.
std::expected<Accompaniment, GenerationError> plan_chart_source_section(
    const sequencer::Song& source_song, const style::StyleManifest& manifest,
    const GenerationOptions& options, const Accompaniment* locked);
// The same over a source song the caller has validated.
std::expected<Accompaniment, GenerationError> plan_chart_source_section(
    const sequencer::ValidatedSong& source_song, const style::StyleManifest& manifest,
    const GenerationOptions& options, const Accompaniment* locked);

}  // namespace arranger
