// Stitching the sections' captured guitar sources into the one performed guitar of a band
// arrangement. Boundary admission fits every actual source-order boundary of the looping
// performance (the last authored gesture of a source gives way, with a recorded role yield, when
// the hands cannot reach the next source in time); assembly cuts each performed range out of its
// captured source and moves it to performed ticks without ever manufacturing or trimming
// material; controlled entries is the finishing entry that also honours comping instructions.
//
//   admit_source_boundaries(plans, performance.ranges, performance.song.length_ticks, true, locked);
//   auto performed = compose_controlled_entries(performance.song, plans, performance.ranges, 1,
//                                               false);
//
// admit_source_boundaries, assemble_guitar_source and compose_controlled_entries are declared
// with the cross-calls in arranger/services.hpp.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "arranger/errors.hpp"
#include "arranger/guitar_records.hpp"
#include "arranger/services.hpp"
#include "sequencer/meter_clock.hpp"
#include "sequencer/performance.hpp"
#include "sequencer/playback_instructions.hpp"
#include "sequencer/song.hpp"

namespace arranger {

inline constexpr std::size_t kMaxBoundarySources = 256;
inline constexpr std::size_t kMaxBoundaryRanges = 4096;
inline constexpr std::uint64_t kMaxBoundaryNotes = 65536;

// Whether a range entry is one exact, equal-length window of its source that starts at
// `performed_start` and ends by `performed_limit`.
bool boundary_is_exact(const sequencer::PerformanceRange& entry, const BoundarySource& source,
                       std::uint64_t performed_start, std::uint64_t performed_limit);

// "guitar source composition: {message}".
GuitarPlanError source_composition_error(std::string_view message);

// The largest policy revision among the present captures; nothing when none is present.
std::optional<std::uint32_t> max_policy_revision(const BoundarySourceMap& sources);

// Whether two clock slices are made of the same meter segments, position for position.
bool clock_slices_match(const sequencer::MeterClock& performed,
                        const sequencer::MeterClock& source);

// Performed note indices of a gesture's members, or "partial gesture membership".
using IdMap = std::unordered_map<std::uint64_t, std::uint64_t>;
std::expected<std::vector<std::uint64_t>, GuitarPlanError> remap_gesture_members(
    std::span<const std::uint64_t> note_ids, const IdMap& note_map);

// Spans sorted by start and disjoint: whether the last one starting at or before `tick` ends
// after it.
struct TickSpan {
    std::uint64_t start = 0;
    std::uint64_t end = 0;

    bool operator==(const TickSpan&) const = default;
};
bool span_contains_tick(std::span<const TickSpan> spans, std::uint64_t tick);

// The spans of the source's rest ranges whose kind passes `keep`, sorted by start then end, a span
// starting at or before the previous one's end extending it.
std::vector<TickSpan> merged_rest_spans(const CapturedGuitarSource& source, bool (*keep)(std::uint8_t kind));

// The comping instructions of the song resolved against the source's silent rests into
// elementary control pieces (all part Comping, canonical form).
std::expected<sequencer::PlaybackInstructions, GuitarPlanError> resolve_control_timeline(
    const sequencer::Song& song, const CapturedGuitarSource& source);

// Which base voicing sounds in each piece of a control timeline, and the rests around them.
struct ControlSpans {
    std::vector<GuitarVoicing> voicings;  // base copies over their piece spans
    std::vector<std::uint64_t> origins;   // the base voicing each copies
    std::vector<RestControlRange> rest_ranges;
    std::vector<GuitarSetup> setups;  // each base setup once, in order of first use

    bool operator==(const ControlSpans&) const = default;
};
std::expected<ControlSpans, GuitarPlanError> derive_control_spans(
    const CapturedGuitarSource& base, std::span<const sequencer::PlaybackInstruction> timeline);

// The controlled source before its notes and gestures: the song's clock, the timeline, the
// control spans, and the base's omissions that lie outside every timeline piece.
CapturedGuitarSource build_controlled_shell(const sequencer::Song& song, const CapturedGuitarSource& base,
                                           const sequencer::PlaybackInstructions& timeline,
                                           const ControlSpans& spans, std::uint8_t cyclic);

// The performed index of base setup `base_setup`: on first use (`entry` vacant) a copy is appended
// to `performed` and its index recorded in `entry`.
std::uint64_t carry_setup(std::optional<std::uint64_t>& entry, const CapturedGuitarSource& base,
                          std::uint64_t base_setup, std::vector<GuitarSetup>& performed);

}  // namespace arranger
