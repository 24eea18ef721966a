#include "arranger/accompaniment/playability/generation_error.hpp"

#include <utility>

namespace arranger {

GenerationError make_generation_error(GenerationErrorKind kind, std::string detail) {
    std::string message;
    switch (kind) {
        case GenerationErrorKind::InvalidSongModel: message = "invalid song model: "; break;
        case GenerationErrorKind::InvalidChord: message = "invalid chord: "; break;
        case GenerationErrorKind::InvalidOptions: message = "invalid generation options: "; break;
        case GenerationErrorKind::IncompatibleLock:
            message = "locked accompaniment is incompatible: ";
            break;
        case GenerationErrorKind::StyleRegistry:
        case GenerationErrorKind::BassLine:
        case GenerationErrorKind::Drum: break;
    }
    message += detail;
    return GenerationError{kind, std::move(message), std::move(detail)};
}

GenerationError invalid_generation_options(std::string detail) {
    return make_generation_error(GenerationErrorKind::InvalidOptions, std::move(detail));
}

GenerationError generation_error_from_song(const sequencer::SongError& error) {
    const auto kind = error.kind == sequencer::SongErrorKind::InvalidChord
                          ? GenerationErrorKind::InvalidChord
                          : GenerationErrorKind::InvalidSongModel;
    return GenerationError{kind, error.message, error.detail};
}

}  // namespace arranger
