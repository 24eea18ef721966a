/*
 * Turns a drum error kind into a value with its display text; only InvalidInput quotes the
 * caller's text, but the text is stored for every kind.
 */
#include "arranger/accompaniment/playability/drum_error.hpp"

#include <utility>

namespace arranger {

DrumError make_drum_error(DrumErrorKind kind, std::string text) {
    std::string message;
    switch (kind) {
        case DrumErrorKind::InvalidTiming: message = "invalid drum timing"; break;
        case DrumErrorKind::NoEvents: message = "no drum events generated"; break;
        case DrumErrorKind::InvalidInput: message = "invalid drum input: " + text; break;
    }
    return DrumError{kind, std::move(message), std::move(text)};
}

}  // namespace arranger
