/*
 * Decides whether drum strokes can be performed together by two hands and two feet. The bounds,
 * song and strokes are checked first, which also marks the strokes that may be dropped; a
 * DrumKitContext then holds the millisecond limits as ticks at the tempo ceiling. A stroke with
 * its limb and hi-hat duty becomes a gesture of up to three timed segments, and a candidate is
 * admitted when its segments fit those of every accepted gesture. Comparisons are charged to a
 * work counter passed in by the caller. Check the bounds before building a context, since the
 * constructor does not check them.
 */
#include "arranger/accompaniment/playability/drum_kit.hpp"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "arranger/accompaniment/playability/tempo_ceiling.hpp"
#include "support/internal_error.hpp"
#include "ticks.hpp"

namespace arranger {
namespace {

using playability_detail::saturating_add;
using playability_detail::saturating_sub;
using sequencer::DrumPiece;

// Kit coordinates (column, row) of the hand stations: hi-hat, snare, high, mid and low tom,
// ride, crash.
constexpr std::array<std::array<int, 2>, kHandStations> kStationCoordinates = {
    {{0, 1}, {1, 0}, {1, 1}, {2, 1}, {3, 0}, {3, 2}, {2, 3}}};

// The lists of limbs that allowed_limbs hands out as spans. limb_gesture tests only membership, so
// the order within a list does not affect what it accepts.
constexpr std::array<Limb, 1> kRightFoot = {Limb::RightFoot};
constexpr std::array<Limb, 2> kEitherFoot = {Limb::RightFoot, Limb::LeftFoot};
constexpr std::array<Limb, 1> kLeftFoot = {Limb::LeftFoot};
constexpr std::array<Limb, 2> kSnareHands = {Limb::LeftHand, Limb::RightHand};
constexpr std::array<Limb, 2> kHands = {Limb::RightHand, Limb::LeftHand};

bool is_hand(Limb limb) { return limb == Limb::LeftHand || limb == Limb::RightHand; }

// The result indexes the travel matrix and must keep the order of kStationCoordinates. All hi-hat
// pieces share station 0, so a hand moving between them has no travel. The kick cannot arrive here
// from limb_gesture, because allowed_limbs gives it feet only.
std::uint64_t hand_station(DrumPiece piece) {
    switch (piece) {
        case DrumPiece::ClosedHiHat:
        case DrumPiece::OpenHiHat:
        case DrumPiece::PedalHiHat: return 0;
        case DrumPiece::Snare: return 1;
        case DrumPiece::HighTom: return 2;
        case DrumPiece::MidTom: return 3;
        case DrumPiece::LowTom: return 4;
        case DrumPiece::Ride: return 5;
        case DrumPiece::Crash: return 6;
        case DrumPiece::Kick: break;
    }
    throw support::InternalError("the kick has no hand station");
}

// Feet have their own numbering: 1 is the kick, 0 the hi-hat pedal. It may reuse the hand numbers
// because stations are compared only between segments of the same limb.
std::uint64_t foot_station(DrumPiece piece) { return piece == DrumPiece::Kick ? 1 : 0; }

// Both ends of each range are inclusive. The travel matrix is checked separately by
// travel_matrix_valid.
bool bounds_in_range(const DrumKitBounds& b) {
    auto in = [](auto v, unsigned lo, unsigned hi) { return v >= lo && v <= hi; };
    return b.work_budget >= 1 && b.work_budget <= kMaxDrumWorkBudget &&
           in(b.hand_recovery_ms, 55, 1000) && in(b.foot_recovery_ms, 70, 1000) &&
           in(b.foot_travel_ms, 1, 500) && in(b.hihat_lead_ms, 1, 500) &&
           in(b.hihat_hold_ms, 1, 1000) && in(b.choke_ms, 1, 1000) &&
           in(b.optional_velocity_max, 1, 64);
}

bool travel_matrix_valid(const TravelMatrix& travel) {
    for (std::size_t a = 0; a < kHandStations; ++a) {
        for (std::size_t b = 0; b < kHandStations; ++b) {
            const auto v = travel[a][b];
            // Travel must be zero exactly on the diagonal, equal in both directions and at most
            // 500 ms. A zero between hi-hat and snare fails, and so does a 5 from a tom to itself.
            if (v > 500 || (v != 0) != (a != b) || v != travel[b][a]) return false;
        }
    }
    return true;
}

// Ends are exclusive, so 0 to 10 and 10 to 20 do not overlap and a pedal may change state exactly
// where the last state ends.
bool overlaps(const GestureSegment& a, const GestureSegment& b) {
    return a.start_tick < b.end_tick && b.start_tick < a.end_tick;
}

// Whether two segments can both be performed.
bool segments_compatible(const DrumKitContext& context, const GestureSegment& a,
                         const GestureSegment& b) {
    const bool a_pedal = a.limb == kPedalStateLimb;
    const bool b_pedal = b.limb == kPedalStateLimb;
    // The pedal state is a pseudo-limb for whether the hi-hat is open or closed. It conflicts only
    // with an overlapping pedal state of the other kind: two closed holds may overlap, and real
    // limbs never clash with it.
    if (a_pedal || b_pedal) return !(a_pedal && b_pedal && a.kind != b.kind && overlaps(a, b));
    if (a.limb != b.limb) return true;

    // Pairs may arrive in either order, so they are sorted by onset; the subtraction of onsets
    // below depends on it. On a tie, a counts as the earlier one.
    const bool a_first = a.start_tick <= b.start_tick;
    const GestureSegment& earlier = a_first ? a : b;
    const GestureSegment& later = a_first ? b : a;
    std::uint64_t gap_needed;   // ticks(u) after the earlier segment ends
    std::uint64_t span_needed;  // ticks(t + u) between the onsets
    if (is_hand(static_cast<Limb>(earlier.limb))) {
        // Two limits apply because a hand may be busy after its onset. With 55 ms recovery and 48
        // ms travel, onsets must be 103 ms apart, and a long choke must also end 48 ms before the
        // next stroke.
        gap_needed = context.travel_ticks[earlier.station][later.station];
        span_needed = context.hand_span_ticks[earlier.station][later.station];
    } else if (earlier.station == later.station) {
        // A foot resting on one pedal may hold through another hold or a stroke there, so
        // successive closed hi-hat strokes do not conflict over the left foot. Two struck segments
        // need full recovery, and the earlier must have ended.
        if (!(earlier.struck && later.struck)) return true;
        gap_needed = 0;
        span_needed = context.foot_recovery_ticks;
    } else {
        gap_needed = context.foot_travel_ticks;
        // Recovery counts only after a strike; a foot that was merely holding the pedal needs just
        // the travel time to reach the other one.
        span_needed = earlier.struck ? context.foot_span_ticks : context.foot_travel_ticks;
    }
    // This first test also protects the unsigned subtraction on the next line, which would wrap
    // around if the later segment started before the earlier one ended.
    return later.start_tick >= earlier.end_tick &&
           later.start_tick - earlier.end_tick >= gap_needed &&
           later.start_tick - earlier.start_tick >= span_needed;
}

}  // namespace

DrumKitBounds default_drum_kit_bounds() {
    DrumKitBounds bounds;
    for (std::size_t a = 0; a < kHandStations; ++a) {
        for (std::size_t b = 0; b < kHandStations; ++b) {
            // Travel costs 12 ms per grid step, counted along columns and rows. Hi-hat (0,1) to
            // crash (2,3) is 2 + 2 = 4 steps, so 48 ms. The stations have distinct coordinates, so
            // the result satisfies travel_matrix_valid.
            const int distance = std::abs(kStationCoordinates[a][0] - kStationCoordinates[b][0]) +
                                 std::abs(kStationCoordinates[a][1] - kStationCoordinates[b][1]);
            bounds.travel_ms[a][b] = static_cast<std::uint16_t>(12 * distance);
        }
    }
    return bounds;
}

std::string_view limb_name(Limb limb) {
    switch (limb) {
        case Limb::LeftHand: return "LeftHand";
        case Limb::RightHand: return "RightHand";
        case Limb::LeftFoot: return "LeftFoot";
        case Limb::RightFoot: return "RightFoot";
    }
    return "Unknown";
}

// The spans view constants with static storage, so they stay valid after the call. The bounds
// matter only for the kick.
std::span<const Limb> allowed_limbs(const DrumKitBounds& bounds, DrumPiece piece) {
    switch (piece) {
        case DrumPiece::Kick:
            if (bounds.kick_with_left_foot) return kEitherFoot;
            return kRightFoot;
        case DrumPiece::Snare: return kSnareHands;
        case DrumPiece::PedalHiHat: return kLeftFoot;
        default: return kHands;
    }
}

bool same_hihat_duty(const HiHatDuty& a, const HiHatDuty& b) {
    if (a.tag != b.tag) return false;
    switch (a.tag) {
        case HiHatDutyTag::Closed:
        case HiHatDutyTag::Pedal:
            return a.lead_start == b.lead_start && a.start == b.start && a.hold_end == b.hold_end;
        // The start of an open duty is left out because hihat_duty_for_stroke gives it no meaning
        // and sets it to 0.
        case HiHatDutyTag::Open: return a.lead_start == b.lead_start && a.hold_end == b.hold_end;
        case HiHatDutyTag::None:
        case HiHatDutyTag::FixedClosed: return true;
    }
    return false;
}

// The index is stored for every kind but quoted only for missing hardware, an unsupported choke
// and no witness; the text is quoted only for setup, timeline and witness errors.
DrumKitError make_drum_kit_error(DrumKitErrorKind kind, std::string_view text,
                                 std::uint64_t index) {
    std::string message;
    switch (kind) {
        case DrumKitErrorKind::InvalidSetup:
            message = fmt::format("invalid drummer setup: {}", text);
            break;
        case DrumKitErrorKind::InvalidTimeline:
            message = fmt::format("invalid drum timeline: {}", text);
            break;
        case DrumKitErrorKind::TooManyEvents:
            message = fmt::format("drum kit event count exceeds {}", kMaxDrumKitEvents);
            break;
        case DrumKitErrorKind::MissingHiHatHardware:
            message = fmt::format("event {} needs hi-hat hardware/state not declared by this setup",
                                  index);
            break;
        case DrumKitErrorKind::UnsupportedChoke:
            message = fmt::format("event {} uses an unsupported physical choke gesture", index);
            break;
        case DrumKitErrorKind::NoWitness:
            message = fmt::format(
                "required score has no witness under the declared kit constraints (event {})",
                index);
            break;
        case DrumKitErrorKind::WorkBudget:
            message = "drum search/verification exceeded its explicit work budget";
            break;
        case DrumKitErrorKind::InvalidWitness:
            message = fmt::format("invalid drum witness: {}", text);
            break;
        case DrumKitErrorKind::EmptyResult:
            message = "no playable strokes remain; an empty result is not successful simplification";
            break;
    }
    return DrumKitError{kind, std::move(message), index};
}

DrumKitError WorkCounter::budget_exceeded() {
    return make_drum_kit_error(DrumKitErrorKind::WorkBudget);
}

DrumKitContext::DrumKitContext(const DrumKitBounds& bounds_, const sequencer::Song& song_,
                               float tempo_ceiling_)
    : bounds(bounds_), song(song_), tempo_ceiling(tempo_ceiling_) {
    for (std::size_t a = 0; a < kHandStations; ++a) {
        for (std::size_t b = 0; b < kHandStations; ++b) {
            const double travel = bounds.travel_ms[a][b];
            travel_ticks[a][b] = ticks(travel);
            // Recovery and travel are added in milliseconds and converted together, so rounding
            // applies once to the sum and not to each part.
            hand_span_ticks[a][b] = ticks(double(bounds.hand_recovery_ms) + travel);
        }
    }
    foot_travel_ticks = ticks(bounds.foot_travel_ms);
    foot_span_ticks = ticks(double(bounds.foot_recovery_ms) + bounds.foot_travel_ms);
    foot_recovery_ticks = ticks(bounds.foot_recovery_ms);
    // clear_ticks becomes the largest distance that any same-limb pair can need, and
    // gestures_compatible skips detailed comparison beyond it. A new limit in segments_compatible
    // must be included here too, or that shortcut could accept a conflict. Hand travel needs no
    // entry of its own because the hand spans contain it.
    for (const auto& row : hand_span_ticks) {
        for (std::uint64_t span : row) clear_ticks = std::max(clear_ticks, span);
    }
    clear_ticks = std::max({clear_ticks, foot_travel_ticks, foot_span_ticks, foot_recovery_ticks});
}

std::uint64_t DrumKitContext::ticks(double ms) const {
    // Converting at the ceiling gives the strictest spacing, since a millisecond covers more ticks
    // at a faster tempo. At 480 ticks per quarter, 55 ms is 52.8 ticks at 120 BPM but 105.6 at
    // 240, before rounding.
    return playability_detail::ticks_up(ms, tempo_ceiling, song.ticks_per_quarter);
}

// Returns one flag per stroke, in input order, telling whether it may be dropped; the first
// failure ends the check. The strokes are not required to be sorted.
std::expected<std::vector<bool>, DrumKitError> check_drum_kit_bounds(
    const DrumKitBounds& bounds, const sequencer::Song& song, std::span<const DrumEvent> strokes,
    float tempo_ceiling) {
    auto timeline = [](std::string_view text) {
        return std::unexpected(make_drum_kit_error(DrumKitErrorKind::InvalidTimeline, text));
    };
    if (!bounds_in_range(bounds)) {
        return std::unexpected(make_drum_kit_error(DrumKitErrorKind::InvalidSetup,
                                                   "guard, travel, gesture or work bounds"));
    }
    if (!travel_matrix_valid(bounds.travel_ms)) {
        return std::unexpected(make_drum_kit_error(
            DrumKitErrorKind::InvalidSetup, "symmetric travel matrix with zero diagonal required"));
    }
    if (strokes.size() > kMaxDrumKitEvents) {
        return std::unexpected(make_drum_kit_error(DrumKitErrorKind::TooManyEvents));
    }
    // The song is validated before its meter fields are used to build the clock. Failures from the
    // song, tempo and clock checks all become InvalidTimeline with their own text.
    if (auto ok = sequencer::validate_song(song); !ok) return timeline(ok.error().message);
    if (auto ok = check_playability_tempo_ceiling(song, tempo_ceiling); !ok) {
        return timeline(ok.error().message);
    }
    const auto& meter = song.time_signature;
    auto clock = sequencer::build_meter_clock(meter.numerator, meter.denominator,
                                              song.ticks_per_quarter, song.length_ticks,
                                              song.meter_points, 0);
    if (!clock) return timeline(clock.error().message);

    std::vector<bool> optional(strokes.size());
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        const DrumEvent& s = strokes[i];
        const bool choke = s.articulation == kChokeArticulation;
        // The comparison with UINT64_MAX keeps tick + length from wrapping before it is compared
        // with the song length. Ending exactly at the song's end is allowed: in 1920 ticks, a
        // stroke of 480 fits at 1440 but not at 1441.
        const bool valid = s.velocity <= 127 && (s.velocity != 0 || choke) && s.length > 0 &&
                           s.tick <= UINT64_MAX - s.length && s.tick + s.length <= song.length_ticks;
        if (!valid) {
            return timeline(fmt::format(
                "event {} must be nonempty and in bounds; zero velocity is only valid for a choke "
                "control",
                i));
        }
        auto position = sequencer::locate_clock_position(*clock, s.tick);
        if (!position) return timeline(position.error().message);
        // Every condition must hold for a stroke to be droppable. With a velocity limit of 50, an
        // unaccented ghost stroke of velocity 40 at offset 120 is optional; at velocity 51 or at
        // offset 0 it is not.
        optional[i] = !choke && !s.accent && position->offset_ticks != 0 &&
                      s.velocity <= bounds.optional_velocity_max &&
                      (s.fill || s.articulation == kGhostArticulation);
    }
    return optional;
}

std::expected<HiHatDuty, DrumKitError> hihat_duty_for_stroke(const DrumKitContext& context,
                                                             const DrumEvent& stroke,
                                                             std::uint64_t stroke_index) {
    // Only ride and crash can be choked. This comes before the hi-hat test so that a choke on any
    // other piece, hi-hats included, is refused.
    if (stroke.articulation == kChokeArticulation && stroke.piece != DrumPiece::Ride &&
        stroke.piece != DrumPiece::Crash) {
        return std::unexpected(
            make_drum_kit_error(DrumKitErrorKind::UnsupportedChoke, {}, stroke_index));
    }
    const bool hihat = stroke.piece == DrumPiece::ClosedHiHat ||
                       stroke.piece == DrumPiece::OpenHiHat || stroke.piece == DrumPiece::PedalHiHat;
    if (!hihat) return HiHatDuty{};

    const std::uint64_t lead = context.ticks(context.bounds.hihat_lead_ms);
    const std::uint64_t hold = context.ticks(context.bounds.hihat_hold_ms);
    const std::uint64_t start = stroke.tick;
    // Checked first because start + hold is a plain addition further down.
    if (hold > UINT64_MAX - start) {
        return std::unexpected(
            make_drum_kit_error(DrumKitErrorKind::InvalidTimeline, "hi-hat interval overflow"));
    }
    // The lead is cut short at tick 0, so a hi-hat stroke near the start of the song is not
    // refused for lack of room.
    const std::uint64_t lead_start = saturating_sub(start, lead);
    // The duty lasts until the written end or the minimum hold, whichever is later. With a start
    // of 960 and a hold of 96, a length of 60 ends it at 1056 and a length of 240 at 1200.
    const std::uint64_t hold_end = std::max(saturating_add(start, stroke.length), start + hold);
    const bool fixed = context.bounds.fixed_hihat;
    switch (stroke.piece) {
        case DrumPiece::ClosedHiHat:
            // A fixed hi-hat is closed without a foot, so this duty has no interval. Open and
            // pedal strokes cannot be played on it and fall out of the switch to the hardware
            // error.
            if (fixed) return HiHatDuty{HiHatDutyTag::FixedClosed};
            return HiHatDuty{HiHatDutyTag::Closed, lead_start, start, hold_end};
        case DrumPiece::OpenHiHat:
            if (fixed) break;
            return HiHatDuty{HiHatDutyTag::Open, lead_start, 0, hold_end};
        default:
            if (fixed) break;
            return HiHatDuty{HiHatDutyTag::Pedal, lead_start, start, hold_end};
    }
    return std::unexpected(
        make_drum_kit_error(DrumKitErrorKind::MissingHiHatHardware, {}, stroke_index));
}

std::expected<LimbGesture, DrumKitError> limb_gesture(const DrumKitContext& context,
                                                      const DrumEvent& stroke,
                                                      const LimbAssignment& assignment) {
    // A limb outside the allowed list breaks the caller's contract and is not reported as an
    // unplayable stroke, so callers must choose from allowed_limbs.
    const auto allowed = allowed_limbs(context.bounds, stroke.piece);
    support::require_invariant(
        std::find(allowed.begin(), allowed.end(), assignment.limb) != allowed.end(),
        "a limb gesture is built only for a limb allowed to play the piece");
    const HiHatDuty& duty = assignment.duty;
    const std::uint64_t start = stroke.tick;
    // An ordinary stroke occupies its limb for an instant, and spacing comes from the context's
    // spans. A choke keeps the limb until the written end or the choke time, whichever is later,
    // and a pedal stroke keeps the foot down until hold_end.
    std::uint64_t end = start;
    if (stroke.articulation == kChokeArticulation) {
        const std::uint64_t choke = context.ticks(context.bounds.choke_ms);
        if (choke > UINT64_MAX - start) {
            return std::unexpected(
                make_drum_kit_error(DrumKitErrorKind::InvalidTimeline, "choke interval overflow"));
        }
        end = std::max(saturating_add(start, stroke.length), start + choke);
    } else if (duty.tag == HiHatDutyTag::Pedal) {
        end = duty.hold_end;
    }
    LimbGesture gesture;
    const std::uint64_t station =
        is_hand(assignment.limb) ? hand_station(stroke.piece) : foot_station(stroke.piece);
    // Slot 0 is the strike itself. On a real limb the closed kind only marks the slot as used,
    // because kinds are compared for the pedal state alone.
    gesture.slots[0] = GestureSegment{station, start, end, static_cast<std::uint8_t>(assignment.limb),
                                      true, kSegmentClosed};
    switch (duty.tag) {
        case HiHatDutyTag::Closed:
            // The left foot is busy from the lead onwards, but the hi-hat counts as closed only
            // from the stroke. With a stroke at 960 and a lead from 912, an earlier open sound may
            // therefore ring until 960.
            gesture.slots[1] = GestureSegment{0, duty.lead_start, duty.hold_end,
                                              static_cast<std::uint8_t>(Limb::LeftFoot), false,
                                              kSegmentClosed};
            gesture.slots[2] = GestureSegment{0, duty.start, duty.hold_end, kPedalStateLimb, false,
                                              kSegmentClosed};
            break;
        case HiHatDutyTag::Open:
            // Only the pedal state is claimed, from the lead onwards; no foot segment is added, so
            // the left foot stays free for the kick where the setup allows it.
            gesture.slots[1] = GestureSegment{0, duty.lead_start, duty.hold_end, kPedalStateLimb,
                                              false, kSegmentOpen};
            break;
        case HiHatDutyTag::Pedal:
            // The hi-hat must be open during the lead so that the foot can close it at the stroke.
            // A closed hold that reaches into the lead is thus a conflict. The foot itself is
            // already covered by slot 0.
            gesture.slots[1] = GestureSegment{0, duty.lead_start, duty.start, kPedalStateLimb,
                                              false, kSegmentOpen};
            gesture.slots[2] = GestureSegment{0, duty.start, duty.hold_end, kPedalStateLimb, false,
                                              kSegmentClosed};
            break;
        case HiHatDutyTag::None:
        case HiHatDutyTag::FixedClosed: break;
    }
    return gesture;
}

std::expected<bool, DrumKitError> gestures_compatible(const DrumKitContext& context,
                                                      const LimbGesture& a, const LimbGesture& b,
                                                      WorkCounter& work) {
    // Gestures apart by more than any limb ever needs cannot conflict: every segment pair would
    // be compared and pass, so count those steps at once (the budget outcome is the same).
    struct Extent {
        std::uint64_t count = 0, first_start = UINT64_MAX, last_end = 0;
    };
    auto extent = [](const LimbGesture& g) {
        Extent e;
        for (const auto& segment : g.slots) {
            if (segment.kind == kSegmentEmpty) continue;
            ++e.count;
            e.first_start = std::min(e.first_start, segment.start_tick);
            e.last_end = std::max(e.last_end, segment.end_tick);
        }
        return e;
    };
    const Extent ea = extent(a), eb = extent(b);
    auto clear_after = [&](const Extent& earlier, const Extent& later) {
        // The order is tested first so that the unsigned subtraction cannot wrap. With clear_ticks
        // at 100 and an earlier end of 1000, a first start of 1100 takes the shortcut, while 1099
        // goes through the pairs.
        return later.first_start >= earlier.last_end &&
               later.first_start - earlier.last_end >= std::max<std::uint64_t>(context.clear_ticks, 1);
    };
    if (ea.count > 0 && eb.count > 0 && (clear_after(ea, eb) || clear_after(eb, ea))) {
        work.used += ea.count * eb.count;
        if (work.used > work.budget) return std::unexpected(WorkCounter::budget_exceeded());
        return true;
    }
    for (const auto& sa : a.slots) {
        if (sa.kind == kSegmentEmpty) continue;
        for (const auto& sb : b.slots) {
            if (sb.kind == kSegmentEmpty) continue;
            // The step is charged before the comparison, so running out of budget is an error and
            // never reads as a conflict. A conflict returns at once and leaves the remaining pairs
            // uncharged.
            if (auto ok = work.step(); !ok) return std::unexpected(ok.error());
            if (!segments_compatible(context, sa, sb)) return false;
        }
    }
    return true;
}

// True means the candidate fits beside all accepted assignments, false means a conflict, and an
// error means no verdict was reached. The accepted list is left unchanged and must not already
// hold the candidate, which would then be compared with itself. With an empty list, the candidate
// needs only a valid gesture of its own.
std::expected<bool, DrumKitError> admit_limb_assignment(const DrumKitContext& context,
                                                        std::span<const DrumEvent> strokes,
                                                        std::span<const LimbAssignment> accepted,
                                                        const LimbAssignment& candidate,
                                                        WorkCounter& work) {
    auto stroke_of = [&](const LimbAssignment& assignment) -> const DrumEvent& {
        support::require_invariant(assignment.stroke_index < strokes.size(),
                                   "an assignment names a stroke of the part");
        return strokes[assignment.stroke_index];
    };
    auto gesture = limb_gesture(context, stroke_of(candidate), candidate);
    if (!gesture) return std::unexpected(gesture.error());
    for (const auto& other : accepted) {
        auto other_gesture = limb_gesture(context, stroke_of(other), other);
        if (!other_gesture) return std::unexpected(other_gesture.error());
        auto ok = gestures_compatible(context, *gesture, *other_gesture, work);
        // Passes on both an error and a plain false, so the first conflict ends the scan and saves
        // budget.
        if (!ok || !*ok) return ok;
    }
    return true;
}

}  // namespace arranger
