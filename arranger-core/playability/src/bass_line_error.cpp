/*
 * Builds bass-line errors from a kind and a text, and translates chord parsing errors into them.
 * The translation strips the chord error's own prefix first, because the bass-line message adds
 * one of its own and the reader would otherwise see two.
 */
#include "arranger/accompaniment/playability/bass_line_error.hpp"

#include <string_view>
#include <utility>

namespace arranger {
namespace {

// The chord error's own text: its message without the "<kind>: " prefix.
std::string chord_error_text(const harmony::ChordParseError& error) {
    // Finds the prefix by building the same kind of error with an empty detail, so no prefix is
    // spelled out here. If that gives "invalid root: ", the message "invalid root: H" yields "H".
    // A message that does not start that way is returned whole.
    const std::string empty_detail = harmony::make_chord_parse_error(error.kind, "").message;
    const std::string_view message = error.message;
    if (message.starts_with(empty_detail)) return std::string(message.substr(empty_detail.size()));
    return error.message;
}

}  // namespace

BassLineError make_bass_line_error(BassLineErrorKind kind, std::string text) {
    std::string message;
    switch (kind) {
        case BassLineErrorKind::InvalidTiming: message = "invalid bass timing"; break;
        case BassLineErrorKind::InvalidRoot: message = "invalid root: " + text; break;
        case BassLineErrorKind::InvalidChordName: message = "invalid chord name: " + text; break;
        case BassLineErrorKind::UnsupportedChordQuality:
            message = "unsupported chord quality: " + text;
            break;
        case BassLineErrorKind::InvalidDegree: message = "invalid degree: " + text; break;
        case BassLineErrorKind::NoBassPosition: message = "no bass position found"; break;
        case BassLineErrorKind::NoEvents: message = "no bass line events generated"; break;
    }
    // The text is kept as the detail even for kinds whose message does not quote it, and it is
    // moved only after the message has been built.
    return BassLineError{kind, std::move(message), std::move(text)};
}

BassLineError bass_line_error_from(const harmony::ChordParseError& error) {
    using harmony::ChordParseErrorKind;
    switch (error.kind) {
        case ChordParseErrorKind::InvalidRoot:
            return make_bass_line_error(BassLineErrorKind::InvalidRoot, chord_error_text(error));
        case ChordParseErrorKind::InvalidChordName:
            return make_bass_line_error(BassLineErrorKind::InvalidChordName,
                                        chord_error_text(error));
        case ChordParseErrorKind::UnsupportedQuality:
            return make_bass_line_error(BassLineErrorKind::UnsupportedChordQuality,
                                        chord_error_text(error));
        case ChordParseErrorKind::InvalidDegree:
            return make_bass_line_error(BassLineErrorKind::InvalidDegree, chord_error_text(error));
        // The remaining chord error kinds share this tag, so the full message, prefix included, is
        // passed on to keep them distinguishable.
        default: return make_bass_line_error(BassLineErrorKind::InvalidDegree, error.message);
    }
}

}  // namespace arranger
