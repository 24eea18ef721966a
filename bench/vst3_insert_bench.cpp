// The hosted insert on the audio thread, over the test double (pass-through, recording nothing).
// Goals: the non-blocking call takes at most 5 us per 512 frames and allocates nothing; a block
// of 512 frames with 128 automation lanes and 64 mapped controller changes at most 60 us;
// capturing a replacement source and instantiating it at most 10 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "support/testing/allocation_counter.hpp"
#include "vst3_host/runtime/hosted_insert.hpp"
#include "vst3_host/test_double/recorder.hpp"
#include "vst3_double_insert.hpp"

namespace {

using namespace vst3_host;
namespace recorder = vst3_host::test_double;

HostedInsert double_insert(recorder::ComponentSwitches component) { return new_double_insert(component); }

void BM_NonBlockingPassThrough(benchmark::State& state) {
    auto insert = double_insert({});
    std::vector<float> left(512, 0.25f), right(512, -0.25f), dry_left(512), dry_right(512);
    insert.set_mix(0.5f);
    support::testing::AllocationScope scope;
    for (auto _ : state) {
        auto outcome = process_insert_nonblocking(insert, left, right, dry_left, dry_right, {});
        benchmark::DoNotOptimize(outcome);
    }
    state.counters["allocations"] = static_cast<double>(scope.allocations());
}
BENCHMARK(BM_NonBlockingPassThrough)->Unit(benchmark::kMicrosecond);

void BM_LanesAndMappedControllers(benchmark::State& state) {
    recorder::ComponentSwitches component{
        .event_inputs = {recorder::BusSwitches{.channel_count = 16, .arrangement = std::nullopt}},
        .controller = recorder::ControllerKind::Separate};
    component.midi_mapping.mapping2 = true;
    for (std::int16_t cc = 0; cc < 8; ++cc)
        component.midi_mapping.midi1.push_back(
            {.parameter_id = 1000u + static_cast<std::uint32_t>(cc), .controller = cc});
    auto insert = double_insert(component);
    {
        auto locked = lock_runtime(insert);
        if (!locked || !prepare_midi_mapping(locked->runtime(), {.event_buses = {0}}))
            throw std::runtime_error("mapping");
    }
    std::vector<AutomationLane> lanes(128);
    for (std::uint32_t id = 0; id < lanes.size(); ++id)
        lanes[id] = {id, {{0, 0.0}, {128, 0.5}, {256, 1.0}, {384, 0.25}}};
    const AutomationLanes block_lanes(lanes);
    std::vector<ControllerEvent> controllers;  // 8 controllers, 8 changes each
    for (std::uint32_t cc = 0; cc < 8; ++cc)
        for (std::int64_t at = 0; at < 512; at += 64)
            controllers.push_back(
                {.sample_offset = at, .value = 0.5, .address = midi1_address(cc)});
    const BlockContext context{.controllers = controllers, .lanes = &block_lanes};
    std::vector<float> left(512, 0.25f), right(512, -0.25f), none;
    for (auto _ : state) {
        auto outcome = process_insert_nonblocking(insert, left, right, none, none, context);
        if (!outcome || *outcome != InsertOutcome::Processed) {
            state.SkipWithError(outcome ? "not processed" : outcome.error().message.c_str());
            break;
        }
    }
}
BENCHMARK(BM_LanesAndMappedControllers)->Unit(benchmark::kMicrosecond);

// The live double holds a component and a controller state of 64 KiB each, so the capture and
// the restore move real bytes.
void BM_CaptureAndInstantiateReplacement(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes(64 * 1024, 0x5a);
    auto insert = double_insert({.controller = recorder::ControllerKind::Separate,
                                 .component_state = bytes,
                                 .controller_state = bytes});
    for (auto _ : state) {
        auto source = capture_replacement_source(insert);
        if (!source) {
            state.SkipWithError(source.error().message.c_str());
            break;
        }
        auto replacement = instantiate_replacement(std::move(*source), 44100, 512);
        if (!replacement) {
            state.SkipWithError(replacement.error().message.c_str());
            break;
        }
        benchmark::DoNotOptimize(replacement->prepared_sample_rate());
    }
}
BENCHMARK(BM_CaptureAndInstantiateReplacement)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
