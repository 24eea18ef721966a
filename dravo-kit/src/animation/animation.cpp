/*
 * Turns the frame clock into motion for widgets that keep no state of their own. cycle_phase and
 * animate_value store their data in context memory under the caller's id plus a salt, so one id
 * can drive both. animate_value picks the transition to follow, samples it through
 * transition_value, which shapes it with ease, and writes it back. Both request another repaint
 * while something moves, and the motion advances when the caller calls again on that pass.
 */
#include "dravo/animation/animation.hpp"

#include <algorithm>
#include <cmath>

#include "gui/memory.hpp"

namespace dravo {

namespace {

constexpr std::string_view kCycleSalt = "dravo-cycle";
constexpr std::string_view kTransitionSalt = "dravo-transition";
// Repaint causes short enough to sit in a string's inline buffer: booking one allocates nothing
// once the pass's cause log has its capacity.
constexpr std::string_view kCycleCause = "dravo-cycle";
constexpr std::string_view kTransitionCause = "transition";
// A t this close to 1 is finished: the eased value would round to the target anyway.
constexpr double kFinishedT = 0.99999997;

double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

}  // namespace

float ease(float t, Easing easing) {
    if (!std::isfinite(t)) t = 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    // Switching on the raw number sends every value other than 0 and 1 to the smoothstep branch: t
    // = 0.25 gives 0.0625 × 2.5, about 0.156.
    switch (static_cast<std::uint8_t>(easing)) {
        case 0:
            return t;
        case 1: {
            const float u = 1.0f - t;
            return 1.0f - u * u * u;
        }
        default:
            return t * t * (3.0f - 2.0f * t);
    }
}

float cycle_phase(float period, gui::Context& ctx, gui::Id id, bool paused, bool active) {
    const gui::Id key = id.with(kCycleSalt);
    gui::Memory& memory = ctx.memory();
    if (paused || !active || !std::isfinite(period) || period <= 0.0f) {
        // Forgetting the start makes the next running call begin again at phase 0 instead of
        // midway.
        memory.remove<double>(key);
        return 0.0f;
    }
    const double now = ctx.input().time;
    if (!std::isfinite(now)) return 0.0f;
    const double* stored = memory.find<double>(key);
    // A stored start later than the clock is replaced by now. With a period of 2 and 5 seconds
    // elapsed, the remainder is 1 and the phase 0.5.
    const double start = stored && *stored <= now ? *stored : now;
    memory.insert_temp(key, start);
    ctx.repaint_after(kCycleRepaintDelay, kCycleCause);
    double rem = std::fmod(now - start, static_cast<double>(period));
    if (rem < 0.0) rem += period;
    const float phase = static_cast<float>(rem / period);
    // Rounding to 32 bits can land exactly on 1, which belongs to the next cycle.
    return phase < 1.0f ? phase : 0.0f;
}

AnimatedValue transition_value(const TransitionState& s, double now) {
    double effective = s.duration;
    // A change of 1 or more takes the full duration, a smaller one its share: 0.25 to 0.75 over
    // 0.2 s takes 0.1 s.
    if (s.distance_scaled) effective *= std::min(std::fabs(static_cast<double>(s.target) - s.from), 1.0);
    if (s.from == s.target || !(effective > 0.0)) return {false, s.target};
    const double t = std::clamp((now - s.start) / effective, 0.0, 1.0);
    if (t >= kFinishedT) return {false, s.target};
    const float e = ease(static_cast<float>(t), s.easing);
    return {true, s.from * (1.0f - e) + s.target * e};
}

AnimatedValue animate_value(float duration, Easing easing, gui::Context& ctx, gui::Id id, float target,
                            bool snap, bool distance_scaled) {
    if (!std::isfinite(target)) target = 0.0f;
    if (!std::isfinite(duration) || duration < 0.0f) duration = 0.0f;
    const double now = finite_or_zero(ctx.input().time);
    const gui::Id key = id.with(kTransitionSalt);
    gui::Memory& memory = ctx.memory();

    const TransitionState jump{now, target, target, duration, easing, distance_scaled};
    const TransitionState* stored = memory.find<TransitionState>(key);
    // With nothing stored, the comparison below finds no change, so a first call shows its target
    // at once.
    const TransitionState previous = stored ? *stored : jump;

    TransitionState next;
    if (duration == 0.0f || snap || previous.start > now) {
        next = jump;
    } else if (previous.target == target && previous.duration == duration && previous.easing == easing &&
               previous.distance_scaled == distance_scaled) {
        next = previous;
    } else {
        // Starting from the value shown at this moment keeps a retarget midway from jumping.
        next = {now, transition_value(previous, now).value, target, duration, easing, distance_scaled};
    }
    const AnimatedValue result = transition_value(next, now);
    memory.insert_temp(key, next);
    if (result.animating) ctx.repaint_now(kTransitionCause);
    return result;
}

}  // namespace dravo
