// A live instance of the test double: created, initialised, connected, restored and prepared in
// the contract's order, taken apart in reverse with the module last, and released exactly as far
// as it got when any step fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "runtime_double.hpp"
#include "vst3_host/runtime/block_processing.hpp"
#include "vst3_host/runtime/plugin_runtime.hpp"
#include "vst3_host/runtime/plugin_state.hpp"

namespace {

using namespace vst3_host;
using namespace runtime_double;
using recorder::ComponentSwitches;
using recorder::ControllerKind;

// Arrangement and setup are agreed while the plug-in is inactive, buses are switched on next, and
// setProcessing follows setActive. The numbers are a 0x3 mask for one bus each way, 32-bit
// samples, blocks of 512 and 48000 Hz. The tests splice this list into longer expectations, so it
// has to match the recorded text exactly.
const Calls kStereoPreparation{
    "setBusArrangements(in [0x3]/1, out [0x3]/1)", "setupProcessing(realtime, 32, 512, 48000)",
    "activateBus(audio, Input, 0, 1)",             "activateBus(audio, Output, 0, 1)",
    "setActive(1)",                                "setProcessing(1)"};

// The zero-sample process call that makes a restored state stick, with its stopped transport.
const Calls kFlush{"process(0)", "context(state 0x2600, tempo 120, 4/4, sample 0)"};

// Strings the expected sections together in call order, so that each test spells out only what
// differs.
Calls joined(std::initializer_list<Calls> parts) {
    Calls all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A separate controller with connection points and a state on both sides: every step exists.
ComponentSwitches full_plugin() {
    ComponentSwitches switches;
    switches.controller = ControllerKind::Separate;
    // The component holds the bytes that the saved text also carries, but the controller starts
    // with 9 where the saved text has 4 5. A controller state that was never restored is therefore
    // visible.
    switches.component_state = std::vector<std::uint8_t>{1, 2, 3};
    switches.controller_state = std::vector<std::uint8_t>{9};
    return switches;
}

// Saved text for the double: component bytes 1 2 3, controller bytes 4 5.
SavedPluginState saved_state() { return {kDoubleUid, "AQID", "BAU="}; }

// Passes the saved state every time, so a runtime made here has gone through restore and flush as
// well as creation. Tests that want an instance without them call instantiate_plugin instead.
std::expected<PluginRuntime, HostError> create_full(const ComponentSwitches& switches,
                                                    StereoLayoutRequest layout = {},
                                                    EventConfig events = {}) {
    return instantiate_with_state(load_double(switches), double_descriptor(), "Tessaly", layout,
                                  ProcessConfig{}, std::move(events), saved_state());
}

TEST(PluginRuntime, CreatesAndTearsDownInTheContractsOrder) {
    {
        // The runtime lives in this inner scope so that its destructor has run by the time the
        // second list is compared.
        auto runtime = create_full(full_plugin());
        ASSERT_TRUE(runtime) << runtime.error().message;
        EXPECT_TRUE(runtime->has_separate_controller());
        EXPECT_TRUE(runtime->controller_connected());
        EXPECT_TRUE(runtime->active() && runtime->processing());
        // The controller hears the component's state twice. First it gets the state the component
        // starts with, read by getState, and then the restored one. Its own saved bytes come last,
        // after the component state they belong to. Audio is prepared only when both sides are
        // restored.
        EXPECT_EQ(plugin_calls(),
                  joined({{"createInstance(component)", "component initialize",
                           "getControllerClassId", "createInstance(controller)",
                           "controller initialize", "setComponentHandler", "component connect",
                           "controller connect", "component getState",
                           "setComponentState(3 bytes)"},
                          // the saved state
                          {"component setState(3 bytes)", "setComponentState(3 bytes)",
                           "controller setState(2 bytes)"},
                          kStereoPreparation, kFlush}));
        // Leaves only the teardown calls for the check after the scope.
        clear_calls();
    }
    // Processing stops before the plug-in is deactivated. The two sides are disconnected and the
    // handler is taken away while both are still initialised. Both are terminated before either is
    // released, and the module goes last, because the code of those releases lives in it.
    EXPECT_EQ(plugin_calls(),
              joined({{"setProcessing(0)", "setActive(0)", "component disconnect",
                       "controller disconnect", "setComponentHandler(null)",
                       "controller terminate", "component terminate", "controller release",
                       "component release"},
                      kUnload}));
    EXPECT_EQ(recorder::live_objects(), 0);
}

TEST(PluginRuntime, ASingleObjectIsInitialisedOnceAndNeverConnected) {
    {
        ComponentSwitches switches;
        switches.controller = ControllerKind::SingleObject;
        // The state is there to be read, yet the expected calls contain no getState or
        // setComponentState: an object that is both sides already knows its own state.
        switches.component_state = std::vector<std::uint8_t>{7};
        // No saved state is given here, so the preparation is not followed by the zero-sample
        // process call.
        auto runtime = instantiate_plugin(load_double(switches), double_descriptor(), "Tessaly",
                                          48000, 512);
        ASSERT_TRUE(runtime) << runtime.error().message;
        EXPECT_NE(runtime->controller(), nullptr);
        EXPECT_FALSE(runtime->has_separate_controller());
        EXPECT_FALSE(runtime->controller_connected());
    }
    // Nothing was cleared, so creation and teardown appear in one list. The handler is set and
    // removed although there is no second object. Terminate and release come once; a second call
    // for the controller's role would hit the same object again.
    EXPECT_EQ(plugin_calls(),
              joined({{"createInstance(component)", "component initialize", "setComponentHandler"},
                      kStereoPreparation,
                      {"setProcessing(0)", "setActive(0)", "setComponentHandler(null)",
                       "component terminate", "component release"},
                      kUnload}));
}

// Each way a separate controller can fall short leaves the plug-in loaded without it (or, with
// one side lacking a connection point, unconnected), and releases exactly what was made.
TEST(PluginRuntime, AControllerThatFallsShortIsLeftOutWithoutError) {
    struct Case {
        const char* name;
        std::function<void(ComponentSwitches&)> change;
        bool has_controller;
        // Empty when the double names no controller class, because nothing is then created.
        Calls controller_calls;  // between getControllerClassId and the preparation
        Calls teardown;          // between setActive(0) and the component's terminate
    };
    // "Not implemented" from initialize counts as success, while "false" does not. No component
    // state is set in these cases, so getState is not followed by setComponentState. Without a
    // connection point on the component neither side is connected, and the teardown has no
    // disconnect, but the state is still read.
    const Case cases[] = {
        {"no controller class", [](auto& s) { s.controller = ControllerKind::None; }, false, {}, {}},
        {"controller not created",
         [](auto& s) { s.results["createInstance(controller)"] = vst3_abi::kResultFalse; }, false,
         {"createInstance(controller)"}, {}},
        // Never used, so never terminated: released at once.
        {"controller initialize refused",
         [](auto& s) { s.results["controller initialize"] = vst3_abi::kResultFalse; }, false,
         {"createInstance(controller)", "controller initialize", "controller release"}, {}},
        {"controller initialize not implemented",
         [](auto& s) { s.results["controller initialize"] = vst3_abi::kNotImplemented; }, true,
         {"createInstance(controller)", "controller initialize", "setComponentHandler",
          "component connect", "controller connect", "component getState"},
         {"component disconnect", "controller disconnect", "setComponentHandler(null)",
          "controller terminate"}},
        {"component without a connection point",
         [](auto& s) { s.component_connection_point = false; }, true,
         {"createInstance(controller)", "controller initialize", "setComponentHandler",
          "component getState"},
         {"setComponentHandler(null)", "controller terminate"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComponentSwitches switches;
        switches.controller = ControllerKind::Separate;
        // Applied after the controller kind is set, so a case can override it, as the first one
        // does with None.
        c.change(switches);
        // Copied out of the inner scope, since the runtime is gone when it is compared.
        bool had_controller = false;
        {
            auto runtime = instantiate_plugin(load_double(switches), double_descriptor(),
                                              "Tessaly", 48000, 512);
            ASSERT_TRUE(runtime) << runtime.error().message;
            had_controller = runtime->controller() != nullptr;
            // The view is a temporary and dies at the end of this statement. Its creation and
            // release therefore stand next to each other in the list, after the preparation and
            // before the teardown.
            EXPECT_EQ(create_controller_view(*runtime).has_value(), c.has_controller);
        }
        EXPECT_EQ(had_controller, c.has_controller);
        // The list is put together in time order: the fixed start, the controller's part, the
        // preparation, the view if there is one, and then the way down.
        Calls expected = {"createInstance(component)", "component initialize",
                          "getControllerClassId"};
        expected = joined({expected, c.controller_calls, kStereoPreparation});
        if (c.has_controller) expected = joined({expected, {"createView(editor)", "view release"}});
        expected = joined({expected, {"setProcessing(0)", "setActive(0)"}, c.teardown,
                           {"component terminate"}});
        // The controller is released after the component's terminate, not straight after its own,
        // so its release cannot be part of the case's `teardown`.
        if (c.has_controller) expected.push_back("controller release");
        expected = joined({expected, {"component release"}, kUnload});
        EXPECT_EQ(plugin_calls(), expected);
        EXPECT_EQ(recorder::live_objects(), 0);
    }
}

// A failure at any step releases, in reverse, exactly what exists; nothing of the plug-in stays
// alive and the module is unloaded.
TEST(PluginRuntime, AFailureAtAnyStepReleasesWhatExistsInReverse) {
    // The way down for a plug-in that is created, initialised and connected but not active. Cases
    // that fail after activation put the calls that stop it in front; cases that fail before the
    // connection list their shorter way down themselves.
    const Calls unwind_created{"component disconnect", "controller disconnect",
                               "setComponentHandler(null)", "controller terminate",
                               "component terminate", "controller release", "component release"};
    struct Case {
        const char* name;
        std::function<void(ComponentSwitches&)> change;
        StereoLayoutRequest layout;
        std::string message;
        // Serves as the anchor: the calls before it are not compared, and those after it must
        // match in full.
        std::string failing_call;  // the last call the double records before the failure
        Calls after;               // everything recorded after it
        EventConfig events{};
    };
    // The cases follow the order of creation. A component whose initialize failed is only
    // released, while one that lacks an audio processor was initialised and so must be terminated
    // first. A throwing plug-in gives status 4, the same as an internal error.
    const Case cases[] = {
        {"component not created",
         [](auto& s) { s.results["createInstance(component)"] = vst3_abi::kResultFalse; }, {},
         "VST3 ABI call `createInstance(IComponent)` failed with status 1",
         "createInstance(component)", kUnload},
        {"component initialize fails",
         [](auto& s) { s.results["component initialize"] = vst3_abi::kInternalError; }, {},
         "VST3 ABI call `IPluginBase::initialize` failed with status 4", "component initialize",
         joined({{"component release"}, kUnload})},
        {"no audio processor", [](auto& s) { s.audio_processor = false; }, {},
         "VST3 ABI call `query IAudioProcessor` failed with status -1", "component initialize",
         joined({{"component terminate", "component release"}, kUnload})},
        {"component refuses its state",
         [](auto& s) { s.results["component setState"] = vst3_abi::kNotImplemented; }, {},
         "VST3 ABI call `IComponent::setState` failed with status 3",
         "component setState(3 bytes)", joined({unwind_created, kUnload})},
        {"controller refuses its state",
         [](auto& s) { s.results["controller setState"] = vst3_abi::kResultFalse; }, {},
         "VST3 ABI call `IEditController::setState` failed with status 1",
         "controller setState(2 bytes)", joined({unwind_created, kUnload})},
        {"17 input buses", [](auto& s) { s.audio_input_count = 17; }, {},
         "invalid audio configuration: plugin declares unsupported audio bus count (17 in, 1 out)",
         "controller setState(2 bytes)", joined({unwind_created, kUnload})},
        {"3-channel sidechain",
         [](auto& s) {
             // Adds a second input bus whose mask has three bits. The arrangement is still offered
             // to the plug-in, and the sidechain is refused when its channel count is looked at
             // afterwards.
             s.audio_inputs.push_back(
                 {.channel_count = 3, .name = "Side", .bus_type = 1, .arrangement = 0x7});
         },
         {.sidechain = 1}, "invalid audio configuration: sidechain bus 1 has 3 channels",
         "setBusArrangements(in [0x3 0x7]/2, out [0x3]/1)", joined({unwind_created, kUnload})},
        {"setupProcessing not implemented",
         [](auto& s) { s.results["setupProcessing"] = vst3_abi::kNotImplemented; }, {},
         "VST3 ABI call `setupProcessing` failed with status 3",
         "setupProcessing(realtime, 32, 512, 48000)", joined({unwind_created, kUnload})},
        {"sidechain will not activate",
         [](auto& s) {
             // The main input is activated before this bus fails. The expected way down still
             // holds no call that switches a bus off again.
             s.audio_inputs.push_back({.channel_count = 2, .name = "Side", .bus_type = 1,
                                       .activate_result = vst3_abi::kResultFalse});
         },
         {.sidechain = 1}, "VST3 ABI call `activateBus(sidechain)` failed with status 1",
         "activateBus(audio, Input, 1, 1)", joined({unwind_created, kUnload})},
        {"captured event output bus missing", [](auto&) {}, {},
         "VST3 event output bus 3 is unavailable", "activateBus(audio, Output, 0, 1)",
         joined({unwind_created, kUnload}),
         {.output_capture = {.event_output_buses = {3}, .event_capacity = 8}}},
        {"setActive fails", [](auto& s) { s.results["setActive"] = vst3_abi::kInternalError; }, {},
         "VST3 ABI call `setActive(1)` failed with status 4", "setActive(1)",
         joined({unwind_created, kUnload})},
        {"setProcessing fails",
         [](auto& s) { s.results["setProcessing"] = vst3_abi::kResultFalse; }, {},
         "VST3 ABI call `setProcessing(1)` failed with status 1", "setProcessing(1)",
         joined({{"setActive(0)"}, unwind_created, kUnload})},
        {"I/O change inside setActive",
         [](auto& s) { s.restart = recorder::RestartCue{"setActive(1)", vst3_abi::kIoChanged}; },
         {}, "the VST3 audio layout needs preparation after an I/O change", "restartComponent(2) -> 0",
         joined({{"setProcessing(1)", "setProcessing(0)", "setActive(0)"}, unwind_created,
                 kUnload})},
        // A plug-in that throws is a failed call; teardown carries on past a throwing terminate.
        {"setupProcessing throws",
         [](auto& s) { s.throws = {"setupProcessing", "controller terminate"}; }, {},
         "VST3 ABI call `setupProcessing` failed with status 4",
         "setupProcessing(realtime, 32, 512, 48000)", joined({unwind_created, kUnload})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case begins with the complete plug-in, so a failure at a late step has the most to
        // take down.
        ComponentSwitches switches = full_plugin();
        c.change(switches);
        // A failed creation returns only the error, so the whole way down has already been
        // recorded when this line is done.
        const auto runtime = create_full(switches, c.layout, c.events);
        ASSERT_FALSE(runtime);
        EXPECT_EQ(runtime.error().message, c.message);
        const Calls calls = plugin_calls();
        // Finds the first match. The anchor is text from the double's record, which may differ
        // from the call named in the message: a missing interface shows up after "component
        // initialize".
        const auto failing = std::find(calls.begin(), calls.end(), c.failing_call);
        // Without a match, the step past the anchor below would run beyond the end of the list, so
        // the test stops here and prints what was recorded.
        ASSERT_NE(failing, calls.end()) << ::testing::PrintToString(calls);
        // In the I/O case the request arrives inside setActive but is acted on only after
        // setProcessing(1). Its expected list therefore begins with that call and then stops and
        // deactivates the plug-in.
        EXPECT_EQ(Calls(failing + 1, calls.end()), c.after) << ::testing::PrintToString(calls);
        EXPECT_EQ(recorder::live_objects(), 0);
    }
}

// Saved text, a bad class or a bad selection is refused before the plug-in is touched, and the
// module handle given is dropped.
TEST(PluginRuntime, BadArgumentsAreRefusedBeforeAnythingIsCreated) {
    // The defaults describe a valid request, so each case names just the argument it spoils.
    struct Case {
        const char* name;
        std::string uid = kDoubleUid;
        std::optional<SavedPluginState> saved{};
        EventConfig events{};
        std::string message{};
    };
    // Has the form of a class id but differs from the double's, so the mismatch is what gets
    // reported and not the format.
    const std::string other_class = "4D72766B54736C79417564696F303032";
    // Base64 text comes in groups of four characters, so "AAA" is incomplete. Its expected message
    // is taken from decode_saved_state itself, which checks that the decoder's error is passed on
    // unchanged. The selection {1, 0, 1} names bus 1 twice, and the capture lists bus 2 twice.
    const Case cases[] = {
        {.name = "bad uid", .uid = "4d72766b", .message = "invalid VST3 UID string: 4d72766b"},
        {.name = "state of another class",
         .saved = SavedPluginState{other_class, "AQID", ""},
         .message = "VST3 state belongs to class " + other_class + ", expected " + kDoubleUid},
        {.name = "bad padding",
         .saved = SavedPluginState{kDoubleUid, "AAA", ""},
         .message = decode_saved_state(kDoubleUid, {kDoubleUid, "AAA", ""}).error().message},
        {.name = "event input twice",
         .events = {.event_input_selection = std::vector<std::uint32_t>{1, 0, 1}},
         .message = "VST3 event input bus 1 is selected more than once"},
        {.name = "output capture contradicts itself",
         .events = {.output_capture = {.event_output_buses = {2, 2}, .event_capacity = 8}},
         .message = "invalid VST3 output capture configuration"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A changed copy: the module still holds the double's class, and only the requested id is
        // wrong.
        auto descriptor = double_descriptor();
        descriptor.uid = c.uid;
        const auto runtime =
            instantiate_with_state(load_double(full_plugin()), descriptor, "Tessaly",
                                   StereoLayoutRequest{}, ProcessConfig{}, c.events, c.saved);
        ASSERT_FALSE(runtime);
        EXPECT_EQ(runtime.error().message, c.message);
        // The module was loaded before the arguments were looked at, so unloading it is the one
        // call expected, with no createInstance before it.
        EXPECT_EQ(plugin_calls(), kUnload);
    }
}

TEST(PluginRuntime, ControllerStateForASingleObjectFailsBeforeAnyStateIsSet) {
    ComponentSwitches switches;
    switches.controller = ControllerKind::SingleObject;
    // The saved text carries two controller bytes, and an object that is both sides has no
    // separate controller to give them to.
    const auto runtime = create_full(switches);
    ASSERT_FALSE(runtime);
    EXPECT_EQ(runtime.error().message,
              "state encoding error: saved controller state requires a separate edit controller");
    // Matches "component setState" and "controller setState". The component must not be left half
    // restored when the controller's part cannot be applied.
    for (const auto& call : plugin_calls()) EXPECT_EQ(call.find("setState"), std::string::npos);
    EXPECT_EQ(recorder::live_objects(), 0);
}

TEST(PluginRuntime, RestoredStateSavesAgainAsTheSameText) {
    auto runtime = create_full(full_plugin());
    ASSERT_TRUE(runtime) << runtime.error().message;
    // Reads both sides anew through their interfaces instead of returning the text that was given
    // at creation.
    const auto saved = read_runtime_state(runtime->descriptor().uid, runtime->component(),
                                          runtime->controller());
    ASSERT_TRUE(saved) << saved.error().message;
    // The double's controller started with the byte 9, so getting "BAU=" back means that the
    // restored bytes 4 5 really replaced it.
    EXPECT_EQ(*saved, saved_state());
}

// Only a restored instance is flushed, once, right after its preparation: whatever the plug-in
// answers, and with a restart it asks for meanwhile taken as the state's own.
TEST(PluginRuntime, ARestoredInstanceIsFlushedOnceAfterItsPreparation) {
    struct Case {
        const char* name;
        std::function<void(ComponentSwitches&)> change;
        Calls after_flush;  // what follows "process(0)" up to the end of creation
    };
    const std::string context = kFlush[1];
    // Builds a case's change: the double asks for a restart with these flags at the moment it
    // records "process(0)". The flags are captured by value because the returned function outlives
    // the parameter.
    const auto restart = [](std::int32_t flags) {
        return [flags](ComponentSwitches& s) { s.restart = recorder::RestartCue{"process(0)", flags}; };
    };
    // A refused or throwing flush does not fail the creation. A latency change is cleared with no
    // further calls, while an I/O change stops the plug-in and prepares it once more. The restart
    // is recorded before the context line because it is triggered as soon as the process call is
    // recorded.
    const Case cases[] = {
        {"answered", [](auto&) {}, {context}},
        {"refused", [](auto& s) { s.results["process"] = vst3_abi::kResultFalse; }, {context}},
        {"thrown", [](auto& s) { s.throws = {"process"}; }, {context}},
        {"a latency change asked for", restart(vst3_abi::kLatencyChanged),
         {"restartComponent(8) -> 0", context}},
        {"an I/O change asked for", restart(vst3_abi::kIoChanged),
         joined({{"restartComponent(2) -> 0", context, "setProcessing(0)", "setActive(0)"},
                 kStereoPreparation})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComponentSwitches switches = full_plugin();
        c.change(switches);
        auto runtime = create_full(switches);
        ASSERT_TRUE(runtime) << runtime.error().message;
        // Even after an I/O change the instance comes back ready to process, because the second
        // preparation has dealt with the request.
        EXPECT_TRUE(check_processing_ready(*runtime));
        // No request is left for the host to act on when creation returns.
        EXPECT_EQ(runtime->component_handler().restart_flags(), 0u);
        const Calls calls = plugin_calls();
        const auto flush = std::find(calls.begin(), calls.end(), "process(0)");
        ASSERT_NE(flush, calls.end()) << ::testing::PrintToString(calls);
        // The preparation has six calls, so the six entries just before the flush must be exactly
        // those.
        EXPECT_EQ(Calls(flush - 6, flush), kStereoPreparation);
        EXPECT_EQ(Calls(flush + 1, calls.end()), c.after_flush) << ::testing::PrintToString(calls);
        // The second preparation in the I/O case is not followed by another flush.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "process(0)"), 1);
    }

    // The same plug-in without saved text: it is prepared, but no process call reaches it.
    auto fresh = instantiate_plugin(load_double(full_plugin()), double_descriptor(), "Tessaly", 48000, 512);
    ASSERT_TRUE(fresh) << fresh.error().message;
    EXPECT_EQ(calls_starting({"process("}), Calls{});
}

// Restarts the plug-in asks for while loading its state describe that state: the I/O-changed and
// latency-changed requests are cleared, a reload request stays, and the counts are kept.
TEST(PluginRuntime, RestartsRequestedWhileRestoringAreClearedButReload) {
    ComponentSwitches switches = full_plugin();
    // One request carrying four flags, which shows that each flag is handled by itself and not the
    // request as a whole.
    const auto flags = vst3_abi::kReloadComponent | vst3_abi::kIoChanged |
                       vst3_abi::kLatencyChanged | vst3_abi::kParamValuesChanged;
    // Fires while the component takes its saved bytes, which is before the audio preparation.
    switches.restart = recorder::RestartCue{"component setState(3 bytes)", flags};
    auto runtime = create_full(switches);
    ASSERT_TRUE(runtime) << runtime.error().message;
    const auto& handler = runtime->component_handler();
    // The preparation that follows covers the I/O and latency requests. A reload and changed
    // parameter values still concern the host, so those two flags stay.
    EXPECT_EQ(handler.restart_flags(), static_cast<std::uint32_t>(vst3_abi::kReloadComponent |
                                                                  vst3_abi::kParamValuesChanged));
    EXPECT_EQ(handler.io_change_count(), 1u);
    // The runtime's snapshot equals the handler's count, so the change made while restoring is
    // accounted for and does not look like a new one.
    EXPECT_EQ(runtime->io_change_snapshot(), 1u);
    EXPECT_EQ(handler.value_change_count(), 1u);
}

TEST(PluginRuntime, ComponentAndControllerExchangeHostMessagesIntact) {
    ComponentSwitches switches = full_plugin();
    switches.exchange_messages = true;
    auto runtime = create_full(switches);
    ASSERT_TRUE(runtime) << runtime.error().message;
    // The values are picked to expose losses on the way. The integer needs more than 32 bits, the
    // float is printed with 17 digits, the string has characters outside ASCII, and the binary
    // block contains a zero byte that would cut it short if it were treated as text.
    const std::string attributes =
        " int=-1234567890123 float=0.10000000000000001 string=Grüße ☃ binary=00 01 00 ff";
    const Calls calls = plugin_calls();
    const auto connect = std::find(calls.begin(), calls.end(), "controller connect");
    // Makes sure that two entries follow the connection before they are copied.
    ASSERT_GE(std::distance(connect, calls.end()), 3);
    // The component's greeting and the controller's answer come straight after the connection and
    // before the component's state is read.
    EXPECT_EQ(Calls(connect + 1, connect + 3),
              (Calls{"component notify hello" + attributes, "controller notify reply" + attributes}));
}

// The double's editor "moves" a parameter whenever the host sets one: its edits reach the
// handler through the real ABI, clamped, with NaN refused.
TEST(PluginRuntime, EditsFromTheControllerReachTheHandler) {
    ComponentSwitches switches;
    switches.controller = ControllerKind::SingleObject;
    auto runtime =
        instantiate_plugin(load_double(switches), double_descriptor(), "Tessaly", 48000, 512);
    ASSERT_TRUE(runtime) << runtime.error().message;
    auto* controller = runtime->controller();
    clear_calls();
    // The double records what it sent, hence 1.7 in the call list, while the handler keeps the
    // value held to 1.0. Status 0 tells the controller that the edit was taken.
    controller->setParamNormalized(7, 1.7);
    controller->setParamNormalized(8, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(plugin_calls(), (Calls{"performEdit(7, 1.7) -> 0", "performEdit(8, nan) -> 2"}));
    std::vector<ParameterEdit> edits(4);
    // The buffer has four places and the return value says how many were filled. It is 1 because
    // the NaN edit was refused with status 2 and never queued.
    ASSERT_EQ(runtime->component_handler().take_pending_edits(edits), 1u);
    EXPECT_EQ(edits[0], (ParameterEdit{1.0, 7, 0}));
    EXPECT_EQ(runtime->pending_controller_edits().capacity(), kMaxPendingEdits);
}

// The view keeps the module loaded after its runtime is gone; the module goes with the view.
TEST(PluginRuntime, AControllerViewKeepsTheModuleLoaded) {
    ComponentSwitches switches;
    switches.controller = ControllerKind::SingleObject;
    // Declared outside the inner scope so that it outlives the runtime.
    std::optional<ControllerView> view;
    {
        auto runtime =
            instantiate_plugin(load_double(switches), double_descriptor(), "Tessaly", 48000, 512);
        ASSERT_TRUE(runtime) << runtime.error().message;
        view = create_controller_view(*runtime);
        ASSERT_TRUE(view);
        clear_calls();
    }
    // The component is released, but the module's unload is not in the list yet: the view's code
    // lives in the module.
    EXPECT_EQ(plugin_calls().back(), "component release");
    view.reset();
    // The view's release comes before the unload. The other way round, the release would run code
    // that is no longer mapped.
    EXPECT_EQ(plugin_calls(), joined({{"setProcessing(0)", "setActive(0)",
                                       "setComponentHandler(null)", "component terminate",
                                       "component release", "view release"},
                                      kUnload}));
    EXPECT_EQ(recorder::live_objects(), 0);
}

TEST(PluginRuntime, AnEditorlessControllerGivesNoView) {
    ComponentSwitches switches;
    switches.controller = ControllerKind::SingleObject;
    // The controller exists and the plug-in loads as usual; only the request for an editor is
    // turned down.
    switches.results["createView"] = vst3_abi::kResultFalse;
    auto runtime =
        instantiate_plugin(load_double(switches), double_descriptor(), "Tessaly", 48000, 512);
    ASSERT_TRUE(runtime) << runtime.error().message;
    EXPECT_FALSE(create_controller_view(*runtime));
}

TEST(PluginRuntime, MovingARuntimeTearsDownTheOneItReplaces) {
    auto first = instantiate_plugin(load_double(), double_descriptor(), "Tessaly", 48000, 512);
    ASSERT_TRUE(first) << first.error().message;
    // The instance changes owner without being touched. The emptied runtime in `first` must not
    // take it down when it is destroyed.
    PluginRuntime moved = std::move(*first);
    EXPECT_TRUE(moved.active());
    // Assigning over a live runtime has to take its plug-in down first, or the old instance would
    // be lost while still active.
    moved = *instantiate_plugin(load_double(), double_descriptor(), "Tessaly", 48000, 512);
    // The first instance went down in order before the second took its place.
    const Calls calls = plugin_calls();
    // The second instance is still running, so the first match belongs to the one that was
    // replaced.
    const auto terminate = std::find(calls.begin(), calls.end(), "component terminate");
    ASSERT_NE(terminate, calls.end());
    // This double has neither a connection nor a handler to undo, so deactivation stands directly
    // before terminate.
    EXPECT_EQ(*(terminate - 1), "setActive(0)");
    // Only the second instance's component is left, held by `moved`; the runtimes moved from hold
    // nothing.
    EXPECT_EQ(recorder::live_objects(), 1);
}

}  // namespace
