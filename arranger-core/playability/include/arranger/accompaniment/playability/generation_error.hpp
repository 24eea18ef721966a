// GenerationError: the error of accompaniment generation, one tag and its text. It is declared
// here, below generation, because the playability passes are the first to report through it: a
// song validation failure passes through as tag 0 or 1, every other refusal is tag 2, invalid
// generation options.
#pragma once

#include <cstdint>
#include <string>

#include "sequencer/song.hpp"
#include "support/error.hpp"

namespace arranger {

enum class GenerationErrorKind : std::uint8_t {
    InvalidSongModel = 0,
    InvalidChord = 1,
    InvalidOptions = 2,
    IncompatibleLock = 3,
    StyleRegistry = 4,
    BassLine = 5,
    Drum = 6,
};

struct GenerationError {
    GenerationErrorKind kind;
    std::string message;  // the full display text
    std::string detail;   // the payload text (for tags 4 to 6, the wrapped error's own text)

    bool operator==(const GenerationError&) const = default;
};

// Builds the error with its display text from the tag and payload:
// 0 "invalid song model: {}", 1 "invalid chord: {}", 2 "invalid generation options: {}",
// 3 "locked accompaniment is incompatible: {}", 4..6 the payload itself.
GenerationError make_generation_error(GenerationErrorKind kind, std::string detail);

GenerationError invalid_generation_options(std::string detail);

// A song validation failure, carried unchanged as tag 0 or 1.
GenerationError generation_error_from_song(const sequencer::SongError& error);

}  // namespace arranger
