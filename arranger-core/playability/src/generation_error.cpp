/*
 * Turns failures from song validation, option checks, the style registry, bass and drum code into
 * one GenerationError type. Errors with their own type keep the original as payload, while
 * text-only errors get a prefix chosen by kind and carry std::monostate.
 */
#include "arranger/accompaniment/playability/generation_error.hpp"

#include <utility>

#include "support/internal_error.hpp"

namespace arranger {
namespace {

template <typename Wrapped>
GenerationError wrap(GenerationErrorKind kind, Wrapped error) {
    // Both strings are copied before the error is moved into the result, since the move may empty
    // its message.
    std::string message = error.message;
    std::string detail = error.message;
    return GenerationError{kind, std::move(message), std::move(detail), std::move(error)};
}

}  // namespace

GenerationError make_generation_error(GenerationErrorKind kind, std::string detail) {
    std::string message;
    switch (kind) {
        case GenerationErrorKind::InvalidSongModel: message = "invalid song model: "; break;
        case GenerationErrorKind::InvalidChord: message = "invalid chord: "; break;
        case GenerationErrorKind::InvalidOptions: message = "invalid generation options: "; break;
        case GenerationErrorKind::IncompatibleLock:
            message = "locked accompaniment is incompatible: ";
            break;
        // These kinds must go through the generation_error_from overloads, which attach the
        // payload; here they throw.
        case GenerationErrorKind::StyleRegistry:
        case GenerationErrorKind::BassLine:
        case GenerationErrorKind::Drum:
            throw support::InternalError("a wrapped generation error needs its wrapped error");
    }
    // Appending must precede the move of detail: "bad tempo" under InvalidOptions yields message
    // "invalid generation options: bad tempo" and detail "bad tempo".
    message += detail;
    return GenerationError{kind, std::move(message), std::move(detail), std::monostate{}};
}

GenerationError invalid_generation_options(std::string detail) {
    return make_generation_error(GenerationErrorKind::InvalidOptions, std::move(detail));
}

GenerationError generation_error_from(style::StyleRegistryError error) {
    return wrap(GenerationErrorKind::StyleRegistry, std::move(error));
}

GenerationError generation_error_from(BassLineError error) {
    return wrap(GenerationErrorKind::BassLine, std::move(error));
}

GenerationError generation_error_from(DrumError error) {
    return wrap(GenerationErrorKind::Drum, std::move(error));
}

GenerationError generation_error_from_song(const sequencer::SongError& error) {
    // Only InvalidChord keeps its own kind; other song errors collapse into InvalidSongModel, with
    // message copied unprefixed.
    const auto kind = error.kind == sequencer::SongErrorKind::InvalidChord
                          ? GenerationErrorKind::InvalidChord
                          : GenerationErrorKind::InvalidSongModel;
    return GenerationError{kind, error.message, error.detail, std::monostate{}};
}

}  // namespace arranger
