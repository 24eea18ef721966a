// Six-string fretted voicings: the state of each string and the pitch it sounds.
//
// Arrays of six are indexed from the lowest-pitched string (index 0). `validate_fretted_strings`
// is the one way to turn string states into a `FrettedVoicing`; `check_fretted_voicing` re-checks
// a record that arrives from elsewhere.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "support/error.hpp"

namespace fret {

inline constexpr std::uint8_t kHighestFret = 24;

struct StringFret {
    enum class Kind : std::uint8_t { Muted, Open, Fretted };
    Kind kind = Kind::Muted;
    std::uint8_t fret = 0;  // 1..=24 when fretted (a validated voicing), 0 otherwise

    static constexpr StringFret muted() { return {Kind::Muted, 0}; }
    static constexpr StringFret open() { return {Kind::Open, 0}; }
    static constexpr StringFret fretted(std::uint8_t f) { return {Kind::Fretted, f}; }

    bool is_muted() const { return kind == Kind::Muted; }
    bool is_open() const { return kind == Kind::Open; }
    bool is_fretted() const { return kind == Kind::Fretted; }
    bool sounds() const { return kind != Kind::Muted; }
    // Semitones above the open string: 0 for open (and muted) strings.
    std::uint8_t offset() const { return is_fretted() ? fret : 0; }

    bool operator==(const StringFret&) const = default;
};

using SixStrings = std::array<StringFret, 6>;
using OpenPitches = std::array<std::uint8_t, 6>;

struct FrettedVoicing {
    std::array<std::optional<std::uint8_t>, 6> sounding;  // MIDI pitch, absent when muted
    SixStrings strings;
    bool operator==(const FrettedVoicing&) const = default;
};

enum class FrettedStringsErrorKind : std::uint8_t {
    FretZeroNotOpen,
    FretOutOfRange,
    FrettedPitchTooHigh,
    OpenPitchTooHigh,
    Inconsistent,
    KindOutOfRange,  // a string state byte outside Muted, Open, Fretted
};

struct FrettedStringsError {
    FrettedStringsErrorKind kind;
    std::string message;
    bool operator==(const FrettedStringsError&) const = default;
};

// Walks the strings lowest first and reports the first failure.
std::expected<FrettedVoicing, FrettedStringsError> validate_fretted_strings(
    const OpenPitches& open_pitches, const SixStrings& strings);

std::expected<void, FrettedStringsError> check_fretted_voicing(const FrettedVoicing& voicing);

}  // namespace fret
