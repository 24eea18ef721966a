// TimeSignature: a meter as numerator over a power-of-two denominator, shared by the whole system.
//
// `validate_time_signature` is the one meter check every validator (song, clock, style manifest,
// accompaniment) runs, so they all refuse a meter with the same words.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "support/error.hpp"
#include "support/format.hpp"

namespace sequencer {

struct TimeSignature {
    std::uint8_t numerator = 4;    // 1..=32
    std::uint8_t denominator = 4;  // 1, 2, 4, 8, 16 or 32

    bool operator==(const TimeSignature&) const = default;

    // "TimeSignature { numerator: 6, denominator: 8 }", the form messages embed.
    std::string debug_form() const {
        return support::DebugStruct("TimeSignature")
            .field("numerator", numerator)
            .field("denominator", denominator)
            .finish();
    }
};

enum class TimeSignatureErrorKind : std::uint8_t { InvalidNumerator, InvalidDenominator };

struct TimeSignatureError {
    TimeSignatureErrorKind kind;
    std::string message;  // e.g. "time-signature numerator 0 must be in 1..=32"

    bool operator==(const TimeSignatureError&) const = default;
};

// Succeeds for numerator 1..=32 over a power-of-two denominator 1..=32; otherwise the error
// names the first offending field (the numerator is tested first).
std::expected<void, TimeSignatureError> validate_time_signature(std::uint8_t numerator,
                                                                std::uint8_t denominator);

inline std::expected<void, TimeSignatureError> validate_time_signature(TimeSignature meter) {
    return validate_time_signature(meter.numerator, meter.denominator);
}

}  // namespace sequencer
