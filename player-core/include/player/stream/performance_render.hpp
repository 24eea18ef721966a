// Performance rendering: plays one take's prepared score on its part instrument, sample
// accurately, one sub-block at a time. `RenderCursor` is the whole of the render's own state
// (held notes, the cursor through the loop, what it last synchronised to); the live stream keeps
// one inside its `RenderContext`, the take export keeps one of its own.
//
//   RenderCursor cursor;                                // not synchronised, cursor 0
//   render_performance_block(cursor, instrument, score, revision, {std::nullopt, std::nullopt, true},
//                            left, right, &insert_events);
//
// Events land on round(tick × samples per tick) at the tempo in force; the cursor follows an
// external transport's tempo and position (re-synchronising on a 2-sample drift), wraps at the
// loop end after applying the events due there, and chases the held notes after every jump.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "player/parts/score/prepared_score.hpp"
#include "player/stream/hands.hpp"
#include "player/stream/insert_events.hpp"
#include "player/stream/part_instrument.hpp"
#include "player/stream/playback_transport.hpp"

namespace player::stream {

inline constexpr double kMinFollowTempo = 10.0;
inline constexpr double kMaxFollowTempo = 500.0;

struct RenderCursor {
    std::optional<std::uint64_t> synced_revision{};
    StreamHands hands{};
    std::uint64_t cursor = 0;      // samples into the loop
    std::uint64_t next_event = 0;  // index of the next score event to apply
    double samples_per_beat = 0.0;
    bool synced = false;
};

// The sample an event tick falls on: saturated round(tick × samples per tick).
std::uint64_t tick_to_sample(double tick, double samples_per_tick) noexcept;

// Renders min(len(left), len(right)) frames (both slices are zeroed first). A score of another
// role than the instrument's leaves the block silent and the cursor untouched. `events` (may be
// null) receives the note and pedal events of the block.
void render_performance_block(RenderCursor& render, PartInstrument& instrument, const parts::PreparedScore& score,
                              std::uint64_t revision, const PlaybackTransport& transport, std::span<float> left,
                              std::span<float> right, EngineEventSink* events) noexcept;

// Quarter notes at the cursor: cursor / samples per beat, 0 before the first synchronisation.
double cursor_position_beats(const RenderCursor& render) noexcept;

}  // namespace player::stream
