/*
 * Checks parameter automation for a block, cuts the block where a parameter queue would overflow,
 * and turns the lanes into queue points for one chunk. Validation has to come first: the later
 * steps rely on ascending parameter ids, strictly ascending points and a point at sample 0. A
 * chunk's end should then come from the split function, because delivery writes into a fixed array
 * and fails if the points do not fit.
 */
#include "vst3_host/runtime/automation_lanes.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "support/internal_error.hpp"

namespace vst3_host {

bool AutomationLanes::range_inside(std::size_t lane) const {
    if (!shared_form_) return true;
    const AutomationLaneRange& range = ranges_[lane];
    return range.first <= range.end && range.end <= shared_.size();
}

std::span<const AutomationPoint> AutomationLanes::points(std::size_t lane) const {
    if (!shared_form_) return lanes_[lane].points;
    // A shared range that does not fit reads as an empty lane, so a bad range cannot reach
    // subspan.
    if (!range_inside(lane)) return {};
    const AutomationLaneRange& range = ranges_[lane];
    return shared_.subspan(range.first, range.end - range.first);
}

namespace {

std::expected<void, AutomationError> validate_points(std::uint32_t id,
                                                     std::span<const AutomationPoint> points,
                                                     std::uint64_t frames) {
    // A point at sample 0 means that every sample of the block has a point at or before it.
    // first_after therefore returns at least 1, which lane_value_at requires.
    if (points.empty() || points.front().sample != 0)
        return std::unexpected(AutomationError::missing_initial_point(id));
    for (std::size_t i = 0; i < points.size(); ++i) {
        const AutomationPoint& point = points[i];
        if (point.sample >= frames)
            return std::unexpected(AutomationError::point_outside_block(id, point.sample, frames));
        if (i > 0 && point.sample <= points[i - 1].sample)
            return std::unexpected(AutomationError::point_order(id, point.sample));
        // The negated range test also refuses NaN, for which both comparisons are false.
        if (!(point.value >= 0.0 && point.value <= 1.0))
            return std::unexpected(AutomationError::non_finite_value(id, point.sample));
    }
    return {};
}

// Index of the first point after `sample`, searching from index `from` on.
std::size_t first_after(std::span<const AutomationPoint> points, std::uint64_t sample,
                        std::size_t from = 0) {
    const auto after = [](std::uint64_t s, const AutomationPoint& p) { return s < p.sample; };
    return static_cast<std::size_t>(
        std::upper_bound(points.begin() + static_cast<std::ptrdiff_t>(from), points.end(), sample,
                         after) -
        points.begin());
}

}  // namespace

std::expected<void, AutomationError> validate_automation_lanes(const AutomationLanes& lanes,
                                                               std::uint64_t block_frames,
                                                               std::size_t lane_limit) {
    if (lanes.size() > lane_limit)
        return std::unexpected(AutomationError::lane_limit(lanes.size(), lane_limit));
    for (std::size_t lane = 0; lane < lanes.size(); ++lane) {
        const std::uint32_t id = lanes.parameter_id(lane);
        // Equal ids fail too, so a parameter has at most one lane, and lane_has_parameter can
        // search by halves.
        if (lane > 0 && id <= lanes.parameter_id(lane - 1))
            return std::unexpected(AutomationError::lane_order(id));
        // Tested before the points are read, since points() would show a bad range as an empty
        // lane and the error would name a missing initial point instead.
        if (!lanes.range_inside(lane)) return std::unexpected(AutomationError::point_range(id));
        if (auto ok = validate_points(id, lanes.points(lane), block_frames); !ok) return ok;
    }
    return {};
}

std::uint64_t automation_split_point(const AutomationLanes& lanes, std::uint64_t start,
                                     std::uint64_t proposed_end) {
    // 31 lane points after the start plus the leading point fill a queue exactly.
    constexpr std::size_t kLanePointsAfterStart = kQueuePointCapacity - 1;
    std::uint64_t end = proposed_end;
    for (std::size_t lane = 0; lane < lanes.size(); ++lane) {
        const auto points = lanes.points(lane);
        // Points k to k+30 are the 31 that still fit. With a point on every sample and start 0, k
        // is 1 and points[31] lies at sample 31, so the chunk ends at 32. Ending right on that
        // point leaves no ramp to close, which would need a 33rd entry.
        const std::size_t k = first_after(points, start);
        if (points.size() > k + kLanePointsAfterStart - 1)
            end = std::min(end, points[k + kLanePointsAfterStart - 1].sample + 1);
    }
    return end;
}

// Expects `index` to be what first_after gives for `sample`. After the last point the value holds;
// between two points it is linear: from 0.2 at sample 0 to 0.6 at sample 100, sample 25 gives 0.3.
// Strict point order keeps the divisor above zero.
double lane_value_at(std::span<const AutomationPoint> points, std::uint64_t sample,
                     std::size_t index) {
    support::require_invariant(index >= 1 && index <= points.size(),
                               "an automation lane value is read after one of its points");
    const AutomationPoint& a = points[index - 1];
    if (sample == a.sample || index == points.size()) return a.value;
    const AutomationPoint& b = points[index];
    return a.value + (b.value - a.value) * static_cast<double>(sample - a.sample) /
                         static_cast<double>(b.sample - a.sample);
}

// Writes the value at the chunk's first sample, the points inside the chunk, and a closing point
// if the last sample lies on a ramp. For a ramp from 0.0 at sample 0 to 1.0 at sample 100, the
// chunk from 0 to 50 gets (0, 0.0) and (49, 0.49).
std::expected<void, AutomationError> deliver_automation_lanes(const AutomationLanes& lanes,
                                                              InputParameterChanges& changes,
                                                              std::uint64_t start,
                                                              std::uint64_t end) {
    support::require_invariant(end > start, "an automation chunk is never empty");
    std::array<ParamPoint, kQueuePointCapacity> queue{};
    ParameterQueueFiller filler(changes);
    for (std::size_t lane = 0; lane < lanes.size(); ++lane) {
        const auto points = lanes.points(lane);
        const std::size_t d = first_after(points, start);
        const std::size_t e = first_after(points, end - 1, d);
        const double f = lane_value_at(points, start, d);
        const double g = d < e ? points[e - 1].value : f;
        const double h = lane_value_at(points, end - 1, e);
        // The comparison is exact by bits, so even a tiny change gets its closing point. In a
        // one-frame chunk both values come from the same calculation and no second point is
        // written at offset 0.
        const bool ends_on_ramp =
            std::bit_cast<std::uint64_t>(h) != std::bit_cast<std::uint64_t>(g);
        const std::size_t count = 1 + (e - d) + (ends_on_ramp ? 1 : 0);
        if (count > queue.size()) return std::unexpected(AutomationError::queue_unavailable());
        std::size_t n = 0;
        queue[n++] = {0, f};
        for (std::size_t i = d; i < e; ++i)
            queue[n++] = {static_cast<std::int32_t>(points[i].sample - start), points[i].value};
        if (ends_on_ramp) queue[n++] = {static_cast<std::int32_t>(end - 1 - start), h};
        if (!filler.fill(lanes.parameter_id(lane), std::span(queue).first(n)))
            return std::unexpected(AutomationError::queue_unavailable());
    }
    return {};
}

bool lane_has_parameter(const AutomationLanes& lanes, std::uint32_t parameter_id) {
    // Finds the first lane whose id is not below the one sought; for no lanes, or an id above the
    // last, `low` ends at the size and the answer is false.
    std::size_t low = 0;
    std::size_t high = lanes.size();
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (lanes.parameter_id(mid) < parameter_id)
            low = mid + 1;
        else
            high = mid;
    }
    return low < lanes.size() && lanes.parameter_id(low) == parameter_id;
}

}  // namespace vst3_host
