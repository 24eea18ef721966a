// GenerationError: the error of accompaniment generation, one tag, its display text and its
// payload. It is declared here, below generation, because the playability passes are the first
// to report through it: a song validation failure passes through as tag 0 or 1, every other
// refusal is tag 2, invalid generation options. Tags 4 to 6 wrap the style registry, bass-line
// and drum errors whole, so a caller can still tell which of them it was.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "arranger/accompaniment/playability/bass_line_error.hpp"
#include "arranger/accompaniment/playability/drum_error.hpp"
#include "arranger/style/registry_error.hpp"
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

// The wrapped error of tags 4 to 6; monostate for the text-carrying tags 0 to 3.
using GenerationErrorPayload =
    std::variant<std::monostate, style::StyleRegistryError, BassLineError, DrumError>;

struct GenerationError {
    GenerationErrorKind kind;
    std::string message;  // the full display text
    std::string detail;   // the payload text (for tags 4 to 6, the wrapped error's own text)
    GenerationErrorPayload payload;

    bool operator==(const GenerationError&) const = default;
};

// Builds a text-carrying error (tags 0 to 3) with its display text:
// 0 "invalid song model: {}", 1 "invalid chord: {}", 2 "invalid generation options: {}",
// 3 "locked accompaniment is incompatible: {}". Tags 4 to 6 need their wrapped error: a broken
// invariant here.
GenerationError make_generation_error(GenerationErrorKind kind, std::string detail);

GenerationError invalid_generation_options(std::string detail);

// Tags 4, 5 and 6: the wrapped error's own text is the display text.
GenerationError generation_error_from(style::StyleRegistryError error);
GenerationError generation_error_from(BassLineError error);
GenerationError generation_error_from(DrumError error);

// A song validation failure, carried unchanged as tag 0 or 1.
GenerationError generation_error_from_song(const sequencer::SongError& error);

}  // namespace arranger
