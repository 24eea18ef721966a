/*
 * Holds the parameter automation for a process call as a pool of queues, one per parameter, each
 * with a fixed array of points. The queues are created once by reserve_input_parameter_changes,
 * and the first used_ of them are active; adding a parameter restarts the next one, and clearing
 * only resets counts. Both the host functions and the plug-in's own calls fill the pool. Each
 * object has its own mutex, and where both are needed the list is locked before the queue; keep
 * that order to avoid deadlock.
 */
#include "vst3_host/com/input_parameter_changes.hpp"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "support/internal_error.hpp"

namespace vst3_host {

using namespace vst3_abi;

vst3_abi::ParamID InputParamQueue::getParameterId() noexcept {
    return guarded_value<vst3_abi::ParamID>(0, [&]() -> vst3_abi::ParamID {
        auto guard = mutex_.lock();
        return guard ? parameter_id_ : 0;
    });
}

std::int32_t InputParamQueue::getPointCount() noexcept {
    return guarded_value<std::int32_t>(0, [&]() -> std::int32_t {
        auto guard = mutex_.lock();
        return guard ? static_cast<std::int32_t>(count_) : 0;
    });
}

tresult InputParamQueue::getPoint(std::int32_t index, std::int32_t* sample_offset,
                                  ParamValue* value) noexcept {
    return guarded([&] {
        if (sample_offset == nullptr || value == nullptr || index < 0) return kInvalidArgument;
        auto guard = mutex_.lock();
        if (!guard) return kResultFalse;
        if (static_cast<std::size_t>(index) >= count_) return kInvalidArgument;
        *sample_offset = points_[static_cast<std::size_t>(index)].sample_offset;
        *value = points_[static_cast<std::size_t>(index)].value;
        return kResultOk;
    });
}

// Appends without merging or sorting, unlike the host's merge_point. A negative offset becomes 0,
// and a full queue refuses the point.
tresult InputParamQueue::addPoint(std::int32_t sample_offset, ParamValue value,
                                  std::int32_t* index) noexcept {
    return guarded([&] {
        auto guard = mutex_.lock();
        if (!guard) return kResultFalse;
        if (count_ == points_.size()) return kOutOfMemory;
        points_[count_] = {std::max(sample_offset, 0), value};
        if (index != nullptr) *index = static_cast<std::int32_t>(count_);
        ++count_;
        return kResultOk;
    });
}

// The host-side operations, which reach into both objects.
struct ParameterChangesAccess {
    static ComPtr<InputParameterChanges> make() {
        return ComPtr<InputParameterChanges>::adopt(new InputParameterChanges);
    }
    static ComPtr<InputParamQueue> make_queue() {
        return ComPtr<InputParamQueue>::adopt(new InputParamQueue);
    }
    static InputParamQueue& queue(InputParameterChanges& changes, std::size_t i) {
        return *changes.pool_[i];
    }
    // Whether a queue carries `id`; a queue whose lock is unusable carries none.
    static bool has_id(InputParamQueue& queue, ParamID id) {
        auto guard = queue.mutex_.lock();
        return guard && queue.parameter_id_ == id;
    }
    // The caller holds the queue's lock. Old points stay in the array but are out of reach,
    // because readers stop at count_.
    static void restart(InputParamQueue& queue, ParamID id) {
        queue.parameter_id_ = id;
        queue.count_ = 0;
    }
    static ParamID id(const InputParamQueue& queue) { return queue.parameter_id_; }
    static auto& mutex(InputParameterChanges& changes) { return changes.mutex_; }
    static auto& mutex(InputParamQueue& queue) { return queue.mutex_; }
    static std::size_t& used(InputParameterChanges& changes) { return changes.used_; }
    static std::size_t& count(InputParamQueue& queue) { return queue.count_; }
    static auto& points(InputParamQueue& queue) { return queue.points_; }
    static auto& pool(InputParameterChanges& changes) { return changes.pool_; }
};

using Access = ParameterChangesAccess;

std::int32_t InputParameterChanges::getParameterCount() noexcept {
    return guarded_value<std::int32_t>(0, [&]() -> std::int32_t {
        auto guard = mutex_.lock();
        return guard ? static_cast<std::int32_t>(used_) : 0;
    });
}

IParamValueQueue* InputParameterChanges::getParameterData(std::int32_t index) noexcept {
    return guarded_value<IParamValueQueue*>(nullptr, [&]() -> IParamValueQueue* {
        auto guard = mutex_.lock();
        if (!guard || index < 0 || static_cast<std::size_t>(index) >= used_) return nullptr;
        return pool_[static_cast<std::size_t>(index)].get();
    });
}

// Returns the active queue for this id if there is one, with its points intact, so asking twice
// does not start a second queue. Otherwise it takes the next free queue, or gives null when the
// pool is used up.
IParamValueQueue* InputParameterChanges::addParameterData(const ParamID* id,
                                                          std::int32_t* index) noexcept {
    return guarded_value<IParamValueQueue*>(nullptr, [&]() -> IParamValueQueue* {
        if (id == nullptr) return nullptr;
        auto guard = mutex_.lock();
        if (!guard) return nullptr;
        for (std::size_t i = 0; i < used_; ++i) {
            if (!Access::has_id(*pool_[i], *id)) continue;
            if (index != nullptr) *index = static_cast<std::int32_t>(i);
            return pool_[i].get();
        }
        if (used_ == pool_.size()) return nullptr;
        InputParamQueue& next = *pool_[used_];
        // Without the restart, a reused queue would still show the id and points of its previous
        // parameter.
        if (auto queue_guard = Access::mutex(next).lock()) Access::restart(next, *id);
        if (index != nullptr) *index = static_cast<std::int32_t>(used_);
        ++used_;
        return &next;
    });
}

// Makes all queues up front, so later adds and clears only reuse them. Running out of memory, or a
// count too large for the vector, surfaces as an InternalError.
ComPtr<InputParameterChanges> reserve_input_parameter_changes(std::size_t queue_count) {
    try {
        auto changes = Access::make();
        auto& pool = Access::pool(*changes);
        pool.reserve(queue_count);
        for (std::size_t i = 0; i < queue_count; ++i) pool.push_back(Access::make_queue());
        return changes;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    throw support::InternalError("reserve host parameter queues");
}

// Null when no parameter changed or the lock is unusable. The result is a borrowed pointer, so the
// caller keeps the object alive while the plug-in uses it.
IParameterChanges* input_parameter_changes_for_process(InputParameterChanges& changes) {
    auto guard = Access::mutex(changes).lock();
    if (!guard || Access::used(changes) == 0) return nullptr;
    return &changes;
}

void clear_input_parameter_changes(InputParameterChanges& changes) {
    auto guard = Access::mutex(changes).lock();
    if (!guard) return;
    std::size_t& used = Access::used(changes);
    // Only active queues need resetting. Their old ids may stay, since lookups stop at used and a
    // queue is restarted before reuse.
    for (std::size_t i = 0; i < used; ++i) {
        InputParamQueue& queue = Access::queue(changes, i);
        if (auto queue_guard = Access::mutex(queue).lock()) Access::count(queue) = 0;
    }
    used = 0;
}

namespace {

// Merges a point into a queue that already carries the parameter.
void merge_point(InputParamQueue& queue, double value, std::int32_t sample_offset) {
    auto& points = Access::points(queue);
    std::size_t& count = Access::count(queue);
    // Only the last point is compared, so equal offsets merge when they arrive one after the
    // other. After (10, 0.2), adding (10, 0.5) leaves one point at 0.5, and adding (20, 0.7) then
    // makes two.
    if (count > 0 && points[count - 1].sample_offset == sample_offset) {
        points[count - 1].value = value;
    } else if (count < points.size()) {
        points[count++] = {sample_offset, value};
    } else {
        // The queue is full: the newest point replaces the last one, so the parameter still ends
        // on its latest value.
        points[count - 1] = {sample_offset, value};
    }
}

}  // namespace

// Adds a point to the parameter's active queue, or starts a queue for it. Existing queues are
// searched first, so at queue_limit known parameters still take points while a new one is dropped
// without notice.
void add_input_parameter_point(InputParameterChanges& changes, ParamID id, double value,
                               std::int32_t sample_offset, std::size_t queue_limit) {
    auto guard = Access::mutex(changes).lock();
    if (!guard) return;
    std::size_t& used = Access::used(changes);
    for (std::size_t i = 0; i < used; ++i) {
        InputParamQueue& queue = Access::queue(changes, i);
        auto queue_guard = Access::mutex(queue).lock();
        if (!queue_guard || Access::id(queue) != id) continue;
        merge_point(queue, value, sample_offset);
        return;
    }
    // The limit may be larger than the pool, so both bounds are needed before indexing.
    if (used >= queue_limit || used >= changes.pool_size()) return;
    InputParamQueue& next = Access::queue(changes, used);
    if (auto queue_guard = Access::mutex(next).lock()) {
        Access::restart(next, id);
        // Writes the first point directly, as a restarted queue has nothing to merge with.
        Access::points(next)[0] = {sample_offset, value};
        Access::count(next) = 1;
    }
    ++used;  // also when the queue's own lock was unusable, so the pool stays in order
}

// Locks the changes for this one queue. To fill several in a row, keep one ParameterQueueFiller,
// which locks once.
bool fill_parameter_queue(InputParameterChanges& changes, ParamID id,
                          std::span<const ParamPoint> points) {
    return ParameterQueueFiller(changes).fill(id, points);
}

// The guard is a member, so the changes stay locked for the filler's lifetime. Do not call the
// other functions on the same changes from that thread until the filler is gone.
ParameterQueueFiller::ParameterQueueFiller(InputParameterChanges& changes)
    : changes_(changes), guard_(Access::mutex(changes).lock()) {}

// Takes a fresh queue without looking for the id, so filling the same id twice gives two queues.
// Points are copied as given, with no merging or sorting.
bool ParameterQueueFiller::fill(ParamID id, std::span<const ParamPoint> points) {
    if (!guard_) return false;
    std::size_t& used = Access::used(changes_);
    // The size test guards the copy below, which writes into a fixed array without checking
    // bounds.
    if (used == changes_.pool_size() || points.size() > kQueuePointCapacity) return false;
    InputParamQueue& queue = Access::queue(changes_, used);
    auto queue_guard = Access::mutex(queue).lock();
    if (!queue_guard) return false;
    Access::restart(queue, id);
    std::copy(points.begin(), points.end(), Access::points(queue).begin());
    Access::count(queue) = points.size();
    // Advanced last, so a failed fill leaves the number of active queues unchanged.
    ++used;
    return true;
}

}  // namespace vst3_host
