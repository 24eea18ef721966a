// Performance embellishment and humanized placement of the drum and bass performance:
//   embellish_drums        one or two short pickup hits per bar (snare, kick or low tom) whose
//                          velocity follows the bar's own hits; take 0 adds none unless the
//                          groove asks for its double snare
//   performance_humanizer  the seeded timing humanizer of a generation
//   humanize_onset         one onset moved by the humanizer, kept inside its chord and section
#pragma once

#include <cstdint>
#include <vector>

#include "arranger/events.hpp"
#include "arranger/options.hpp"
#include "arranger/style/manifest.hpp"
#include "rhythm/humanize.hpp"
#include "sequencer/song.hpp"

namespace arranger {

std::vector<DrumEvent> embellish_drums(const sequencer::Song& song,
                                       const style::StyleEngine& engine,
                                       const GenerationOptions& options,
                                       std::vector<DrumEvent> events);

// Options and style are validated before generation: a refusal here is a broken invariant.
rhythm::Humanize performance_humanizer(const sequencer::Song& song,
                                       const style::StyleEngine& engine,
                                       const GenerationOptions& options);

std::uint64_t humanize_onset(const sequencer::Song& song, const rhythm::Humanize& humanizer,
                             std::uint64_t tick);

}  // namespace arranger
