// The controls lane: the authored harmony re-cut at every comping instruction boundary. A Hold
// strike or a Shot always opens a projected chord entry of its own; a Hold continuation or
// SuppressAttacks carries the chord that was sounding on; Silence sounds nothing. Entries that
// only continue the same authored chord are merged, so the planner sees one entry per strike.
#include <algorithm>
#include <set>
#include <string>

#include "arranger/strum/planner.hpp"
#include "arranger/style/no_chord.hpp"
#include "../tick_arith.hpp"

namespace arranger {
namespace {

// Saturating, so a chord with an extreme length ends at the largest tick instead of wrapping to
// before its start.
std::uint64_t chord_end(const sequencer::Chord& chord) {
    return sat_add(chord.start_tick, chord.length_ticks);
}

// The chord sounding at the tick, by a halving search over chords ordered by start.
const sequencer::Chord* chord_at(std::span<const sequencer::Chord> chords, std::uint64_t tick) {
    // The search finds the first chord starting after the tick, so a chord starting exactly on the
    // tick is the one before it and is chosen.
    const auto after = std::upper_bound(
        chords.begin(), chords.end(), tick,
        [](std::uint64_t t, const sequencer::Chord& chord) { return t < chord.start_tick; });
    if (after == chords.begin()) return nullptr;
    const sequencer::Chord& chord = *(after - 1);
    // The tick may fall in a gap. With chords at 0 to 960 and 1920 to 2880, tick 1200 finds the
    // first chord but lies past its end, so nothing sounds.
    return tick < chord_end(chord) ? &chord : nullptr;
}

bool is_hold(std::uint8_t kind) { return kind == kSpanHoldContinuation || kind == kSpanHoldStrike; }

// Appends entries to a lane it does not own, and keeps the entry list and the map back to the
// authored chord ids in step. The lane must outlive the builder.
class LaneBuilder {
public:
    explicit LaneBuilder(ControlLane& lane) : lane_(lane) {}

    // Expects pieces in time order with end after start. A piece that is not a strike may lengthen
    // the last entry; a strike always gets a new one, even on the same chord.
    std::expected<void, GuitarPlanError> take(const sequencer::Chord& chord, std::uint64_t start,
                                              std::uint64_t end, bool strike) {
        auto& entries = lane_.song.chords;
        if (!strike && !entries.empty()) {
            sequencer::Chord& last = entries.back();
            // Lane entries carry generated ids, so sameness is decided by the authored id behind
            // them. Both that match and direct contact are needed: an entry at 0 to 960 followed
            // by 960 to 1920 on the same chord becomes a single entry of length 1920.
            if (chord_end(last) == start && lane_.authored_ids.at(last.id) == chord.id) {
                last.length_ticks = end - last.start_tick;
                return {};
            }
        }
        // Tested only when an entry is about to be added, so a full lane can still have its last
        // entry lengthened.
        if (entries.size() >= kMaxLaneEntries) {
            return std::unexpected(
                GuitarPlanError::bounded_preparation("controlled harmonic projection capacity"));
        }
        sequencer::Chord entry = chord;
        // Entries are never removed while the lane is built, so the current count gives a number
        // not used before.
        entry.id = "guitar-control-" + std::to_string(entries.size());
        entry.start_tick = start;
        entry.length_ticks = end - start;
        // Must come before the move below, which would leave the entry's id unreliable.
        lane_.authored_ids.emplace(entry.id, chord.id);
        entries.push_back(std::move(entry));
        return {};
    }

private:
    ControlLane& lane_;
};

// Gaps and chords that just touch are accepted, and a song with fewer than two chords passes. The
// search in chord_at depends on this order and would give wrong answers without it.
std::expected<void, GuitarPlanError> require_ordered_harmony(const sequencer::Song& song) {
    for (std::size_t i = 1; i < song.chords.size(); ++i) {
        if (song.chords[i].start_tick < chord_end(song.chords[i - 1])) {
            return std::unexpected(GuitarPlanError::song_model(
                "controlled guitar requires ordered, nonoverlapping authored harmony"));
        }
    }
    return {};
}

// The set both sorts the ticks and removes duplicates. Between two neighbouring ticks neither the
// authored chord nor the instruction changes, so looking at the start of each piece is enough to
// describe all of it.
std::vector<std::uint64_t> lane_boundaries(const sequencer::Song& song,
                                           std::span<const InstructionSpan> spans) {
    std::set<std::uint64_t> ticks;
    for (const auto& chord : song.chords) {
        ticks.insert(chord.start_tick);
        ticks.insert(chord_end(chord));
    }
    for (const auto& span : spans) {
        ticks.insert(span.start_tick);
        ticks.insert(span.end_tick);
    }
    return {ticks.begin(), ticks.end()};
}

}  // namespace

// Capacity and validity are checked before any projection, and chord order before the first
// lookup. The result is validated once more because its chords and instructions have been
// replaced.
std::expected<ControlLane, GuitarPlanError> project_control_lane(const sequencer::Song& song) {
    if (auto fits = check_song_input_capacity(song); !fits) return std::unexpected(fits.error());
    if (auto valid = sequencer::validate_song(song); !valid) {
        return std::unexpected(GuitarPlanError::song_model(valid.error().message));
    }
    if (auto ordered = require_ordered_harmony(song); !ordered) return std::unexpected(ordered.error());
    auto rebuilt = sequencer::build_playback_instructions(song.playback_instructions, song.length_ticks);
    if (!rebuilt) return std::unexpected(GuitarPlanError::song_model(rebuilt.error().message));

    ControlLane lane;
    lane.spans = comping_spans(*rebuilt);
    lane.song = song;
    lane.song.chords.clear();
    lane.song.playback_instructions.clear();
    // Only comping silences stay as instructions. Strikes, holds and suppressed attacks are
    // expressed by the projected chord entries, and instructions for other parts are dropped.
    for (const auto& instruction : *rebuilt) {
        if (instruction.part == sequencer::PlaybackPart::Comping &&
            std::holds_alternative<sequencer::Silence>(instruction.kind)) {
            lane.song.playback_instructions.push_back(instruction);
        }
    }

    LaneBuilder builder(lane);
    const auto boundaries = lane_boundaries(song, lane.spans);
    std::optional<InstructionSpan> previous_span;
    const sequencer::Chord* previous_chord = nullptr;
    // Each pass covers one piece, and the final tick only closes the last of them. Writing the
    // test as i + 1 keeps it correct when there are no boundaries, where size() - 1 would wrap.
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        const std::uint64_t b = boundaries[i];
        const std::uint64_t next = boundaries[i + 1];
        const auto span = find_span_at_tick(lane.spans, b);
        const sequencer::Chord* chord = nullptr;
        bool strike = false;
        if (!span) {
            chord = chord_at(song.chords, b);
        } else if (span == previous_span) {
            // Still inside the same instruction, reached through a chord change. A hold at 0 to
            // 1920 struck on a chord that ends at 960 keeps that first chord for its second half,
            // while a silence stays empty.
            if (span->kind != kSpanSilence) chord = previous_chord;
        } else if (span->kind == kSpanHoldContinuation) {
            // A continuation has to touch a preceding hold that really has a chord; after a shot,
            // a gap or a silence there is nothing to carry on.
            if (!previous_span || !is_hold(previous_span->kind) || previous_span->end_tick != b ||
                !previous_chord) {
                return std::unexpected(GuitarPlanError::control(
                    "a hold continuation requires its contiguous captured guitar strike; a clipped "
                    "source cannot manufacture one"));
            }
            chord = previous_chord;
        } else if (span->kind == kSpanHoldStrike || span->kind == kSpanShot) {
            // The chord is taken at the strike tick only, so harmony that begins a little later
            // does not count.
            chord = chord_at(song.chords, b);
            if (!chord) {
                return std::unexpected(
                    GuitarPlanError::control("a guitar strike needs concrete harmony at its exact start"));
            }
            if (style::is_no_chord(*chord)) {
                return std::unexpected(GuitarPlanError::control(
                    "a guitar strike over N.C. must be authored as Silence, not an invented chord"));
            }
            // Set only for the first piece of the instruction. Later pieces take the same-span
            // branch above with strike still false and are merged into this entry.
            strike = true;
        } else if (span->kind == kSpanSuppressAttacks) {
            // Carries on whatever sounded just before, including nothing when the previous piece
            // was empty.
            chord = previous_chord;
        }
        // Both must be updated before the early continue. Otherwise a suppressed passage after a
        // silence would pick up the chord from before it.
        previous_span = span;
        previous_chord = chord;
        if (!chord) continue;
        if (auto taken = builder.take(*chord, b, next, strike); !taken) {
            return std::unexpected(taken.error());
        }
    }
    if (auto valid = sequencer::validate_song(lane.song); !valid) {
        return std::unexpected(GuitarPlanError::song_model(valid.error().message));
    }
    return lane;
}

}  // namespace arranger
