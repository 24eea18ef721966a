// The admission driver and the physical witness: the source-wide checks in a fixed order, the
// per-part admissions, then the facts that prove the source playable at its planning ceiling.
#include "arranger/strum/admission.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "arranger/services.hpp"
#include "arranger/strum/bar_fragments.hpp"
#include "arranger/strum/route.hpp"
#include "arranger/strum/spans.hpp"
#include "support/internal_error.hpp"
#include "tick_arith.hpp"

namespace arranger {
namespace {

// Follows a voicing to its setup and returns a reference into the source, so the source must
// outlive it. By the time the witness is computed, the voicing and setup indexes have been through
// admission. A bad one is therefore thrown as an internal error instead of being returned as a
// plan refusal.
const HandTiming& hand_of_voicing(const CapturedGuitarSource& source, std::uint64_t voicing) {
    if (voicing >= source.voicings.size() ||
        source.voicings[voicing].setup >= source.setups.size()) {
        throw support::InternalError("admitted guitar voicing or setup index out of range");
    }
    return source.setups[source.voicings[voicing].setup].input.hand;
}

// Gestures store note ids, not positions, so each lookup goes through the index. A missing id is a
// broken invariant here, not a refusal.
const GuitarNote& note_by_id(const NoteIndex& notes, std::uint64_t id) {
    const GuitarNote* note = notes.find(id);
    if (!note) throw support::InternalError("admitted guitar gesture names an absent note");
    return *note;
}

// With wrap set, the tick is moved one song length later, so the first event can be compared with
// the last one across the loop: tick 0 in a 3840-tick song becomes 3840. Overflow is refused,
// because a wrapped-around sum would look like an early onset.
std::expected<std::uint64_t, GuitarPlanError> wrapped_tick(std::uint64_t tick,
                                                           const CapturedGuitarSource& source,
                                                           bool wrap) {
    if (!wrap) return tick;
    std::uint64_t sum = 0;
    if (__builtin_add_overflow(tick, source.length_ticks, &sum)) {
        return std::unexpected(performance_error("loop tick overflow"));
    }
    return sum;
}

std::expected<void, GuitarPlanError> check_revisions(const CapturedGuitarSource& source) {
    const bool known = source.schema >= 1 && source.schema <= 3 &&
                       (source.policy_revision == 1 || source.policy_revision == 2) &&
                       source.witness.policy_revision == source.policy_revision;
    if (!known) return std::unexpected(performance_error("unsupported guitar schema/policy revision"));
    // Schema 2 must carry instructions under policy 2 and schema 1 must carry none. Schema 3 may
    // do either here; check_capacities ties it to chart pulse and policy 2.
    const bool instructions_fit =
        source.schema == 2 ? source.policy_revision == 2 && !source.instructions.empty()
        : source.schema == 1 ? source.instructions.empty()
                             : true;
    if (!instructions_fit) {
        return std::unexpected(performance_error(
            "instruction-bearing guitar requires explicit schema 2 and catalog planning"));
    }
    return {};
}

std::expected<void, GuitarPlanError> check_capacities(const CapturedGuitarSource& source) {
    // Sizes are tested before anything walks the lists, which bounds the work of the later checks.
    const std::uint64_t m = kMaxGuitarVectorEntries;
    const bool fits = source.setups.size() <= kMaxGuitarSetups && source.notes.size() <= m &&
                      source.gestures.size() <= m && source.voicings.size() <= m &&
                      source.meter_points.size() <= kMaxGuitarMeterPoints &&
                      source.rest_ranges.size() <= m && source.instructions.size() <= m &&
                      source.witness.role_yields.size() <= m;
    if (!fits) {
        return std::unexpected(GuitarPlanError::bounded_preparation("performance vector capacity"));
    }
    bool chart_pulse = false;
    for (const auto& setup : source.setups) chart_pulse = chart_pulse || setup.kind != kSetupNoPulse;
    // Schema 3 and a chart pulse imply each other: one pulsed setup under schema 1 or 2 is
    // refused, and so is schema 3 with no pulsed setup. A pulse also needs policy 2.
    if ((source.schema == 3) != chart_pulse || (chart_pulse && source.policy_revision != 2)) {
        return std::unexpected(performance_error(
            "chart-pulse guitar requires explicit schema 3 and catalog planning"));
    }
    // The finite test catches NaN, which would slip through both range comparisons. 20 and 320
    // themselves pass, and a zero length is refused.
    if (!std::isfinite(source.tempo_bpm) || source.tempo_bpm < 20.0f ||
        source.tempo_bpm > 320.0f || source.length_ticks == 0) {
        return std::unexpected(performance_error("invalid physical clock"));
    }
    return {};
}

std::expected<sequencer::MeterClock, GuitarPlanError> admit_source_clock(
    const CapturedGuitarSource& source) {
    // The builder's own message is passed on inside a performance error.
    auto clock = sequencer::build_meter_clock(source.numerator, source.denominator,
                                              source.ticks_per_quarter, source.length_ticks,
                                              source.meter_points, 0);
    if (!clock) return std::unexpected(performance_error(clock.error().message));
    std::uint64_t fragments = 0;
    auto walk = sequencer::begin_clock_walk(*clock, 0, source.length_ticks);
    while (const auto piece = sequencer::next_clock_segment(walk)) {
        // Counts before comparing, so exactly kMaxBarFragments pieces pass and the next one is
        // refused.
        if (++fragments > kMaxBarFragments) {
            return std::unexpected(GuitarPlanError::bounded_preparation("physical bar fragments"));
        }
        // Policy 2 takes whatever meter the clock builder accepted and uses this walk only for the
        // fragment count. Policy 1 goes on to require plain 4/4 in every piece.
        if (source.policy_revision != 1) continue;
        // Under policy 1 a piece has either no beat groups or the single group 4. 4/4 grouped 2+2
        // is refused here, while 3/4 without groups passes this test and fails the next one with a
        // meter error.
        const bool plain = piece->beat_groups.empty() ||
                           (piece->beat_groups.size() == 1 && piece->beat_groups[0] == 4);
        if (!plain) return std::unexpected(performance_error("unsupported nonuniform beat grouping"));
        if (piece->numerator != 4 || piece->denominator != 4) {
            return std::unexpected(GuitarPlanError::meter(piece->numerator, piece->denominator));
        }
    }
    return std::move(*clock);
}

std::expected<void, GuitarPlanError> check_role_yields(const CapturedGuitarSource& source) {
    // An omission's tick lies inside the song and its label is 1 to 1024 bytes long. The message
    // may be empty but not over 2048 bytes.
    for (const auto& yield : source.witness.role_yields) {
        if (yield.tick >= source.length_ticks || yield.label.empty() ||
            yield.label.size() > 1024 || yield.message.size() > 2048) {
            return std::unexpected(performance_error("optional omission bounds"));
        }
    }
    return {};
}

// Minimum gate of every note and the sweep speed between the notes of each gesture.
std::expected<void, GuitarPlanError> check_gesture_notes(const CapturedGuitarSource& source,
                                                         const NoteIndex& notes, float ceiling) {
    for (const auto& gesture : source.gestures) {
        const HandTiming& hand = hand_of_voicing(source, gesture.voicing);
        // The same milliseconds take more ticks at a faster tempo, so a gate met at the ceiling is
        // also met at slower tempos. A 50 ms gate with 960 ticks per quarter is 192 ticks at 240
        // bpm and 96 at 120.
        const std::uint64_t gate = ceiling_ticks(source, ceiling, hand.minimum_gate_ms);
        const GuitarNote* previous = nullptr;
        for (const std::uint64_t id : gesture.note_ids) {
            const GuitarNote& note = note_by_id(notes, id);
            // The difference is unsigned, so this relies on end_tick not lying before onset_tick.
            if (note.end_tick - note.onset_tick < gate) {
                return std::unexpected(GuitarPlanError::witness_at_tick(
                    "held note is shorter than declared minimum gate", note.onset_tick));
            }
            if (previous) {
                // The time allowed grows with the strings crossed, not with the number of notes.
                // Skipping from one string to the next but one at 10 ms per string needs 20 ms,
                // which is 76.8 ticks at 240 bpm and 960 per quarter, rounded up to 77.
                const double ms = static_cast<double>(hand.sweep_ms_per_string) *
                                  static_cast<double>(distance(previous->string, note.string));
                if (sat_sub(note.onset_tick, previous->onset_tick) <
                    ceiling_ticks(source, ceiling, ms)) {
                    return std::unexpected(GuitarPlanError::witness_at_tick(
                        "pick crossed strings faster than captured sweep bound", note.onset_tick));
                }
            }
            // Only neighbours in note_ids are compared, so that list must be in the order the pick
            // meets the strings.
            previous = &note;
        }
    }
    return {};
}

std::expected<PhysicalWitness, GuitarPlanError> compute_witness(
    const CapturedGuitarSource& source) {
    PhysicalWitness witness;
    // The role yields, and the cyclic flag below, are taken from the stored witness as given.
    // Counts, ceiling, intervals and transitions are worked out afresh from the source.
    witness.role_yields = source.witness.role_yields;
    witness.note_count = source.notes.size();
    witness.gesture_count = source.gestures.size();
    witness.policy_revision = source.policy_revision;
    witness.planning_ceiling_bpm = planning_ceiling_bpm(source);
    witness.cyclic = source.witness.cyclic;

    const NoteIndex notes = index_notes_by_id(source.notes);
    std::vector<VoicingAccumulator> accumulators(source.voicings.size());
    std::vector<std::uint64_t> sequence;
    for (const auto& note : source.notes) {
        if (note.voicing >= accumulators.size()) {
            throw support::InternalError("admitted guitar note names an absent voicing");
        }
        auto& acc = accumulators[note.voicing];
        // Takes the first note in list order, so it is the voicing's earliest onset only while
        // notes are sorted by onset.
        if (!acc.has_notes) acc.first_onset = note.onset_tick;
        acc.has_notes = true;
        // Open strings need no finger and so do not hold back the hand. Fretted notes ending at
        // 400 and 480 beside an open one ending at 960 give a fretted release of 480.
        if (note.fret != 0) {
            acc.fretted_release = acc.has_fretted ? std::max(acc.fretted_release, note.end_tick)
                                                  : note.end_tick;
            acc.has_fretted = true;
        }
        // Repeats are collapsed into one entry per run: notes with voicings 0, 0, 1, 1, 2 give 0,
        // 1, 2, and each neighbouring pair is one hand change to verify.
        if (sequence.empty() || sequence.back() != note.voicing) sequence.push_back(note.voicing);
    }

    if (auto checked = check_gesture_notes(source, notes, witness.planning_ceiling_bpm); !checked) {
        return std::unexpected(checked.error());
    }
    // Keeps the smallest interval seen. The field stays empty when no pair of gestures is
    // compared.
    auto keep_interval = [&](std::uint64_t interval) {
        witness.min_pick_interval = witness.min_pick_interval
                                        ? std::min(*witness.min_pick_interval, interval)
                                        : interval;
    };
    for (std::size_t g = 1; g < source.gestures.size(); ++g) {
        auto interval =
            verify_pick_return(source, notes, source.gestures[g - 1], source.gestures[g], false);
        if (!interval) return std::unexpected(interval.error());
        keep_interval(*interval);
    }
    auto add_transition = [&](std::uint64_t from, std::uint64_t to,
                              bool wrap) -> std::expected<void, GuitarPlanError> {
        // The outer layer is a refusal and the inner one says whether there is anything to record.
        // A change that costs nothing is still checked but adds no transition.
        auto transition = verify_hand_preparation(source, accumulators, from, to, wrap);
        if (!transition) return std::unexpected(transition.error());
        if (*transition) witness.transitions.push_back(**transition);
        return {};
    };
    for (std::size_t i = 1; i < sequence.size(); ++i) {
        if (auto added = add_transition(sequence[i - 1], sequence[i], false); !added) {
            return std::unexpected(added.error());
        }
    }
    // A looping source must also get from its end back to its start. A lone gesture is then
    // compared with itself one song length later. The pick check has looked up real notes by the
    // time sequence.back() is read, so the sequence cannot be empty there.
    if (source.witness.cyclic == 1 && !source.gestures.empty()) {
        auto interval = verify_pick_return(source, notes, source.gestures.back(),
                                           source.gestures.front(), true);
        if (!interval) return std::unexpected(interval.error());
        keep_interval(*interval);
        if (auto added = add_transition(sequence.back(), sequence.front(), true); !added) {
            return std::unexpected(added.error());
        }
    }
    return witness;
}

}  // namespace

GuitarPlanError performance_error(std::string_view message) {
    return GuitarPlanError::performance(message);
}

// Policy 1 uses the style maximum as written, while policy 2 also applies the setup's metric
// reading. With a maximum of 200, double time gives min(320 / 2, 200) = 160 and half time gives
// min(640, 200) = 200.
float setup_ceiling_bpm(const GuitarSetup& setup, std::uint32_t policy_revision) {
    const float maximum = setup.manifest.tempo.maximum_bpm;
    if (policy_revision != 2) return maximum;
    return planning_tempo_ceiling(setup.metric_interpretation, maximum);
}

// The lowest setup ceiling governs the whole source, and a source without setups uses its own
// tempo. NaN never displaces a number and any number displaces NaN, so 240, NaN, 180 gives 180.
// The result is NaN only if every setup gives NaN.
float planning_ceiling_bpm(const CapturedGuitarSource& source) {
    if (source.setups.empty()) return source.tempo_bpm;
    std::optional<float> held;
    for (const auto& setup : source.setups) {
        const float value = setup_ceiling_bpm(setup, source.policy_revision);
        const bool replaces = !held || (std::isnan(*held) && !std::isnan(value)) ||
                              (!std::isnan(value) && value < *held);
        if (replaces) held = value;
    }
    return *held;
}

std::uint64_t ceiling_ticks(const CapturedGuitarSource& source, float ceiling_bpm, double ms) {
    return ms_to_ticks_at_ceiling(ms, ceiling_bpm, source.ticks_per_quarter);
}

// The order matters. Setups are admitted before the voicings that index them, and voicings before
// the notes and gestures that name them. compute_witness comes last because it throws on a bad
// index where the earlier steps refuse. The first refusal is returned and the rest is skipped.
std::expected<PhysicalWitness, GuitarPlanError> admit_guitar_source(
    const CapturedGuitarSource& source) {
    if (auto ok = check_revisions(source); !ok) return std::unexpected(ok.error());
    if (auto ok = check_capacities(source); !ok) return std::unexpected(ok.error());
    auto clock = admit_source_clock(source);
    if (!clock) return std::unexpected(clock.error());
    if (auto ok = admit_guitar_setups(source); !ok) return std::unexpected(ok.error());
    // A source without setups may only be silent, since sounding material needs a setup's hand
    // timing.
    if (source.setups.empty() &&
        (!source.notes.empty() || !source.gestures.empty() || !source.voicings.empty())) {
        return std::unexpected(
            performance_error("sounding performance needs captured generation context"));
    }
    if (auto ok = admit_guitar_voicings(source); !ok) return std::unexpected(ok.error());
    if (auto ok = admit_notes_and_gestures(source, *clock); !ok) return std::unexpected(ok.error());
    if (auto ok = check_role_yields(source); !ok) return std::unexpected(ok.error());
    if (auto ok = admit_guitar_controls(source); !ok) return std::unexpected(ok.error());
    return compute_witness(source);
}

// Runs the whole admission again and compares the result with the stored witness. A refusal from
// admission is passed on unchanged, and only a differing witness gets the message below.
std::expected<void, GuitarPlanError> verify_stored_physical_witness(
    const CapturedGuitarSource& source) {
    auto witness = admit_guitar_source(source);
    if (!witness) return std::unexpected(witness.error());
    if (!physical_witness_equal(*witness, source.witness)) {
        return std::unexpected(
            performance_error("stored admission differs from recomputed actual physical witness"));
    }
    return {};
}

// Measures from the onset of the earlier gesture's last string to the onset of the later one's
// first string, whatever the notes' lengths. Returns the ticks available, from which
// compute_witness keeps the minimum.
std::expected<std::uint64_t, GuitarPlanError> verify_pick_return(
    const CapturedGuitarSource& source, const NoteIndex& notes, const GuitarGesture& earlier,
    const GuitarGesture& later, bool wrap) {
    const HandTiming& hand = hand_of_voicing(source, earlier.voicing);
    if (earlier.note_ids.empty() || later.note_ids.empty()) {
        throw support::InternalError("admitted guitar gesture has no notes");
    }
    const GuitarNote& last = note_by_id(notes, earlier.note_ids.back());
    const GuitarNote& first = note_by_id(notes, later.note_ids.front());
    // The earlier gesture's hand sets the price: a fixed recovery plus the way back across the
    // strings. With 60 ms recovery, 10 ms per string and five strings to cross, that is 110 ms, or
    // 212 ticks at 120 bpm and 960 per quarter.
    const double ms = static_cast<double>(hand.pick_recovery_ms) +
                      static_cast<double>(hand.pick_return_ms_per_string) *
                          static_cast<double>(distance(last.string, first.string));
    const std::uint64_t required = ceiling_ticks(source, planning_ceiling_bpm(source), ms);
    const auto later_onset = wrapped_tick(first.onset_tick, source, wrap);
    if (!later_onset) return std::unexpected(later_onset.error());
    const std::uint64_t available = sat_sub(*later_onset, last.onset_tick);
    // The order test stands on its own so that a later gesture starting too early is refused even
    // when the required time is zero.
    if (*later_onset < last.onset_tick || available < required) {
        return std::unexpected(GuitarPlanError::witness_at_tick(
            fmt::format("one pick has {} ticks after last string; {} required for recovery/return",
                        available, required),
            first.onset_tick));
    }
    return available;
}

// Checks that the hand can leave one voicing and be ready for the other's first note, counted from
// the release in the first voicing's accumulator. The hand of the voicing being left prices the
// change.
std::expected<std::optional<PreparationTransition>, GuitarPlanError> verify_hand_preparation(
    const CapturedGuitarSource& source, std::span<const VoicingAccumulator> accumulators,
    std::uint64_t from, std::uint64_t to, bool wrap) {
    const HandTiming& hand = hand_of_voicing(source, from);
    // Called only for its index checks, so that the voicing and setup of `to` are known to exist
    // before the grip is read.
    hand_of_voicing(source, to);
    if (from >= accumulators.size() || to >= accumulators.size()) {
        throw support::InternalError("guitar voicing accumulator index out of range");
    }
    const GripTransition cost = grip_transition_cost(voicing_grip(source.voicings[from]),
                                                     voicing_grip(source.voicings[to]), hand);
    const std::uint64_t release = accumulators[from].release_tick();
    const std::uint64_t first_onset = accumulators[to].first_onset;
    const auto next_onset = wrapped_tick(first_onset, source, wrap);
    if (!next_onset) return std::unexpected(next_onset.error());
    const std::uint64_t required = ceiling_ticks(source, planning_ceiling_bpm(source),
                                                 static_cast<double>(cost.cost_ms));
    // With a release at 3600 and a 100 ms change at 120 bpm and 960 per quarter, 192 ticks are
    // needed and the next onset may not come before 3792. At zero cost this still refuses an onset
    // that falls before the release.
    if (*next_onset < sat_add(release, required)) {
        return std::unexpected(GuitarPlanError::witness_at_tick(
            fmt::format("selected shared phrase needs {}ms left-hand preparation after fretted "
                        "release at {}; {} ticks available, {} required; other routes were not "
                        "exhaustively tempo-searched",
                        cost.cost_ms, release, sat_sub(*next_onset, release), required),
            first_onset));
    }
    if (cost.cost_ms == 0) return std::optional<PreparationTransition>{};
    // The stored onset is the wrapped one, so for the loop's closing change it lies one song
    // length past the note's own tick.
    return PreparationTransition{from, to, release, *next_onset, required, cost.shift, cost.changes};
}

}  // namespace arranger
