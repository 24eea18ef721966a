// Limb planning: gives every required stroke of a drum part a limb so that all of them can be
// played together (exactly, as a two-satisfiability problem: each required stroke has at most
// two possible limbs), then adds as many optional strokes as fit, loudest first. The verifier
// re-checks a stored or fresh plan from scratch. Every step of both is counted against the
// bounds' work budget, so a run finishes within a declared amount of work or fails.
//
//   auto plan = arranger::plan_drum_kit_limbs(arranger::default_drum_kit_bounds(), song,
//                                             strokes, 320.0f);
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "arranger/accompaniment/playability/drum_kit.hpp"

namespace arranger {

struct DrumKitPlan {
    std::vector<LimbAssignment> assignments;  // by stroke start tick, then stroke index
    std::vector<std::uint64_t> omitted;       // optional strokes left out, ascending
    std::uint64_t required_count = 0;
    std::uint64_t work_used = 0;
    bool any_omitted = false;

    bool operator==(const DrumKitPlan&) const = default;
};

// Literal 2v means "required stroke v uses its first candidate", 2v + 1 "its second"; the
// negation of a literal is literal xor 1.
struct ImplicationGraph {
    std::vector<std::vector<std::uint16_t>> forward;
    std::vector<std::vector<std::uint16_t>> reverse;

    explicit ImplicationGraph(std::size_t strokes);
    // a -> b; one counted step.
    std::expected<void, DrumKitError> add_implication(std::uint16_t a, std::uint16_t b,
                                                      WorkCounter& work);
};

// Why the required-limb solve failed: no witness at required stroke `stroke` (counting the
// required strokes in their order), or the work budget.
struct TwoSatFailure {
    bool work_budget = false;
    std::uint64_t stroke = 0;

    bool operator==(const TwoSatFailure&) const = default;
};

// The chosen candidate (0 or 1) of each required stroke in order.
std::expected<std::vector<std::uint8_t>, TwoSatFailure> solve_required_limbs_2sat(
    const ImplicationGraph& graph, std::span<const std::uint8_t> candidate_counts,
    WorkCounter& work);

std::expected<DrumKitPlan, DrumKitError> plan_drum_kit_limbs(const DrumKitBounds& bounds,
                                                             const sequencer::Song& song,
                                                             std::span<const DrumEvent> strokes,
                                                             float tempo_ceiling);

std::expected<void, DrumKitError> verify_drum_kit_plan(const DrumKitBounds& bounds,
                                                       const sequencer::Song& song,
                                                       std::span<const DrumEvent> strokes,
                                                       float tempo_ceiling,
                                                       const DrumKitPlan& plan);

}  // namespace arranger
