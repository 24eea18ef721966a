/*
 * Reshapes notes by two gestures: balance shifts velocities by musical role, and ring shortens
 * durations. shape_note handles one note in place, using an offset and a duration floor chosen per
 * role; apply_shaping checks the gestures, works on a copy and finalizes it last, after note ends
 * have moved.
 */
#include "player/parts/expression/shaping.hpp"

#include <algorithm>
#include <cmath>

namespace player::parts {
namespace {

using session::PartRole;

struct NoteShape {
    float velocity_offset = 0;  // m
    float duration_floor = 1;   // o: the share of the duration left at ring 0
};

bool drum_body(std::uint8_t key) {  // kick, side stick, snare, toms: lean against the cymbals
    return key == 36 || key == 37 || key == 38 || key == 45 || key == 47 || key == 50;
}

bool hi_hat(std::uint8_t key) { return key == 42 || key == 44 || key == 46; }

NoteShape shape_of(const ScoreNote& note, PartRole role, std::uint16_t tpq, float k, float r) {
    switch (role) {
        case PartRole::Bass: {
            const std::uint64_t s = tpq == 0 ? 0 : note.start % tpq;
            // Distance to the nearest beat, on either side. At 480 ticks per quarter, a start at
            // 470 is 10 away, under the limit of 60, and counts as on the beat.
            const std::uint64_t d = std::min<std::uint64_t>(s, tpq - s);
            const bool on_beat = d < static_cast<std::uint64_t>(tpq / 8);
            return {on_beat ? k * -14.0f : k * 18.0f, 0.18f};
        }
        case PartRole::Drums:
            if (drum_body(note.key)) return {-20.0f * k, 1.0f};
            if (hi_hat(note.key)) return {20.0f * k + 18.0f * (r - 1.0f), 0.16f};
            return {20.0f * k, 1.0f};
        case PartRole::Guitar:
            // Lane 0 gives -1 and lane 5 gives +1, so balance tilts between the outer strings.
            return {23.0f * k * (static_cast<float>(note.lane) / 2.5f - 1.0f), 0.22f};
        case PartRole::Keys: {
            const float h = note.lane == 0 ? -1.0f : note.lane == 1 ? 1.0f : 0.0f;
            return {19.0f * k * h, 0.27f};
        }
    }
    return {};
}

}  // namespace

void shape_note(ScoreNote& note, PartRole role, std::uint16_t ticks_per_quarter, float lean, float ring) {
    const NoteShape shape = shape_of(note, role, ticks_per_quarter, lean, ring);
    const float velocity = std::round(static_cast<float>(note.velocity) + shape.velocity_offset);
    note.velocity = static_cast<std::uint8_t>(std::clamp(velocity, 1.0f, 127.0f));
    if (note.end <= note.start || shape.duration_floor == 1.0f) return;
    const std::uint64_t duration = note.end - note.start;
    // At ring 0.5 a guitar floor of 0.22 gives 0.61, so 480 ticks become 293.
    const float factor = ring * (1.0f - shape.duration_floor) + shape.duration_floor;
    const double scaled = std::round(static_cast<double>(duration) * static_cast<double>(factor));
    std::uint64_t shaped = scaled >= static_cast<double>(duration) ? duration : static_cast<std::uint64_t>(scaled);
    // Rounding may reach zero; one tick keeps the end after the start.
    if (shaped == 0) shaped = 1;
    note.end = note.start + shaped;
}

std::expected<PreparedScore, ShapingError> apply_shaping(const PreparedScore& score, float balance, float ring) {
    const auto unit = [](float v) { return v >= 0.0f && v <= 1.0f; };  // false for NaN
    if (!unit(balance) || !unit(ring))
        return std::unexpected(ShapingError{ShapingErrorKind::InvalidGesture, "Invalid gesture"});
    // Neutral gestures return the score as it came, events included.
    if (balance == 0.5f && ring == 1.0f) return score;

    PreparedScore shaped = score;
    std::erase_if(shaped.events, [&](const ScoreEvent& event) {
        return event.kind == ScoreEventKind::NoteOn || event.kind == ScoreEventKind::NoteOff ||
               (event.kind == ScoreEventKind::PedalDown && ring < kPedalRingThreshold);
    });
    // Maps 0 to 1 onto -1 to 1, with 0.5 as no lean.
    const float lean = 2.0f * balance - 1.0f;
    for (ScoreNote& note : shaped.notes) shape_note(note, shaped.role, shaped.ticks_per_quarter, lean, ring);
    if (auto finalized = finalize_score(shaped); !finalized)
        return std::unexpected(ShapingError{ShapingErrorKind::InvalidScore, finalized.error().message});
    return shaped;
}

}  // namespace player::parts
