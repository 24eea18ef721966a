// Short spellings of the generation errors the plan checks raise; each carries its full text.
#pragma once

#include <string>
#include <utility>

#include "arranger/accompaniment/playability/generation_error.hpp"

namespace arranger::detail {

inline GenerationError invalid_song_model(std::string text) {
    return make_generation_error(GenerationErrorKind::InvalidSongModel, std::move(text));
}

inline GenerationError incompatible_lock(std::string text) {
    return make_generation_error(GenerationErrorKind::IncompatibleLock, std::move(text));
}

}  // namespace arranger::detail
