// Mapped controller changes written into a chunk's parameter queues as steps. A queue describes
// a ramp between its points, a controller moves in steps: every change either starts a chunk or
// is preceded by a point holding the previous value up to the sample before it.
#include <algorithm>
#include <array>

#include "vst3_host/runtime/midi_mapping.hpp"

namespace vst3_host {

namespace {

using Changes = std::span<const MappedChange>;

// The run of one parameter starting at `first`.
Changes run_at(Changes changes, std::size_t first) {
    std::size_t last = first + 1;
    while (last < changes.size() && changes[last].parameter_id == changes[first].parameter_id)
        ++last;
    return changes.subspan(first, last - first);
}

// Whether change `j` of `run` needs a hold point in a chunk starting at `start`.
bool needs_hold(Changes run, std::size_t j, std::uint64_t start) {
    const std::uint64_t at = run[j].sample_offset;
    return j > 0 && at > start && run[j - 1].sample_offset + 1 < at;
}

std::size_t first_at_or_after(Changes run, std::uint64_t offset) {
    return static_cast<std::size_t>(
        std::ranges::lower_bound(run, offset, {}, &MappedChange::sample_offset) - run.begin());
}

}  // namespace

std::uint64_t controller_split_point(Changes changes, std::uint64_t start,
                                     std::uint64_t proposed_end) {
    std::uint64_t end = proposed_end;
    for (std::size_t first = 0; first < changes.size();) {
        const Changes run = run_at(changes, first);
        first += run.size();
        if (run.front().sample_offset > start) {
            end = std::min(end, run.front().sample_offset);
            continue;
        }
        std::size_t points = 0;
        for (std::size_t j = first_at_or_after(run, start);
             j < run.size() && run[j].sample_offset < end; ++j) {
            points += needs_hold(run, j, start) ? 2 : 1;
            if (points > kQueuePointCapacity) {
                end = run[j].sample_offset;
                break;
            }
        }
    }
    return end;
}

std::expected<std::size_t, AutomationError> deliver_controller_changes(
    Changes changes, InputParameterChanges& params, std::uint64_t start, std::uint64_t end) {
    std::size_t written = 0;
    ParameterQueueFiller filler(params);
    std::array<ParamPoint, kQueuePointCapacity> points{};
    for (std::size_t first = 0; first < changes.size();) {
        const Changes run = run_at(changes, first);
        first += run.size();
        const std::size_t from = first_at_or_after(run, start);
        const std::size_t to = first_at_or_after(run, end);
        if (from >= to) continue;
        std::size_t count = 0;
        for (std::size_t j = from; j < to; ++j) {
            const std::size_t needed = needs_hold(run, j, start) ? 2 : 1;
            if (count + needed > points.size())
                return std::unexpected(AutomationError::queue_unavailable());
            const auto at = static_cast<std::int32_t>(run[j].sample_offset - start);
            if (needed == 2) points[count++] = {at - 1, run[j - 1].value};
            points[count++] = {at, run[j].value};
        }
        if (!filler.fill(run.front().parameter_id, std::span(points).first(count)))
            return std::unexpected(AutomationError::queue_unavailable());
        ++written;
    }
    return written;
}

bool controller_change_at_start(Changes changes, std::uint32_t parameter_id) {
    const auto found = std::ranges::lower_bound(
        changes, std::pair<std::uint32_t, std::uint64_t>(parameter_id, 0), {},
        [](const MappedChange& c) { return std::pair(c.parameter_id, c.sample_offset); });
    return found != changes.end() && found->parameter_id == parameter_id &&
           found->sample_offset == 0;
}

}  // namespace vst3_host
