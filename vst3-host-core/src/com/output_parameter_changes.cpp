/*
 * Captures the parameter changes a plug-in writes during processing. A single store holds the
 * points of all queues in one vector, and a header per started queue links its points by index in
 * order of position. The plug-in starts a queue by parameter id, gets one of the queue objects
 * made in advance, and adds points that are checked and linked in. Beginning a chunk drops the
 * queues but keeps the points; ending the block sorts the points across parameters for the host to
 * copy. The entry points lock the store's mutex first and fail or return nothing when they cannot.
 */
#include "vst3_host/com/output_parameter_changes.hpp"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

namespace vst3_host {

using vst3_abi::kInvalidArgument;
using vst3_abi::kOutOfMemory;
using vst3_abi::kResultFalse;
using vst3_abi::kResultOk;

// Both ends of a queue as indices into the store's points. They are unset together while the count
// is zero. Indices stay right when points are added, because new ones go to the back of the
// vector.
struct QueueHeader {
    std::optional<std::uint32_t> first;
    std::optional<std::uint32_t> last;
    std::uint32_t parameter_id = 0;
    std::uint32_t count = 0;
};

// Shared by the changes object and its queue objects, so that one mutex covers them all.
struct OutputParameterStore {
    support::PoisonableMutex mutex;
    bool active = false;
    // Position of the running chunk in the block. Points are stored relative to the block, while
    // the plug-in reads and writes offsets relative to the chunk.
    std::uint64_t chunk_start = 0;
    std::uint64_t chunk_frames = 0;
    std::vector<OutputPoint> points;    // reserved to point_capacity
    std::size_t point_capacity = 0;
    std::vector<QueueHeader> headers;  // reserved to the number of queue objects
    OutputParameterCounters counters;
};

namespace {

void count(std::uint64_t& counter) {
    if (counter != std::numeric_limits<std::uint64_t>::max()) ++counter;
}

// The header of `slot` when the plug-in may use it: a started queue in a running call.
QueueHeader* started_header(OutputParameterStore& store, std::size_t slot) {
    // Queue objects exist for the full capacity, so one whose slot has no header yet must be
    // turned away here.
    return store.active && slot < store.headers.size() ? &store.headers[slot] : nullptr;
}

// Inserts a new point after `before` (or first when none) and ahead of `after`.
tresult insert_point(OutputParameterStore& store, QueueHeader& header,
                     std::optional<std::uint32_t> before, std::optional<std::uint32_t> after,
                     std::uint64_t position, double value) {
    // The limit covers all parameters and chunks since the last reset, not a single queue.
    if (store.points.size() >= store.point_capacity) {
        count(store.counters.point_limit);
        return kOutOfMemory;
    }
    // The new point goes to the back of the vector whatever its position; only the links give the
    // order. With points at 10 (index 0) and 30 (index 1), adding 20 makes index 2, which links to
    // 1, and index 0 then links to 2.
    const auto index = static_cast<std::uint32_t>(store.points.size());
    store.points.push_back({after, position, value, header.parameter_id, store.points.size()});
    if (before)
        store.points[*before].next = index;
    else
        header.first = index;
    // With nothing after it, the point is the new tail. In an empty queue it becomes both head and
    // tail.
    if (!after) header.last = index;
    ++header.count;
    return kResultOk;
}

tresult add_point(OutputParameterStore& store, std::size_t slot, std::int32_t sample_offset,
                  double value, std::int32_t* index_out) {
    QueueHeader* header = started_header(store, slot);
    // The value tests are written as negations so that NaN is refused too. Offsets run from 0 to
    // one less than the frames of the chunk.
    if (header == nullptr || sample_offset < 0 ||
        static_cast<std::uint64_t>(sample_offset) >= store.chunk_frames || !(value >= 0.0) ||
        !(value <= 1.0)) {
        count(store.counters.invalid);
        return kInvalidArgument;
    }
    const std::uint64_t position = store.chunk_start + static_cast<std::uint64_t>(sample_offset);
    std::int32_t index = 0;
    tresult result = kResultOk;
    // A second point at the same position replaces the value instead of adding a point, which
    // works even when the store is full. The usual case of rising offsets is settled at the tail,
    // without a walk.
    if (header->last && store.points[*header->last].position == position) {
        store.points[*header->last].value = value;
        index = static_cast<std::int32_t>(header->count - 1);
    } else if (header->last && store.points[*header->last].position < position) {
        // Read before the insertion, so the old count is the index of the appended point.
        index = static_cast<std::int32_t>(header->count);
        result = insert_point(store, *header, header->last, std::nullopt, position, value);
    } else {
        // Walk from the first point to the place of this position.
        std::optional<std::uint32_t> before;
        // With points at 0, 10 and 20, position 15 stops with before at 10, at on 20 and index 2.
        // An empty queue skips the loop and gets its first point at index 0.
        std::optional<std::uint32_t> at = header->first;
        while (at && store.points[*at].position < position) {
            before = at;
            at = store.points[*at].next;
            ++index;
        }
        if (at && store.points[*at].position == position)
            store.points[*at].value = value;
        else
            result = insert_point(store, *header, before, at, position, value);
    }
    // The caller's index is left alone on failure, and passing null for it is allowed.
    if (result == kResultOk && index_out != nullptr) *index_out = index;
    return result;
}

}  // namespace

struct OutputParameterAccess {
    static OutputParameterStore& store(OutputParameterChanges& changes) {
        return *changes.store_;
    }
    // Makes the queue objects and reserves both vectors, so that starting queues and adding points
    // within the limits allocates nothing.
    static ComPtr<OutputParameterChanges> make(std::size_t queues, std::size_t points) {
        auto changes = ComPtr<OutputParameterChanges>::adopt(new OutputParameterChanges());
        changes->store_ = std::make_shared<OutputParameterStore>();
        changes->store_->points.reserve(points);
        changes->store_->point_capacity = points;
        changes->store_->headers.reserve(queues);
        changes->queues_.reserve(queues);
        // A queue object is tied to its slot, not to a parameter. In the next chunk the same
        // object may serve another id.
        for (std::size_t slot = 0; slot < queues; ++slot)
            changes->queues_.push_back(
                ComPtr<OutputParamQueue>::adopt(new OutputParamQueue(changes->store_, slot)));
        return changes;
    }
};

// Returns 0 for a slot without a started queue, which a caller cannot tell from a parameter whose
// id is 0.
vst3_abi::ParamID OutputParamQueue::getParameterId() noexcept {
    auto guard = store_->mutex.lock();
    if (!guard || slot_ >= store_->headers.size()) return 0;
    return store_->headers[slot_].parameter_id;
}

std::int32_t OutputParamQueue::getPointCount() noexcept {
    auto guard = store_->mutex.lock();
    if (!guard || slot_ >= store_->headers.size()) return 0;
    return static_cast<std::int32_t>(store_->headers[slot_].count);
}

tresult OutputParamQueue::getPoint(std::int32_t index, std::int32_t* sample_offset,
                                   vst3_abi::ParamValue* value) noexcept {
    if (sample_offset == nullptr || value == nullptr || index < 0) return kInvalidArgument;
    auto guard = store_->mutex.lock();
    if (!guard) return kResultFalse;
    const QueueHeader* header = started_header(*store_, slot_);
    if (header == nullptr || static_cast<std::uint32_t>(index) >= header->count)
        return kInvalidArgument;
    // The index is below the count, so the head is set and the chain is long enough for the walk.
    std::uint32_t at = *header->first;
    for (std::int32_t i = 0; i < index; ++i) at = *store_->points[at].next;
    // Turns the block position back into a chunk offset: 522 in a chunk starting at 512 gives 10.
    // This cannot go below zero, since a queue holds only points added in the running chunk.
    const OutputPoint& point = store_->points[at];
    *sample_offset = static_cast<std::int32_t>(point.position - store_->chunk_start);
    *value = point.value;
    return kResultOk;
}

tresult OutputParamQueue::addPoint(std::int32_t sample_offset, vst3_abi::ParamValue value,
                                   std::int32_t* index) noexcept {
    auto guard = store_->mutex.lock();
    if (!guard) return kResultFalse;
    return add_point(*store_, slot_, sample_offset, value, index);
}

std::int32_t OutputParameterChanges::getParameterCount() noexcept {
    auto guard = store_->mutex.lock();
    return guard ? static_cast<std::int32_t>(store_->headers.size()) : 0;
}

vst3_abi::IParamValueQueue* OutputParameterChanges::getParameterData(std::int32_t index) noexcept {
    auto guard = store_->mutex.lock();
    if (!guard || index < 0 || static_cast<std::size_t>(index) >= store_->headers.size())
        return nullptr;
    // The pointer is lent without adding a reference; queues_ keeps the object alive.
    return queues_[static_cast<std::size_t>(index)].get();
}

vst3_abi::IParamValueQueue* OutputParameterChanges::addParameterData(const vst3_abi::ParamID* id,
                                                                     std::int32_t* index) noexcept {
    auto guard = store_->mutex.lock();
    if (!guard) return nullptr;
    OutputParameterStore& store = *store_;
    if (id == nullptr || !store.active) {
        count(store.counters.invalid);
        return nullptr;
    }
    // An id that already has a queue in this chunk gets the same one again, so its points stay in
    // one chain. For a new id the search ends at the next free slot.
    std::size_t slot = 0;
    while (slot < store.headers.size() && store.headers[slot].parameter_id != *id) ++slot;
    if (slot == store.headers.size()) {
        // The queue limit counts different ids. With room for 2, a third id is refused while the
        // first two can still be asked for.
        if (slot >= queues_.size()) {
            count(store.counters.queue_limit);
            return nullptr;
        }
        store.headers.push_back({std::nullopt, std::nullopt, *id, 0});  // within its reserve
    }
    if (index != nullptr) *index = static_cast<std::int32_t>(slot);
    return queues_[slot].get();
}

std::expected<ComPtr<OutputParameterChanges>, HostError> reserve_output_parameter_changes(
    std::size_t queue_capacity, std::size_t point_capacity) {
    try {
        return OutputParameterAccess::make(queue_capacity, point_capacity);
    } catch (const std::bad_alloc&) {
        return std::unexpected(HostError::output_capture_storage());
    } catch (const std::length_error&) {
        return std::unexpected(HostError::output_capture_storage());
    }
}

std::expected<void, HostError> begin_output_parameter_chunk(OutputParameterChanges& changes,
                                                            std::uint64_t chunk_start,
                                                            std::uint64_t frames) {
    OutputParameterStore& store = OutputParameterAccess::store(changes);
    auto guard = store.mutex.lock();
    if (!guard) return std::unexpected(HostError::processor_unavailable());
    // Queues do not carry over between chunks, since their offsets would be measured from the
    // wrong start. The points captured so far stay in the store.
    store.headers.clear();
    store.active = true;
    store.chunk_start = chunk_start;
    store.chunk_frames = frames;
    return {};
}

std::expected<void, HostError> end_output_parameter_block(OutputParameterChanges& changes) {
    OutputParameterStore& store = OutputParameterAccess::store(changes);
    auto guard = store.mutex.lock();
    if (!guard) return std::unexpected(HostError::processor_unavailable());
    // The headers hold indices that sorting makes wrong, so they go first.
    store.headers.clear();
    store.active = false;
    // Points at one position keep their order of arrival. A point whose value was replaced keeps
    // its first arrival number.
    std::sort(store.points.begin(), store.points.end(), [](const auto& a, const auto& b) {
        return std::pair(a.position, a.sequence) < std::pair(b.position, b.sequence);
    });
    // The links described the queues of the last call; sorted, they would point anywhere.
    for (auto& point : store.points) point.next.reset();
    return {};
}

void reset_output_parameters(OutputParameterChanges& changes) {
    OutputParameterStore& store = OutputParameterAccess::store(changes);
    auto guard = store.mutex.lock();
    if (!guard) return;
    // Clearing keeps the reserved memory, so the next block again adds points without allocating.
    store.points.clear();
    store.headers.clear();
    store.active = false;
    store.counters = {};
}

std::vector<OutputPoint> captured_output_points(OutputParameterChanges& changes) {
    OutputParameterStore& store = OutputParameterAccess::store(changes);
    auto guard = store.mutex.lock();
    return guard ? store.points : std::vector<OutputPoint>{};
}

OutputParameterCounters output_parameter_counters(OutputParameterChanges& changes) {
    OutputParameterStore& store = OutputParameterAccess::store(changes);
    auto guard = store.mutex.lock();
    return guard ? store.counters : OutputParameterCounters{};
}

}  // namespace vst3_host
