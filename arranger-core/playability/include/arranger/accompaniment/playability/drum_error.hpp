// DrumError: why a drum part could not be generated. Accompaniment generation carries it inside
// its GenerationError, so it lives beside that error.
#pragma once

#include <cstdint>
#include <string>

#include "support/error.hpp"

namespace arranger {

enum class DrumErrorKind : std::uint8_t {
    InvalidTiming = 0,
    NoEvents = 1,
    InvalidInput = 2,
};

struct DrumError {
    DrumErrorKind kind;
    std::string message;  // the full display text
    std::string text;     // payload of InvalidInput

    bool operator==(const DrumError&) const = default;
};

// "invalid drum timing", "no drum events generated", "invalid drum input: {}".
DrumError make_drum_error(DrumErrorKind kind, std::string text = {});

}  // namespace arranger
