/*
 * Fits rhythm-controlled bass and drum lists to the limits of a fretting hand and a drum kit. The
 * bass path gives the solver the pitched notes alone and then merges the solved notes back among
 * the rests; the drum path plans limbs, verifies the plan and keeps the assigned strokes. Both
 * record the origins of what was left out, and both fail when a required event would be lost.
 * Admission does not check the limits itself, so that check has to come first.
 */
#include "arranger/accompaniment/rhythm_controls/physical_admission.hpp"

#include <cmath>
#include <utility>

#include "accompaniment/rhythm_controls/controlled_lists.hpp"
#include "arranger/accompaniment/playability/drum_plan.hpp"
#include "arranger/accompaniment/playability/fretboard.hpp"
#include "arranger/accompaniment/playability/tempo_ceiling.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

using detail::control_source_failure;

template <typename T>
using Admission = std::expected<T, RhythmControlError>;

// Marks a bass index that has no solved note or no place in the admitted list; zero cannot serve,
// because it is a real index.
constexpr std::uint64_t kNotSolved = ~std::uint64_t{0};

// The solver's indices count the pitched notes it was given; the stored solution counts the
// whole controlled list (rests included) and the admitted list, like every other origin here.
void renumber_solution(FretboardSolution& solution, std::span<const std::uint64_t> full_index,
                       std::span<const std::uint64_t> admitted_position) {
    for (FretboardPlacement& placement : solution.placements) {
        // The source index is widened first, because the next line looks up admitted_position by
        // full-list index. For a dropped note, a rest and a kept note, full_index is {0, 2}:
        // source 1 becomes 2, and admitted_position[2] is 1 because the rest took place 0.
        placement.source_index = full_index[placement.source_index];
        placement.solved_index = admitted_position[placement.source_index];
    }
    for (std::uint64_t& index : solution.dropped) index = full_index[index];
    for (std::uint64_t& index : solution.repitched) index = full_index[index];
    for (auto& [index, ticks] : solution.shortened) index = full_index[index];
}

// Solves the pitched notes only: the fretboard has nothing to do with a rest, which keeps its
// place in the line unchanged.
Admission<std::vector<ControlledBassEvent>> admit_bass_on_fretboard(
    const sequencer::Song& song, const RhythmControlLimits& limits,
    std::span<const ControlledBassEvent> bass, PhysicalRhythmAdmission& admission) {
    // The caller must have tested that hand_limits is present. Working on a copy lets the octave
    // setting change without touching the shared limits.
    HandLimits hand = *limits.hand_limits;
    hand.allow_octave_shift = false;  // a performed note sounds the captured pitch
    std::vector<FrettedEvent> pitched;
    std::vector<std::uint64_t> full_index;
    for (std::size_t i = 0; i < bass.size(); ++i) {
        if (!bass[i].event.pitch) continue;
        pitched.push_back(bass[i].event);
        full_index.push_back(i);
    }
    auto solution = solve_fretboard_with_phrase_release(hand, song, pitched, limits.tempo_ceiling_bpm,
                                                        limits.preparation_ms,
                                                        kControlRetainedGatePercent);
    if (!solution) return std::unexpected(RhythmControlError::fretboard(std::move(solution.error())));

    // Holds the placement number for each bass index. Rests and dropped notes both keep
    // kNotSolved, so the merge below has to look at the pitch to tell them apart.
    std::vector<std::uint64_t> solved_note(bass.size(), kNotSolved);
    for (std::size_t k = 0; k < solution->placements.size(); ++k) {
        const std::uint64_t source = solution->placements[k].source_index;
        if (source >= full_index.size()) return control_source_failure("bass physical origin index");
        solved_note[full_index[source]] = k;
    }
    for (const std::uint64_t dropped : solution->dropped) {
        if (dropped >= full_index.size()) return control_source_failure("bass physical origin index");
        const ControlledBassEvent& event = bass[full_index[dropped]];
        if (event.required) return control_source_failure("required bass control was omitted");
        admission.omitted_bass_origins.push_back(event.origin);
    }
    // A pitched note that was neither placed nor dropped would vanish in the merge below without
    // being listed as an omission.
    support::require_invariant(
        solution->placements.size() + solution->dropped.size() == full_index.size(),
        "the fretboard places or drops every pitched note");

    // Walking the full list in its own order puts rests and solved notes back where they stood.
    // Dropped notes are skipped, so admitted_position counts what remains.
    std::vector<ControlledBassEvent> admitted;
    std::vector<std::uint64_t> admitted_position(bass.size(), kNotSolved);
    for (std::size_t i = 0; i < bass.size(); ++i) {
        const bool rest = !bass[i].event.pitch;
        if (!rest && solved_note[i] == kNotSolved) continue;
        admitted_position[i] = admitted.size();
        // Here pitched is read by placement number, so once the solver returns it must hold one
        // entry per placement, in the same order. The origin and the required flag come from the
        // controlled list, because the solver was given the bare events.
        admitted.push_back(rest ? bass[i]
                                : ControlledBassEvent{pitched[solved_note[i]], bass[i].origin,
                                                      bass[i].required});
    }
    // Renumbering has to wait for the merge: solved_note is filled from the solver's own indices,
    // and admitted_position is complete only now.
    renumber_solution(*solution, full_index, admitted_position);
    admission.fretboard = std::move(*solution);
    return admitted;
}

// Keeps the strokes that received a limb, in the order of the plan's assignments. The kit bounds
// are dereferenced without a test, so the caller must know they are present.
Admission<std::vector<ControlledDrumEvent>> admit_drums_on_kit(
    const sequencer::Song& song, const RhythmControlLimits& limits,
    std::span<const ControlledDrumEvent> drums, PhysicalRhythmAdmission& admission) {
    std::vector<DrumEvent> strokes;
    strokes.reserve(drums.size());
    for (const ControlledDrumEvent& d : drums) strokes.push_back(d.event);
    const DrumKitBounds& bounds = *limits.drum_kit;
    auto plan = plan_drum_kit_limbs(bounds, song, strokes, limits.tempo_ceiling_bpm);
    if (!plan) return std::unexpected(RhythmControlError::drum_kit(std::move(plan.error())));
    if (auto ok = verify_drum_kit_plan(bounds, song, strokes, limits.tempo_ceiling_bpm, *plan); !ok) {
        return std::unexpected(RhythmControlError::drum_kit(std::move(ok.error())));
    }
    for (const std::uint64_t omitted : plan->omitted) {
        support::require_invariant(omitted < drums.size(), "a limb plan omits its own strokes");
        if (drums[omitted].required) return control_source_failure("required drum control was omitted");
        admission.omitted_drum_origins.push_back(drums[omitted].origin);
    }
    std::vector<ControlledDrumEvent> admitted;
    admitted.reserve(plan->assignments.size());
    for (const LimbAssignment& assignment : plan->assignments) {
        // The verifier has checked every index against the strokes.
        admitted.push_back(drums[assignment.stroke_index]);
    }
    admission.drum_kit = std::move(*plan);
    return admitted;
}

}  // namespace

// Rejects a ceiling that is not finite, is above kMaxTempoCeiling or is below the song's own
// tempo: a song at 120 bpm needs a ceiling of at least 120. Hand limits are validated only when
// given, and drum kit bounds are not examined here.
std::expected<void, RhythmControlError> check_control_admission_limits(
    const RhythmControlLimits& limits, const PlayedRhythmInput& input) {
    const float ceiling = limits.tempo_ceiling_bpm;
    const bool ceiling_holds = std::isfinite(ceiling) && ceiling <= kMaxTempoCeiling &&
                               ceiling >= input.song.tempo_bpm;
    if (!ceiling_holds || limits.preparation_ms > kMaxControlPreparationMs) {
        return control_source_failure(
            "control admission needs the actual tempo ceiling and at most32ms preparation");
    }
    if (limits.hand_limits) {
        if (auto ok = validate_hand_limits(*limits.hand_limits); !ok) {
            return std::unexpected(RhythmControlError::fretboard(std::move(ok.error())));
        }
    }
    return {};
}

// Handles a part only if it is controlled and its limits are given; otherwise that list passes
// through unchanged. On success the caller's lists are replaced in place.
std::expected<PhysicalRhythmAdmission, RhythmControlError> admit_rhythm_controls_physically(
    const sequencer::Song& song, const RhythmControlLimits& limits,
    std::vector<ControlledBassEvent>& bass, std::vector<ControlledDrumEvent>& drums,
    bool bass_controlled, bool drums_controlled) {
    PhysicalRhythmAdmission admission;
    std::optional<std::vector<ControlledBassEvent>> admitted_bass;
    if (bass_controlled && limits.hand_limits) {
        auto solved = admit_bass_on_fretboard(song, limits, bass, admission);
        if (!solved) return std::unexpected(std::move(solved.error()));
        // The solved bass waits here until the drums have passed too, so a drum failure returns
        // with both of the caller's lists as they were.
        admitted_bass = std::move(*solved);
    }
    if (drums_controlled && limits.drum_kit) {
        auto planned = admit_drums_on_kit(song, limits, drums, admission);
        if (!planned) return std::unexpected(std::move(planned.error()));
        drums = std::move(*planned);
    }
    if (admitted_bass) bass = std::move(*admitted_bass);
    return admission;
}

}  // namespace arranger
