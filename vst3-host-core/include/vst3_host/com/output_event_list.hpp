// OutputEventList: the IEventList a processor writes its output events into when its instance
// captures output. Every event is checked by type and copied, the bytes and texts it points to
// included, into storage reserved when the list is made, so what was captured stays readable
// after the plug-in frees its buffers, and nothing grows during process.
//
//   auto list = reserve_output_event_list(1024, 65536, 4096);   // with the output capture
//   activate_output_event_buses(component, buses);              // preparation, before setActive
//   install_output_event_buses(**list, component, buses);       // after setActive
//   reset_output_events(**list);                                // per host block
//   begin_output_chunk(**list, S, frames);                      // before each process call
//   end_output_block(**list);                                   // events sorted by position
//
// Refusals answer a result code and are counted by cause.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "support/poisonable_mutex.hpp"
#include "vst3_abi/component.hpp"
#include "vst3_abi/event_list.hpp"
#include "vst3_host/com/host_object.hpp"
#include "vst3_host/model/host_error.hpp"

namespace vst3_host {

struct OutputEventCounters {
    std::uint64_t invalid = 0;          // answered kInvalidArgument
    std::uint64_t not_implemented = 0;  // answered kNotImplemented (unknown event types)
    std::uint64_t no_room = 0;          // answered kOutOfMemory
    bool operator==(const OutputEventCounters&) const = default;
};

// One captured event: as stored (its pointers into the list's own storage), its position in the
// host block and its arrival order.
struct CapturedEvent {
    vst3_abi::Event event{};
    std::uint64_t position = 0;
    std::uint64_t sequence = 0;
};

class OutputEventList final : public HostObject<OutputEventList, vst3_abi::IEventList> {
public:
    std::int32_t getEventCount() noexcept override;
    tresult getEvent(std::int32_t index, vst3_abi::Event* event) noexcept override;
    tresult addEvent(vst3_abi::Event* event) noexcept override;

private:
    friend class HostObject<OutputEventList, vst3_abi::IEventList>;
    friend struct OutputEventListAccess;

    struct Bus {
        std::uint32_t index;
        std::int64_t channels;
    };

    OutputEventList() = default;
    ~OutputEventList() = default;

    tresult check_and_copy(vst3_abi::Event& event, std::int64_t channels);
    tresult copy_text(const vst3_abi::TChar*& text, std::uint64_t length);
    void count_refusal(tresult result);

    support::PoisonableMutex mutex_;
    bool active_ = false;
    std::uint64_t chunk_start_ = 0;
    std::uint64_t chunk_frames_ = 0;
    std::vector<CapturedEvent> entries_;  // reserved at creation, never grown past capacity_
    std::size_t capacity_ = 0;
    std::size_t first_ = 0;  // the first entry of the running process call
    std::vector<std::uint8_t> data_arena_;
    std::size_t data_used_ = 0;
    std::vector<vst3_abi::TChar> text_arena_;
    std::size_t text_used_ = 0;
    std::vector<Bus> buses_;  // sorted by index
    OutputEventCounters counters_;
};

// A list with room for `event_capacity` events, `data_capacity` bytes of data events and
// `text_capacity` UTF-16 units of texts; OutputCaptureStorage when that cannot be reserved.
std::expected<ComPtr<OutputEventList>, HostError> reserve_output_event_list(
    std::size_t event_capacity, std::size_t data_capacity, std::size_t text_capacity);

// Reads the configured event output buses (their errors returned) and makes them, with their
// channel counts, the only buses events are accepted on. ProcessorUnavailable when the list's
// lock is unusable.
std::expected<void, HostError> install_output_event_buses(OutputEventList& list,
                                                          vst3_abi::IComponent& component,
                                                          std::span<const std::uint32_t> buses);

// Activates each configured event output bus.
std::expected<void, HostError> activate_output_event_buses(vst3_abi::IComponent& component,
                                                           std::span<const std::uint32_t> buses);

// Starts a process call at `chunk_start` in the host block, `frames` long.
void begin_output_chunk(OutputEventList& list, std::uint64_t chunk_start, std::uint64_t frames);
// Ends the host block: no call running, entries ordered by (position, arrival).
void end_output_block(OutputEventList& list);
// No entries, empty storage, no call running, counters 0.
void reset_output_events(OutputEventList& list);

// The captured entries in their current order (empty when the lock is unusable); the pointers
// of their events stay valid until the next reset.
std::vector<CapturedEvent> captured_output_events(OutputEventList& list);
OutputEventCounters output_event_counters(OutputEventList& list);

}  // namespace vst3_host
