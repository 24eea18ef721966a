// InputParameterChanges: the parameter changes a hosted processor reads in each process call.
// A fixed pool of queues, each with room for kQueuePointCapacity points, is reserved when the
// object is made, so filling it on the audio thread never allocates; what does not fit is
// refused, never grown into.
//
//   auto changes = reserve_input_parameter_changes(256);      // with the instance
//   clear_input_parameter_changes(*changes);                  // per chunk, on the audio thread
//   fill_parameter_queue(*changes, id, points);               // automation
//   add_input_parameter_point(*changes, id, value, 0, limit); // an editor edit
//   data.inputParameterChanges = input_parameter_changes_for_process(*changes);
//
// The queues in use are always the first `used` ones of the pool. Each object guards its state
// with its own mutex; the changes object locks its own before a queue's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "support/poisonable_mutex.hpp"
#include "vst3_abi/parameter_changes.hpp"
#include "vst3_host/com/host_object.hpp"

namespace vst3_host {

inline constexpr std::size_t kQueuePointCapacity = 32;

struct ParameterChangesAccess;  // the host-side operations below

// One point of a queue: its offset in the process call and its normalized value.
struct ParamPoint {
    std::int32_t sample_offset = 0;
    double value = 0.0;
    bool operator==(const ParamPoint&) const = default;
};

class InputParamQueue final : public HostObject<InputParamQueue, vst3_abi::IParamValueQueue> {
public:
    vst3_abi::ParamID getParameterId() noexcept override;
    std::int32_t getPointCount() noexcept override;
    tresult getPoint(std::int32_t index, std::int32_t* sample_offset,
                     vst3_abi::ParamValue* value) noexcept override;
    tresult addPoint(std::int32_t sample_offset, vst3_abi::ParamValue value,
                     std::int32_t* index) noexcept override;

private:
    friend class HostObject<InputParamQueue, vst3_abi::IParamValueQueue>;
    friend struct ParameterChangesAccess;

    InputParamQueue() = default;
    ~InputParamQueue() = default;

    support::PoisonableMutex mutex_;
    std::array<ParamPoint, kQueuePointCapacity> points_{};
    std::size_t count_ = 0;
    vst3_abi::ParamID parameter_id_ = 0;
};

class InputParameterChanges final
    : public HostObject<InputParameterChanges, vst3_abi::IParameterChanges> {
public:
    std::int32_t getParameterCount() noexcept override;
    vst3_abi::IParamValueQueue* getParameterData(std::int32_t index) noexcept override;
    vst3_abi::IParamValueQueue* addParameterData(const vst3_abi::ParamID* id,
                                                 std::int32_t* index) noexcept override;

    // The number of queues in the pool.
    std::size_t pool_size() const noexcept { return pool_.size(); }

private:
    friend class HostObject<InputParameterChanges, vst3_abi::IParameterChanges>;
    friend struct ParameterChangesAccess;

    InputParameterChanges() = default;
    ~InputParameterChanges() = default;

    support::PoisonableMutex mutex_;
    std::vector<ComPtr<InputParamQueue>> pool_;  // one reference each
    std::size_t used_ = 0;
};

// A changes object with `queue_count` empty queues and nothing in use, with one reference for
// the caller. Failing to reserve them is a broken invariant of the creating thread
// (support::InternalError "reserve host parameter queues"), never an abort.
ComPtr<InputParameterChanges> reserve_input_parameter_changes(std::size_t queue_count);

// The object to hand to process: null when no queue is in use, so the processor sees no
// parameter changes rather than an empty list.
vst3_abi::IParameterChanges* input_parameter_changes_for_process(InputParameterChanges& changes);

// Empties every queue in use and releases them all for the next chunk.
void clear_input_parameter_changes(InputParameterChanges& changes);

// Merges one point into the queue of `id`: a point at the same offset as the queue's last one
// replaces its value, a full queue's last point takes the new offset and value. A parameter
// without a queue gets the next one while fewer than `queue_limit` queues are in use (and the
// pool has one); otherwise the point is dropped.
void add_input_parameter_point(InputParameterChanges& changes, vst3_abi::ParamID id, double value,
                               std::int32_t sample_offset, std::size_t queue_limit);

// Gives `points` (in order) to the next unused queue under `id`. False when the pool is used
// up, that queue's lock is unusable, or more than kQueuePointCapacity points are offered.
bool fill_parameter_queue(InputParameterChanges& changes, vst3_abi::ParamID id,
                          std::span<const ParamPoint> points);

// fill_parameter_queue for many queues in a row under one hold of the changes object's lock, as
// a chunk's automation fills them. Every fill is false while that lock is unusable.
class ParameterQueueFiller {
public:
    explicit ParameterQueueFiller(InputParameterChanges& changes);
    bool fill(vst3_abi::ParamID id, std::span<const ParamPoint> points);

private:
    InputParameterChanges& changes_;
    std::expected<support::PoisonableMutex::Guard, support::LockFailure> guard_;
};

}  // namespace vst3_host
