// TimeSignature: a meter as numerator over a power-of-two denominator, shared by the whole system.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace sequencer
