// Preparing a live instance of the test double: what it is told, when it is left alone, how its
// buffers follow the buses it agreed to, and that a failed preparation leaves it stopped.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "runtime_double.hpp"
#include "vst3_host/runtime/plugin_runtime.hpp"
#include "vst3_host/runtime/processing_preparation.hpp"

namespace {

using namespace vst3_host;
using namespace runtime_double;
using recorder::BusSwitches;
using recorder::ComponentSwitches;

// Runs a live plug-in double through instantiate_plugin, create_plugin_runtime and
// prepare_processing, and compares the calls it logs with expected lists in exact order.
// preparation() holds the calls that start a stopped runtime, and repreparation() puts the two
// stopping calls in front of them. The log is shared by the whole program, so prepared_double()
// empties it once the runtime exists, and a test then sees just the calls it causes itself. Tests
// about the first setup create the runtime directly and look into the log that creation leaves
// behind.
Calls preparation(const std::string& setup) {
    return {"setBusArrangements(in [0x3]/1, out [0x3]/1)", setup,
            "activateBus(audio, Input, 0, 1)", "activateBus(audio, Output, 0, 1)",
            "setActive(1)", "setProcessing(1)"};
}

// Expected log when the runtime is already running. Stopping mirrors starting: processing goes off
// before the component is made inactive, and then the whole start sequence follows, bus
// arrangements and activations included.
Calls repreparation(const std::string& setup) {
    Calls calls{"setProcessing(0)", "setActive(0)"};
    const Calls again = preparation(setup);
    calls.insert(calls.end(), again.begin(), again.end());
    return calls;
}

// Gives a running runtime prepared at 48000 with blocks of 512. Tests that pass these same two
// values later rely on them matching what was prepared here.
PluginRuntime prepared_double(const ComponentSwitches& switches = {}) {
    auto runtime =
        instantiate_plugin(load_double(switches), double_descriptor(), "Tessaly", 48000, 512);
    EXPECT_TRUE(runtime) << runtime.error().message;
    // Drops the calls made during creation. Without this the exact comparisons in the tests would
    // also have to list loading and the first preparation.
    clear_calls();
    // The runtime sits inside a local result object, so it has to be moved out by hand; returning
    // *runtime would ask for a copy.
    return std::move(*runtime);
}

// Reads the length from the first channel and gives 0 for a bus without channels, so a bus that
// got no buffers fails a size check instead of being indexed out of range.
std::size_t frames_of(const BusBuffer& bus) {
    return bus.channels.empty() ? 0 : bus.channels[0].size();
}

TEST(ProcessingPreparation, PreparesAgainOnlyForANewRateOrALargerBlock) {
    struct Case {
        double rate;
        std::uint64_t block;
        Calls calls;
    };
    // The rows run in this order on one runtime, and each starts from what the row before left
    // prepared. Row three changes the rate with the block still at 512, and row four keeps 44100
    // and grows the block from 512 to 1024, so each reason for preparing again is tested by
    // itself.
    const Case cases[] = {
        {48000, 512, {}},
        {48000.4, 256, {}},  // within half a hertz, and a smaller block fits the buffers
        {44100, 512, repreparation("setupProcessing(realtime, 32, 512, 44100)")},
        {44100, 1024, repreparation("setupProcessing(realtime, 32, 1024, 44100)")},
    };
    auto runtime = prepared_double();
    // Taken after creation, which has already prepared once, so the loop checks increments and
    // does not depend on the starting number.
    std::uint32_t preparations = runtime.component_handler().preparation_count();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        clear_calls();
        ASSERT_TRUE(prepare_processing(runtime, c.rate, c.block));
        EXPECT_EQ(plugin_calls(), c.calls);
        // An empty call list stands for a request that was already satisfied, and the handler's
        // count must then stay where it was.
        if (!c.calls.empty()) ++preparations;
        EXPECT_EQ(runtime.component_handler().preparation_count(), preparations);
        EXPECT_TRUE(runtime.active() && runtime.processing());
    }
    EXPECT_EQ(runtime.prepared_sample_rate(), 44100);
    EXPECT_EQ(runtime.prepared_max_block(), 1024u);
    EXPECT_EQ(frames_of(runtime.bus_buffers().outputs[0]), 1024u);
}

TEST(ProcessingPreparation, AnInvalidRateIsRefusedBeforeAnyCall) {
    auto runtime = prepared_double();
    // The first two rates lie one hertz outside the two ends of the accepted range. NaN needs its
    // own entry because it compares false with both limits, so a check written as "below the
    // minimum or above the maximum" would let it through.
    for (const double rate : {7999.0, 384001.0, std::nan(""),
                              std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(rate);
        const auto prepared = prepare_processing(runtime, rate, 512);
        ASSERT_FALSE(prepared);
        EXPECT_EQ(prepared.error().kind, HostErrorKind::InvalidAudioConfiguration);
        // A refused rate leaves the earlier preparation running; the runtime is not stopped first
        // and checked afterwards.
        EXPECT_TRUE(runtime.active() && runtime.processing());
    }
    // This has to come before the accepted preparations at the end, which do add calls to the log.
    EXPECT_EQ(plugin_calls(), Calls{});
    EXPECT_EQ(prepare_processing(runtime, 7999, 512).error().message,
              "invalid audio configuration: invalid rate 7999");
    EXPECT_EQ(prepare_processing(runtime, std::nan(""), 512).error().message,
              "invalid audio configuration: invalid rate NaN");
    // Both ends belong to the range: 8000 and 384000 are accepted, while 7999 and 384001 were
    // refused above.
    EXPECT_TRUE(prepare_processing(runtime, 8000, 512));
    EXPECT_TRUE(prepare_processing(runtime, 384000, 512));
}

TEST(ProcessingPreparation, TheBlockIsClampedTo64Through8192) {
    // The largest 64-bit value checks that clamping comes before any narrowing. Cut to a signed
    // 32-bit number first, it would become -1 and end up as 64 instead of 8192.
    const struct {
        std::uint64_t asked;
        std::size_t prepared;
    } cases[] = {{10, 64}, {100000, 8192}, {std::numeric_limits<std::uint64_t>::max(), 8192}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        auto runtime =
            instantiate_plugin(load_double(), double_descriptor(), "Tessaly", 48000, c.asked);
        ASSERT_TRUE(runtime) << runtime.error().message;
        EXPECT_EQ(runtime->prepared_max_block(), c.prepared);
        // Entry 4 is read on every pass without clearing the log, so the test relies on the log
        // starting anew with each loaded double. The clamped size must reach the plug-in as well
        // as the host's own buffers checked below.
        EXPECT_EQ(plugin_calls()[4], "setupProcessing(realtime, 32, " +
                                         std::to_string(c.prepared) + ", 48000)");
        EXPECT_EQ(frames_of(runtime->bus_buffers().inputs[0]), c.prepared);
    }
}

// setupProcessing must succeed; setActive and setProcessing may answer kNotImplemented.
TEST(ProcessingPreparation, NotImplementedIsAcceptedOnlyWhereItCostsNothing) {
    for (const char* call : {"setActive", "setProcessing", "component initialize"}) {
        SCOPED_TRACE(call);
        // Built anew on each pass so that a single call answers kNotImplemented at a time; a
        // shared object would pile up the answers of earlier passes.
        ComponentSwitches switches;
        switches.results[call] = vst3_abi::kNotImplemented;
        auto runtime =
            instantiate_plugin(load_double(switches), double_descriptor(), "Tessaly", 48000, 512);
        ASSERT_TRUE(runtime) << runtime.error().message;
        EXPECT_TRUE(runtime->active() && runtime->processing());
    }
    ComponentSwitches switches;
    // With this call there is no tolerance: creation fails, and the error names the call and the
    // raw status, where 3 is the value of kNotImplemented.
    switches.results["setupProcessing"] = vst3_abi::kNotImplemented;
    const auto runtime =
        instantiate_plugin(load_double(switches), double_descriptor(), "Tessaly", 48000, 512);
    ASSERT_FALSE(runtime);
    EXPECT_EQ(runtime.error().message, "VST3 ABI call `setupProcessing` failed with status 3");
}

// A failed re-preparation leaves the runtime created but stopped; the next one starts it again.
TEST(ProcessingPreparation, AnIoChangeDuringPreparationLeavesTheRuntimeStopped) {
    ComponentSwitches switches;
    switches.controller = recorder::ControllerKind::SingleObject;  // it holds the handler
    // The double asks for the restart when it receives exactly this call. Creation sets up at
    // 48000, so its text does not match and prepared_double() succeeds; the cue goes off at the
    // change to 44100.
    switches.restart =
        recorder::RestartCue{"setupProcessing(realtime, 32, 512, 44100)", vst3_abi::kIoChanged};
    auto runtime = prepared_double(switches);
    const auto failed = prepare_processing(runtime, 44100, 512);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, HostErrorKind::LayoutNeedsPreparation);
    EXPECT_FALSE(runtime.active());
    EXPECT_FALSE(runtime.processing());
    const Calls calls = plugin_calls();
    // The last two calls show that the failed preparation stopped the plug-in by itself,
    // processing first and then the component.
    EXPECT_EQ(Calls(calls.end() - 2, calls.end()), (Calls{"setProcessing(0)", "setActive(0)"}));
    EXPECT_EQ(frames_of(runtime.bus_buffers().outputs[0]), 512u);

    clear_calls();
    // These are the values the runtime was created with, yet the full start sequence is expected
    // because the runtime is stopped. For the same reason the list has no setProcessing(0) or
    // setActive(0) in front.
    ASSERT_TRUE(prepare_processing(runtime, 48000, 512));
    EXPECT_EQ(plugin_calls(), preparation("setupProcessing(realtime, 32, 512, 48000)"));
    // One I/O change was asked for, and the successful preparation has taken it into account, so
    // it does not fail over the same request again.
    EXPECT_EQ(runtime.io_change_snapshot(), 1u);
}

// A restart request after preparation makes the same values prepare again.
TEST(ProcessingPreparation, AnIoChangeAfterPreparationIsPreparedAgain) {
    auto runtime = prepared_double();
    // The handler is called directly, between preparations. The flag is kReloadComponent, and it
    // is enough to make the unchanged 48000 and 512 count as out of date, so the running plug-in
    // is stopped and started again.
    runtime.component_handler().restartComponent(vst3_abi::kReloadComponent);
    ASSERT_TRUE(prepare_processing(runtime, 48000, 512));
    EXPECT_EQ(plugin_calls(), repreparation("setupProcessing(realtime, 32, 512, 48000)"));
}

TEST(ProcessingPreparation, BuffersFollowTheBusesThePluginAgreedTo) {
    constexpr std::uint64_t kMono = 0x80000;
    struct Case {
        const char* name;
        ComponentSwitches switches;
        StereoLayoutRequest layout;
        // The expected vectors hold one entry per bus in bus order, so their lengths also give the
        // number of buses that must have buffers.
        std::vector<std::size_t> input_channels;
        std::vector<bool> input_active;
        std::vector<std::size_t> output_channels;
        bool has_sidechain;
    };
    ComponentSwitches mono_only;
    mono_only.audio_inputs = {{.channel_count = 1, .arrangement = kMono}};
    mono_only.audio_outputs = {{.channel_count = 1, .arrangement = kMono}};
    // The double turns down the arrangement it is offered and keeps its own mono one. The buffers
    // must then follow its answer, with one channel per bus, and not the stereo request.
    mono_only.arrangement_answer = recorder::ArrangementAnswer::RefuseAndKeep;
    ComponentSwitches sidechained;
    // The first input keeps the double's defaults, which give two channels. The second is a mono
    // bus of type 1, an auxiliary bus in VST3, which is what a sidechain request looks for.
    sidechained.audio_inputs = {BusSwitches{},
                                {.channel_count = 1, .name = "Side", .bus_type = 1,
                                 .arrangement = kMono}};
    sidechained.audio_outputs = {BusSwitches{}, BusSwitches{}};
    // The last two rows use the same plug-in and differ in the request alone. Without .sidechain =
    // 1 the second input still gets its one-channel buffer but stays inactive, so bus indexes do
    // not shift.
    const Case cases[] = {
        {"mono only", mono_only, {}, {1}, {true}, {1}, false},
        {"sidechain", sidechained, {.sidechain = 1}, {2, 1}, {true, true}, {2, 2}, true},
        {"aux bus unused", sidechained, {}, {2, 1}, {true, false}, {2, 2}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto runtime = create_plugin_runtime(load_double(c.switches), double_descriptor(),
                                             "Tessaly", c.layout, ProcessConfig{48000, 256, false},
                                             EventConfig{}, std::nullopt);
        ASSERT_TRUE(runtime) << runtime.error().message;
        const BusBuffers& buffers = runtime->bus_buffers();
        ASSERT_EQ(buffers.inputs.size(), c.input_channels.size());
        for (std::size_t k = 0; k < buffers.inputs.size(); ++k) {
            EXPECT_EQ(buffers.inputs[k].channels.size(), c.input_channels[k]);
            EXPECT_EQ(buffers.inputs[k].active, c.input_active[k]);
            // The pointer must lead to the storage of its own channel. Resizing the samples
            // without refreshing the pointers would leave them aimed at released memory.
            EXPECT_EQ(buffers.inputs[k].channel_pointers[0], buffers.inputs[k].channels[0].data());
            EXPECT_EQ(frames_of(buffers.inputs[k]), 256u);
        }
        ASSERT_EQ(buffers.outputs.size(), c.output_channels.size());
        for (std::size_t k = 0; k < buffers.outputs.size(); ++k) {
            EXPECT_EQ(buffers.outputs[k].channels.size(), c.output_channels[k]);
            // Just the first output is switched on. The double's second output still has its two
            // channels, as the size check above shows.
            EXPECT_EQ(buffers.outputs[k].active, k == 0);
        }
        EXPECT_EQ(buffers.has_sidechain, c.has_sidechain);
        // The index is looked at when a sidechain is present; it counts input buses, so 1 means
        // the second input.
        if (c.has_sidechain) {
            EXPECT_EQ(buffers.sidechain_bus, 1u);
        }
    }
}

TEST(ProcessingPreparation, AnOfflineRuntimeIsSetUpForOfflineProcessing) {
    // The third ProcessConfig value selects offline mode. It has to show both in the runtime's own
    // flag and in the mode the plug-in is told.
    auto runtime = create_plugin_runtime(load_double(), double_descriptor(), "Tessaly",
                                         StereoLayoutRequest{}, ProcessConfig{96000, 4096, true},
                                         EventConfig{}, std::nullopt);
    ASSERT_TRUE(runtime) << runtime.error().message;
    EXPECT_TRUE(runtime->offline());
    EXPECT_EQ(plugin_calls()[4], "setupProcessing(offline, 32, 4096, 96000)");
}

TEST(ProcessingPreparation, EventInputsAreActivatedAndTheSelectionRead) {
    ComponentSwitches switches;
    switches.event_inputs = {BusSwitches{.channel_count = 16, .name = "MIDI"},
                             BusSwitches{.channel_count = 1, .name = "Keys"}};
    {
        // No selection is given here, and the event input at index 0 is still activated. The
        // enclosing block ends this runtime before the next double is loaded.
        auto runtime = instantiate_plugin(load_double(switches), double_descriptor(), "Tessaly",
                                          48000, 512);
        ASSERT_TRUE(runtime) << runtime.error().message;
        const Calls calls = plugin_calls();
        EXPECT_NE(std::find(calls.begin(), calls.end(), "activateBus(event, Input, 0, 1)"),
                  calls.end());
    }
    // The selection holds bus indexes, so 1 picks the second event input. The prepared list then
    // has the single entry "Keys", found at position 0 although its bus index is 1.
    EventConfig events{.event_input_selection = std::vector<std::uint32_t>{1}};
    auto runtime =
        create_plugin_runtime(load_double(switches), double_descriptor(), "Tessaly",
                              StereoLayoutRequest{}, ProcessConfig{}, events, std::nullopt);
    ASSERT_TRUE(runtime) << runtime.error().message;
    ASSERT_EQ(runtime->prepared_event_inputs().size(), 1u);
    EXPECT_EQ(runtime->prepared_event_inputs()[0].name, "Keys");
}

TEST(ProcessingPreparation, AnExplicitLayoutIsNegotiatedAndChecked) {
    // Each pair is a bus index and the speaker arrangement wanted there. Stereo on bus 0 must come
    // out as two channels on each side.
    ExplicitLayout layout{.inputs = {{0, vst3_abi::kStereo}}, .outputs = {{0, vst3_abi::kStereo}}};
    auto runtime = create_plugin_runtime(load_double(), double_descriptor(), "Tessaly", layout,
                                         ProcessConfig{}, EventConfig{}, std::nullopt);
    ASSERT_TRUE(runtime) << runtime.error().message;
    EXPECT_EQ(runtime->bus_buffers().inputs[0].channels.size(), 2u);
    EXPECT_EQ(runtime->bus_buffers().outputs[0].channels.size(), 2u);
}

TEST(ProcessingPreparation, OutputCaptureIsResetAndItsBusesInstalled) {
    ComponentSwitches switches;
    switches.event_outputs = {BusSwitches{.channel_count = 16, .name = "MIDI Out"}};
    // Names event output bus 0 for capture and gives a size to each store: events, parameter
    // queues and points.
    EventConfig events{.output_capture = {.event_output_buses = {0},
                                          .event_capacity = 16,
                                          .parameter_queue_capacity = 4,
                                          .point_capacity = 64}};
    auto runtime = create_plugin_runtime(load_double(switches), double_descriptor(), "Tessaly",
                                         StereoLayoutRequest{}, ProcessConfig{}, events,
                                         std::nullopt);
    ASSERT_TRUE(runtime) << runtime.error().message;
    ASSERT_TRUE(runtime->output_capture());
    EXPECT_TRUE(runtime->output_capture()->events && runtime->output_capture()->parameters);
    const Calls calls = plugin_calls();
    const auto on = std::find(calls.begin(), calls.end(), "activateBus(event, Output, 0, 1)");
    const auto active = std::find(calls.begin(), calls.end(), "setActive(1)");
    ASSERT_NE(on, calls.end());
    // Both positions come from the same copy of the log, so comparing them compares call order:
    // the event output bus must be switched on before the component is made active.
    EXPECT_LT(on, active);
}

}  // namespace
