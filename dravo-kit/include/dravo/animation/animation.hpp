// Time-based animation kept in the context's temporary memory: a repeating cycle (a phase from 0
// to 1 restarting every period) and a value transition (an eased move toward a new target). Both
// read the pass's input time and book repaints only while they run, so an idle window sleeps.
//
//   float phase = dravo::cycle_phase(1.9f, ctx, id, paused, active);
//   auto [moving, v] = dravo::animate_value(0.2f, dravo::Easing::EaseOutCubic, ctx, id, target,
//                                           false, false);
#pragma once

#include <cstdint>

#include "gui/context.hpp"
#include "gui/id.hpp"

namespace dravo {

// One byte: any value past EaseOutCubic eases as Smoothstep.
enum class Easing : std::uint8_t { Linear = 0, EaseOutCubic = 1, Smoothstep = 2 };

// What a transition keeps between frames.
struct TransitionState {
    double start = 0.0;  // seconds, input time
    float from = 0.0f;
    float target = 0.0f;
    float duration = 0.0f;  // seconds
    Easing easing = Easing::Linear;
    bool distance_scaled = false;
    bool operator==(const TransitionState&) const = default;
};

struct AnimatedValue {
    bool animating = false;
    float value = 0.0f;
    bool operator==(const AnimatedValue&) const = default;
};

inline constexpr double kCycleRepaintDelay = 0.016;  // seconds: the next frame at 60 Hz

// `t` eased; t is limited to 0..1 and a non-finite t counts as 0.
float ease(float t, Easing easing);

// The cycle's phase in [0, 1). Paused, inactive or a period that is not a positive finite number
// resets the cycle (phase 0, start forgotten); a running cycle books a repaint 16 ms ahead.
float cycle_phase(float period, gui::Context& ctx, gui::Id id, bool paused, bool active);

// Moves toward `target` over `duration` seconds. The first call, a zero duration and `snap` jump
// to the target; a changed target starts a new move from the current value. `distance_scaled`
// shortens moves under one unit in proportion. Books a repaint now while animating.
AnimatedValue animate_value(float duration, Easing easing, gui::Context& ctx, gui::Id id, float target,
                            bool snap, bool distance_scaled);

// The transition's value at `now` (the state is not changed).
AnimatedValue transition_value(const TransitionState& state, double now);

}  // namespace dravo
