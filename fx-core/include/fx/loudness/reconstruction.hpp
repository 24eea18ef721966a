// Inter-sample ("true") peak estimation for the true-peak limiter. For every frame the limiter
// pushes, this reports how large the 8x oversampled signal around the window centre can become
// under the limiter's per-block gains, and which blocks that peak concerns. A cheap upper bound
// skips the exact computation whenever the signal is clearly below the ceiling.
//
// A frame carries four values {left, right, left*w, right*w}: w is its crossfade weight inside
// its 128-frame block, so value*w plays under the next block's gain and value*(1-w) under its
// own block's gain. Split at the block boundary inside the window, the previous-gain part before
// it (PB) plays under block k-1, the previous-gain part after it (PA) and the next-gain part
// before it (NB) both under block k, and the next-gain part after it (NA) under block k+1; the
// exact estimate is therefore |PB| + |PA + NB| + |NA|.
#pragma once

#include <array>
#include <cstdint>

namespace fx {

inline constexpr std::size_t kReconstructionTaps = 129;
inline constexpr std::size_t kReconstructionPhases = 8;

// Shared, read-only tables (built once per process on first use).
struct ReconstructionTables {
    std::array<float, kReconstructionTaps * kReconstructionPhases> kernel{};  // tap-major
    std::array<float, 128> partial_sum_bounds{};
    // The kernel again with every tap repeated four times, so one multiply covers the four
    // parts of a frame.
    alignas(16) std::array<float, kReconstructionTaps * kReconstructionPhases * 4> kernel_splat{};
};
const ReconstructionTables& reconstruction_tables();

struct ReconstructionState {
    const ReconstructionTables* tables = nullptr;
    alignas(16) std::array<std::array<float, 4>, 2 * kReconstructionTaps> window{};
    std::array<float, 2 * kReconstructionTaps> steps{};
    std::uint64_t position = 0;
    std::uint64_t nonzero_frames = 0;
};

struct TruePeakEstimate {
    float left_peak = 0.0f;
    float right_peak = 0.0f;
    bool concerns_previous = false;  // PB is nonzero: block k-1
    bool concerns_next = false;      // NA is nonzero: block k+1
    bool concerns_current = false;   // PA + NB is nonzero: block k
    bool operator==(const TruePeakEstimate&) const = default;
};

void init_reconstruction_state(ReconstructionState& state);
// `remaining` = frames left in the current block (1..128), counting this frame.
// `settled_gain` is the largest block gain the caller already requires of the blocks this frame
// can concern (1 when unknown): when even the fast bound could not ask for less than that, the
// exact estimate cannot change the caller's gains and is skipped (zeros are reported).
TruePeakEstimate reconstruct_true_peak(ReconstructionState& state, const std::array<float, 4>& frame,
                                       std::uint64_t remaining, float ceiling, float settled_gain = 1.0f);
// Each channel x trim, clamped to +-1e6; a non-finite channel becomes 0.
std::array<float, 2> scale_limiter_input(std::array<float, 2> frame, float trim);

// Exposed for tests: the fast upper bound and the exact estimate of the current window.
float reconstruction_fast_bound(const ReconstructionState& state);
TruePeakEstimate reconstruction_exact(const ReconstructionState& state, std::uint64_t remaining);
// `reconstruction_exact` runs an eight-lane build when the processor has AVX2 and this four-lane
// baseline otherwise; both give identical results. Exposed so the tests can compare them.
TruePeakEstimate reconstruction_exact_baseline(const ReconstructionState& state, std::uint64_t remaining);
bool reconstruction_has_avx2();

}  // namespace fx
