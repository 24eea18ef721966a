// The physical model of one drummer at one kit: the declared limits (DrumKitBounds), which limb
// may play which piece, the hi-hat pedal duty a stroke imposes, the occupancy ("gesture") of a
// limb assignment and whether two assignments can coexist. The limb planner and its verifier are
// built on it.
//
// All times are declared in milliseconds and converted at the tempo ceiling:
// ticks(ms) = ceil(ms x ceiling x ticks per quarter / 60000), saturated.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "arranger/accompaniment/playability/drum_event.hpp"
#include "sequencer/song.hpp"
#include "support/error.hpp"

namespace arranger {

inline constexpr std::size_t kMaxDrumKitEvents = 4096;
inline constexpr std::size_t kHandStations = 7;
inline constexpr std::uint64_t kMaxDrumWorkBudget = 64'000'000;

using TravelMatrix = std::array<std::array<std::uint16_t, kHandStations>, kHandStations>;

struct DrumKitBounds {
    std::uint64_t work_budget = 4'000'000;  // 1..=64000000 counted steps per run
    std::uint16_t hand_recovery_ms = 55;    // 55..=1000
    std::uint16_t foot_recovery_ms = 70;    // 70..=1000
    TravelMatrix travel_ms{};               // hand stations; <= 500, zero diagonal, symmetric
    std::uint16_t foot_travel_ms = 35;      // 1..=500, hi-hat pedal <-> kick pedal
    std::uint16_t hihat_lead_ms = 20;       // 1..=500 pedal state set before a stroke
    std::uint16_t hihat_hold_ms = 20;       // 1..=1000 pedal state kept after a stroke
    std::uint16_t choke_ms = 50;            // 1..=1000 hand kept on a choked cymbal
    std::uint8_t optional_velocity_max = 64;  // 1..=64 loudest stroke that may be optional
    bool kick_with_left_foot = false;
    bool fixed_hihat = false;  // no usable pedal: open and pedal hi-hat cannot be played

    bool operator==(const DrumKitBounds&) const = default;
};

// Travel 12 ms per step of kit distance between the seven hand stations.
DrumKitBounds default_drum_kit_bounds();

enum class Limb : std::uint8_t { LeftHand = 0, RightHand = 1, LeftFoot = 2, RightFoot = 3 };

std::string_view limb_name(Limb limb);

// The limbs that may play a piece, in the order they are tried.
std::span<const Limb> allowed_limbs(const DrumKitBounds& bounds, sequencer::DrumPiece piece);

enum class HiHatDutyTag : std::uint8_t { None = 0, Closed = 1, Open = 2, Pedal = 3, FixedClosed = 4 };

// What a stroke demands of the hi-hat pedal. Closed and Pedal use all three ticks, Open uses
// lead_start and hold_end; None and FixedClosed use none (kept 0).
struct HiHatDuty {
    HiHatDutyTag tag = HiHatDutyTag::None;
    std::uint64_t lead_start = 0;
    std::uint64_t start = 0;
    std::uint64_t hold_end = 0;

    bool operator==(const HiHatDuty&) const = default;
};

// Equality on the ticks the tag uses.
bool same_hihat_duty(const HiHatDuty& a, const HiHatDuty& b);

struct LimbAssignment {
    HiHatDuty duty;
    std::uint64_t stroke_index = 0;
    Limb limb = Limb::RightHand;

    bool operator==(const LimbAssignment&) const = default;
};

inline constexpr std::uint8_t kPedalStateLimb = 4;  // a segment of the hi-hat pedal's state
inline constexpr std::uint8_t kSegmentClosed = 0;
inline constexpr std::uint8_t kSegmentOpen = 1;
inline constexpr std::uint8_t kSegmentEmpty = 2;

struct GestureSegment {
    std::uint64_t station = 0;
    std::uint64_t start_tick = 0;
    std::uint64_t end_tick = 0;
    std::uint8_t limb = 0;  // a Limb, or kPedalStateLimb
    bool struck = false;    // the limb strikes rather than holds
    std::uint8_t kind = kSegmentEmpty;

    bool operator==(const GestureSegment&) const = default;
};

struct LimbGesture {
    std::array<GestureSegment, 4> slots{};  // slot 3 is always empty

    bool operator==(const LimbGesture&) const = default;
};

enum class DrumKitErrorKind : std::uint8_t {
    InvalidSetup = 0,
    InvalidTimeline = 1,
    TooManyEvents = 2,
    MissingHiHatHardware = 3,
    UnsupportedChoke = 4,
    NoWitness = 5,
    WorkBudget = 6,
    InvalidWitness = 7,
    EmptyResult = 8,
};

struct DrumKitError {
    DrumKitErrorKind kind;
    std::string message;      // the full display text
    std::uint64_t index = 0;  // the stroke named by kinds 3, 4 and 5

    bool operator==(const DrumKitError&) const = default;
};

DrumKitError make_drum_kit_error(DrumKitErrorKind kind, std::string_view text = {},
                                 std::uint64_t index = 0);

// One planning or verification run's count of elementary steps.
struct WorkCounter {
    std::uint64_t used = 0;
    std::uint64_t budget = 0;

    // Adds one step; the work-budget error as soon as used exceeds the budget.
    std::expected<void, DrumKitError> step() {
        if (++used > budget) return std::unexpected(budget_exceeded());
        return {};
    }

    static DrumKitError budget_exceeded();
};

// The bounds, song and tempo ceiling every operation below needs, with the tick conversions of
// the bounds worked out once. Holds references: it must not outlive its bounds and song.
struct DrumKitContext {
    DrumKitContext(const DrumKitBounds& bounds, const sequencer::Song& song, float tempo_ceiling);

    std::uint64_t ticks(double ms) const;

    const DrumKitBounds& bounds;
    const sequencer::Song& song;
    float tempo_ceiling;
    std::array<std::array<std::uint64_t, kHandStations>, kHandStations> travel_ticks{};
    std::array<std::array<std::uint64_t, kHandStations>, kHandStations> hand_span_ticks{};
    std::uint64_t foot_travel_ticks = 0;
    std::uint64_t foot_span_ticks = 0;  // foot recovery + foot travel
    std::uint64_t foot_recovery_ticks = 0;
    std::uint64_t clear_ticks = 0;  // the longest any limb needs between two of its segments
};

// Validates bounds, song, tempo ceiling and strokes; returns whether each stroke may be left out.
std::expected<std::vector<bool>, DrumKitError> check_drum_kit_bounds(
    const DrumKitBounds& bounds, const sequencer::Song& song, std::span<const DrumEvent> strokes,
    float tempo_ceiling);

std::expected<HiHatDuty, DrumKitError> hihat_duty_for_stroke(const DrumKitContext& context,
                                                             const DrumEvent& stroke,
                                                             std::uint64_t stroke_index);

// The assignment's limb must be allowed for the stroke's piece (an InternalError otherwise).
std::expected<LimbGesture, DrumKitError> limb_gesture(const DrumKitContext& context,
                                                      const DrumEvent& stroke,
                                                      const LimbAssignment& assignment);

std::expected<bool, DrumKitError> gestures_compatible(const DrumKitContext& context,
                                                      const LimbGesture& a, const LimbGesture& b,
                                                      WorkCounter& work);

std::expected<bool, DrumKitError> admit_limb_assignment(const DrumKitContext& context,
                                                        std::span<const DrumEvent> strokes,
                                                        std::span<const LimbAssignment> accepted,
                                                        const LimbAssignment& candidate,
                                                        WorkCounter& work);

}  // namespace arranger
