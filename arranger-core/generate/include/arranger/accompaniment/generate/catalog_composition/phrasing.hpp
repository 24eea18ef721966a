// Catalog onset phrasing: before an off-pulse recipe onset is used, a seeded choice shared by
// each group of four bars keeps it, nudges it a quarter pulse earlier or later, or leaves it out,
// so a recipe does not repeat mechanically. On-pulse onsets and the fifteen styles whose feel
// must stay exact are never touched.
//
//   auto onset = phrase_catalog_onset(style, options.seed, bar, tick);
//   if (onset.keep) place(onset.tick);
#pragma once

#include <cstdint>

#include "arranger/accompaniment/generate/catalog_composition/clock.hpp"
#include "arranger/style/builtin_styles.hpp"
#include "rhythm/humanize_hash.hpp"
#include "sequencer/song.hpp"

namespace arranger {

// The salt of the phrasing draw: "PHRA" shifted into place.
inline constexpr std::uint64_t kPhraseSalt = rhythm::shifted_tag(rhythm::stream_tag("PHRA"));

struct PhrasedOnset {
    bool keep = true;
    std::uint64_t tick = 0;

    bool operator==(const PhrasedOnset&) const = default;
};

// `style` is the built-in style byte (54: none, which is phrased like any unlisted style).
bool catalog_style_is_phrased(std::uint8_t style);

PhrasedOnset phrase_catalog_onset(std::uint8_t style, std::uint64_t seed, const CatalogBar& bar,
                                  std::uint64_t tick);

// As phrase_catalog_onset, but a chord start never moves and a moved onset never leaves the
// chord that holds it.
PhrasedOnset phrase_catalog_onset_in_chord(const sequencer::Song& song, std::uint8_t style,
                                           std::uint64_t seed, const CatalogBar& bar,
                                           std::uint64_t tick);

}  // namespace arranger
