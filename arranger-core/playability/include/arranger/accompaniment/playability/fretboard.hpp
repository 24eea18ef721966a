// Fretboard solving: decides whether a monophonic bass line can be fingered by one hand on a
// standard four-string bass within HandLimits, and where every note is played. Unreachable
// optional notes are dropped, notes may move by octaves when the limits allow it, and with a
// PhraseRelease a fretted note may be released early so the hand can shift. A required note
// without a reachable fingering fails the whole solve; the caller's list is then unchanged.
//
//   auto solution = arranger::solve_fretboard_reachability(limits, song, events, 320.0f, {});
//
// Times are converted at the tempo ceiling, never the song tempo, so a fingering found here
// stays playable at any tempo up to the ceiling.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arranger/accompaniment/playability/fretted_event.hpp"
#include "arranger/accompaniment/playability/hand_limits.hpp"
#include "sequencer/song.hpp"
#include "support/error.hpp"

namespace arranger {

inline constexpr std::size_t kMaxFretboardEvents = 16384;
inline constexpr std::uint8_t kLowestBassPitch = 28;   // open E1
inline constexpr std::uint8_t kHighestBassPitch = 55;  // G string, twelfth fret

// One way to play one note.
struct FretboardCandidate {
    bool fretted = false;           // fret != 0
    std::uint8_t finger = 0;        // fret + 1 - hand position (mod 256); 1 = first finger
    std::uint8_t pluck = 0;         // 0/1 plucking fingers, 2/3 pick strokes
    std::uint8_t pitch = 0;         // sounding MIDI note
    std::uint8_t string = 0;        // 1-based, lowest string 1
    std::uint8_t fret = 0;          // 0 = open
    std::uint8_t hand_position = 0; // 1..=12, the fret under the first finger

    bool operator==(const FretboardCandidate&) const = default;
};

struct FretboardPlacement {
    std::uint64_t source_index = 0;  // into the input list
    std::uint64_t solved_index = 0;  // into the solved list
    std::uint64_t start_tick = 0;
    FretboardCandidate candidate;

    bool operator==(const FretboardPlacement&) const = default;
};

struct FretboardSolution {
    std::vector<FretboardPlacement> placements;  // in note order
    std::vector<std::uint64_t> dropped;          // source indices, ascending
    std::vector<std::uint64_t> repitched;        // source indices whose pitch changed
    std::vector<std::pair<std::uint64_t, std::uint64_t>> shortened;  // (source index, ticks)
    std::uint64_t hand_shifts = 0;  // placements whose hand position differs from the previous

    bool operator==(const FretboardSolution&) const = default;
};

enum class FretboardErrorKind : std::uint8_t {
    InvalidOptions,
    InvalidTimeline,
    TooManyEvents,
    UnsupportedPitch,
    UnsupportedArticulation,
    RequiredNoteUnreachable,
};

struct FretboardError {
    FretboardErrorKind kind;
    std::string message;  // the full display text
    std::string text{};   // payload of InvalidOptions and InvalidTimeline
    std::uint64_t index = 0;
    std::uint64_t start_tick = 0;
    BassTechnique articulation = BassTechnique::Finger;
    PickingTechnique mode = PickingTechnique::Fingerstyle;

    bool operator==(const FretboardError&) const = default;
    // Variant-name form, e.g. "RequiredNoteUnreachable { index: 5, start_tick: 1920 }".
    std::string debug_form() const;

    static FretboardError invalid_options(std::string_view text);
    static FretboardError invalid_timeline(std::string_view text);
    static FretboardError too_many_events();
    static FretboardError unsupported_pitch(std::uint64_t index);
    static FretboardError unsupported_articulation(std::uint64_t index, BassTechnique articulation,
                                                   PickingTechnique mode);
    static FretboardError required_note_unreachable(std::uint64_t index, std::uint64_t start_tick);
};

std::string_view picking_technique_name(PickingTechnique picking);

// An admitted move between two fingerings: its cost, and the ticks the previous note is
// released early so the hand can shift in time.
struct FretboardTransition {
    std::uint64_t cost = 0;
    std::uint64_t trim = 0;

    bool operator==(const FretboardTransition&) const = default;
};

// Whether the hand may go from `from` (fingering `previous`) to `to` (fingering `event`) under
// the limits, times converted at the tempo ceiling, with the solver's own rules; none when the
// move is refused or the two notes are not pitched, ordered and monophonic.
std::optional<FretboardTransition> fretboard_transition_cost(
    const HandLimits& limits, std::uint64_t ticks_per_quarter, float tempo_ceiling,
    std::optional<PhraseRelease> release, const FrettedEvent& previous,
    const FretboardCandidate& from, const FrettedEvent& event, const FretboardCandidate& to);

// Checks the release policy (release 0..=1000 ms, retained gate 1..=100 %), then solves with it.
std::expected<FretboardSolution, FretboardError> solve_fretboard_with_phrase_release(
    const HandLimits& limits, const sequencer::Song& song, std::vector<FrettedEvent>& events,
    float tempo_ceiling, std::uint16_t release_ms, std::uint8_t retained_gate_percent);

// On success `events` is replaced by the solved notes (dropped ones removed, changed pitches and
// lengths applied, order kept; placement i belongs to solved note i).
std::expected<FretboardSolution, FretboardError> solve_fretboard_reachability(
    const HandLimits& limits, const sequencer::Song& song, std::vector<FrettedEvent>& events,
    float tempo_ceiling, std::optional<PhraseRelease> release);

}  // namespace arranger
