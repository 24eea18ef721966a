/*
 * Accepts a meter only if its numerator is in 1..=32 and its denominator is a power of two up to
 * 32.
 */
#include "sequencer/time_signature.hpp"

#include <fmt/format.h>

namespace sequencer {

std::expected<void, TimeSignatureError> validate_time_signature(std::uint8_t numerator,
                                                                std::uint8_t denominator) {
    if (numerator < 1 || numerator > 32)
        return std::unexpected(TimeSignatureError{
            TimeSignatureErrorKind::InvalidNumerator,
            fmt::format("time-signature numerator {} must be in 1..=32", +numerator)});
    // Clearing the lowest set bit leaves zero for a power of two: 8 & 7 is 0, but 12 & 11 is 8.
    // Zero would pass too, hence the separate test.
    const bool power_of_two = denominator != 0 && (denominator & (denominator - 1)) == 0;
    if (!power_of_two || denominator > 32)
        return std::unexpected(TimeSignatureError{
            TimeSignatureErrorKind::InvalidDenominator,
            fmt::format("time-signature denominator {} must be a power of two in 1..=32",
                        +denominator)});
    return {};
}

}  // namespace sequencer
