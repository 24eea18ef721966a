// History buffers: the sample rings every delay-based effect keeps its past input in, their
// storage plans, the fractional-delay readers and the smoothstep crossfade used when a delay
// time jumps. Rings are allocated once from a plan; pushes and reads never allocate.
//
//   auto plan = fx::plan_history_bank<2>(48000.0, {2006.0, 2006.0});   // expected<HistoryPlan,...>
//   auto rings = fx::new_history_bank<2>(*plan);
//   float y = fx::read_history_linear(rings[0], 120.5);   // read taps first ...
//   fx::push_history_sample(rings[0], x);                 // ... then push the frame's input
//
// Delay k >= 1 is the sample written k pushes ago; callers keep delays below length - 2.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <expected>
#include <limits>
#include <span>
#include <utility>
#include <vector>
#include <emmintrin.h>

#include "dsp/ring.hpp"
#include "fx/move_only.hpp"
#include "fx/one_pole.hpp"
#include "fx/storage.hpp"

namespace fx {

struct HistoryBuffer {
    std::vector<float> samples;
    std::uint64_t length = 0;
    std::uint64_t nonzero_count = 0;
    std::uint64_t write_pos = 0;
    [[no_unique_address]] MoveOnly move_only;
};

struct HistoryRingPlan {
    std::uint64_t length = 0;
    std::uint64_t bytes = 0;
    bool operator==(const HistoryRingPlan&) const = default;
};

struct HistoryPlan {
    std::vector<HistoryRingPlan> rings;
    StorageSize total;
    bool operator==(const HistoryPlan&) const = default;
};

void require_history_plan_size(const HistoryPlan& plan, std::size_t rings);

// length = ceil(ms * rate * 0.001) + 3 per ring (a negative or NaN product counts as 0);
// CapacityOverflow when a length reaches 2^61 or the total overflows.
std::expected<HistoryPlan, StorageError> plan_history_bank(double sample_rate, std::span<const double> maximum_ms);

template <std::size_t N>
std::expected<HistoryPlan, StorageError> plan_history_bank(double sample_rate, const std::array<double, N>& maximum_ms) {
    return plan_history_bank(sample_rate, std::span<const double>(maximum_ms));
}

HistoryBuffer new_history_buffer(std::uint64_t length);

// One zero-filled ring per plan entry, in plan order. A plan with other than N rings is a
// programming error (support::InternalError).
template <std::size_t N>
std::array<HistoryBuffer, N> new_history_bank(const HistoryPlan& plan) {
    require_history_plan_size(plan, N);
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<HistoryBuffer, N>{new_history_buffer(plan.rings[I].length)...};
    }(std::make_index_sequence<N>{});
}

// Subnormal input is stored as 0. Inline: every delay effect pushes each frame.
inline void push_history_sample(HistoryBuffer& ring, float x) {
    x = flush_subnormal(x);
    float& slot = ring.samples[ring.write_pos];
    // x != 0 read from the bits (any bit but the sign set: NaN counts, -0 does not), which costs
    // integer operations instead of an unordered float compare per sample.
    const auto nonzero = [](float v) { return static_cast<std::uint64_t>((std::bit_cast<std::uint32_t>(v) & 0x7fffffffu) != 0u); };
    ring.nonzero_count = ring.nonzero_count + nonzero(x) - nonzero(slot);
    slot = x;
    dsp::advance_ring(ring.write_pos, ring.length);
}
// The push for rings whose owner never asks for nonzero_count (the rooms): without the count it
// is a third of the work. Such a ring's count stays 0; `x` is already free of subnormals.
inline void push_uncounted_history_sample(HistoryBuffer& ring, float x) {
    ring.samples[ring.write_pos] = x;
    dsp::advance_ring(ring.write_pos, ring.length);
}
void clear_history(HistoryBuffer& ring);

// The sample at integer delay k (1 = newest).
inline float history_at(const HistoryBuffer& ring, std::uint64_t k) {
    const std::uint64_t index = k > ring.write_pos ? ring.write_pos + ring.length - k : ring.write_pos - k;
    return ring.samples[index];
}

// Delays are never negative, so truncation is the floor (no libm call per read).
inline float read_history_linear(const HistoryBuffer& ring, double delay) {
    const auto whole = static_cast<std::int64_t>(delay);
    const auto k = static_cast<std::uint64_t>(whole);
    // Delay k + 1 sits one slot before delay k, wrapping from the first slot to the last.
    const std::uint64_t at = k > ring.write_pos ? ring.write_pos + ring.length - k : ring.write_pos - k;
    const float a = ring.samples[at];
    const float b = ring.samples[(at == 0 ? ring.length : at) - 1];
    const float fraction = static_cast<float>(delay - static_cast<double>(whole));
    return a + (b - a) * fraction;
}
// Delays below 1 interpolate between the unwritten input x (delay 0) and the newest sample.
float read_history_near(const HistoryBuffer& ring, float x, double delay);
// read_history_linear at delay + 1, with the sample at delay floor(delay + 1). Inline: the rotary
// speaker reads its rotor angles with it a dozen times a frame.
inline std::pair<float, float> read_history_linear_after(const HistoryBuffer& ring, double delay) {
    const double shifted = delay + 1.0;
    return {read_history_linear(ring, shifted), history_at(ring, static_cast<std::uint64_t>(static_cast<std::int64_t>(shifted)))};
}
// The four slots of delays k + 2 down to k - 1, oldest first, when they sit side by side: below
// the write position, or, once wrapped, wholly above it (k >= write_pos + 2). Null for k = 0
// and for the three delays whose window straddles the ring's end.
[[gnu::always_inline]] inline const float* cubic_window(const HistoryBuffer& ring, std::uint64_t k) {
    const std::uint64_t w = ring.write_pos;
    // Below the write position the start is w - k - 2; past it (the subtraction wrapped) one
    // length on. The window fits unless it runs over the last slot.
    std::uint64_t start = w - k - 2;
    if (start > w) start += ring.length;
    if (k == 0 || start + 3 >= ring.length) return nullptr;
    return ring.samples.data() + start;
}

// Catmull-Rom between delays floor(d) and floor(d) + 1; callers keep d >= 2. Returns
// (value, fraction).
[[gnu::always_inline]] inline std::pair<float, float> read_history_cubic(const HistoryBuffer& ring, double delay) {
    const auto whole = static_cast<std::int64_t>(delay);
    const auto k = static_cast<std::uint64_t>(whole);
    const float t = static_cast<float>(delay - static_cast<double>(whole));
    float ym1, y0, y1, y2;
    if (const float* window = cubic_window(ring, k)) {
        // One index for all four samples.
        y2 = window[0];
        y1 = window[1];
        y0 = window[2];
        ym1 = window[3];
    } else {
        ym1 = history_at(ring, k - 1);
        y0 = history_at(ring, k);
        y1 = history_at(ring, k + 1);
        y2 = history_at(ring, k + 2);
    }
    const float m0 = (y1 - ym1) * 0.5f;
    const float m1 = (y2 - y0) * 0.5f;
    const float d = y1 - y0;
    const float value = (((m1 + m0 - 2.0f * d) * t + (3.0f * d - 2.0f * m0 - m1)) * t + m0) * t + y0;
    return {value, t};
}
// Four reads in the lanes of one vector, for effects that read many taps a frame: lane by lane
// the scalar readers' float operations in their order, so each lane is the scalar read's value.
using HistoryLanes = float __attribute__((vector_size(16)));

// Catmull-Rom on lanes, the same operations as read_history_cubic.
[[gnu::always_inline]] inline HistoryLanes cubic_lanes(HistoryLanes ym1, HistoryLanes y0, HistoryLanes y1, HistoryLanes y2,
                                                       HistoryLanes t) {
    const HistoryLanes m0 = (y1 - ym1) * 0.5f;
    const HistoryLanes m1 = (y2 - y0) * 0.5f;
    const HistoryLanes d = y1 - y0;
    return (((m1 + m0 - 2.0f * d) * t + (3.0f * d - 2.0f * m0 - m1)) * t + m0) * t + y0;
}

// Lane i: float(delays[i] - wholes[i]), as the scalar reader rounds its fraction.
[[gnu::always_inline]] inline HistoryLanes history_fractions(const std::array<double, 4>& delays,
                                                             const std::array<double, 4>& wholes) {
    const __m128 low = _mm_cvtpd_ps(_mm_sub_pd(_mm_loadu_pd(&delays[0]), _mm_loadu_pd(&wholes[0])));
    const __m128 high = _mm_cvtpd_ps(_mm_sub_pd(_mm_loadu_pd(&delays[2]), _mm_loadu_pd(&wholes[2])));
    return HistoryLanes(_mm_movelh_ps(low, high));
}

// Lane i: read_history_cubic(*rings[i], delays[i]).first.
[[gnu::always_inline]] inline HistoryLanes read_history_cubic4(const std::array<const HistoryBuffer*, 4>& rings,
                                                               const std::array<double, 4>& delays) {
    // Each tap's four samples (delays k + 2 down to k - 1) sit side by side unless they wrap;
    // the four taps' rows are then turned into one vector per neighbour.
    std::array<double, 4> wholes;
    const auto row = [&](std::size_t i) {
        const HistoryBuffer& ring = *rings[i];
        const auto whole = static_cast<std::int64_t>(delays[i]);
        const auto k = static_cast<std::uint64_t>(whole);
        wholes[i] = static_cast<double>(whole);
        if (const float* window = cubic_window(ring, k)) return _mm_loadu_ps(window);
        return _mm_setr_ps(history_at(ring, k + 2), history_at(ring, k + 1), history_at(ring, k), history_at(ring, k - 1));
    };
    __m128 y2 = row(0), y1 = row(1), y0 = row(2), ym1 = row(3);
    _MM_TRANSPOSE4_PS(y2, y1, y0, ym1);
    return cubic_lanes(HistoryLanes(ym1), HistoryLanes(y0), HistoryLanes(y1), HistoryLanes(y2), history_fractions(delays, wholes));
}

// (cubic, linear) at base + offset, the offset clamped to +-(base - 2). A base below 2 counts
// as 2.
std::pair<float, float> read_modulated_tap(const HistoryBuffer& ring, double base, double offset);

struct PatternTap {
    double from = 0.0;
    double to = 0.0;
    float weight = 1.0f;
};
// (value, fraction) of tap `index` (0..7) of a multi-tap pattern.
std::pair<float, float> read_pattern_tap(const std::array<PatternTap, 8>& taps, const HistoryBuffer& ring,
                                         std::size_t index);

// Smoothstep ramp between an old and a new delay value. Idle when step == steps.
template <typename T>
struct DelayCrossfade {
    T from{};
    T to{};
    std::uint64_t step = 0;
    std::uint64_t steps = 0;
};

template <typename T>
DelayCrossfade<T> new_delay_crossfade(T initial, std::uint64_t steps) {
    return {initial, initial, steps, steps};
}

template <typename T>
struct CrossfadePoint {
    T from;
    T to;
    float weight;
};

// While a ramp runs a new target is ignored; an idle ramp toward a new target starts over.
template <typename T>
CrossfadePoint<T> advance_delay_crossfade(DelayCrossfade<T>& ramp, T target) {
    if (ramp.step >= ramp.steps) {
        if (target == ramp.to) return {target, target, 1.0f};
        ramp.from = ramp.to;
        ramp.to = target;
        ramp.step = 0;
    }
    const float u = static_cast<float>(ramp.step) / static_cast<float>(ramp.steps);
    const float weight = (3.0f - 2.0f * u) * u * u;
    ++ramp.step;
    return {ramp.from, ramp.to, weight};
}

}  // namespace fx
