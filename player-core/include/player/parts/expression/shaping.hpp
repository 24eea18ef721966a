// Shaping of a take: balance leans the dynamics between the two sides of a part (low and high
// strings, the two hands, kick against cymbals, on against off the beat) and ring shortens the
// notes towards a per-role floor. Section controls shape a take as it is generated; the take's
// own shaping reshapes a finished score.
//
//   auto shaped = player::parts::apply_shaping(score, 0.7f, 0.4f);
//   if (!shaped) show(shaped.error().message);  // "Invalid gesture"
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "player/parts/score/prepared_score.hpp"
#include "support/error.hpp"

namespace player::parts {

enum class ShapingErrorKind : std::uint8_t {
    InvalidGesture,  // "Invalid gesture": balance or ring outside 0..=1
    InvalidScore,    // finalize_score's message
};

struct ShapingError {
    ShapingErrorKind kind;
    std::string message;
    bool operator==(const ShapingError&) const = default;
};

// Below this ring the sustain pedal is never pressed: short notes with a held pedal would ring on.
inline constexpr float kPedalRingThreshold = 0.54f;

// Shapes one note with lean K = 2 balance - 1 (-1..=1) and ring r (0..=1). Notes with
// end <= start keep their span (finalisation drops them).
void shape_note(ScoreNote& note, session::PartRole role, std::uint16_t ticks_per_quarter, float lean, float ring);

// A shaped copy of the score; the input is unchanged. Balance 0.5 with ring 1.0 is a plain copy.
std::expected<PreparedScore, ShapingError> apply_shaping(const PreparedScore& score, float balance, float ring);

}  // namespace player::parts
