// Automation lanes: per-parameter point lists across one host block, checked once per block and
// delivered chunk by chunk into the processor's parameter queues.
//
//   AutomationLanes lanes(block_lanes);                       // or (ranges, shared points)
//   if (auto ok = validate_automation_lanes(lanes, frames, 128); !ok) return ...;
//   for (chunk start S ...) {
//       E = automation_split_point(lanes, S, proposed_end);   // queues never overflow
//       clear_input_parameter_changes(changes);
//       deliver_automation_lanes(lanes, changes, S, E);
//   }
//
// A lane's points are ordered by sample and start at sample 0; values are normalized 0..1.
// Every queue a chunk gets starts with the interpolated value at the chunk start, holds every
// lane point inside the chunk, and ends with the interpolated value at the chunk's last sample
// when the ramp goes on past it. Nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "vst3_host/com/input_parameter_changes.hpp"
#include "vst3_host/model/host_error.hpp"

namespace vst3_host {

inline constexpr std::size_t kParameterLaneLimit = 128;

struct AutomationPoint {
    std::uint64_t sample = 0;  // offset in the host block
    double value = 0.0;        // normalized 0..1
    bool operator==(const AutomationPoint&) const = default;
};

struct AutomationLane {
    std::uint32_t parameter_id = 0;
    std::vector<AutomationPoint> points;
    bool operator==(const AutomationLane&) const = default;
};

// A lane of the shared-point-list form: points [first, end) of one shared list.
struct AutomationLaneRange {
    std::size_t first = 0;
    std::size_t end = 0;
    std::uint32_t parameter_id = 0;
    bool operator==(const AutomationLaneRange&) const = default;
};

// A borrowed view of a block's lanes in either form, ordered by parameter id.
class AutomationLanes {
public:
    AutomationLanes() = default;
    explicit AutomationLanes(std::span<const AutomationLane> lanes) : lanes_(lanes) {}
    AutomationLanes(std::span<const AutomationLaneRange> ranges,
                    std::span<const AutomationPoint> shared)
        : ranges_(ranges), shared_(shared), shared_form_(true) {}

    std::size_t size() const { return shared_form_ ? ranges_.size() : lanes_.size(); }
    std::uint32_t parameter_id(std::size_t lane) const {
        return shared_form_ ? ranges_[lane].parameter_id : lanes_[lane].parameter_id;
    }
    // False for a shared-form range that leaves the shared list (or runs backwards).
    bool range_inside(std::size_t lane) const;
    // The lane's points; empty for a range outside the shared list.
    std::span<const AutomationPoint> points(std::size_t lane) const;

private:
    std::span<const AutomationLane> lanes_;
    std::span<const AutomationLaneRange> ranges_;
    std::span<const AutomationPoint> shared_;
    bool shared_form_ = false;
};

// The first failure of: more lanes than `lane_limit`; ids not strictly ascending; a range
// outside the shared list; no point at sample 0; a point at or past `block_frames`; samples not
// strictly ascending; a value outside 0..1 or NaN.
std::expected<void, AutomationError> validate_automation_lanes(const AutomationLanes& lanes,
                                                               std::uint64_t block_frames,
                                                               std::size_t lane_limit);

// `proposed_end`, pulled in so that no lane has more than 31 points in [start, end) after its
// value at `start`. Always greater than `start` when `proposed_end` is.
std::uint64_t automation_split_point(const AutomationLanes& lanes, std::uint64_t start,
                                     std::uint64_t proposed_end);

// The lane's value at `sample`, where points[index - 1] is its last point at or before it:
// linear between that point and the next, held after the last.
double lane_value_at(std::span<const AutomationPoint> points, std::uint64_t sample,
                     std::size_t index);

// Fills one queue per lane for the chunk [start, end); QueueUnavailable when a queue cannot be
// had or would need more than kQueuePointCapacity points.
std::expected<void, AutomationError> deliver_automation_lanes(const AutomationLanes& lanes,
                                                              InputParameterChanges& changes,
                                                              std::uint64_t start,
                                                              std::uint64_t end);

// Whether a lane carries `parameter_id`.
bool lane_has_parameter(const AutomationLanes& lanes, std::uint32_t parameter_id);

}  // namespace vst3_host
