// OutputParameterChanges: the IParameterChanges a processor reports its own parameter changes
// into when its instance captures output. All queues share one store whose points are
// reserved when the capture is made; nothing grows during process.
//
//   auto changes = reserve_output_parameter_changes(16, 1024);  // queues, points per block
//   reset_output_parameters(**changes);                         // per host block
//   begin_output_parameter_chunk(**changes, S, frames);         // before each process call
//   end_output_parameter_block(**changes);                      // points sorted by position
//   auto points = captured_output_points(**changes);
//
// Refusals answer a result code (or null) and are counted by cause.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "support/poisonable_mutex.hpp"
#include "vst3_abi/parameter_changes.hpp"
#include "vst3_host/com/host_object.hpp"
#include "vst3_host/model/host_error.hpp"

namespace vst3_host {

struct OutputPoint {
    std::optional<std::uint32_t> next;  // the next point of the same queue
    std::uint64_t position = 0;         // in the host block
    double value = 0;
    std::uint32_t parameter_id = 0;
    std::uint64_t sequence = 0;  // arrival order
};

struct OutputParameterCounters {
    std::uint64_t invalid = 0;
    std::uint64_t queue_limit = 0;
    std::uint64_t point_limit = 0;
    bool operator==(const OutputParameterCounters&) const = default;
};

struct OutputParameterStore;

class OutputParamQueue final : public HostObject<OutputParamQueue, vst3_abi::IParamValueQueue> {
public:
    vst3_abi::ParamID getParameterId() noexcept override;
    std::int32_t getPointCount() noexcept override;
    tresult getPoint(std::int32_t index, std::int32_t* sample_offset,
                     vst3_abi::ParamValue* value) noexcept override;
    tresult addPoint(std::int32_t sample_offset, vst3_abi::ParamValue value,
                     std::int32_t* index) noexcept override;

private:
    friend class HostObject<OutputParamQueue, vst3_abi::IParamValueQueue>;
    friend struct OutputParameterAccess;

    OutputParamQueue(std::shared_ptr<OutputParameterStore> store, std::size_t slot)
        : store_(std::move(store)), slot_(slot) {}
    ~OutputParamQueue() = default;

    std::shared_ptr<OutputParameterStore> store_;
    std::size_t slot_;
};

class OutputParameterChanges final
    : public HostObject<OutputParameterChanges, vst3_abi::IParameterChanges> {
public:
    std::int32_t getParameterCount() noexcept override;
    vst3_abi::IParamValueQueue* getParameterData(std::int32_t index) noexcept override;
    vst3_abi::IParamValueQueue* addParameterData(const vst3_abi::ParamID* id,
                                                 std::int32_t* index) noexcept override;

private:
    friend class HostObject<OutputParameterChanges, vst3_abi::IParameterChanges>;
    friend struct OutputParameterAccess;

    OutputParameterChanges() = default;
    ~OutputParameterChanges() = default;

    std::shared_ptr<OutputParameterStore> store_;
    std::vector<ComPtr<OutputParamQueue>> queues_;
};

// Room for `queue_capacity` queues per process call and `point_capacity` points per host
// block; OutputCaptureStorage when that cannot be reserved.
std::expected<ComPtr<OutputParameterChanges>, HostError> reserve_output_parameter_changes(
    std::size_t queue_capacity, std::size_t point_capacity);

// Starts a process call at `chunk_start` in the host block, `frames` long; earlier points stay.
// ProcessorUnavailable when the store's lock is unusable.
std::expected<void, HostError> begin_output_parameter_chunk(OutputParameterChanges& changes,
                                                            std::uint64_t chunk_start,
                                                            std::uint64_t frames);
// Ends the host block: no call running, points ordered by (position, arrival).
std::expected<void, HostError> end_output_parameter_block(OutputParameterChanges& changes);
// No points, no queues, no call running, counters 0.
void reset_output_parameters(OutputParameterChanges& changes);

// The collected points in their current order (empty when the lock is unusable).
std::vector<OutputPoint> captured_output_points(OutputParameterChanges& changes);
OutputParameterCounters output_parameter_counters(OutputParameterChanges& changes);

}  // namespace vst3_host
