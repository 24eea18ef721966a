/*
 * Runs an audio block through a plug-in in chunks that fit its prepared maximum and the parameter
 * queues. The stereo and planar entry points check that the runtime was prepared for their road,
 * then give a shared loop one callable to fill the bus buffers and one to copy the result back.
 * Lanes, events and controllers are checked for the whole block before the loop; inside it a chunk
 * gets its transport, parameter points, events and audio before the process call. Lists and
 * buffers belong to the runtime and are reused, so stale content has to be cleared between chunks.
 */
#include "vst3_host/runtime/block_processing.hpp"

#include <algorithm>
#include <limits>

#include "plugin_calls.hpp"
#include "vst3_abi/process_data.hpp"
#include "vst3_host/runtime/plugin_runtime.hpp"

namespace vst3_host {

namespace {

using namespace vst3_abi;

// Restart flags that invalidate an offline render: reload, I/O change, latency change.
constexpr std::uint32_t kBounceInvalidating = 0xB;
// Queues an editor edit may open beyond those of the lanes and the mapped controllers.
constexpr std::size_t kEditQueueAllowance = 128;

// Whether an event of this kind is addressed to one of its bus's channels.
bool has_channel(const Event& event) {
    return event.type == kNoteOnEvent || event.type == kNoteOffEvent ||
           event.type == kPolyPressureEvent;
}

// The channel a channel-addressed event names; the three kinds keep it in the same place.
std::int64_t event_channel(const Event& event) {
    switch (event.type) {
        case kNoteOnEvent: return event.note_on.channel;
        case kNoteOffEvent: return event.note_off.channel;
        default: return event.poly_pressure.channel;
    }
}

std::expected<void, HostError> check_event_inputs(PluginRuntime& runtime, std::size_t frames,
                                                  const BlockContext& context) {
    const auto& selection = runtime.event_input_selection();
    // A routed set asks for a selection even if it holds no events, because the pointer is tested
    // and not the count.
    if (!selection && context.routed == nullptr) return {};
    // A changed I/O count means the bus information read below may no longer describe the plug-in.
    if (!selection ||
        runtime.component_handler().io_change_count() != runtime.io_change_snapshot())
        return std::unexpected(HostError::event_inputs_need_preparation());
    const std::span<const PreparedEvent> routed =
        context.routed ? context.routed->events : std::span<const PreparedEvent>{};
    if (context.routed) {
        // Exactly: a rate that differs at all puts every routed event at the wrong time.
        if (context.routed->source_rate != runtime.prepared_sample_rate())
            return std::unexpected(HostError::event_rate_mismatch(
                context.routed->source_rate, runtime.prepared_sample_rate()));
        if (context.routed->source_frames != frames)
            return std::unexpected(
                HostError::event_frame_mismatch(context.routed->source_frames, frames));
    }
    const auto capacity = input_event_capacity(runtime.input_event_list());
    if (!capacity) return std::unexpected(capacity.error());
    // Subtracting instead of adding keeps the sum from wrapping: with room for 10 and 4 notes, 7
    // routed events fail against the 6 places left. The first test makes sure the subtraction
    // itself cannot go below zero.
    if (context.notes.size() > *capacity || routed.size() > *capacity - context.notes.size())
        return std::unexpected(HostError::event_input_storage());
    const auto& buses = runtime.prepared_event_inputs();
    auto channels_of = [&](std::int64_t bus) -> std::int64_t {
        for (const auto& info : buses)
            if (info.bus_index == bus) return info.channel_count;
        // With -1 as the count, the `channel >= count` tests below refuse any channel from 0 up,
        // so an unselected bus needs no test of its own there.
        return -1;  // not selected
    };
    // Host notes are checked against bus 0. A negative offset is reported as 0 in the error.
    for (const auto& note : context.notes)
        if (note.channel >= channels_of(0))
            return std::unexpected(
                HostError::invalid_input_event(0, std::max<std::int64_t>(note.block_offset, 0)));
    for (const auto& prepared : routed) {
        const Event& event = prepared.event;
        const std::int64_t channels = channels_of(event.bus_index);
        // A missing bus is tested explicitly here because events that name no channel skip the
        // channel comparison.
        const bool outside = prepared.position >= frames || channels < 0 ||
                             (has_channel(event) && event_channel(event) >= channels);
        // Positions are unsigned 64-bit; capping them before the cast keeps the offset in the
        // error from turning negative.
        constexpr std::uint64_t kLatest = std::numeric_limits<std::int64_t>::max();
        if (outside)
            return std::unexpected(HostError::invalid_input_event(
                event.bus_index,
                static_cast<std::int64_t>(std::min<std::uint64_t>(prepared.position, kLatest))));
    }
    for (const auto& controller : context.controllers)
        if (controller.channel >= channels_of(controller.bus_index))
            return std::unexpected(HostError::invalid_input_event(
                controller.bus_index,
                std::max<std::int64_t>(controller.sample_offset, 0)));
    return {};
}

// Sidechain audio must have a bus to go to and cover the whole block.
std::expected<void, HostError> check_sidechain(PluginRuntime& runtime, std::size_t frames,
                                               const BlockContext& context) {
    const auto& sidechain = context.sidechain;
    if (sidechain.empty()) return {};
    // One or two channels are accepted whatever the width of the bus; fill_sidechain_chunk fits
    // them to it.
    const std::size_t accepted = runtime.bus_buffers().has_sidechain ? 2 : 0;
    if (sidechain.size() > accepted)
        return std::unexpected(HostError::sidechain_channels(sidechain.size(), accepted));
    for (std::size_t c = 0; c < sidechain.size(); ++c)
        if (sidechain[c].size() != frames)
            return std::unexpected(HostError::sidechain_frames(c, sidechain[c].size(), frames));
    return {};
}

// Moves the handler's queued editor edits into the runtime's pending list, without waiting and
// without growing it.
void collect_pending_edits(PluginRuntime& runtime) {
    auto& pending = runtime.pending_controller_edits();
    const std::size_t held = pending.size();
    // Resizing up to the capacity opens the free slots without a reallocation. With capacity 256
    // and 3 edits held, the handler is offered 253 slots; if it fills 5, the list is cut back to
    // 8. Edits already held stay in front of the new ones.
    pending.resize(pending.capacity());
    const std::size_t taken =
        runtime.component_handler().take_pending_edits(std::span(pending).subspan(held));
    pending.resize(held + taken);
}

bool automated(const AutomationLanes* lanes, std::uint32_t id) {
    return lanes != nullptr && lane_has_parameter(*lanes, id);
}

void deliver_pending_edits(PluginRuntime& runtime, const BlockContext& context,
                           std::span<const MappedChange> mapped, std::size_t mapped_queues,
                           std::uint64_t chunk_frames) {
    auto& pending = runtime.pending_controller_edits();
    const std::size_t lanes = context.lanes ? context.lanes->size() : 0;
    // With 3 lanes and 2 mapped queues the limit passed on is 133, so the edit allowance comes on
    // top of the queues already used by this chunk.
    const std::size_t limit = lanes + mapped_queues + kEditQueueAllowance;
    const auto last = static_cast<std::int32_t>(chunk_frames - 1);
    for (const ParameterEdit& edit : pending) {
        // A lane or a mapped change at the start takes precedence over an editor edit of the same
        // parameter. The edit is dropped rather than kept, since the list is cleared after the
        // loop.
        if (automated(context.lanes, edit.parameter_id) ||
            controller_change_at_start(mapped, edit.parameter_id))
            continue;
        // Offsets are forced into the first chunk: if it has 64 frames, 200 becomes 63 and -5
        // becomes 0.
        add_input_parameter_point(runtime.input_parameter_changes(), edit.parameter_id,
                                  edit.value, std::clamp(edit.sample_offset, 0, last), limit);
    }
    pending.clear();
}

// One process call with what every call is given (mode, sample size, the input parameter
// changes and events, the context) added to `data`'s audio and output lists; a restart asked for
// inside it fails the call.
std::expected<void, HostError> run_process(PluginRuntime& runtime, ProcessData& data,
                                           const ChunkTransport& transport) {
    // The context lives in this function's frame and `data` points to it, so that pointer is good
    // for the process call below and not after the return.
    ProcessContext process_ctx = process_context(transport, runtime.prepared_sample_rate());
    data.process_mode = runtime.offline() ? kOffline : kRealtime;
    data.symbolic_sample_size = kSample32;
    data.input_parameter_changes =
        input_parameter_changes_for_process(runtime.input_parameter_changes());
    data.input_events = input_events_for_process(runtime.input_event_list());
    data.process_context = &process_ctx;
    IAudioProcessor& processor = runtime.processor();
    const tresult result = guarded([&] { return processor.process(&data); });
    if (result != kResultOk)
        return std::unexpected(HostError::abi_call("IAudioProcessor::process", result));
    // The state is read again because the plug-in may have changed it through the handler during
    // the call; its own result code would not show that.
    return check_processing_ready(runtime);
}

std::expected<void, HostError> call_process(PluginRuntime& runtime, const ChunkTransport& transport,
                                            std::uint64_t frames) {
    // Tested before every chunk, so a change raised between two chunks stops the block before the
    // plug-in is entered again.
    if (auto ready = check_processing_ready(runtime); !ready) return ready;
    BusBuffers& buffers = runtime.bus_buffers();
    ProcessData data{};
    data.num_samples = static_cast<std::int32_t>(frames);
    data.num_inputs = static_cast<std::int32_t>(buffers.abi_inputs.size());
    data.num_outputs = static_cast<std::int32_t>(buffers.abi_outputs.size());
    // An empty vector's data() need not be null, so a direction without buses is given an explicit
    // null pointer.
    data.inputs = buffers.abi_inputs.empty() ? nullptr : buffers.abi_inputs.data();
    data.outputs = buffers.abi_outputs.empty() ? nullptr : buffers.abi_outputs.data();
    // Output lists are attached when capture is set up; otherwise these two fields keep their
    // initial values.
    if (auto& capture = runtime.output_capture()) {
        data.output_parameter_changes = capture->parameters.get();
        data.output_events = capture->events.get();
    }
    return run_process(runtime, data, transport);
}

// Answers the note positions of one chunk from its transport: the musical position moves at
// the chunk's tempo from its start.
class ChunkNoteClock final : public NotePositionClock {
public:
    ChunkNoteClock(const ChunkTransport& transport, double rate, std::uint64_t start)
        : transport_(transport), rate_(rate), start_(start) {}
    std::expected<double, HostError> musical_position_at(std::int64_t block_offset) override {
        // Both values are signed before the subtraction, so an offset ahead of the chunk's start
        // gives a negative distance instead of a huge one.
        const double since = static_cast<double>(block_offset - static_cast<std::int64_t>(start_));
        // At tempo 120 and rate 48000, an offset 24000 frames after the start adds 120 / 60 *
        // 24000 / 48000 = 1.0 to the position.
        return transport_.musical_position + transport_.tempo / 60.0 * since / rate_;
    }

private:
    // Held by reference: the transport must outlive the clock. In the chunk loop both belong to
    // the same iteration, with the transport declared first.
    const ChunkTransport& transport_;
    double rate_;
    std::uint64_t start_;
};

// The caller's buses on the planar road: each a bound bus of the layout, given once, with the
// bus's channels, each a block long.
std::expected<void, HostError> check_planar_buses(const std::vector<BusBuffer>& buses,
                                                  std::span<const PlanarBus> given,
                                                  BusDirection direction, std::size_t frames) {
    std::uint32_t seen = 0;  // one bit per bus: at most 16 buses a direction
    for (const PlanarBus& bus : given) {
        // The index is checked before it is used for the shift below and for reading the bus's
        // channels.
        if (bus.bus >= buses.size() || !buses[bus.bus].active)
            return std::unexpected(HostError::bus_unavailable(direction, bus.bus));
        // Bus 3 uses the mask 0b1000; meeting that bit again means the caller listed the bus
        // twice, which for outputs would write the same audio to two places.
        if (seen & (1u << bus.bus))
            return std::unexpected(HostError::bus_bound_twice(direction, bus.bus));
        seen |= 1u << bus.bus;
        const std::size_t channels = buses[bus.bus].channels.size();
        // Compared before the loop, which indexes the caller's channels by the layout's count.
        if (bus.channels.size() != channels)
            return std::unexpected(
                HostError::bus_channel_count(direction, bus.bus, bus.channels.size(), channels));
        for (std::size_t c = 0; c < channels; ++c)
            if (bus.channels[c].size() != frames)
                return std::unexpected(HostError::bus_frame_count(direction, bus.bus, c,
                                                                  bus.channels[c].size(), frames));
    }
    return {};
}

// The block's steps for either road; `fill` writes a chunk's bus buffers from the caller's
// audio, `copy_back` the processed chunk into it.
template <typename Fill, typename CopyBack>
std::expected<void, HostError> process_runtime_block(PluginRuntime& runtime, std::size_t frames,
                                                     const BlockContext& context, Fill&& fill,
                                                     CopyBack&& copy_back) {
    if (auto ready = check_processing_ready(runtime); !ready) return ready;
    // An empty set stands in for missing lanes, so validation, splitting and delivery need no null
    // test.
    const AutomationLanes no_lanes;
    const AutomationLanes& lanes = context.lanes ? *context.lanes : no_lanes;
    if (auto valid = validate_automation_lanes(lanes, frames, runtime.parameter_lane_limit());
        !valid)
        return std::unexpected(HostError::automation(valid.error()));
    if (auto events = check_event_inputs(runtime, frames, context); !events) return events;
    MappedChanges mapped{.storage = runtime.mapped_change_storage()};
    // The predicate tells the mapping which parameters a lane already drives. The result carries
    // the preparation count that mapping_current compares against later.
    const auto mapping = map_controller_events(
        runtime, context.controllers, frames,
        [&](std::uint32_t id) { return automated(context.lanes, id); }, mapped);
    if (!mapping) return std::unexpected(mapping.error());
    // An empty block is still validated, but it returns before the editor edits are collected, so
    // they stay queued for a block that has samples.
    if (frames == 0) return {};
    // Collected once a block and after the checks above. If a step fails before the edits are
    // delivered, they remain in the pending list for the next block.
    collect_pending_edits(runtime);

    auto mapping_current = [&]() -> std::expected<void, HostError> {
        // A block that used no mapping is unaffected when the plug-in's controller assignments
        // change, so the count matters only when `used` is set.
        if (mapping->used &&
            runtime.component_handler().preparation_count() != mapping->preparation_snapshot)
            return std::unexpected(HostError::midi_mapping_changed());
        return {};
    };
    const bool callback_clock = std::holds_alternative<ClockCallback*>(context.transport);
    for (std::uint64_t start = 0; start < frames;) {
        // With 1000 frames and a maximum of 512, the chunks are 0 to 512 and 512 to 1000 unless a
        // split point cuts them shorter. Each split starts from the end the previous one left, and
        // the frame count is taken last, once the end is final.
        std::uint64_t end = std::min<std::uint64_t>(frames, start + runtime.prepared_max_block());
        end = automation_split_point(lanes, start, end);
        end = controller_split_point(mapped.view(), start, end);
        const std::uint64_t n = end - start;
        // Built after the cuts because it needs the chunk's final length, and before any list is
        // touched, so a failing clock leaves the previous parameter changes in place.
        const auto transport =
            chunk_transport(context.transport, runtime.prepared_sample_rate(), start, n);
        if (!transport) return std::unexpected(transport.error());

        InputParameterChanges& params = runtime.input_parameter_changes();
        // Offsets in the list count from the start of a chunk, so points left from the previous
        // one would be applied again at the wrong time.
        clear_input_parameter_changes(params);
        if (auto lanes_done = deliver_automation_lanes(lanes, params, start, end); !lanes_done)
            return std::unexpected(HostError::automation(lanes_done.error()));
        // Follows the lanes and comes before the edits, which need the number of mapped queues for
        // their limit.
        const auto mapped_queues = deliver_controller_changes(mapped.view(), params, start, end);
        if (!mapped_queues) return std::unexpected(HostError::automation(mapped_queues.error()));
        // Edits go into the first chunk alone; this call also empties the pending list.
        if (start == 0) deliver_pending_edits(runtime, context, mapped.view(), *mapped_queues, n);

        // Handed to the notes when the transport is a callback; for the other transports they get
        // a null clock.
        ChunkNoteClock note_clock(*transport, runtime.prepared_sample_rate(), start);
        if (auto notes = deliver_host_notes(runtime.input_event_list(), context.notes, start, end,
                                            frames, callback_clock ? &note_clock : nullptr);
            !notes)
            return notes;
        // Checked after the parameter points are written and before the plug-in sees them, so
        // changes built from an outdated mapping do not reach it.
        if (auto current = mapping_current(); !current) return current;
        if (context.routed)
            if (auto routed = deliver_prepared_events(runtime.input_event_list(),
                                                      context.routed->events, start, end);
                !routed)
                return routed;

        // Has to run before the process call: besides copying the audio it rebuilds the bus
        // descriptions and silence flags the call passes on. It also reads the caller's audio for
        // this chunk before copy_back can overwrite it.
        fill(start, n);
        if (auto& capture = runtime.output_capture())
            if (auto begun = begin_output_chunk(*capture, start, n); !begun) return begun;
        auto processed = call_process(runtime, *transport, n);
        // Routed events are the source's, for this chunk only: they never stay in the list.
        if (context.routed) clear_input_events(runtime.input_event_list());
        // The result is looked at after the list has been cleared, so a failed call does not leave
        // its routed events behind either.
        if (!processed) return processed;
        copy_back(start, n);
        // Catches a mapping change made during the call. The chunk's audio has already been copied
        // back by then, so an error here does not mean the caller's buffers are untouched.
        if (auto current = mapping_current(); !current) return current;
        start = end;
    }
    return {};
}

}  // namespace

// Used before a block, around every process call and before a flush. Restart flags count against
// offline runs alone; a realtime run passes over them here.
std::expected<void, HostError> check_processing_ready(const PluginRuntime& runtime) {
    const HostComponentHandler& handler = runtime.component_handler();
    if (runtime.offline() && (handler.restart_flags() & kBounceInvalidating) != 0)
        return std::unexpected(HostError::bounce_invalidated());
    if (!runtime.processing()) return std::unexpected(HostError::processor_unavailable());
    // The error names what has to be prepared again, taking the first that applies: event inputs,
    // then captured event outputs, then the plain layout.
    if (handler.io_change_count() != runtime.io_change_snapshot()) {
        if (runtime.event_input_selection())
            return std::unexpected(HostError::event_inputs_need_preparation());
        const auto& capture = runtime.output_capture();
        if (capture && !capture->config.event_output_buses.empty())
            return std::unexpected(HostError::event_outputs_need_preparation());
        return std::unexpected(HostError::layout_needs_preparation());
    }
    return {};
}

// Output capture around a block: reset before it, completed after a success, reset again after
// a failure.
template <typename Block>
std::expected<void, HostError> captured_block(PluginRuntime& runtime, std::size_t frames,
                                              Block&& block) {
    auto& capture = runtime.output_capture();
    if (capture) reset_output_capture(*capture);
    auto done = block();
    if (capture) {
        // Completing the capture can itself fail, and that error replaces the success, although
        // the block's audio has already been written.
        if (done)
            done = end_output_block(*capture, frames);
        else
            reset_output_capture(*capture);
    }
    return done;
}

std::expected<void, HostError> flush_runtime(PluginRuntime& runtime) {
    if (auto ready = check_processing_ready(runtime); !ready) return ready;
    // A flush sends no parameter points or events, so whatever the last block left in the lists is
    // removed first. Pending editor edits are not collected here and wait for the next block.
    clear_input_parameter_changes(runtime.input_parameter_changes());
    clear_input_events(runtime.input_event_list());
    // A context even here: plug-ins read the tempo without asking whether one was given.
    const auto transport = chunk_transport(DefaultTransport{}, runtime.prepared_sample_rate(), 0, 0);
    if (!transport) return std::unexpected(transport.error());
    ProcessData data{};  // no samples, no buses, no output lists
    return run_process(runtime, data, *transport);
}

std::expected<void, HostError> process_stereo_block(PluginRuntime& runtime, std::span<float> left,
                                                    std::span<float> right,
                                                    const BlockContext& context) {
    // A runtime prepared with an explicit layout has to be driven through process_planar_block.
    if (std::holds_alternative<ExplicitLayout>(runtime.layout_request()))
        return std::unexpected(HostError::planar_entry_required());
    // The shorter channel sets the length; samples of the longer one past that point are not read
    // or written.
    const std::size_t frames = std::min(left.size(), right.size());
    return captured_block(runtime, frames, [&] {
        // Done inside the captured block, so a refused sidechain still leaves the capture reset
        // instead of showing the previous block's output.
        if (auto sidechain = check_sidechain(runtime, frames, context); !sidechain)
            return sidechain;
        BusBuffers& buffers = runtime.bus_buffers();
        return process_runtime_block(
            runtime, frames, context,
            [&](std::size_t start, std::size_t n) {
                fill_stereo_chunk(buffers, std::span<const float>(left).subspan(start, n),
                                  std::span<const float>(right).subspan(start, n));
                // Must follow the stereo fill, which clears the sidechain bus and flags it silent.
                fill_sidechain_chunk(buffers, context.sidechain, start, n);
            },
            [&](std::size_t start, std::size_t n) {
                // Marks are all or nothing: a span shorter than the block is replaced by an empty
                // one, which turns marking off in every chunk.
                const auto zeroed = context.zeroed_frames.size() >= frames
                                        ? context.zeroed_frames.subspan(start, n)
                                        : std::span<std::uint8_t>{};
                copy_main_output(buffers, left.subspan(start, n), right.subspan(start, n),
                                 zeroed);
            });
    });
}

std::expected<void, HostError> process_planar_block(PluginRuntime& runtime, std::size_t frames,
                                                    std::span<const PlanarBus> inputs,
                                                    std::span<const PlanarBus> outputs,
                                                    const BlockContext& context) {
    if (!std::holds_alternative<ExplicitLayout>(runtime.layout_request()))
        return std::unexpected(HostError::prepared_for_stereo());
    // Sidechain audio on this road is simply one of the input buses.
    if (!context.sidechain.empty())
        return std::unexpected(HostError::sidechain_channels(context.sidechain.size(), 0));
    BusBuffers& buffers = runtime.bus_buffers();
    // Both bus lists are checked before the captured block begins, so a wrong list returns without
    // resetting the capture.
    if (auto given = check_planar_buses(buffers.inputs, inputs, BusDirection::Input, frames);
        !given)
        return given;
    if (auto given = check_planar_buses(buffers.outputs, outputs, BusDirection::Output, frames);
        !given)
        return given;
    return captured_block(runtime, frames, [&] {
        return process_runtime_block(
            runtime, frames, context,
            [&](std::size_t start, std::size_t n) {
                fill_planar_chunk(buffers, inputs, start, n);
            },
            [&](std::size_t start, std::size_t n) {
                // The whole span goes through, not this chunk's part as on the stereo road,
                // because copy_planar_outputs applies `start` itself.
                const auto zeroed = context.zeroed_frames.size() >= frames
                                        ? context.zeroed_frames
                                        : std::span<std::uint8_t>{};
                copy_planar_outputs(buffers, outputs, start, n, zeroed);
            });
    });
}

}  // namespace vst3_host
