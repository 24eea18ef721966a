// The bass answer: a style's phrase recipe shapes a custom bass line. Some recipes thin the
// line; off-beat notes become passing tones (or, for one recipe, octave lifts); each bar is
// answered by one or two seeded passing notes; approach notes are re-targeted; and three recipes
// refit the whole line as a walking line. Every choice hashes the seed with the bar group.
//
//   if (auto ok = compose_bass_answer(song, engine, options, events); !ok) ...  // refit failed
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "arranger/accompaniment/playability/bass_line_error.hpp"
#include "arranger/events.hpp"
#include "arranger/options.hpp"
#include "arranger/style/manifest.hpp"
#include "sequencer/song.hpp"

namespace arranger {

// The pitch in low..=high of the chord's interval number (degree mod interval count) nearest
// the reference, the lower one on a tie; none when the symbol does not parse.
std::optional<std::uint8_t> nearest_chord_degree_pitch(std::string_view symbol, int reference,
                                                       std::uint64_t degree, int low, int high);

// Recipe 17 (none) leaves the events alone. Only the walking refit fails; the events then stay
// as the earlier steps made them.
std::expected<void, BassLineError> compose_bass_answer(const sequencer::Song& song,
                                                       const style::StyleEngine& engine,
                                                       const GenerationOptions& options,
                                                       std::vector<BassEvent>& events);

}  // namespace arranger
