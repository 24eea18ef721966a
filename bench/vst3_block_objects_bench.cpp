// The host objects a hosted processor gets per chunk, filled on the audio thread: automation
// for 128 lanes of 32 points into the parameter queues (goal at most 20 us per chunk), 256 notes
// into the input event list (goal at most 5 us), and a processor's note-ons into the output
// event list (goal at least 20 M events per second).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "vst3_abi/component.hpp"
#include "vst3_host/com/input_event_list.hpp"
#include "vst3_host/com/input_parameter_changes.hpp"
#include "vst3_host/com/output_event_list.hpp"
#include "vst3_host/runtime/automation_lanes.hpp"

namespace {

using namespace vst3_host;
using namespace vst3_abi;

// The lanes and the parameter queues are set up before the timed loop, so an iteration pays only
// for emptying the queues and filling them again.
void BM_DeliverAutomation128Lanes32Points(benchmark::State& state) {
    std::vector<AutomationLane> lanes;
    for (std::uint32_t id = 0; id < 128; ++id) {
        AutomationLane lane{id, {}};
        // Points fall every 16 samples, from 0 to 496, so all 32 lie inside the 512-sample chunk
        // delivered below. Values cycle through 0, 0.25, 0.5, 0.75 and 1, so neighbouring points
        // always differ.
        for (std::uint64_t s = 0; s < 32; ++s) lane.points.push_back({s * 16, (s % 5) / 4.0});
        lanes.push_back(lane);
    }
    const AutomationLanes view(lanes);
    auto changes = reserve_input_parameter_changes(256);
    for (auto _ : state) {
        // Emptied before each delivery, so every iteration starts from the same state instead of
        // adding to the last one's points. This cost is part of the measured time.
        clear_input_parameter_changes(*changes);
        auto ok = deliver_automation_lanes(view, *changes, 0, 512);
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations() * 128 * 32);  // points per second
}
BENCHMARK(BM_DeliverAutomation128Lanes32Points)->Unit(benchmark::kMicrosecond);

void BM_Deliver256HostNotes(benchmark::State& state) {
    std::vector<HostNoteEvent> notes;
    // Offsets rise by 2 from 0 to 510, in order and within the 512 frames delivered. Pitches run
    // through 0 to 127 twice while the ids stay unique: entry 130 has offset 260, pitch 2, kind 0
    // and id 130.
    for (std::int32_t i = 0; i < 256; ++i)
        notes.push_back({.block_offset = i * 2, .velocity = 0.7f, .note_id = i,
                         .pitch = static_cast<std::int16_t>(i % 128),
                         .kind = static_cast<std::uint8_t>(i % 2)});
    auto list = new_input_event_list(kInputEventCapacity);
    for (auto _ : state) {
        auto ok = deliver_host_notes(*list, notes, 0, 512, 512, nullptr);
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_Deliver256HostNotes)->Unit(benchmark::kMicrosecond);

// An event output bus 0 of 16 channels, as the list reads it from a plug-in.
class OneEventOutput final : public IComponent {
public:
    tresult queryInterface(const TUID, void**) override { return kNoInterface; }
    // The count is fixed at 1 because the object lives on the benchmark's stack: a release must
    // not destroy it.
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }
    tresult initialize(FUnknown*) override { return kResultOk; }
    tresult terminate() override { return kResultOk; }
    tresult getControllerClassId(TUID) override { return kNotImplemented; }
    tresult setIoMode(std::int32_t) override { return kResultOk; }
    std::int32_t getBusCount(std::int32_t media, std::int32_t) override {
        // The direction is ignored, so one event bus is reported for input as well as output, and
        // none for other media.
        return media == kEvent ? 1 : 0;
    }
    tresult getBusInfo(std::int32_t media, std::int32_t direction, std::int32_t,
                       BusInfo* info) override {
        info->media_type = media;
        info->direction = direction;
        info->channel_count = 16;
        return kResultOk;
    }
    tresult getRoutingInfo(RoutingInfo*, RoutingInfo*) override { return kNotImplemented; }
    tresult activateBus(std::int32_t, std::int32_t, std::int32_t, TBool) override {
        return kResultOk;
    }
    tresult setActive(TBool) override { return kResultOk; }
    tresult setState(IBStream*) override { return kNotImplemented; }
    tresult getState(IBStream*) override { return kNotImplemented; }
};

void BM_OutputAddEventNoteOn(benchmark::State& state) {
    constexpr std::int32_t kPerCall = 4096;
    // Declared before the list, so it is destroyed after it.
    OneEventOutput component;
    auto list = reserve_output_event_list(kPerCall, 0, 0);
    const std::uint32_t bus0[] = {0};
    if (!list || !install_output_event_buses(**list, component, bus0)) {
        state.SkipWithError("no output event list");
        return;
    }
    // Zeroing the event first leaves the fields not set here, the bus index among them, at 0,
    // matching the one bus installed.
    Event note{};
    note.type = kNoteOnEvent;
    note.note_on = {0, 60, 0.0f, 0.8f, 0, 1};
    IEventList* events = list->get();
    for (auto _ : state) {
        // The list is reserved for exactly kPerCall events, so it must be emptied before each
        // batch of 4096. The chunk is as long as the batch, which keeps offsets 0 to 4095 inside
        // it.
        reset_output_events(**list);
        begin_output_chunk(**list, 0, kPerCall);
        for (std::int32_t i = 0; i < kPerCall; ++i) {
            note.sample_offset = i;
            // Called through the interface pointer, as a plug-in would call it; keeping the result
            // stops the compiler from discarding it.
            benchmark::DoNotOptimize(events->addEvent(&note));
        }
    }
    state.SetItemsProcessed(state.iterations() * kPerCall);
}
BENCHMARK(BM_OutputAddEventNoteOn)->Unit(benchmark::kMicrosecond);

}  // namespace
