// BassLineError: why a bass line could not be generated, and the conversion of a chord-symbol
// error met while generating one.
#pragma once

#include <cstdint>
#include <string>

#include "harmony/chord.hpp"
#include "support/error.hpp"

namespace arranger {

enum class BassLineErrorKind : std::uint8_t {
    InvalidTiming = 0,
    InvalidRoot = 1,
    InvalidChordName = 2,
    UnsupportedChordQuality = 3,
    InvalidDegree = 4,
    NoBassPosition = 5,
    NoEvents = 6,
};

struct BassLineError {
    BassLineErrorKind kind;
    std::string message;  // the full display text
    std::string text;     // payload of kinds 1 to 4

    bool operator==(const BassLineError&) const = default;
};

// Builds the error with its display text from the kind and payload: "invalid bass timing",
// "invalid root: {}", "invalid chord name: {}", "unsupported chord quality: {}",
// "invalid degree: {}", "no bass position found", "no bass line events generated".
BassLineError make_bass_line_error(BassLineErrorKind kind, std::string text = {});

// Invalid root, chord name, chord quality and degree keep their text under the kind of the same
// name; any other chord error becomes an invalid degree carrying the chord error's whole message.
BassLineError bass_line_error_from(const harmony::ChordParseError& error);

}  // namespace arranger
