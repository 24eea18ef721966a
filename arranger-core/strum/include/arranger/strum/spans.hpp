// Span lookups over comping instruction spans, the song-size guard every guitar entry runs first,
// and the one conversion of hand-timing milliseconds into ticks at the planning ceiling.
//
//   if (auto span = find_span_at_tick(spans, tick)) ...   // spans sorted by start, half-open
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "arranger/errors.hpp"
#include "sequencer/song.hpp"

namespace arranger {

// Comping instruction kind codes (sequencer::playback_kind_code).
inline constexpr std::uint8_t kSpanHoldContinuation = 0;
inline constexpr std::uint8_t kSpanHoldStrike = 1;
inline constexpr std::uint8_t kSpanSuppressAttacks = 2;
inline constexpr std::uint8_t kSpanSilence = 3;
inline constexpr std::uint8_t kSpanShot = 4;

struct InstructionSpan {
    std::uint64_t start_tick = 0;
    std::uint64_t end_tick = 0;  // exclusive
    std::uint8_t kind = kSpanSilence;

    bool operator==(const InstructionSpan&) const = default;
};

struct HoldChain {
    bool found = false;
    std::uint64_t end_tick = 0;

    bool operator==(const HoldChain&) const = default;
};

// The playback kind of a comping kind code (0..=4); any other code is a broken invariant.
sequencer::PlaybackKind comping_kind_of_code(std::uint8_t code);

// The comping instructions of a list, in its order, as spans.
std::vector<InstructionSpan> comping_spans(std::span<const sequencer::PlaybackInstruction> list);

std::optional<InstructionSpan> find_span_at_tick(std::span<const InstructionSpan> spans,
                                                 std::uint64_t tick);
// Inside a span only a Hold strike or Shot starting exactly at the attack, released before its
// end; outside every span, released before the next span starts.
bool attack_allowed_at(std::span<const InstructionSpan> spans, std::uint64_t attack_tick,
                       std::uint64_t release_tick);
// A Hold strike starting exactly at the tick and the Hold continuations that follow it end to end.
HoldChain hold_chain_end(std::span<const InstructionSpan> spans, std::uint64_t tick);

// "song input collection capacity" above 65536 chords, sections or instructions or 4096 meter
// points; "source identity/chord text" for a chord id, chord symbol or section id over 1024 bytes.
std::expected<void, GuitarPlanError> check_song_input_capacity(const sequencer::Song& song);

// ceil(ms x bpm x ticks per quarter / 60000) in double, in that order; NaN or negative gives 0,
// anything past the 64-bit range saturates.
std::uint64_t ms_to_ticks_at_ceiling(double ms, double ceiling_bpm,
                                     std::uint16_t ticks_per_quarter);

// min(320 / ALT TIME scale, style maximum); 320 / scale when the maximum is NaN. Interpretation
// 1 reads half time (scale 0.5), 2 double time (scale 2), anything else as written.
float planning_tempo_ceiling(std::uint8_t metric_interpretation, float style_maximum_bpm);

}  // namespace arranger
