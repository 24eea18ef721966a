// The drum part of a take: each stroke becomes its General MIDI note, choke strokes cut the
// ringing notes of their piece, and every hit gets a sample variant that avoids the recording
// the previous hit of the same drum used (per section, so a section's variants depend only on
// its own hits and seed).
//
//   generate_drum_part(plan, score);  // appends the notes; finalise afterwards
#pragma once

#include <array>
#include <cstdint>

#include "arranger/records.hpp"
#include "player/parts/score/prepared_score.hpp"

namespace player::parts {

inline constexpr std::size_t kDrumGroups = 6;  // articulation groups
inline constexpr std::uint16_t kNoSlot = 0xFFFF;

struct DrumVariantState {
    std::array<std::uint16_t, 128 * kDrumGroups> slot_by_key;  // note x 6 + articulation group
    std::array<std::uint16_t, 128> slot_by_note;
    std::array<std::uint8_t, 128> variant_by_note;
    DrumVariantState() {
        slot_by_key.fill(kNoSlot);
        slot_by_note.fill(kNoSlot);
        variant_by_note.fill(0xFF);
    }
};

void generate_drum_part(const arranger::Accompaniment& plan, PreparedScore& score);

// Whether a stroke is a choke that cuts its piece: only articulation 6, and only where the
// plan's sampled performance (per section, else its default) asks for chokes.
bool drum_event_chokes(const arranger::Accompaniment& plan, const arranger::DrumEvent& event);

// A variant 0..=3 whose sample differs from the last one of the note and of its articulation,
// drawn from (seed, tick, key); records the choice.
std::uint8_t pick_drum_variant(DrumVariantState& state, const arranger::DrumEvent& event, std::uint64_t seed);

// The kit's sample slot of a note at a velocity and variant.
std::uint16_t drum_sample_slot(std::uint8_t note, std::uint8_t velocity, std::uint8_t variant);

}  // namespace player::parts
