/*
 * Converts chord parse errors into bass line errors, and bass line errors into messages. The
 * conversion strips the chord error's prefix because fmt_bass_line_error puts its own in front of
 * the text; otherwise the kind would be named twice.
 */
#include "arranger/accompaniment/generate/bass_line_error.hpp"

#include <string_view>

namespace arranger {
namespace {

// The chord error's own text: its message without the "<kind>: " prefix.
std::string chord_error_text(const harmony::ChordParseError& error) {
    const std::string empty_detail = harmony::make_chord_parse_error(error.kind, "").message;
    const std::string_view message = error.message;
    // The length of the message without detail marks where the detail begins. A message that does
    // not start that way is passed on whole.
    if (message.starts_with(empty_detail)) return std::string(message.substr(empty_detail.size()));
    return error.message;
}

}  // namespace

// Timing, position and event errors have a fixed message and ignore the error's text.
std::string fmt_bass_line_error(const BassLineError& error) {
    switch (error.kind) {
        case BassLineErrorKind::InvalidTiming: return "invalid bass timing";
        case BassLineErrorKind::InvalidRoot: return "invalid root: " + error.text;
        case BassLineErrorKind::InvalidChordName: return "invalid chord name: " + error.text;
        case BassLineErrorKind::UnsupportedChordQuality:
            return "unsupported chord quality: " + error.text;
        case BassLineErrorKind::InvalidDegree: return "invalid degree: " + error.text;
        case BassLineErrorKind::NoBassPosition: return "no bass position found";
        case BassLineErrorKind::NoEvents: return "no bass line events generated";
    }
    // Reached only when kind holds a value outside the cases above.
    return "unknown bass line error";
}

BassLineError bass_line_error_from(const harmony::ChordParseError& error) {
    using harmony::ChordParseErrorKind;
    switch (error.kind) {
        case ChordParseErrorKind::InvalidRoot:
            return {BassLineErrorKind::InvalidRoot, chord_error_text(error)};
        case ChordParseErrorKind::InvalidChordName:
            return {BassLineErrorKind::InvalidChordName, chord_error_text(error)};
        case ChordParseErrorKind::UnsupportedQuality:
            return {BassLineErrorKind::UnsupportedChordQuality, chord_error_text(error)};
        case ChordParseErrorKind::InvalidDegree:
            return {BassLineErrorKind::InvalidDegree, chord_error_text(error)};
        // Other kinds have no counterpart and become InvalidDegree. Their full formatted message
        // is the text, so it appears after the words invalid degree.
        default: return {BassLineErrorKind::InvalidDegree, harmony::fmt_chord_parse_error(error)};
    }
}

}  // namespace arranger
