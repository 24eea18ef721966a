// Feel and swing: maps positions on the straight grid onto the swung grid (and back, for
// fractional positions). The beat that swings is one denominator note; compound meters
// (denominator >= 8, numerator a multiple of 3) are never swung.
//
//   auto swung = rhythm::apply_swing_to_tick(feel, tick, ticks_per_quarter, meter);
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "sequencer/time_signature.hpp"
#include "support/error.hpp"

namespace rhythm {

enum class FeelKind : std::uint32_t { Straight = 0, Swing = 1, Triplet = 2 };

// ratio: first part of a beat over the second; read only for Swing, where it must be finite and
// in 1..=3. Straight behaves as ratio 1 and Triplet as ratio 2.
struct Feel {
    FeelKind kind = FeelKind::Straight;
    float ratio = 1.0f;

    bool operator==(const Feel&) const = default;
};

enum class RhythmErrorKind : std::uint8_t {
    InvalidSwingRatio = 0,
    InvalidTickResolution = 1,
    NonFiniteBeat = 2,
    InvalidMeter = 3,
    InvalidFeelKind = 4,  // a stored kind outside Straight, Swing, Triplet
};

struct RhythmError {
    RhythmErrorKind kind;
    std::string message;  // e.g. "swing ratio must be finite and in 1..=3"

    bool operator==(const RhythmError&) const = default;
};

// The error of `kind` with its text.
RhythmError make_rhythm_error(RhythmErrorKind kind);

// True for 3/8, 6/8, 9/8, 12/8, 6/16 ...: the meters whose positions are returned unchanged.
bool is_compound_meter(sequencer::TimeSignature meter);

// position is in quarter notes from the start of the piece; inverse maps swung back to straight.
std::expected<double, RhythmError> apply_feel_to_beat(const Feel& feel, double position,
                                                      sequencer::TimeSignature meter,
                                                      bool inverse);

std::expected<std::uint64_t, RhythmError> apply_swing_to_tick(const Feel& feel,
                                                              std::uint64_t tick,
                                                              std::uint64_t ticks_per_quarter,
                                                              sequencer::TimeSignature meter);

// Swings a tick inside its beat (beats counted from tick 0) with exact integer arithmetic; no
// meter test, for callers that already know the beat length.
std::expected<std::uint64_t, RhythmError> swing_offset_in_beat(const Feel& feel,
                                                               std::uint64_t tick,
                                                               std::uint64_t beat_ticks);

}  // namespace rhythm
