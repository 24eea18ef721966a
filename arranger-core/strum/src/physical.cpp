// The physical witness pass: which strings each stroke strikes, the deadline each gesture must
// release by, and the pick, hold and recovery checks that accept a gesture or make it yield.
#include <algorithm>

#include "arranger/strum/physical.hpp"
#include "arranger/strum/spans.hpp"
#include "arranger/strum/route.hpp"
#include "arranger/style/builtin_styles.hpp"
#include "support/internal_error.hpp"
#include "tick_arith.hpp"

namespace arranger {
namespace {

using style::BuiltinStyle;

constexpr char kEntryYield[] =
    "non-harmonic role yields to the next complete harmonic entry and physical recovery";
constexpr char kOmittedYield[] =
    "authored role omitted by actual pick recovery, string gate or chord-change preparation";
constexpr char kCyclicYield[] = "optional final role yields to real cyclic pick recovery";
constexpr char kEntryText[] =
    "complete harmonic entry cannot fit the declared sweep, minimum hold, same-string recovery or "
    "real hand-change boundary";
constexpr char kNoAttackText[] =
    "no concrete harmonic attack remains after instruction and hand admission";
constexpr char kCyclicText[] = "captured cyclic harmonic entries exceed physical recovery";

// Fingerstyle humanising moves an unaccented stroke later by at most this much.
constexpr double kLateUpMs = 7.0;
constexpr double kLateDownMs = 4.0;

// A missing style counts as no, which leaves the full strum in place.
bool plays_power_chords(const GuitarSetup& setup) {
    const auto style = setup.manifest.engine.catalog_recipe;
    if (!style) return false;
    switch (*style) {
        case BuiltinStyle::HardRock: case BuiltinStyle::Punk: case BuiltinStyle::HeavyMetal:
        case BuiltinStyle::ThrashMetal: case BuiltinStyle::GrooveMetal:
        case BuiltinStyle::AlternativeMetal: case BuiltinStyle::ProgressiveMetal:
            return true;
        default:
            return false;
    }
}

// Reading an absent pitch would be undefined, so both the string number and the pitch are checked
// before the value is taken.
std::uint8_t sounding_pitch(const GuitarVoicing& voicing, std::uint8_t string) {
    support::require_invariant(string < voicing.pitches.size() && voicing.pitches[string].has_value(),
                               "a struck string needs a sounding pitch");
    return *voicing.pitches[string];
}

// The first neighbouring pair a fourth or fifth apart replaces a full strum.
std::vector<StringEntry> power_chord_dyad(const GuitarVoicing& voicing,
                                          std::vector<StringEntry> strings) {
    // Neighbours are compared in striking order, so the pair found depends on the stroke's
    // direction. Pitches 40 and 47 differ by 7 and are taken at once. Writing k + 1 < size also
    // copes with an empty list, and when no pair fits the full strum is returned.
    for (std::size_t k = 0; k + 1 < strings.size(); ++k) {
        const auto interval = distance(sounding_pitch(voicing, strings[k].string),
                                       sounding_pitch(voicing, strings[k + 1].string));
        if (interval == 5 || interval == 7) return {strings[k], strings[k + 1]};
    }
    return strings;
}

// Converts at the tempo ceiling because a fixed time covers more ticks the faster the music runs;
// 7 ms at 120 bpm and 480 ticks per quarter is 6.72 ticks before rounding. A plan that fits there
// has more room at slower tempos.
std::uint64_t ticks_at(const GuitarSetup& setup, std::uint16_t tpq, double ms) {
    return ms_to_ticks_at_ceiling(
        ms, planning_tempo_ceiling(setup.metric_interpretation, setup.manifest.tempo.maximum_bpm),
        tpq);
}

// Builds the plan one gesture at a time, testing each candidate against the tail of out_.
// out_.gestures, states_ and notes_ must change together: accept extends all three and remove_last
// takes all three back.
class WitnessPass {
public:
    WitnessPass(const CapturedGuitarSource& source,
                std::span<const std::vector<CatalogStroke>> stroke_lists)
        : source_(source),
          lists_(stroke_lists),
          setup_(source.setups.front()),
          hand_(hand_ticks(setup_, source.ticks_per_quarter)),
          spans_(comping_spans(source.instructions)),
          looped_((setup_.input.looped & 1) != 0) {
        // Preparation and disabled-source ranges are left out, so they never bring a gesture's
        // deadline forward.
        for (const auto& range : source.rest_ranges) {
            if (range.kind != kRestPreparation && range.kind != kRestDisabledSource) {
                rests_.push_back(range);
            }
        }
        // gesture_deadline searches this list by halves, which needs it ordered by start tick.
        std::stable_sort(rests_.begin(), rests_.end(), [](const auto& a, const auto& b) {
            return a.start_tick < b.start_tick;
        });
    }

    // Voicings are taken in order because each test looks at the gesture accepted before. The
    // cycle is closed last, since it works on the finished tail. The result is moved out, so an
    // instance is good for one run.
    std::expected<PhysicalPass, GuitarPlanError> run() {
        for (std::uint64_t v = 0; v < source_.voicings.size(); ++v) {
            if (auto planned = plan_voicing(v); !planned) return std::unexpected(planned.error());
        }
        if (looped_) {
            if (auto closed = close_cycle(); !closed) return std::unexpected(closed.error());
        }
        return std::move(out_);
    }

private:
    // Gives the latest tick at which this voicing's strings may still sound, leaving the hand time
    // to form the next grip. If the next attack is at 1920 and the change takes 60 ticks, the
    // deadline is 1860, or the voicing's own end if that is earlier.
    std::uint64_t preparation_deadline(std::uint64_t v) const {
        const GuitarVoicing& voicing = source_.voicings[v];
        const std::uint64_t count = source_.voicings.size();
        // Without a loop nothing follows the last voicing, so no preparation is needed.
        if (v + 1 == count && !looped_) return voicing.end_tick;
        // Wraps the last voicing round to the first. A looped source with one voicing is its own
        // successor, and the equal grips then cost nothing.
        const std::uint64_t next = (v + 1) % count;
        const auto& list = lists_[next];
        std::uint64_t first_attack = list.empty() ? source_.voicings[next].start_tick : list.front().tick;
        // Voicing 0 as successor means the next pass, so its attack lies a source length further
        // on.
        if (next == 0) first_attack = sat_add(first_attack, source_.length_ticks);
        const auto cost = grip_transition_cost(voicing_grip(voicing),
                                               voicing_grip(source_.voicings[next]),
                                               setup_.input.hand);
        const std::uint64_t preparation =
            ticks_at(setup_, source_.ticks_per_quarter, static_cast<double>(cost.cost_ms));
        return std::min(voicing.end_tick, sat_sub(first_attack, preparation));
    }

    // Fingerstyle: a later unaccented stroke leans a fifth of its spare room late, bounded.
    void humanize(CatalogStroke& stroke, std::uint64_t k, std::uint64_t v, std::uint64_t deadline) const {
        const auto& list = lists_[v];
        // The first stroke and accented strokes keep their place, and any instruction span in the
        // source turns the shift off altogether.
        if (k == 0 || stroke.accent != 0 || !spans_.empty()) return;
        // The room ends at the next listed stroke or at the deadline. The next stroke's listed
        // tick is used, before any shift of its own.
        const std::uint64_t limit = k + 1 < list.size() ? std::min(deadline, list[k + 1].tick) : deadline;
        const std::uint64_t held = sat_add(sat_add(stroke.tick, hand_.gate), hand_.repluck_gap);
        const std::uint64_t most = ticks_at(setup_, source_.ticks_per_quarter,
                                            stroke.direction == 1 ? kLateUpMs : kLateDownMs);
        // With a stroke at 960, a gate of 40 and a gap of 10, held is 1010. A limit of 1080 leaves
        // 70 ticks, a fifth of which is 14. If the bound is 7 ticks, the stroke moves to 967.
        stroke.tick = sat_add(stroke.tick, std::min(sat_sub(limit, held) / 5, most));
    }

    std::vector<StringEntry> single_string(const GuitarVoicing& voicing, std::uint64_t v,
                                           const CatalogStroke& stroke) const {
        if (stroke.kind != style::kStrokeSingleString && stroke.kind != style::kStrokeAlternateBass) {
            return choose_stroke_strings(voicing, stroke);
        }
        const std::vector<StringEntry> all = sounding_string_entries(voicing);
        const std::size_t count = all.size();
        std::size_t index = 0;
        if (stroke.kind == style::kStrokeSingleString) {
            // Adding 2 rounds to the nearest string, where choose_stroke_strings rounds down:
            // position 3 of four strings gives 11 / 5 = 2 here and 1 there.
            index = (std::size_t{stroke.position} * (count - 1) + 2) / 5;
        } else {
            // An alternate-bass choice holds exactly one string, so front() is valid. Its place
            // among the sounding strings is needed for the step to a neighbour below.
            const auto bass = choose_stroke_strings(voicing, stroke).front();
            const auto at = std::find(all.begin(), all.end(), bass);
            index = at == all.end() ? 0 : static_cast<std::size_t>(at - all.begin());
        }
        support::require_invariant(index < count, "a string position must lie on the voicing");
        // Repeated strokes walk to a neighbour instead of re-striking the string just played.
        const PlannedGesture* last = out_.gestures.empty() ? nullptr : &out_.gestures.back();
        // The comparison stays within one voicing, so a new chord may begin on the string just
        // played. An accented stroke on the lowest string may also repeat, and a lone sounding
        // string has no neighbour to move to.
        if (last && last->voicing == v && last->strings.front().string == all[index].string &&
            count > 1 && !(stroke.accent != 0 && index == 0)) {
            // Up strokes step down and others step up, except that the ends turn back: the top
            // string must go down and the lowest must go up. As count is above 1, index is at
            // least 1 whenever it is decreased.
            if ((index > 0 && stroke.direction == 1) || index == count - 1) {
                --index;
            } else {
                ++index;
            }
        }
        return {all[index]};
    }

    std::vector<StringEntry> strings_of(const GuitarVoicing& voicing, std::uint64_t v,
                                        const CatalogStroke& stroke) const {
        const std::uint8_t mode = setup_.input.playing_mode;
        // Mode 7 strikes one string for single-string and alternate-bass strokes. Mode 6 may
        // reduce a full strum to a dyad, and the remaining modes use the stroke's own choice.
        if (mode == 7) return single_string(voicing, v, stroke);
        auto strings = choose_stroke_strings(voicing, stroke);
        if (mode == 6 && stroke.kind == style::kStrokeAllStrings && plays_power_chords(setup_)) {
            strings = power_chord_dyad(voicing, std::move(strings));
        }
        // An upper pair on a voicing with one sounding string comes back empty and is stopped
        // here, before front() is used on it.
        support::require_invariant(!strings.empty(), "a gesture needs a string");
        return strings;
    }

    std::uint64_t gesture_deadline(std::uint64_t preparation, std::uint64_t tick) const {
        // Finds the first rest that starts strictly after the stroke, so a rest beginning on the
        // stroke's own tick does not limit it. The earlier of that start and the preparation
        // deadline wins.
        const auto after = std::upper_bound(
            rests_.begin(), rests_.end(), tick,
            [](std::uint64_t t, const RestControlRange& range) { return t < range.start_tick; });
        return after == rests_.end() ? preparation : std::min(preparation, after->start_tick);
    }

    const PlannedGesture* last() const { return out_.gestures.empty() ? nullptr : &out_.gestures.back(); }

    // Needs at least one gesture in the plan. The gesture is moved out before the pop because its
    // saved state, voicing and tick are still needed afterwards.
    void remove_last(const char* message) {
        const PlannedGesture gone = std::move(out_.gestures.back());
        out_.gestures.pop_back();
        // The snapshot dates from just before this gesture was accepted, so it is right only while
        // the gesture is the last one. Removal has to go strictly from the end backwards.
        states_ = gone.saved_state;
        notes_ -= gone.strings.size();
        push_role_yield(out_.role_yields, source_.voicings[gone.voicing].label, message, gone.stroke.tick);
    }

    // Does not test the fit itself; plan_voicing does so first.
    std::expected<void, GuitarPlanError> accept(PlannedGesture gesture) {
        // The snapshot must be taken before the loop overwrites the attack times, or remove_last
        // could not restore them.
        gesture.saved_state = states_;
        const std::uint8_t first = gesture.strings.front().string;
        for (const auto& entry : gesture.strings) {
            states_[entry.string] =
                sat_add(gesture.stroke.tick, sat_mul(hand_.sweep, distance(entry.string, first)));
        }
        notes_ += gesture.strings.size();
        if (notes_ > kMaxGuitarNotes) {
            return std::unexpected(GuitarPlanError::bounded_preparation("guitar note count"));
        }
        out_.gestures.push_back(std::move(gesture));
        return {};
    }

    // The stroke at k = 0 is the chord's entry and must be accepted, or the whole plan fails.
    // Later strokes that do not fit are dropped and recorded as yields.
    std::expected<void, GuitarPlanError> plan_voicing(std::uint64_t v) {
        const GuitarVoicing& voicing = source_.voicings[v];
        const std::uint64_t preparation = preparation_deadline(v);
        const bool fingerstyle = setup_.input.playing_mode == 6 || setup_.input.playing_mode == 7;
        std::uint64_t accepted = 0;
        const auto& list = lists_[v];
        for (std::uint64_t k = 0; k < list.size(); ++k) {
            PlannedGesture candidate;
            candidate.stroke = list[k];
            if (fingerstyle) humanize(candidate.stroke, k, v, preparation);
            candidate.strings = strings_of(voicing, v, candidate.stroke);
            candidate.voicing = v;
            candidate.deadline = gesture_deadline(preparation, candidate.stroke.tick);
            // A chord entry takes the room of optional strokes before it.
            while (k == 0 && last() && !last()->stroke.required &&
                   !gesture_fits(last(), states_, candidate, hand_)) {
                // Each removal restores the string states and brings an earlier gesture to the
                // tail, so the loop tests again and may take several away, even from earlier
                // voicings. It stops at a required gesture, at an empty plan or as soon as the
                // entry fits.
                remove_last(kEntryYield);
            }
            const std::uint64_t tick = candidate.stroke.tick;
            const std::uint64_t sweep_end = sat_add(
                tick, sat_mul(hand_.sweep, distance(candidate.strings.front().string,
                                                    candidate.strings.back().string)));
            // The fit is tested afresh because the loop above may have stopped at a required
            // gesture without making room. The instruction check covers the whole sweep and not
            // just its first tick.
            if (gesture_fits(last(), states_, candidate, hand_) &&
                attack_allowed_at(spans_, tick, sweep_end)) {
                if (auto ok = accept(std::move(candidate)); !ok) return ok;
                ++accepted;
            } else if (k > 0) {
                push_role_yield(out_.role_yields, voicing.label, kOmittedYield, tick);
            } else {
                return std::unexpected(GuitarPlanError::witness_at_tick(kEntryText, tick));
            }
        }
        // A failed first stroke has already returned an error, so nothing accepted means the list
        // was empty. That is allowed only when the voicing is silenced.
        if (accepted == 0 && !silenced(voicing)) {
            return std::unexpected(GuitarPlanError::witness_at_tick(kNoAttackText, voicing.start_tick));
        }
        return {};
    }

    bool silenced(const GuitarVoicing& voicing) const {
        // One silence range must cover the voicing from start to end; two that merely meet inside
        // it do not count.
        return std::any_of(source_.rest_ranges.begin(), source_.rest_ranges.end(), [&](const auto& r) {
            return r.kind == kRestSilence && r.start_tick <= voicing.start_tick &&
                   r.end_tick >= voicing.end_tick;
        });
    }

    // The first gesture must follow the last one again a source length later.
    std::expected<void, GuitarPlanError> close_cycle() {
        // Drops optional gestures from the tail until the first gesture, moved one source length
        // later, fits after the last. A required gesture at the tail cannot be dropped and ends
        // the plan with an error. The loop leaves at least one gesture, and a single one is not
        // tested against its own repeat.
        while (out_.gestures.size() > 1) {
            PlannedGesture again = out_.gestures.front();
            again.stroke.tick = sat_add(again.stroke.tick, source_.length_ticks);
            // The deadline has to move with the tick, or the gate test would compare two different
            // passes.
            again.deadline = sat_add(again.deadline, source_.length_ticks);
            if (gesture_fits(last(), states_, again, hand_)) return {};
            if (last()->stroke.required) {
                return std::unexpected(GuitarPlanError::witness_at_tick(kCyclicText, 0));
            }
            remove_last(kCyclicYield);
        }
        return {};
    }

    const CapturedGuitarSource& source_;
    std::span<const std::vector<CatalogStroke>> lists_;
    const GuitarSetup& setup_;
    HandTicks hand_;
    std::vector<InstructionSpan> spans_;
    std::vector<RestControlRange> rests_;
    bool looped_ = false;
    // Holds the tick of the latest attack on each string, with no value until the string is first
    // struck. gesture_fits reads it to space repeated plucks.
    StringStates states_{};
    PhysicalPass out_;
    std::uint64_t notes_ = 0;
};

}  // namespace

// Both the witness pass and the note writer take their hand times from here, so planned fits and
// written onsets use the same ticks. The values are given by position and must follow the field
// order of HandTicks.
HandTicks hand_ticks(const GuitarSetup& setup, std::uint16_t ticks_per_quarter) {
    const HandTiming& hand = setup.input.hand;
    const auto ticks = [&](double ms) { return ticks_at(setup, ticks_per_quarter, ms); };
    return {ticks(hand.sweep_ms_per_string), ticks(hand.minimum_gate_ms), ticks(kRepluckGapMs),
            ticks(hand.pick_recovery_ms), ticks(hand.pick_return_ms_per_string)};
}

// Checks the pick first and then each string. The states must describe the plan up to and
// including previous. A null previous means nothing has been played yet, and the pick test is
// skipped.
bool gesture_fits(const PlannedGesture* previous, const StringStates& states,
                  const PlannedGesture& candidate, const HandTicks& hand) {
    support::require_invariant(!candidate.strings.empty(), "a gesture needs a string");
    const std::uint8_t first = candidate.strings.front().string;
    const std::uint64_t tick = candidate.stroke.tick;
    if (previous) {
        support::require_invariant(!previous->strings.empty(), "a gesture needs a string");
        const std::uint8_t pf = previous->strings.front().string;
        const std::uint8_t pl = previous->strings.back().string;
        // The pick finishes the last sweep, recovers and travels back to this gesture's first string.
        std::uint64_t ready = sat_add(previous->stroke.tick, sat_mul(hand.sweep, distance(pl, pf)));
        // A previous stroke at 960 over strings 0 to 5 with a sweep of 10 ends at 1010. A recovery
        // of 20 and a return of 4 per string back to string 0 make the pick ready at 1050, so a
        // stroke at 1050 fits and one at 1049 does not.
        ready = sat_add(ready, hand.pick_recovery);
        ready = sat_add(ready, sat_mul(hand.pick_return, distance(first, pl)));
        if (tick < ready) return false;
    }
    for (const auto& entry : candidate.strings) {
        support::require_invariant(entry.string < states.size(), "a string index must be 0..=5");
        const std::uint64_t attack = sat_add(tick, sat_mul(hand.sweep, distance(entry.string, first)));
        // Strings struck later in the sweep have less time before the deadline, so each is tested
        // from its own attack. Ending exactly on the deadline is accepted.
        if (sat_add(attack, hand.gate) > candidate.deadline) return false;
        const auto& struck = states[entry.string];
        // A string struck at 960 with a gate of 40 and a gap of 10 can be struck again from 1010
        // on. This can fail even when the pick has had time to return.
        if (struck && attack < sat_add(sat_add(*struck, hand.gate), hand.repluck_gap)) return false;
    }
    return true;
}

// Lists and voicings are matched by index, so their counts must agree. A voicing without strokes
// still needs its own empty list.
std::expected<PhysicalPass, GuitarPlanError> plan_physical_gestures(
    const CapturedGuitarSource& source, std::span<const std::vector<CatalogStroke>> stroke_lists) {
    support::require_invariant(!source.setups.empty(), "a guitar source needs a setup");
    support::require_invariant(stroke_lists.size() == source.voicings.size(),
                               "one stroke list per voicing");
    return WitnessPass(source, stroke_lists).run();
}

}  // namespace arranger
