// Up to four of the rack's biquad stages in series, run side by side in one four-lane vector:
// stage k in lane k works on the sample 2k steps behind stage 0, so at every step each stage
// takes the output its predecessor produced two steps earlier. One step costs the arithmetic of a single
// stage, and the result is the same, bit for bit, as running process_biquad_finite stage by
// stage: each lane evaluates the same expression in the same order, and a lane whose output is
// a NaN or overflows clears its state and gives 0 as the scalar step does.
#pragma once

#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "fast_math.hpp"
#include "rack/filter_stage.hpp"

namespace rack::detail {

template <std::size_t kCount>
class BiquadCascade {
    static_assert(kCount >= 1 && kCount <= 4);

public:
    // The stages at `states` and `coefficients`, in order.
    BiquadCascade(const BiquadState* states, const fft::BiquadCoefficientsF32* coefficients) {
        for (std::size_t k = 0; k < kCount; ++k) {
            b0_[k] = coefficients[k].b0;
            b1_[k] = coefficients[k].b1;
            b2_[k] = coefficients[k].b2;
            a1_[k] = coefficients[k].a1;
            a2_[k] = coefficients[k].a2;
            x1_[k] = states[k].x1;
            x2_[k] = states[k].x2;
            y1_[k] = states[k].y1;
            y2_[k] = states[k].y2;
        }
    }

    void store_to(BiquadState* states) const {
        for (std::size_t k = 0; k < kCount; ++k) states[k] = {x1_[k], x2_[k], y1_[k], y2_[k]};
    }

    // Runs `n` samples from `in` (finite values) through the stages into `out` (which may be
    // `in`).
    void run(const float* in, float* out, std::size_t n) {
        run(n, [in](std::size_t i) { return in[i]; }, [out](std::size_t i, float y) { out[i] = y; });
    }

    // The same with the input read as input(i) (a finite value) and each output handed on as
    // output(i, y), both in order of i: work on the way in or out shares the loop, so that a
    // chain of its own overlaps the stages' chain instead of taking a pass after it.
    template <typename Input, typename Output>
    void run(std::size_t n, Input input, Output output) {
        // Coefficients and states in locals, so that they stay in registers through the loop.
        const F4 b0 = b0_, b1 = b1_, b2 = b2_, a1 = a1_, a2 = a2_;
        F4 x1 = x1_, x2 = x2_, y1 = y1_, y2 = y2_;
        const auto step = [&]<bool kMasked>(F4 u, I4 active) __attribute__((always_inline)) {
            F4 y = b0 * u + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            // False for a NaN and for an infinity.
            I4 ok = abs4(y) <= splat(std::numeric_limits<float>::max());
            if constexpr (kMasked) ok |= ~active;
            if (_mm_movemask_ps(reinterpret_cast<__m128&>(ok)) != 0xf) [[unlikely]] {
                const F4 zero = splat(0.0f);
                y = ok ? y : zero;
                u = ok ? u : zero;
                x1 = ok ? x1 : zero;
                y1 = ok ? y1 : zero;
            }
            if constexpr (kMasked) {
                x2 = active ? x1 : x2;
                x1 = active ? u : x1;
                y2 = active ? y1 : y2;
                y1 = active ? y : y1;
            } else {
                x2 = x1;
                x1 = u;
                y2 = y1;
                y1 = y;
            }
            return y;
        };
        constexpr std::size_t lag = 2 * (kCount - 1);
        // The raw outputs of the last two steps. Stage k takes its predecessor's output from two
        // steps back, so a step's input waits on the step before last, and the chain from the
        // input through a stage's sum (its longest) is spread over two steps.
        F4 previous = splat(0.0f), before = splat(0.0f);
        const auto advance = [&](F4 y) {
            before = previous;
            previous = y;
        };
        // While the pipeline fills and drains, only the stages with a sample to work on move.
        const auto masked_step = [&](std::size_t j) __attribute__((always_inline)) {
            // Lane k is active while 2k <= j < n + 2k (j and n are far below 2^31).
            const I4 lane_lag{0, 2, 4, 6};
            const I4 steps = I4{1, 1, 1, 1} * static_cast<std::int32_t>(j);
            const I4 active = (lane_lag <= steps) & (steps - lane_lag < I4{1, 1, 1, 1} * static_cast<std::int32_t>(n));
            advance(step.template operator()<true>(shift_in(before, j < n ? input(j) : 0.0f), active));
            if (j >= lag) output(j - lag, previous[kCount - 1]);
        };
        const std::size_t fill = std::min(lag, n);
        for (std::size_t j = 0; j < fill; ++j) masked_step(j);
        for (std::size_t j = fill; j < n; ++j) {
            advance(step.template operator()<false>(shift_in(before, input(j)), I4{}));
            output(j - lag, previous[kCount - 1]);
        }
        for (std::size_t j = std::max(fill, n); j < lag + n; ++j) masked_step(j);
        x1_ = x1;
        x2_ = x2;
        y1_ = y1;
        y2_ = y2;
    }

private:
    // {x, lane 0, lane 1, lane 2} of `previous`.
    static F4 shift_in(F4 previous, float x) {
        const __m128i lanes = _mm_castps_si128(reinterpret_cast<__m128&>(previous));
        const __m128 shifted = _mm_castsi128_ps(_mm_slli_si128(lanes, 4));
        const __m128 u = _mm_move_ss(shifted, _mm_set_ss(x));
        return reinterpret_cast<const F4&>(u);
    }

    F4 b0_{}, b1_{}, b2_{}, a1_{}, a2_{};
    F4 x1_{}, x2_{}, y1_{}, y2_{};
};

}  // namespace rack::detail
