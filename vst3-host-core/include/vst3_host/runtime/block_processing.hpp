// One block of host audio through a prepared runtime: the block is cut into chunks the plug-in
// can take (its prepared block, and where automation or mapped controllers need a split), and
// each chunk gets its parameter changes, notes, transport and bus buffers before process is
// called and its main output copied back. Runs on the audio thread; nothing here allocates.
//
//   BlockContext context{.notes = notes, .transport = FixedTransport{...}};
//   if (auto done = process_stereo_block(runtime, left, right, context); !done) ...
//
// A failure ends the block at once: chunks already processed keep their output, the rest keep
// their input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "vst3_host/com/input_event_list.hpp"
#include "vst3_host/model/host_error.hpp"
#include "vst3_host/runtime/automation_lanes.hpp"
#include "vst3_host/runtime/bus_buffers.hpp"
#include "vst3_host/runtime/midi_mapping.hpp"
#include "vst3_host/runtime/process_clock.hpp"

namespace vst3_host {

class PluginRuntime;

// Events another processor produced for this block, sorted by position, with the rate and the
// frame count of the block that produced them (both must equal this block's).
struct RoutedEvents {
    std::span<const PreparedEvent> events{};
    double source_rate = 0;
    std::size_t source_frames = 0;
};

// What the caller supplies with a block, borrowed for the call.
struct BlockContext {
    const RoutedEvents* routed = nullptr;  // none on the stereo insert road
    // Audio for the sidechain bus: one or two channels of exactly the block's frames; none
    // leaves the bus silent.
    std::span<const std::span<const float>> sidechain{};
    std::span<const ControllerEvent> controllers{};
    std::span<const HostNoteEvent> notes{};
    const AutomationLanes* lanes = nullptr;  // none: no automation
    ProcessClock transport = DefaultTransport{};
    // Written, not read: when as long as the block, each processed frame's byte becomes 1 where
    // the plug-in's output was NaN or infinite (and so was written as 0), else 0. The caller
    // can then tell a plug-in's failure from its silence.
    std::span<std::uint8_t> zeroed_frames{};
};

// The most mapped controller changes one block can carry.
inline constexpr std::size_t kMappedChangeCapacity = 4096;

// Whether the runtime may process now: not invalidated for an offline render, processing, and
// prepared against the current I/O configuration.
std::expected<void, HostError> check_processing_ready(const PluginRuntime& runtime);

// One process call of zero samples with no audio buffers, empty parameter and event lists and a
// stopped transport: the VST3 convention for flushing what a plug-in was told outside
// processing. Many plug-ins take a state given to setState only at their next process call, so
// a restored instance is flushed before anything reads its state back or the audio thread runs
// it. Not for the audio thread: it runs where the instance was made.
std::expected<void, HostError> flush_runtime(PluginRuntime& runtime);

// The stereo insert road; the block is the shorter of the two slices. Output capture, when
// configured, is reset before the block and completed after it (reset again after a failure).
std::expected<void, HostError> process_stereo_block(PluginRuntime& runtime, std::span<float> left,
                                                    std::span<float> right,
                                                    const BlockContext& context);

// The entry for a runtime prepared with an explicit layout: `frames` of the caller's audio per
// bound bus, input buses read and output buses written in place. Each bus given must be bound,
// given once, with the bus's channel count, each channel `frames` long; bound inputs not given
// are silent, outputs not given are not copied back. A stereo runtime is refused.
std::expected<void, HostError> process_planar_block(PluginRuntime& runtime, std::size_t frames,
                                                    std::span<const PlanarBus> inputs,
                                                    std::span<const PlanarBus> outputs,
                                                    const BlockContext& context);

}  // namespace vst3_host
