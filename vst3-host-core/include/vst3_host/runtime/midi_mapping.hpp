// MIDI controllers for a hosted plug-in. A VST3 plug-in takes control changes, channel
// aftertouch, pitch bend and MIDI 2.0 controllers as changes of the parameters its edit
// controller assigns to them. The runtime asks for those assignments once (a mapping table for
// chosen event input buses); each block then turns its controller events into mapped changes,
// which the block's chunks write into the processor's parameter queues as steps.
//
//   prepare_midi_mapping(runtime, {.event_buses = {0}, .limit = 4096});   // off the audio thread
//   auto used = map_controller_events(runtime, events, frames, automated, changes);  // per block
//   end = std::min(end, controller_split_point(changes, start, end));               // per chunk
//   deliver_controller_changes(changes, runtime.input_parameter_changes(), start, end);
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "vst3_host/com/input_parameter_changes.hpp"
#include "vst3_host/model/host_error.hpp"

namespace vst3_host {

class PluginRuntime;

// A controller address: byte 0 the kind (0 MIDI 1.0, 1 MIDI 2.0 registered, 2 MIDI 2.0
// assignable); MIDI 1.0 keeps the controller number 0..129 in bytes 2-3, MIDI 2.0 the bank in
// byte 1 and the index in byte 2.
enum class ControllerKind : std::uint8_t { Midi1 = 0, Registered = 1, Assignable = 2 };

constexpr std::uint32_t midi1_address(std::uint32_t controller) { return controller << 16; }
constexpr std::uint32_t midi2_address(ControllerKind kind, std::uint32_t bank,
                                      std::uint32_t index) {
    return static_cast<std::uint32_t>(kind) | bank << 8 | index << 16;
}
bool controller_address_valid(std::uint32_t address);

struct MidiMappingConfig {
    std::vector<std::int32_t> event_buses{};  // event input bus indices to map
    std::uint64_t limit = 4096;               // the most assignments accepted
    bool operator==(const MidiMappingConfig&) const = default;
};

struct MappedBus {
    std::int32_t bus_index = 0;
    std::int32_t channels = 0;  // at most 16
    bool operator==(const MappedBus&) const = default;
};

struct ControllerAssignment {
    std::uint32_t address = 0;
    std::int32_t bus_index = 0;
    std::uint8_t channel = 0;
    std::uint32_t parameter_id = 0;
    bool operator==(const ControllerAssignment&) const = default;
};

struct MidiMappingTable {
    MidiMappingConfig config{};
    std::vector<MappedBus> buses{};
    // Sorted by bus, channel, kind, then controller number or bank and index; no duplicates.
    std::vector<ControllerAssignment> assignments{};
    std::size_t distinct_parameters = 0;
    std::uint32_t preparation_snapshot = 0;  // the handler's preparation count when built
};

// One controller event of a block, as the caller supplies it.
struct ControllerEvent {
    std::int64_t sample_offset = 0;
    double value = 0;  // normalized, 0..1
    std::uint32_t address = 0;
    std::int32_t bus_index = 0;
    std::uint8_t channel = 0;
    bool operator==(const ControllerEvent&) const = default;
};

struct MappedChange {
    std::uint64_t sample_offset = 0;
    double value = 0;
    std::size_t event_index = 0;
    std::uint32_t parameter_id = 0;
    bool operator==(const MappedChange&) const = default;
};

// Room for mapped changes reserved by the caller: `size` never exceeds `storage.size()`.
struct MappedChanges {
    std::span<MappedChange> storage{};
    std::size_t size = 0;
    std::span<const MappedChange> view() const { return storage.first(size); }
};

struct MappingUse {
    bool used = false;
    std::uint32_t preparation_snapshot = 0;
    bool operator==(const MappingUse&) const = default;
};

// A borrowed test of parameter ids (which parameters have automation lanes in a block), cheap
// to pass to the audio thread's calls: it never copies or allocates.
class ParameterTest {
public:
    template <typename Test>
    ParameterTest(const Test& test)  // NOLINT: implicit from any callable, as a lambda is passed
        : context_(std::addressof(test)), call_([](const void* context, std::uint32_t id) {
              return static_cast<bool>((*static_cast<const Test*>(context))(id));
          }) {}
    bool operator()(std::uint32_t id) const { return call_(context_, id); }

private:
    const void* context_;
    bool (*call_)(const void*, std::uint32_t);
};

// Builds the table from the plug-in's assignments (IMidiMapping2 first, else IMidiMapping) and
// installs it; a failure leaves the previous table and parameter-change object in place.
std::expected<void, HostError> prepare_midi_mapping(PluginRuntime& runtime,
                                                    const MidiMappingConfig& config);

// A block's controller events as mapped changes sorted by parameter and offset, the latest event
// winning at one offset; parameters `automated` in this block take nothing. Never allocates.
std::expected<MappingUse, HostError> map_controller_events(
    const PluginRuntime& runtime, std::span<const ControllerEvent> events,
    std::size_t block_frames, ParameterTest automated,
    MappedChanges& out);

// The end of the chunk starting at `start` that the mapped changes allow: every parameter's first
// change begins a chunk, and no parameter gets more than a queue's points in one chunk.
std::uint64_t controller_split_point(std::span<const MappedChange> changes, std::uint64_t start,
                                     std::uint64_t proposed_end);

// Writes each parameter's changes in [start, end) into one queue, as steps: a change that does
// not follow its predecessor directly is preceded by a point holding the previous value. The
// number of queues written.
std::expected<std::size_t, AutomationError> deliver_controller_changes(
    std::span<const MappedChange> changes, InputParameterChanges& params, std::uint64_t start,
    std::uint64_t end);

// Whether a controller change of `parameter_id` sits at the block's first sample (it then wins
// over an editor's edit of the parameter).
bool controller_change_at_start(std::span<const MappedChange> changes, std::uint32_t parameter_id);

}  // namespace vst3_host
