// phrase_catalog_onset_in_chord over a song's span lookup built once by the caller.
#pragma once

#include "arranger/accompaniment/generate/catalog_composition/phrasing.hpp"
#include "catalog_composition/song_spans.hpp"

namespace arranger {

PhrasedOnset phrase_onset_in_chord(const detail::SongSpans& spans, std::uint8_t style,
                                   std::uint64_t seed, const CatalogBar& bar, std::uint64_t tick);

}  // namespace arranger
