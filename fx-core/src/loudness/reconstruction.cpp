/*
 * Estimates the signal's peak at eight times the sample rate, split by which block's gain applies
 * to each part. The filter tables are built once, and init_reconstruction_state must bind them
 * before a state is used. Each frame enters a ring, and a cheap upper bound on the peak decides
 * whether the filters need to run at all. If they do, the taps before and after the block boundary
 * are summed separately, so the result tells how much falls under the previous, current and next
 * gain.
 */
#include "fx/loudness/reconstruction.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include <immintrin.h>

#include "cpu_features.hpp"

#include "support/internal_error.hpp"

namespace fx {
namespace {

constexpr std::size_t kTaps = kReconstructionTaps;
constexpr std::size_t kPhases = kReconstructionPhases;
// The tap with offset zero. Phase 0 consists of this frame alone, and the fast bound works
// outwards from taps 63 and 64.
constexpr std::size_t kCentre = 64;

// Callers supply the factor pi. Zero is handled apart because it would divide zero by zero.
double sinc(double x) { return x == 0.0 ? 1.0 : std::sin(x) / x; }

ReconstructionTables build_tables() {
    ReconstructionTables t;
    const double pi = std::numbers::pi;
    std::array<std::array<double, kTaps>, kPhases> taps{};
    // Set by hand, since the computed sine of a multiple of pi is not exactly zero and would leave
    // small residues in the other taps.
    taps[0][kCentre] = 1.0;
    for (std::size_t p = 1; p < kPhases; ++p) {
        double sum = 0.0;
        for (std::size_t k = 0; k < kTaps; ++k) {
            const double offset = static_cast<double>(k) - 64.0;
            taps[p][k] = sinc(pi * (offset + p / 8.0)) * sinc(pi * offset / 64.0);  // Lanczos, 64 lobes
            sum += taps[p][k];
        }
        // With a sum of 1 in each phase, a constant signal keeps its level between samples.
        for (auto& v : taps[p]) v /= sum;
    }
    // The phases of one tap lie side by side, so one pass over the frames serves all of them.
    for (std::size_t p = 0; p < kPhases; ++p) {
        for (std::size_t k = 0; k < kTaps; ++k) t.kernel[k * kPhases + p] = static_cast<float>(taps[p][k]);
    }
    // Bounds of the summation-by-parts steps, taken from the 32-bit taps actually used.
    for (std::size_t p = 0; p < kPhases; ++p) {
        // The fast bound weights frames 63 and 64 with these two half sums. Because neither is
        // negative and together they make 1, the larger of the two frames bounds that term.
        double left = 0.0, right = 0.0;
        for (std::size_t k = 0; k < kCentre; ++k) left += t.kernel[k * kPhases + p];
        for (std::size_t k = kCentre; k < kTaps; ++k) right += t.kernel[k * kPhases + p];
        // The negated form also fails when a sum is NaN.
        if (!(left >= 0.0 && right >= 0.0 && std::abs(left + right - 1.0) < 1e-6)) {
            throw support::InternalError(
                "assertion failed: left >= 0. && right >= 0. && (left + right - 1.).abs() < 1e-6");
        }
    }
    for (std::size_t m = 0; m < 128; ++m) {
        // The step between the two centre taps needs no bound, since both of its ends enter the
        // fast bound directly.
        if (m == 63) continue;
        double worst = 0.0;
        for (std::size_t p = 0; p < kPhases; ++p) {
            double sum = 0.0;
            // Written in terms of frame-to-frame steps, a filter sum weights step m + 1 by the sum
            // of taps 0 to m when it lies left of the centre, and by the sum of the taps from m +
            // 1 on when it lies right of it.
            if (m < 63) {
                for (std::size_t k = 0; k <= m; ++k) sum += t.kernel[k * kPhases + p];
            } else {
                for (std::size_t k = m + 1; k < kTaps; ++k) sum += t.kernel[k * kPhases + p];
            }
            worst = std::max(worst, std::abs(sum));
        }
        // The worst phase stands for all, so a single dot product covers them. The margin makes
        // the bound err upwards; too low a bound would let a real peak skip the exact sums.
        t.partial_sum_bounds[m] = static_cast<float>(worst + 2.5e-4);
    }
    // Each coefficient is repeated four times, so a plain load multiplies all four parts of a
    // frame without a broadcast.
    for (std::size_t i = 0; i < t.kernel.size(); ++i) {
        for (std::size_t lane = 0; lane < 4; ++lane) t.kernel_splat[4 * i + lane] = t.kernel[i];
    }
    return t;
}

}  // namespace

// Built on the first call. Since init_reconstruction_state makes that call, the cost falls there
// and not on a frame; a static local is initialised once even with several threads.
const ReconstructionTables& reconstruction_tables() {
    static const ReconstructionTables tables = build_tables();
    return tables;
}

// The zero window and the zero count belong together: reconstruct_true_peak relies on the count to
// skip silence.
void init_reconstruction_state(ReconstructionState& state) {
    state.tables = &reconstruction_tables();
    for (auto& f : state.window) f = {0.0f, 0.0f, 0.0f, 0.0f};
    state.steps.fill(0.0f);
    state.position = 0;
    state.nonzero_frames = 0;
}

std::array<float, 2> scale_limiter_input(std::array<float, 2> frame, float trim) {
    for (float& x : frame) {
        // A NaN or infinite product becomes 0, so it cannot sit in the window and spoil each sum
        // it takes part in. A large finite one is clamped instead.
        const float y = x * trim;
        x = std::isfinite(y) ? std::clamp(y, -1e6f, 1e6f) : 0.0f;
    }
    return frame;
}

namespace {

// The fast bound with the window's newest step passed in: reading it back from the slot just
// written would make the last vector load wait for that store to drain.
float fast_bound_with_newest(const ReconstructionState& s, float newest_step) {
    const auto* frames = s.window.data() + s.position;  // oldest first
    const float* steps = s.steps.data() + s.position;
    float centre = 0.0f;
    // Adding the magnitudes of the two parts bounds what the frame can give under any two gains
    // between 0 and 1.
    for (std::size_t tap : {kCentre - 1, kCentre}) {
        for (int ch = 0; ch < 2; ++ch) {
            const float next = frames[tap][2 + ch];
            const float previous = frames[tap][ch] - next;
            centre = std::max(centre, std::abs(previous) + std::abs(next));
        }
    }
    // Eight interleaved partial sums keep the dot product off one long dependency chain; the
    // bounds' margins cover the different rounding.
    const float* bounds = s.tables->partial_sum_bounds.data();
    using Quad = float __attribute__((vector_size(16)));
    Quad a{}, b{};
    // The loop covers bounds 0 to 119; the last eight are done after it so that the newest step
    // can be slipped in.
    constexpr std::size_t kLast = 120;
    for (std::size_t m = 0; m < kLast; m += 8) {
        Quad s0, s1, b0, b1;
        // steps[j] is the change from frame j - 1 to frame j, so bound m pairs with step m + 1.
        // Step 0 starts from a frame that has left the window and is not used.
        std::memcpy(&s0, steps + m + 1, sizeof s0);
        std::memcpy(&s1, steps + m + 5, sizeof s1);
        std::memcpy(&b0, bounds + m, sizeof b0);
        std::memcpy(&b1, bounds + m + 4, sizeof b1);
        a += s0 * b0;
        b += s1 * b1;
    }
    Quad s0, b0, b1;
    std::memcpy(&s0, steps + kLast + 1, sizeof s0);
    std::memcpy(&b0, bounds + kLast, sizeof b0);
    std::memcpy(&b1, bounds + kLast + 4, sizeof b1);
    // Steps 125..127 from memory, then the newest.
    const __m128 stored = _mm_loadu_ps(steps + kLast + 4);
    // joint holds step 127 twice and then the newest twice; s1 picks 125, 126, 127 and the newest,
    // in the order of b1.
    const __m128 joint = _mm_shuffle_ps(stored, _mm_set_ss(newest_step), _MM_SHUFFLE(0, 0, 3, 3));
    const Quad s1 = _mm_shuffle_ps(stored, joint, _MM_SHUFFLE(2, 0, 2, 1));
    a += s0 * b0;
    b += s1 * b1;
    const Quad acc = a + b;
    // The factor covers rounding and the small tolerance on the half sums.
    return centre * 1.00025f + ((acc[0] + acc[1]) + (acc[2] + acc[3]));
}

}  // namespace

// For callers without the newest step at hand: after a push it is the last of the kTaps steps
// counted from the position.
float reconstruction_fast_bound(const ReconstructionState& s) {
    return fast_bound_with_newest(s, s.steps[s.position + kTaps - 1]);
}

namespace {

// Four lanes hold the four parts of a frame {left, right, left next, right next}.
using Lanes = float __attribute__((vector_size(16)));

inline Lanes load_lanes(const float* p) {
    Lanes v;
    // memcpy permits loading from an address that is not aligned to 16 bytes.
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Dot products of taps [begin, end) with phases 1..7 of the kernel, kept in registers.
inline void accumulate(const std::array<float, 4>* frames, const float* splat, std::size_t begin, std::size_t end,
                       Lanes (&acc)[kPhases]) {
    // Phase 0 is left out, so acc[0] keeps the caller's zeros until place_centre fills one side.
    // An empty range yields zeros.
    Lanes a1{}, a2{}, a3{}, a4{}, a5{}, a6{}, a7{};
    for (std::size_t tap = begin; tap < end; ++tap) {
        const Lanes f = load_lanes(frames[tap].data());
        // Phase p of this tap starts 4 * p floats after k, as each coefficient fills four lanes.
        const float* k = splat + tap * kPhases * 4;
        a1 += load_lanes(k + 4) * f;
        a2 += load_lanes(k + 8) * f;
        a3 += load_lanes(k + 12) * f;
        a4 += load_lanes(k + 16) * f;
        a5 += load_lanes(k + 20) * f;
        a6 += load_lanes(k + 24) * f;
        a7 += load_lanes(k + 28) * f;
    }
    acc[1] = a1;
    acc[2] = a2;
    acc[3] = a3;
    acc[4] = a4;
    acc[5] = a5;
    acc[6] = a6;
    acc[7] = a7;
}


// The estimate from the two sides' dot products, laid out [side][phase][lane].
TruePeakEstimate combine_sides(const float (&sums)[2][kPhases][4]) {
    TruePeakEstimate e;
    for (int ch = 0; ch < 2; ++ch) {
        float peak = 0.0f;
        for (std::size_t p = 0; p < kPhases; ++p) {
            // A frame before the boundary is shared between the previous and the current gain, one
            // after it between the current and the next, and its next part is the share of the
            // later gain. With a sum of 0.9 and a next part of 0.3 before, and 0.2 and 0.05 after,
            // the three shares are 0.6, 0.45 and 0.05.
            const float next_before = sums[0][p][2 + ch];
            const float next_after = sums[1][p][2 + ch];
            const float previous_before = sums[0][p][ch] - next_before;
            const float current = (sums[1][p][ch] - next_after) + next_before;
            // Adding magnitudes makes the peak hold for any mix of the three gains: if none of
            // them exceeds ceiling / peak, this phase stays within the ceiling.
            peak = std::max(peak, std::abs(previous_before) + std::abs(current) + std::abs(next_after));
            // The flags gather over both channels and all phases, so they tell which blocks
            // matter, not which channel.
            e.concerns_previous |= previous_before != 0.0f;
            e.concerns_current |= current != 0.0f;
            e.concerns_next |= next_after != 0.0f;
        }
        (ch == 0 ? e.left_peak : e.right_peak) = peak;
    }
    return e;
}

// Phase 0 is a pure delay: exactly the centre frame, on its side of the boundary.
void place_centre(const std::array<float, 4>* frames, std::uint64_t remaining, float (&sums)[2][kPhases][4]) {
    // With remaining at 65 the centre, tap 64, lies before the boundary; with 64 it lies after.
    // The other side's phase 0 stays zero.
    std::memcpy(sums[kCentre < remaining ? 0 : 1][0], frames[kCentre].data(), sizeof sums[0][0]);
}

// Eight lanes hold two phases of the four parts; each lane sees the same multiplies and adds in
// the same order as the four-lane build, and the combination below repeats its steps lane by
// lane, so both builds give identical estimates.
struct WideSums {
    __m256 phases[kPhases / 2];  // phases 2j and 2j + 1
};

__attribute__((target("avx2"))) inline WideSums accumulate_wide(const std::array<float, 4>* frames, const float* splat,
                                                                std::size_t begin, std::size_t end) {
    __m256 a01 = _mm256_setzero_ps(), a23 = a01, a45 = a01, a67 = a01;
    for (std::size_t tap = begin; tap < end; ++tap) {
        // The frame's four parts go into both halves, one half per phase; the load at k + 8 * j
        // holds phases 2j and 2j + 1.
        const __m256 f = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(frames[tap].data()));
        const float* k = splat + tap * kPhases * 4;
        a01 = _mm256_add_ps(a01, _mm256_mul_ps(_mm256_loadu_ps(k), f));
        a23 = _mm256_add_ps(a23, _mm256_mul_ps(_mm256_loadu_ps(k + 8), f));
        a45 = _mm256_add_ps(a45, _mm256_mul_ps(_mm256_loadu_ps(k + 16), f));
        a67 = _mm256_add_ps(a67, _mm256_mul_ps(_mm256_loadu_ps(k + 24), f));
    }
    return {{a01, a23, a45, a67}};
}

__attribute__((target("avx2"))) inline __m256 abs_wide(__m256 x) {
    return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x);
}

__attribute__((target("avx2"))) TruePeakEstimate combine_wide(WideSums before, WideSums after,
                                                              const std::array<float, 4>& centre, bool centre_before) {
    // Phase 0 is a pure delay: exactly the centre frame, on its side of the boundary.
    __m256& centre_pair = centre_before ? before.phases[0] : after.phases[0];
    // Mask 0x0F replaces the low half, which is phase 0, and keeps phase 1 above it. The cast
    // leaves its own upper half undefined, and the blend does not take it.
    centre_pair = _mm256_blend_ps(centre_pair, _mm256_castps128_ps256(_mm_loadu_ps(centre.data())), 0x0F);
    const __m256 zero = _mm256_setzero_ps();
    __m256 peak = zero, previous = zero, current = zero, next = zero;
    for (std::size_t j = 0; j < kPhases / 2; ++j) {
        // Lanes 0 and 1 of each half are left and right; the next-gain parts move into them.
        const __m256 next_before = _mm256_permute_ps(before.phases[j], 0xEE);
        const __m256 next_after = _mm256_permute_ps(after.phases[j], 0xEE);
        const __m256 previous_before = _mm256_sub_ps(before.phases[j], next_before);
        const __m256 now = _mm256_add_ps(_mm256_sub_ps(after.phases[j], next_after), next_before);
        const __m256 sum = _mm256_add_ps(_mm256_add_ps(abs_wide(previous_before), abs_wide(now)), abs_wide(next_after));
        peak = _mm256_max_ps(peak, sum);
        // The unordered compare is true for NaN, as != is in combine_sides.
        previous = _mm256_or_ps(previous, _mm256_cmp_ps(previous_before, zero, _CMP_NEQ_UQ));
        current = _mm256_or_ps(current, _mm256_cmp_ps(now, zero, _CMP_NEQ_UQ));
        next = _mm256_or_ps(next, _mm256_cmp_ps(next_after, zero, _CMP_NEQ_UQ));
    }
    alignas(32) float peaks[8];
    _mm256_store_ps(peaks, peak);
    // The other lanes hold leftovers, such as next_before in lane 2 of now, and must not count.
    constexpr int kChannelLanes = 0x33;  // lanes 0, 1, 4 and 5
    TruePeakEstimate e;
    e.left_peak = std::max(peaks[0], peaks[4]);
    e.right_peak = std::max(peaks[1], peaks[5]);
    e.concerns_previous = (_mm256_movemask_ps(previous) & kChannelLanes) != 0;
    e.concerns_current = (_mm256_movemask_ps(current) & kChannelLanes) != 0;
    e.concerns_next = (_mm256_movemask_ps(next) & kChannelLanes) != 0;
    _mm256_zeroupper();
    return e;
}

}  // namespace

// remaining is the number of taps before the boundary. It must not exceed kTaps, or the first sum
// would run past the window.
TruePeakEstimate reconstruction_exact_baseline(const ReconstructionState& s, std::uint64_t remaining) {
    const auto* frames = s.window.data() + s.position;
    Lanes acc[2][kPhases] = {};
    const float* splat = s.tables->kernel_splat.data();
    accumulate(frames, splat, 0, remaining, acc[0]);
    accumulate(frames, splat, remaining, kTaps, acc[1]);
    float sums[2][kPhases][4];
    std::memcpy(sums, acc, sizeof sums);
    place_centre(frames, remaining, sums);
    return combine_sides(sums);
}

bool reconstruction_has_avx2() { return cpu_has_avx2(); }

namespace {

// Must run only where cpu_has_avx2 is true; reconstruction_exact makes that choice.
__attribute__((target("avx2"))) TruePeakEstimate exact_avx2(const ReconstructionState& s, std::uint64_t remaining) {
    const auto* frames = s.window.data() + s.position;
    const float* splat = s.tables->kernel_splat.data();
    return combine_wide(accumulate_wide(frames, splat, 0, remaining), accumulate_wide(frames, splat, remaining, kTaps),
                        frames[kCentre], kCentre < remaining);
}

}  // namespace

TruePeakEstimate reconstruction_exact(const ReconstructionState& s, std::uint64_t remaining) {
    return cpu_has_avx2() ? exact_avx2(s, remaining) : reconstruction_exact_baseline(s, remaining);
}

// Pushes a frame and estimates the window's peak. The estimate is left empty when the window is
// silent, when the bound stays under the ceiling, or when settled_gain already covers the need:
// with ceiling 0.9, bound 1.2 and settled gain 0.7, the gain of 0.75 asks for nothing new. An
// empty estimate therefore does not prove that the peak is below the ceiling.
TruePeakEstimate reconstruct_true_peak(ReconstructionState& s, const std::array<float, 4>& frame,
                                       std::uint64_t remaining, float ceiling, float settled_gain) {
    // The frame pushed last; it has to be read before the position moves on.
    const auto& newest = s.window[s.position + kTaps - 1];
    float step = 0.0f;
    for (int ch = 0; ch < 2; ++ch) {
        const float n_new = frame[2 + ch], p_new = frame[ch] - n_new;
        const float n_old = newest[2 + ch], p_old = newest[ch] - n_old;
        // At 128 the new frame is the first past the boundary and the roles shift: its previous
        // part and the old frame's next part fall under the same gain, so those two are compared.
        // For a steady 0.5 with old parts 0.005 and 0.495 and new parts 0.5 and 0, the step is
        // 0.01, where the other formula would give 0.99.
        const float channel_step = remaining != 128
                                       ? std::abs(p_new - p_old) + std::abs(n_new - n_old)
                                       : std::abs(p_new - n_old) + std::abs(p_old) + std::abs(n_new);
        step = std::max(step, channel_step);
    }
    auto& slot = s.window[s.position];
    const bool old_nonzero = slot[0] != 0.0f || slot[1] != 0.0f;
    const bool new_nonzero = frame[0] != 0.0f || frame[1] != 0.0f;
    // Takes the leaving frame out of the count, so its state has to be read before the slot is
    // overwritten.
    s.nonzero_frames = s.nonzero_frames - static_cast<std::uint64_t>(old_nonzero) + static_cast<std::uint64_t>(new_nonzero);
    slot = frame;
    // The second copy keeps the last kTaps frames in one run from any position; the steps are
    // doubled for the same reason.
    s.window[s.position + kTaps] = frame;
    s.steps[s.position] = step;
    s.steps[s.position + kTaps] = step;
    s.position = (s.position + 1) % kTaps;

    if (s.nonzero_frames == 0) return {};
    const float bound = fast_bound_with_newest(s, step);
    // Strictly greater, so a bound equal to the ceiling still goes on to the tests below.
    if (ceiling > bound) return {};
    // Every peak up to the bound asks for a gain of at least ceiling / bound (divisions round
    // monotonically), which the caller's blocks already carry.
    if (settled_gain < 1.0f && ceiling / bound >= settled_gain) return {};
    // Capped so that the newest frame, at tap 128, lies past the boundary.
    return reconstruction_exact(s, std::min<std::uint64_t>(remaining, 128));
}

}  // namespace fx
