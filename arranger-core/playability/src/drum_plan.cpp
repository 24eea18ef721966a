/*
 * Assigns a limb to each drum stroke of a part, or leaves optional strokes out, so that no two
 * accepted gestures clash. Required strokes are solved together as a 2SAT problem, where each
 * stroke has at most two limb choices, and failure there fails the whole plan. Optional strokes
 * are then fitted greedily around that fixed result. One work counter runs through both stages and
 * ends the search with an error once the budget is spent. A separate check rebuilds the gestures
 * from a finished plan and tests it against the same rules without repeating the search.
 */
#include "arranger/accompaniment/playability/drum_plan.hpp"

#include <algorithm>
#include <numeric>

namespace arranger {
namespace {

using Unexpected = std::unexpected<DrumKitError>;

// Checks a candidate gesture against gestures already accepted; the counted form of
// admit_limb_assignment for callers that keep the accepted gestures at hand.
std::expected<bool, DrumKitError> admit_gesture(const DrumKitContext& context,
                                                const LimbGesture& gesture,
                                                std::span<const LimbGesture> accepted,
                                                WorkCounter& work) {
    // An empty list admits the gesture. The first error or the first clash ends the loop and is
    // passed on as it stands, so callers must test for an error before they read the bool.
    for (const auto& other : accepted) {
        auto ok = gestures_compatible(context, gesture, other, work);
        if (!ok || !*ok) return ok;
    }
    return true;
}

// One limb choice for a required stroke. The gesture is kept beside the assignment so that the
// pairwise checks and the final result use it without computing it again.
struct Candidate {
    LimbAssignment assignment;
    LimbGesture gesture;
};

// Callers pass the index into the full stroke list, not a position within the required subset.
DrumKitError no_witness(std::uint64_t stroke) {
    return make_drum_kit_error(DrumKitErrorKind::NoWitness, {}, stroke);
}

DrumKitError invalid_setup(std::string_view text) {
    return make_drum_kit_error(DrumKitErrorKind::InvalidSetup, text);
}

// Required strokes: candidates per allowed limb, domain and conflict clauses, then the 2SAT
// solve. Appends the chosen assignments (and their gestures) in the required order.
std::expected<void, DrumKitError> place_required(const DrumKitContext& context,
                                                 std::span<const DrumEvent> strokes,
                                                 std::span<const std::uint64_t> required,
                                                 WorkCounter& work,
                                                 std::vector<LimbAssignment>& placed,
                                                 std::vector<LimbGesture>& gestures) {
    // Outer index is the position in `required`, inner index the limb choice in the order given by
    // allowed_limbs. Both numbers go into the literals below, so neither list may be reordered
    // later.
    std::vector<std::vector<Candidate>> candidates;
    candidates.reserve(required.size());
    for (std::uint64_t index : required) {
        const DrumEvent& stroke = strokes[index];
        // The duty depends on the stroke and not on the limb, so it is found once per stroke. Any
        // error is fatal here, whereas place_optional drops the stroke for two of the error kinds.
        auto duty = hihat_duty_for_stroke(context, stroke, index);
        if (!duty) return Unexpected(duty.error());
        auto& list = candidates.emplace_back();
        for (Limb limb : allowed_limbs(context.bounds, stroke.piece)) {
            if (auto ok = work.step(); !ok) return ok;
            const LimbAssignment assignment{*duty, index, limb};
            auto gesture = limb_gesture(context, stroke, assignment);
            if (!gesture) return Unexpected(gesture.error());
            list.push_back(Candidate{assignment, *gesture});
        }
    }
    if (candidates.size() != required.size()) {
        return Unexpected(invalid_setup("required candidate table has a different length"));
    }
    if (required.size() > kMaxDrumKitEvents) {
        return Unexpected(make_drum_kit_error(DrumKitErrorKind::TooManyEvents));
    }

    // Each stroke v is one yes/no variable with two literals: 2v means its first limb choice, 2v +
    // 1 its second. Flipping the lowest bit of a literal therefore negates it. Literals are held
    // in 16 bits, so 2 * required.size() must not exceed 65536.
    ImplicationGraph graph(required.size());
    std::vector<std::uint8_t> counts(required.size());
    for (std::size_t v = 0; v < required.size(); ++v) {
        if (auto ok = work.step(); !ok) return ok;
        const auto n = candidates[v].size();
        if (n == 0) return Unexpected(no_witness(required[v]));
        // A single variable can tell only two choices apart, so a third limb could not be
        // expressed in this graph.
        if (n > 2) {
            return Unexpected(invalid_setup("required 2SAT solver needs at most two limb choices"));
        }
        // With one choice, the missing second one must be ruled out. For v = 3 the edge 7 -> 6
        // makes literal 7 imply its own negation, so only 6 can hold.
        if (n == 1) {
            const auto first = static_cast<std::uint16_t>(2 * v);
            if (auto ok = graph.add_implication(first + 1, first, work); !ok) return ok;
        }
        counts[v] = static_cast<std::uint8_t>(n);
    }
    // Visits each pair of different strokes once, with up to four limb combinations per pair. The
    // number of checks grows with the square of the required strokes, and gestures_compatible gets
    // the counter as well.
    for (std::size_t b = 0; b < required.size(); ++b) {
        for (std::size_t a = 0; a < b; ++a) {
            for (std::size_t i = 0; i < candidates[a].size(); ++i) {
                for (std::size_t j = 0; j < candidates[b].size(); ++j) {
                    auto ok = gestures_compatible(context, candidates[b][j].gesture,
                                                  candidates[a][i].gesture, work);
                    if (!ok) return Unexpected(ok.error());
                    if (*ok) continue;
                    // A clash means the two choices can't both hold, which takes two edges, each
                    // the contrapositive of the other. If stroke 0's second choice (literal 1)
                    // clashes with stroke 2's first (literal 4), the edges are 1 -> 5 and 4 -> 0.
                    // The solver relies on both being present.
                    const auto la = static_cast<std::uint16_t>(2 * a + i);
                    const auto lb = static_cast<std::uint16_t>(2 * b + j);
                    if (auto r = graph.add_implication(la, lb ^ 1, work); !r) return r;
                    if (auto r = graph.add_implication(lb, la ^ 1, work); !r) return r;
                }
            }
        }
    }

    auto chosen = solve_required_limbs_2sat(graph, counts, work);
    if (!chosen) {
        // Running out of budget says nothing about whether a solution exists, so it is kept apart
        // from NoWitness. In the other case the solver reports a position in `required`, which is
        // mapped back to the index in `strokes`.
        if (chosen.error().work_budget) {
            return Unexpected(make_drum_kit_error(DrumKitErrorKind::WorkBudget));
        }
        return Unexpected(no_witness(required[chosen.error().stroke]));
    }
    // Nothing is appended until the whole required set is solved. `placed` and `gestures` grow in
    // step, and place_optional tests its strokes against these gestures.
    for (std::size_t v = 0; v < required.size(); ++v) {
        if (auto ok = work.step(); !ok) return ok;
        const Candidate& c = candidates[v][(*chosen)[v]];
        placed.push_back(c.assignment);
        gestures.push_back(c.gesture);
    }
    return {};
}

// Optional strokes, loudest first: the first allowed limb that fits what is placed is taken.
std::expected<void, DrumKitError> place_optional(const DrumKitContext& context,
                                                 std::span<const DrumEvent> strokes,
                                                 std::vector<std::uint64_t> optional,
                                                 WorkCounter& work,
                                                 std::vector<LimbAssignment>& placed,
                                                 std::vector<LimbGesture>& gestures,
                                                 std::vector<std::uint64_t>& omitted) {
    // Louder strokes get the first claim on free limbs, then earlier ones. The index as last key
    // makes the order total, so std::sort gives the same result on each run.
    std::sort(optional.begin(), optional.end(), [&](std::uint64_t x, std::uint64_t y) {
        const DrumEvent& a = strokes[x];
        const DrumEvent& b = strokes[y];
        if (a.velocity != b.velocity) return a.velocity > b.velocity;
        if (a.tick != b.tick) return a.tick < b.tick;
        return x < y;
    });
    for (std::uint64_t index : optional) {
        const DrumEvent& stroke = strokes[index];
        auto duty = hihat_duty_for_stroke(context, stroke, index);
        if (!duty) {
            // These two kinds mean that this one stroke can't be played on the kit as set up,
            // which an optional stroke may survive by being left out. Any other kind ends the
            // planning.
            const auto kind = duty.error().kind;
            if (kind != DrumKitErrorKind::MissingHiHatHardware &&
                kind != DrumKitErrorKind::UnsupportedChoke) {
                return Unexpected(duty.error());
            }
            omitted.push_back(index);
            continue;
        }
        bool taken = false;
        // Greedy choice: a stroke taken here is never moved or dropped for a later one, and
        // required strokes stay where the solver put them. Accepted gestures may lie before or
        // after this stroke in time, so it is tested against all of them.
        for (Limb limb : allowed_limbs(context.bounds, stroke.piece)) {
            if (auto ok = work.step(); !ok) return ok;
            const LimbAssignment assignment{*duty, index, limb};
            auto gesture = limb_gesture(context, stroke, assignment);
            if (!gesture) return Unexpected(gesture.error());
            auto admitted = admit_gesture(context, *gesture, gestures, work);
            if (!admitted) return Unexpected(admitted.error());
            if (*admitted) {
                placed.push_back(assignment);
                gestures.push_back(*gesture);
                taken = true;
                break;
            }
        }
        if (!taken) omitted.push_back(index);
    }
    return {};
}

}  // namespace

// Two literals per stroke, in both directions of the graph.
ImplicationGraph::ImplicationGraph(std::size_t strokes)
    : forward(2 * strokes), reverse(2 * strokes) {}

// Records "a implies b" in both lists, because the solver's second pass walks the edges backwards.
// Both literals must be below twice the stroke count. The edge is stored before the work is
// charged, so on an error the graph has already changed and the caller gives it up.
std::expected<void, DrumKitError> ImplicationGraph::add_implication(std::uint16_t a,
                                                                    std::uint16_t b,
                                                                    WorkCounter& work) {
    forward[a].push_back(b);
    reverse[b].push_back(a);
    return work.step();
}

// Finds the strongly connected components with two depth-first passes (Kosaraju's method) to
// decide whether a solution exists, then picks limbs stroke by stroke. The result holds one
// candidate number, 0 or 1, per stroke. The graph must contain the contrapositive of each edge. A
// failure names either the budget or the position of a stroke that can't be satisfied.
std::expected<std::vector<std::uint8_t>, TwoSatFailure> solve_required_limbs_2sat(
    const ImplicationGraph& graph, std::span<const std::uint8_t> candidate_counts,
    WorkCounter& work) {
    const TwoSatFailure budget{true, 0};
    auto step = [&] { return work.step().has_value(); };
    const std::size_t literals = graph.forward.size();

    // First pass: finish order of a depth-first search over the forward lists.
    std::vector<bool> visited(literals);
    std::vector<std::uint16_t> finished;
    finished.reserve(literals);
    // An explicit stack of a node and its next edge replaces recursion, so long implication chains
    // can't exhaust the call stack.
    std::vector<std::pair<std::uint16_t, std::size_t>> stack;
    for (std::size_t s = 0; s < literals; ++s) {
        if (!step()) return std::unexpected(budget);
        if (visited[s]) continue;
        visited[s] = true;
        stack.emplace_back(static_cast<std::uint16_t>(s), 0);
        while (!stack.empty()) {
            if (!step()) return std::unexpected(budget);
            auto& [node, next] = stack.back();
            if (next < graph.forward[node].size()) {
                // The edge position is advanced before emplace_back, which may move the stack's
                // storage and leave `node` and `next` dangling.
                const std::uint16_t to = graph.forward[node][next++];
                if (!step()) return std::unexpected(budget);
                if (!visited[to]) {
                    visited[to] = true;
                    stack.emplace_back(to, 0);
                }
            } else {
                // A node is recorded only after everything reachable from it has been visited. The
                // second pass needs this finish order.
                finished.push_back(node);
                stack.pop_back();
            }
        }
    }

    // Second pass: components over the reverse lists, in reverse finish order.
    constexpr std::uint32_t kNone = UINT32_MAX;
    std::vector<std::uint32_t> component(literals, kNone);
    std::uint32_t components = 0;
    std::vector<std::uint16_t> pending;
    for (auto it = finished.rbegin(); it != finished.rend(); ++it) {
        if (!step()) return std::unexpected(budget);
        if (component[*it] != kNone) continue;
        // Whatever is still unassigned and reaches this node over forward edges belongs to its
        // component, because nodes that finished later have already been dealt with.
        const std::uint32_t c = components++;
        component[*it] = c;
        pending.push_back(*it);
        while (!pending.empty()) {
            if (!step()) return std::unexpected(budget);
            const std::uint16_t node = pending.back();
            pending.pop_back();
            for (std::uint16_t from : graph.reverse[node]) {
                if (!step()) return std::unexpected(budget);
                if (component[from] == kNone) {
                    component[from] = c;
                    pending.push_back(from);
                }
            }
        }
    }
    for (std::size_t v = 0; v < candidate_counts.size(); ++v) {
        if (!step()) return std::unexpected(budget);
        // In one component, each choice implies the other, which is its negation, so neither can
        // be true. The lowest such stroke is reported.
        if (component[2 * v] == component[2 * v + 1]) return std::unexpected(TwoSatFailure{false, v});
    }

    // Assignment by unit propagation, one stroke at a time in order.
    constexpr std::int8_t kUnset = -1, kFalse = 0, kTrue = 1;
    // A literal and its negation are always set and cleared together. `trail` lists the literals
    // made true, in order, so that a failed trial can be undone.
    std::vector<std::int8_t> value(literals, kUnset);
    std::vector<std::uint16_t> trail;
    std::vector<std::uint8_t> chosen(candidate_counts.size());
    for (std::size_t v = 0; v < candidate_counts.size(); ++v) {
        bool found = false;
        // The first limb choice is tried first, so earlier strokes keep their preferred limb where
        // they can. Suppose the first choices of strokes 0 and 1 clash, giving 0 -> 3 and 2 -> 1.
        // Stroke 0 takes literal 0, which makes 3 true and 2 false. Stroke 1 then fails on literal
        // 2 and succeeds on 3, so the result is 0, 1.
        for (std::uint8_t c = 0; c < candidate_counts[v] && !found; ++c) {
            if (!step()) return std::unexpected(budget);
            const std::size_t trial_start = trail.size();
            bool conflict = false;
            // assign also clears what an earlier trial left behind when it stopped at a conflict.
            pending.assign(1, static_cast<std::uint16_t>(2 * v + c));
            while (!pending.empty()) {
                const std::uint16_t literal = pending.back();
                pending.pop_back();
                if (value[literal] == kFalse) {
                    conflict = true;
                    break;
                }
                if (value[literal] == kTrue) continue;
                value[literal] = kTrue;
                value[literal ^ 1] = kFalse;
                trail.push_back(literal);
                for (std::uint16_t next : graph.forward[literal]) {
                    if (!step()) return std::unexpected(budget);
                    pending.push_back(next);
                }
            }
            // The true literals are now closed under implication, so no later stroke can force a
            // change in them. That is why choices of earlier strokes are never revisited.
            if (!conflict) {
                chosen[v] = c;
                found = true;
                continue;
            }
            // Only the literals set by this trial are cleared. Those before trial_start belong to
            // strokes already decided.
            for (std::size_t k = trial_start; k < trail.size(); ++k) {
                if (!step()) return std::unexpected(budget);
                value[trail[k]] = kUnset;
                value[trail[k] ^ 1] = kUnset;
            }
            trail.resize(trial_start);
        }
        if (!found) return std::unexpected(TwoSatFailure{false, v});
    }
    return chosen;
}

// Returns either a complete plan or an error, never a partial plan. Each input stroke ends up in
// the assignments or among the omitted, and required strokes are never omitted.
std::expected<DrumKitPlan, DrumKitError> plan_drum_kit_limbs(const DrumKitBounds& bounds,
                                                             const sequencer::Song& song,
                                                             std::span<const DrumEvent> strokes,
                                                             float tempo_ceiling) {
    auto flags = check_drum_kit_bounds(bounds, song, strokes, tempo_ceiling);
    if (!flags) return Unexpected(flags.error());
    const DrumKitContext context(bounds, song, tempo_ceiling);

    std::vector<std::uint64_t> required, optional;
    // A true flag marks an optional stroke.
    for (std::uint64_t i = 0; i < strokes.size(); ++i) ((*flags)[i] ? optional : required).push_back(i);
    // This order is also the order in which the solver decides strokes, so it affects which limb
    // is chosen and not just how the result is listed. The index breaks ties to keep it
    // repeatable.
    std::sort(required.begin(), required.end(), [&](std::uint64_t x, std::uint64_t y) {
        const DrumEvent& a = strokes[x];
        const DrumEvent& b = strokes[y];
        if (a.tick != b.tick) return a.tick < b.tick;
        if (a.piece != b.piece) return a.piece < b.piece;
        return x < y;
    });

    // Both stages share this counter, so work spent on required strokes leaves less for optional
    // ones.
    WorkCounter work{0, bounds.work_budget};
    DrumKitPlan plan;
    std::vector<LimbGesture> gestures;
    if (auto ok = place_required(context, strokes, required, work, plan.assignments, gestures); !ok) {
        return Unexpected(ok.error());
    }
    if (auto ok = place_optional(context, strokes, std::move(optional), work, plan.assignments,
                                 gestures, plan.omitted);
        !ok) {
        return Unexpected(ok.error());
    }
    // Reached only if there were no required strokes and not one optional stroke could be placed.
    // An empty input is fine and gives an empty plan.
    if (!strokes.empty() && plan.assignments.empty()) {
        return Unexpected(make_drum_kit_error(DrumKitErrorKind::EmptyResult));
    }
    // Assignments arrive with required strokes first and optional ones by loudness, so they are
    // put into time order here. The local gestures no longer match them by position, but they
    // aren't read again.
    std::sort(plan.assignments.begin(), plan.assignments.end(),
              [&](const LimbAssignment& a, const LimbAssignment& b) {
                  const auto ta = strokes[a.stroke_index].tick;
                  const auto tb = strokes[b.stroke_index].tick;
                  return ta != tb ? ta < tb : a.stroke_index < b.stroke_index;
              });
    std::sort(plan.omitted.begin(), plan.omitted.end());
    plan.required_count = required.size();
    plan.work_used = work.used;
    plan.any_omitted = !plan.omitted.empty();
    return plan;
}

// Takes nothing in the plan on faith: indices, limbs, duties and counts are each compared with
// values derived again from the inputs. Bad input or spent budget gives its own error, while a
// plan that breaks a rule gives InvalidWitness.
std::expected<void, DrumKitError> verify_drum_kit_plan(const DrumKitBounds& bounds,
                                                       const sequencer::Song& song,
                                                       std::span<const DrumEvent> strokes,
                                                       float tempo_ceiling,
                                                       const DrumKitPlan& plan) {
    auto flags = check_drum_kit_bounds(bounds, song, strokes, tempo_ceiling);
    if (!flags) return Unexpected(flags.error());
    const DrumKitContext context(bounds, song, tempo_ceiling);
    auto witness = [](std::string_view text) {
        return Unexpected(make_drum_kit_error(DrumKitErrorKind::InvalidWitness, text));
    };
    // The check has a full budget of its own, separate from the work recorded in the plan.
    WorkCounter work{0, bounds.work_budget};
    std::vector<bool> covered(strokes.size());
    std::vector<LimbGesture> gestures;
    gestures.reserve(plan.assignments.size());
    for (const LimbAssignment& assignment : plan.assignments) {
        // This must come before the index is used on `strokes` and `covered`.
        if (assignment.stroke_index >= strokes.size()) return witness("event index");
        const DrumEvent& stroke = strokes[assignment.stroke_index];
        const auto limbs = allowed_limbs(bounds, stroke.piece);
        if (covered[assignment.stroke_index] ||
            std::find(limbs.begin(), limbs.end(), assignment.limb) == limbs.end()) {
            return witness("duplicate, limb, or hi-hat duty");
        }
        auto duty = hihat_duty_for_stroke(context, stroke, assignment.stroke_index);
        if (!duty) return Unexpected(duty.error());
        // The gesture below is built from the plan's own duty, so that duty must first match the
        // one derived from the stroke.
        if (!same_hihat_duty(*duty, assignment.duty)) return witness("duplicate, limb, or hi-hat duty");
        auto gesture = limb_gesture(context, stroke, assignment);
        if (!gesture) return Unexpected(gesture.error());
        // Testing each gesture against those before it covers each pair once.
        auto admitted = admit_gesture(context, *gesture, gestures, work);
        if (!admitted) return Unexpected(admitted.error());
        if (!*admitted) return witness("recovery, travel, or hi-hat conflict");
        gestures.push_back(*gesture);
        covered[assignment.stroke_index] = true;
    }
    for (std::uint64_t index : plan.omitted) {
        // The range test must stay first, since the other two index with it. `covered` is shared
        // with the assignments, so a stroke that is both placed and omitted is caught here.
        if (index >= strokes.size() || covered[index] || !(*flags)[index]) {
            return witness("omitted required or duplicate event");
        }
        covered[index] = true;
    }
    const auto required = static_cast<std::uint64_t>(std::count(flags->begin(), flags->end(), false));
    // Duplicates were refused above, so full coverage means that each stroke appears exactly once,
    // either placed or omitted.
    const bool complete = std::all_of(covered.begin(), covered.end(), [](bool c) { return c; });
    if (!complete || plan.work_used > bounds.work_budget || plan.required_count != required ||
        plan.any_omitted != !plan.omitted.empty() ||
        (!strokes.empty() && plan.assignments.empty())) {
        return witness("score coverage");
    }
    return {};
}

}  // namespace arranger
