// The strummed guitar planner's records: its input (`StrumPlannerInput` with its `HandTiming`)
// and the guitar source every planner, admission and assembly step passes on
// (`CapturedGuitarSource` with its witness, setups, notes, gestures, voicings and rests).
//
// All records are plain values: a copy is a deep copy. Equality is field by field with floats
// compared by value (0.0 equals -0.0, a NaN equals nothing), except where a field is meaningful
// only in some states: the fret byte of a muted or open string, the pitch of a silent string,
// the swing ratio of a feel that does not swing and the pulse revision of a setup without a
// chart pulse are ignored.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arranger/accompaniment/playability/drum_event.hpp"
#include "arranger/accompaniment/playability/fretted_event.hpp"
#include "arranger/errors.hpp"
#include "arranger/style/manifest.hpp"
#include "fret/fretted_voicing.hpp"
#include "fret/shape.hpp"
#include "rhythm/feel.hpp"
#include "sequencer/meter_clock.hpp"
#include "sequencer/performance.hpp"
#include "sequencer/playback_instructions.hpp"

namespace arranger {

inline constexpr std::uint8_t kNoPlayingMode = 8;

// Hand timings in milliseconds; each has its own bounds (see validate_strum_planner_input).
// The defaults here and in StrumPlannerInput make a valid standard-tuning input for hand-built
// records; the player engine fills every field itself.
struct HandTiming {
    std::uint16_t minimum_gate_ms = 60;             // 20..=500
    std::uint16_t sweep_ms_per_string = 8;          // 2..=30
    std::uint16_t pick_recovery_ms = 60;            // 25..=500
    std::uint16_t pick_return_ms_per_string = 4;    // 1..=30
    std::uint16_t grip_shift_weight = 20;           // 5..=80
    std::uint16_t grip_string_weight = 8;           // 2..=30
    std::uint16_t grip_base_weight = 10;            // 2..=50

    bool operator==(const HandTiming&) const = default;
};

struct StrumPlannerInput {
    std::optional<rhythm::Feel> feel;  // the shared groove feel; absent: none
    std::uint64_t seed = 0;
    std::uint8_t shape_option = 0;  // handed to the voicing search unchecked
    std::array<std::uint8_t, 6> open_strings{40, 45, 50, 55, 59, 64};  // lowest first, 24..=96
    std::uint8_t capo = 0;             // 0..=12
    std::uint8_t neck_low_fret = 0;    // <= neck_high_fret
    std::uint8_t neck_high_fret = 12;  // <= 24 - capo
    std::uint8_t span_frets = 4;       // 1..=5
    std::uint8_t min_sounding_strings = 3;  // 2..=6
    float intensity = 0.82f;  // finite, 0..=1
    float fill = 0.35f;       // finite, 0..=1
    HandTiming hand;
    std::uint8_t looped = 0;          // bit 0: the part repeats
    std::uint8_t extension_byte = 0;  // touch mode 0..=3
    std::uint8_t playing_mode = kNoPlayingMode;
    std::array<std::uint8_t, 3> playing_mode_data{};  // carried with playing_mode

    // Every field, the feel compared by shared_feels_equal.
    bool operator==(const StrumPlannerInput& other) const;
};

// Both absent, or equal kinds and, for swing, equal ratios.
bool shared_feels_equal(const std::optional<rhythm::Feel>& a, const std::optional<rhythm::Feel>& b);

// A copy of the input when valid, else an Options error, checks in this order:
// "intensity/fill must be finite in0..=1", "invalid shared groove feel",
// "invalid six-string pitch/capo/neck/span bounds",
// "invalid declared hand recovery/preparation bounds".
std::expected<StrumPlannerInput, GuitarPlanError> validate_strum_planner_input(
    const StrumPlannerInput& input);

// Hand preparation of one grip change that is not zero.
struct PreparationTransition {
    std::uint64_t from_voicing = 0;
    std::uint64_t to_voicing = 0;
    std::uint64_t release_tick = 0;
    std::uint64_t next_onset_tick = 0;
    std::uint64_t required_ticks = 0;
    std::uint8_t shift_frets = 0;
    std::uint8_t changed_strings = 0;

    bool operator==(const PreparationTransition&) const = default;
};

// An authored role that gave way, and why.
struct RoleYield {
    std::string label;    // 1..=1024 bytes
    std::string message;  // at most 2048 bytes
    std::uint64_t tick = 0;

    bool operator==(const RoleYield&) const = default;
};

struct PhysicalWitness {
    std::optional<std::uint64_t> min_pick_interval;
    std::vector<PreparationTransition> transitions;
    std::vector<RoleYield> role_yields;
    std::uint64_t note_count = 0;
    std::uint64_t gesture_count = 0;
    std::uint32_t policy_revision = 1;
    float planning_ceiling_bpm = 0.0f;
    std::uint8_t cyclic = 0;

    bool operator==(const PhysicalWitness&) const = default;
};

// Setup kinds: a chart pulse of even eighths or triplets, or none.
inline constexpr std::uint8_t kSetupEvenEighths = 0;
inline constexpr std::uint8_t kSetupTriplet = 1;
inline constexpr std::uint8_t kSetupNoPulse = 2;

// Has no default: a setup always names the manifest it was planned under.
struct GuitarSetup {
    style::StyleManifest manifest;
    std::optional<std::string> identity{};
    StrumPlannerInput input{};
    std::uint32_t pulse_revision = 1;  // compared only when a kind is a chart pulse
    std::uint8_t kind = kSetupNoPulse;
    std::uint8_t metric_interpretation = 3;  // 0 scale 1, 1 scale 0.5, 2 scale 2, 3 none
    std::uint8_t strum_choice = 0;

    bool operator==(const GuitarSetup& other) const;
};

struct GuitarNote {
    std::string label;
    std::optional<std::string> provenance;
    std::uint64_t note_id = 0;
    std::uint64_t ordinal = 0;
    std::uint64_t onset_tick = 0;
    std::uint64_t end_tick = 0;
    std::uint64_t gesture_id = 0;
    std::uint64_t voicing = 0;
    std::uint8_t direction = 0;  // 0: from the lowest string up
    std::uint8_t string = 0;     // 0..=5, lowest first
    std::uint8_t fret = 0;
    std::uint8_t pitch = 0;
    std::uint8_t velocity = 0;

    bool operator==(const GuitarNote&) const = default;
};

struct GuitarGesture {
    std::vector<std::uint64_t> note_ids;  // 1..=6, in the order the pick meets them
    std::uint64_t gesture_id = 0;
    std::uint64_t voicing = 0;
    std::uint64_t first_onset_tick = 0;
    std::uint64_t last_onset_tick = 0;
    std::uint8_t direction = 0;
    std::uint8_t turnaround = 0;

    bool operator==(const GuitarGesture&) const = default;
};

struct GuitarVoicing {
    std::string label;
    std::string chord_symbol;
    std::vector<fret::FingerPlacement> fingering;  // compared whole, never interpreted
    std::optional<std::string> provenance;
    std::uint64_t start_tick = 0;
    std::uint64_t end_tick = 0;
    std::uint64_t setup = 0;
    std::uint64_t occurrence_count = 1;
    std::uint64_t occurrence = 0;
    std::array<std::optional<std::uint8_t>, 6> pitches{};  // absent: a silent string
    fret::SixStrings frets{};
    std::optional<fret::Barre> barre;
    std::uint8_t summary_byte = 0;  // carried from the route search, compared

    // Every field; a fret byte counts only on a fretted string.
    bool operator==(const GuitarVoicing& other) const;
};

// Rest kinds: a no-chord rest, the hand's preparation, a disabled source, a comping Silence.
inline constexpr std::uint8_t kRestNoChord = 0;
inline constexpr std::uint8_t kRestPreparation = 1;
inline constexpr std::uint8_t kRestDisabledSource = 2;
inline constexpr std::uint8_t kRestSilence = 3;

struct RestControlRange {
    std::uint64_t start_tick = 0;
    std::uint64_t end_tick = 0;
    std::uint8_t kind = kRestNoChord;

    bool operator==(const RestControlRange&) const = default;
};

// One guitar part: a section's planned source, or the performance assembled from them.
struct CapturedGuitarSource {
    PhysicalWitness witness;
    std::vector<sequencer::MeterPoint> meter_points;
    std::vector<sequencer::PlaybackInstruction> instructions;
    std::vector<GuitarSetup> setups;
    std::vector<GuitarNote> notes;
    std::vector<GuitarGesture> gestures;
    std::vector<GuitarVoicing> voicings;
    std::vector<RestControlRange> rest_ranges;
    std::uint64_t length_ticks = 1;
    std::uint32_t schema = 1;           // 1 plain, 2 instruction-bearing, 3 chart pulse
    std::uint32_t policy_revision = 1;  // 1 legacy, 2 catalog planning
    float tempo_bpm = 120.0f;
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;
    std::uint16_t ticks_per_quarter = 960;

    bool operator==(const CapturedGuitarSource&) const = default;
};

// One value of the source map that boundary admission walks.
struct BoundarySource {
    std::optional<CapturedGuitarSource> capture;  // absent: the section has no guitar
    std::uint64_t source_start = 0;
    std::uint64_t source_end = 0;

    bool operator==(const BoundarySource&) const = default;
};

// One actual boundary that leaves a source at its end (a working record of boundary admission).
struct SourceTransition {
    std::string leaving;
    std::string entering;
    std::uint64_t gap = 0;
    std::uint64_t first_note = 0;

    bool operator==(const SourceTransition&) const = default;
};

// List equalities: equal lengths and equal elements pairwise in order.
bool physical_witness_equal(const PhysicalWitness& a, const PhysicalWitness& b);
bool preparation_transitions_equal(std::span<const PreparationTransition> a,
                                   std::span<const PreparationTransition> b);
bool role_yields_equal(std::span<const RoleYield> a, std::span<const RoleYield> b);
bool guitar_setups_equal(std::span<const GuitarSetup> a, std::span<const GuitarSetup> b);
// Every field but playing_mode_data.
bool planner_inputs_equal(const StrumPlannerInput& a, const StrumPlannerInput& b);
bool tuning_and_neck_equal(const StrumPlannerInput& a, const StrumPlannerInput& b);
bool hand_timing_equal(const HandTiming& a, const HandTiming& b);
bool guitar_note_lists_equal(std::span<const GuitarNote> a, std::span<const GuitarNote> b);
bool guitar_gesture_lists_equal(std::span<const GuitarGesture> a,
                                std::span<const GuitarGesture> b);
bool guitar_voicings_equal(std::span<const GuitarVoicing> a, std::span<const GuitarVoicing> b);
bool finger_assignments_equal(std::span<const fret::FingerPlacement> a,
                              std::span<const fret::FingerPlacement> b);
bool rest_ranges_equal(std::span<const RestControlRange> a, std::span<const RestControlRange> b);

// A captured performance against its re-assembly, cheapest fields first: schema, revision,
// clock, meter points, instructions, setups, notes, gestures, voicings, rests, witness.
bool captured_guitar_sources_equal(const CapturedGuitarSource& a, const CapturedGuitarSource& b);

// The same rules for the records of other parts.
bool fretted_events_equal(std::span<const FrettedEvent> a, std::span<const FrettedEvent> b);
bool section_sources_equal(std::span<const sequencer::PerformanceRange> a,
                           std::span<const sequencer::PerformanceRange> b);
bool captured_events_equal(std::span<const DrumEvent> a, std::span<const DrumEvent> b);

CapturedGuitarSource clone_captured_guitar_source(const CapturedGuitarSource& source);
GuitarVoicing clone_guitar_voicing(const GuitarVoicing& voicing);
std::optional<FrettedEvent> clone_optional_fretted_event(const std::optional<FrettedEvent>& event);

void push_role_yield(std::vector<RoleYield>& yields, std::string_view label,
                     std::string_view message, std::uint64_t tick);

}  // namespace arranger
