/*
 * Plans, creates, clears and reads the sample rings that hold signal history. Planning only
 * computes lengths and byte totals, so a size that is too large is reported without allocating a
 * ring. The read helpers build on the linear and cubic reads to serve delays below one sample,
 * moving taps and taps that fade between two positions.
 */
#include "fx/history/buffer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/clamp.hpp"
#include "support/internal_error.hpp"

namespace fx {

std::expected<HistoryPlan, StorageError> plan_history_bank(double sample_rate, std::span<const double> maximum_ms) {
    const auto overflow = std::unexpected(storage_error(StorageErrorKind::CapacityOverflow));
    HistoryPlan plan;
    for (const double ms : maximum_ms) {
        const double product = ms * sample_rate * 0.001;
        const double samples = (product > 0.0) ? std::ceil(product) : 0.0;  // NaN and negatives count as 0
        // Guards the cast below, which is undefined for values too large for the integer type;
        // infinity is refused here as well.
        if (!(samples < 0x1p61)) return overflow;
        const std::uint64_t length = static_cast<std::uint64_t>(samples) + 3;
        if (length >= (std::uint64_t{1} << 61)) return overflow;
        // Four bytes per sample, which cannot wrap for a length below 2^61. A maximum of 10 ms at
        // 48000 Hz gives 480 samples, a length of 483 and 1932 bytes.
        const HistoryRingPlan ring{length, length * 4};
        const auto total = add_storage(plan.total, {ring.bytes, 1});
        if (!total) return overflow;
        plan.total = *total;
        plan.rings.push_back(ring);
    }
    return plan;
}


HistoryBuffer new_history_buffer(std::uint64_t length) {
    HistoryBuffer ring;
    ring.samples.assign(length, 0.0f);
    ring.length = length;
    return ring;
}

void require_history_plan_size(const HistoryPlan& plan, std::size_t rings) {
    support::require_invariant(plan.rings.size() == rings, "history plan has one ring per bank entry");
}

// The count must return to zero together with the samples; the length and the allocation are kept.
void clear_history(HistoryBuffer& ring) {
    std::fill(ring.samples.begin(), ring.samples.end(), 0.0f);
    ring.nonzero_count = 0;
    ring.write_pos = 0;
}


// Below one sample the result lies between x, taken as delay 0, and the newest stored sample, at
// delay 1. With x = 1, newest = 0 and a delay of 0.25 it is 0.75.
float read_history_near(const HistoryBuffer& ring, float x, double delay) {
    if (delay < 1.0) {
        const float newest = history_at(ring, 1);
        return x + (newest - x) * static_cast<float>(delay);
    }
    return read_history_linear(ring, delay);
}

std::pair<float, float> read_modulated_tap(const HistoryBuffer& ring, double base, double offset) {
    // A base below 2 would cross the clamp's bounds; holding it at 2 keeps the audio thread from
    // ever failing here (every engine passes 8 samples or more).
    base = std::max(base, 2.0);
    const double limit = base - 2.0;
    // The offset is limited evenly on both sides: base 10 with offset -15 gives position 2, and
    // with offset 15 gives 18.
    const double position = base + dsp::clamp_ordered(offset, -limit, limit);
    return {read_history_cubic(ring, position).first, read_history_linear(ring, position)};
}

std::pair<float, float> read_pattern_tap(const std::array<PatternTap, 8>& taps, const HistoryBuffer& ring,
                                         std::size_t index) {
    support::require_invariant(index < 8, "pattern tap index is 0..7");
    const PatternTap& tap = taps[index];
    // At full weight the from position no longer counts, so one read is enough. Otherwise a weight
    // of 0.25 between 0.8 and 0.4 gives 0.7.
    if (tap.weight == 1.0f) return {read_history_linear(ring, tap.to), tap.weight};
    const float from = read_history_linear(ring, tap.from);
    const float to = read_history_linear(ring, tap.to);
    return {from + tap.weight * (to - from), tap.weight};
}

}  // namespace fx
