// Replacement instances of the test double: what a source carries over from the live instance,
// the offline preparation at the render's rate, the module's lifetime, and failures that leave
// nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "runtime_double.hpp"
#include "vst3_host/runtime/block_processing.hpp"
#include "vst3_host/runtime/hosted_insert.hpp"
#include "vst3_host/runtime/replacement.hpp"

namespace {

using namespace vst3_host;
using namespace runtime_double;
using recorder::BusSwitches;
using recorder::ComponentSwitches;
using Bytes = std::vector<std::uint8_t>;
using Samples = std::vector<float>;

// Captures a source from a live instance and builds a second, offline instance from it, then
// checks what was carried over and what is cleaned up. The recorder is shared by both instances:
// it keeps the call log, the count of live objects and the switches that the next created double
// will follow. Tests therefore capture first, change the switches next and instantiate last, so
// that the replacement differs from the live instance without touching it. A source can be copied
// or moved into instantiate_replacement, and it holds the module while it lives.
ComponentSwitches separate_with_state() {
    return {.controller = recorder::ControllerKind::Separate,
            .component_state = Bytes{1, 2, 3},
            .controller_state = Bytes{4, 5}};
}

// Creates the live side with default settings, which prepare it at 48000 in real time. Clearing
// the log afterwards means that later checks find just the calls made by capturing and replacing.
PluginRuntime live_runtime(const ComponentSwitches& switches,
                           std::string_view host_name = "Tessaly") {
    auto runtime = create_plugin_runtime(load_double(switches), double_descriptor(), host_name,
                                         StereoLayoutRequest{}, ProcessConfig{}, EventConfig{},
                                         std::nullopt);
    EXPECT_TRUE(runtime) << runtime.error().message;
    clear_calls();
    return std::move(*runtime);
}

// Matches the whole logged text, arguments included, but says nothing about order or how often the
// call was made.
bool called(const std::string& call) { return std::ranges::count(plugin_calls(), call) > 0; }

TEST(Replacement, StartsFromTheStateAtCaptureAndIsPreparedOfflineAtTheRendersRate) {
    // The name holds characters outside ASCII, so the comparison below also shows that its bytes
    // come through the capture unchanged.
    auto live = live_runtime(separate_with_state(), "Tessaly — Bühne");
    auto source = capture_replacement_source(live);
    ASSERT_TRUE(source) << source.error().message;
    EXPECT_EQ(source->host_name, "Tessaly — Bühne");
    EXPECT_EQ(source->descriptor, double_descriptor());
    EXPECT_EQ(source->state, (RestoreRecord{Bytes{1, 2, 3}, Bytes{4, 5}}));

    // A new double starts with other bytes of its own: the replacement must be given the
    // captured ones.
    auto switches = separate_with_state();
    switches.component_state = Bytes{9};
    switches.controller_state = Bytes{8};
    // Affects the double created next from the module already loaded; the live instance keeps the
    // state it was built with.
    recorder::set_switches({.component = switches});
    clear_calls();
    auto replacement = instantiate_replacement(std::move(*source), 44100, 512);
    ASSERT_TRUE(replacement) << replacement.error().message;
    // The byte counts tell the two sources apart: the captured states have 3 and 2 bytes, while
    // the new double's own have 1 each.
    EXPECT_TRUE(called("component setState(3 bytes)"));
    EXPECT_TRUE(called("controller setState(2 bytes)"));
    EXPECT_TRUE(called("setupProcessing(offline, 32, 512, 44100)"));
    EXPECT_TRUE(replacement->offline());
    EXPECT_EQ(replacement->prepared_sample_rate(), 44100);
    // The render's settings must stay with the replacement. The live instance remains in real time
    // at 48000 although both come from the same module.
    EXPECT_FALSE(live.offline());
    EXPECT_EQ(live.prepared_sample_rate(), 48000);

    const auto saved = read_runtime_state(kDoubleUid, replacement->component(),
                                          replacement->controller());
    const auto live_saved = read_runtime_state(kDoubleUid, live.component(), live.controller());
    ASSERT_TRUE(saved && live_saved);
    // Reads the state back from both instances, which shows that the replacement holds the
    // captured bytes and not just that setState was called.
    EXPECT_EQ(*saved, *live_saved);
}

TEST(Replacement, CarriesTheMidiMappingAndTheEventConfiguration) {
    const BusSwitches midi{.channel_count = 2, .name = "MIDI", .arrangement = std::nullopt};
    const recorder::MidiAssignment cc7{.parameter_id = 3, .bus_index = 0, .channel = 1,
                                       .controller = 7};
    ComponentSwitches switches{.event_inputs = {midi},
                               .controller = recorder::ControllerKind::Separate,
                               .midi_mapping = {.mapping2 = true, .midi1 = {cc7}}};
    auto live = create_plugin_runtime(
        load_double(switches), double_descriptor(), "Tessaly", StereoLayoutRequest{},
        ProcessConfig{}, EventConfig{.event_input_selection = std::vector<std::uint32_t>{0}},
        std::nullopt);
    ASSERT_TRUE(live) << live.error().message;
    // The limit is exactly the one assignment the live double makes. It fits here, and it makes a
    // single extra assignment enough to fail further down.
    const MidiMappingConfig config{.event_buses = {0}, .limit = 1};
    ASSERT_TRUE(prepare_midi_mapping(*live, config));

    auto source = capture_replacement_source(*live);
    ASSERT_TRUE(source) << source.error().message;
    EXPECT_EQ(source->midi_mapping, config);
    EXPECT_EQ(source->events.event_input_selection, std::vector<std::uint32_t>{0});
    // Passes a copy, because the same source is needed again for the refused attempt below.
    auto replacement = instantiate_replacement(*source, 44100, 512);
    ASSERT_TRUE(replacement) << replacement.error().message;
    ASSERT_TRUE(replacement->midi_mapping());
    EXPECT_EQ(replacement->midi_mapping()->assignments, live->midi_mapping()->assignments);
    EXPECT_EQ(replacement->event_input_selection(), live->event_input_selection());

    // A new instance that assigns more than the live one's limit is torn down again.
    const int alive = recorder::live_objects();
    // Makes two assignments against the captured limit of 1. The switch is changed after the
    // capture, so the limit comes from the source and the excess from the new instance.
    switches.midi_mapping.midi1.push_back({.parameter_id = 4, .controller = 1});
    recorder::set_switches({.component = switches});
    auto refused = instantiate_replacement(std::move(*source), 44100, 512);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "VST3 MIDI controller mappings exceed the configured limit of 1");
    EXPECT_EQ(recorder::live_objects(), alive);
}

TEST(Replacement, ASourceKeepsTheModuleOnlyAsLongAsItLives) {
    // Held in an optional so that reset() can destroy the live instance at a chosen point while
    // the source goes on.
    std::optional<PluginRuntime> live = live_runtime({});
    {
        auto source = capture_replacement_source(*live);
        ASSERT_TRUE(source);
    }
    EXPECT_FALSE(called("unload"));  // the live instance still holds the module

    auto source = capture_replacement_source(*live);
    ASSERT_TRUE(source);
    live.reset();
    EXPECT_FALSE(called("unload"));  // now the source holds it
    {
        // Moving the source leaves the replacement as the last holder of the module, so the end of
        // this block is what unloads it.
        auto replacement = instantiate_replacement(std::move(*source), 48000, 512);
        ASSERT_TRUE(replacement) << replacement.error().message;
        EXPECT_FALSE(called("unload"));
    }
    const Calls calls = plugin_calls();
    // Makes sure that the step back by three from the end stays inside the log.
    ASSERT_GE(calls.size(), kUnload.size());
    // Unloading must be the very last thing logged, after every call made to tear down the
    // replacement.
    EXPECT_EQ(Calls(calls.end() - 3, calls.end()), kUnload);
}

TEST(Replacement, CaptureFailuresDropWhatWasTaken) {
    struct Case {
        const char* what;
        ComponentSwitches switches;
        std::string message;
    };
    auto throwing = separate_with_state();
    // An exception from the plug-in must not travel through the host; it is turned into an
    // ordinary error with status 4. The refusing controller below instead returns kResultFalse,
    // which is reported as its own value, 1.
    throwing.throws = {"component getState"};
    auto refusing = separate_with_state();
    refusing.results = {{"controller getState", vst3_abi::kResultFalse}};
    const std::vector<Case> cases{
        {"a throwing component", throwing,
         "VST3 ABI call `IComponent::getState` failed with status 4"},
        {"a refusing controller", refusing,
         "VST3 ABI call `IEditController::getState` failed with status 1"},
    };
    for (const auto& c : cases) {
        // This form of capture takes the insert instead of the runtime, so the lock is involved
        // and its condition after a failure can be checked.
        auto insert = new_hosted_insert(live_runtime(c.switches));
        auto source = capture_replacement_source(insert);
        ASSERT_FALSE(source) << c.what;
        EXPECT_EQ(source.error().message, c.message) << c.what;
        // The lock survived the plug-in's failure.
        EXPECT_TRUE(lock_runtime(insert)) << c.what;
    }

    auto insert = new_hosted_insert(live_runtime({}));
    try {
        auto locked = lock_runtime(insert);
        // Thrown while the guard is alive, so unwinding destroys it during an exception. That
        // marks the insert as unavailable for good measure of later callers, unlike the plug-in
        // failures above, which became errors before they reached the guard.
        throw std::runtime_error("failed while holding the runtime");
    } catch (const std::runtime_error&) {
    }
    // The capture reports the unusable processor as an error and does not call into a plug-in that
    // may have been left half changed.
    EXPECT_EQ(capture_replacement_source(insert).error(), HostError::processor_unavailable());
}

TEST(Replacement, OnlyAReloadAskedWhileRestoringInvalidatesTheBounce) {
    struct Case {
        const char* what;
        std::int32_t flags;
        bool processes;
    };
    const std::vector<Case> cases{
        {"a reload", vst3_abi::kReloadComponent, false},
        {"an I/O change", vst3_abi::kIoChanged, true},
    };
    for (const auto& c : cases) {
        auto live = live_runtime(separate_with_state());
        auto source = capture_replacement_source(live);
        ASSERT_TRUE(source) << c.what;
        auto switches = separate_with_state();
        // The cue goes off when the new double receives the 3 captured bytes. It is set after the
        // live instance was built and captured, so the request comes from the replacement alone.
        switches.restart = recorder::RestartCue{"component setState(3 bytes)", c.flags};
        recorder::set_switches({.component = switches});
        auto replacement = instantiate_replacement(std::move(*source), 48000, 512);
        // Creation succeeds for both flags. The reload request shows its effect later, when the
        // first block is processed.
        ASSERT_TRUE(replacement) << c.what << ": " << replacement.error().message;
        Samples left(8, 0.5f), right(8, 0.5f);
        const auto done = process_stereo_block(*replacement, left, right, {});
        // A reload asked for during the restore makes processing fail with bounce_invalidated,
        // while an I/O change at the same moment lets the block through.
        EXPECT_EQ(done.has_value(), c.processes) << c.what;
        if (!c.processes) {
            EXPECT_EQ(done.error(), HostError::bounce_invalidated()) << c.what;
        }
    }
}

}  // namespace
