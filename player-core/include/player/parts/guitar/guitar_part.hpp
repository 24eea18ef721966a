// The guitar part of a take: the grips of the strummed performance (kept for display) and its
// notes, each on its own string and fret so the renderer and the MIDI export can keep strings
// apart. A note never repeats the previous pick variant of its string inside a section, and
// with lift sounds enabled a note that ends before the loop end ends with one of four lifts.
//
//   if (auto ok = generate_guitar_part(plan, score); !ok) return ok.error();  // "Invalid guitar string"
#pragma once

#include <expected>

#include "arranger/records.hpp"
#include "player/parts/expression/take_part.hpp"
#include "player/parts/score/prepared_score.hpp"

namespace player::parts {

// Lift variants 3..=6 follow the three pick variants in the guitar bank.
inline constexpr std::uint8_t kFirstLiftVariant = 3;

std::expected<void, PartGenerationError> generate_guitar_part(const arranger::Accompaniment& plan,
                                                              PreparedScore& score);

}  // namespace player::parts
