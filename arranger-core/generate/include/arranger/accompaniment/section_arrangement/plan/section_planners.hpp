// Planning one section on its own. Slow practice composes a section whose tempo lies below the
// style's minimum at that minimum and stores it at the practice tempo the player chose.
//
//   auto plan = plan_slow_practice_section(section_song, manifest, options, locked_segment);
#pragma once

#include <expected>

#include "arranger/records.hpp"
#include "arranger/style/manifest.hpp"
#include "sequencer/song.hpp"

namespace arranger {

// `locked` is the section's previous plan when its bass or drums are locked; null otherwise.
std::expected<Accompaniment, GenerationError> plan_slow_practice_section(
    const sequencer::Song& section_song, const style::StyleManifest& manifest,
    const GenerationOptions& options, const Accompaniment* locked);

}  // namespace arranger
