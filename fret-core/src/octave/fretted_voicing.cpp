/*
 * Checks six-string voicings before other code relies on them. validate_fretted_strings builds a
 * voicing from open pitches and string states, computing each sounding pitch itself, while
 * check_fretted_voicing tests a voicing that already carries its pitches. Both stop at the first
 * bad string and take their kind and message from error.
 */
#include "fret/fretted_voicing.hpp"

namespace fret {
namespace {

FrettedStringsError error(FrettedStringsErrorKind kind) {
    switch (kind) {
        case FrettedStringsErrorKind::FretZeroNotOpen:
            return {kind, "Fret zero must be represented as Open"};
        case FrettedStringsErrorKind::FretOutOfRange:
            return {kind, "A fret exceeds the instrument range"};
        case FrettedStringsErrorKind::FrettedPitchTooHigh:
            return {kind, "A fretted pitch exceeds MIDI 127"};
        case FrettedStringsErrorKind::OpenPitchTooHigh:
            return {kind, "An open-string pitch exceeds MIDI 127"};
        case FrettedStringsErrorKind::KindOutOfRange:
            return {kind, "A string kind is outside 0..=2 (muted, open, fretted)"};
        // Shares the return after the switch, which also gives a value outside the enumeration a
        // usable result.
        case FrettedStringsErrorKind::Inconsistent:
            break;
    }
    return {FrettedStringsErrorKind::Inconsistent,
            "String frets and sounding pitches disagree or exceed their range"};
}

}  // namespace

std::expected<FrettedVoicing, FrettedStringsError> validate_fretted_strings(
    const OpenPitches& open_pitches, const SixStrings& strings) {
    FrettedVoicing voicing;
    voicing.strings = strings;
    for (std::size_t i = 0; i < 6; ++i) {
        const int open = open_pitches[i];
        // Runs before the kind is looked at, so a muted string with an open pitch of 128 is
        // rejected too.
        if (open >= 128) return std::unexpected(error(FrettedStringsErrorKind::OpenPitchTooHigh));
        const StringFret s = strings[i];
        int sounding = open;
        switch (s.kind) {
            case StringFret::Kind::Muted:
                // Skips the assignment below, leaving the sounding pitch empty;
                // check_fretted_voicing requires exactly that of a muted string.
                continue;
            case StringFret::Kind::Open:
                break;
            case StringFret::Kind::Fretted:
                if (s.fret == 0)
                    return std::unexpected(error(FrettedStringsErrorKind::FretZeroNotOpen));
                if (s.fret > kHighestFret)
                    return std::unexpected(error(FrettedStringsErrorKind::FretOutOfRange));
                // Added as int, so the sum cannot wrap before the test: open 120 with fret 8 gives
                // 128 and fails, fret 7 gives 127 and passes.
                sounding = open + s.fret;
                if (sounding >= 128)
                    return std::unexpected(error(FrettedStringsErrorKind::FrettedPitchTooHigh));
                break;
            default:  // a byte read from outside the enumeration
                return std::unexpected(error(FrettedStringsErrorKind::KindOutOfRange));
        }
        voicing.sounding[i] = static_cast<std::uint8_t>(sounding);
    }
    return voicing;
}

// No open pitches are passed in, so this tests presence and ranges, not whether a pitch equals
// open plus fret. Each failure is reported as Inconsistent.
std::expected<void, FrettedStringsError> check_fretted_voicing(const FrettedVoicing& voicing) {
    for (std::size_t i = 0; i < 6; ++i) {
        const StringFret s = voicing.strings[i];
        const auto& pitch = voicing.sounding[i];
        // Stays false for a kind that matches no case, so an unknown kind is rejected.
        bool ok = false;
        switch (s.kind) {
            case StringFret::Kind::Muted:
                ok = !pitch.has_value();
                break;
            case StringFret::Kind::Open:
                ok = pitch.has_value() && *pitch <= 127;
                break;
            case StringFret::Kind::Fretted:
                ok = pitch.has_value() && *pitch <= 127 && s.fret >= 1 && s.fret <= kHighestFret;
                break;
        }
        if (!ok) return std::unexpected(error(FrettedStringsErrorKind::Inconsistent));
    }
    return {};
}

}  // namespace fret
