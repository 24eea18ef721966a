// The MIDI controller mapping asked of the test double's edit controller, and a block's
// controller events turned into mapped changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "runtime_double.hpp"
#include "vst3_host/runtime/plugin_runtime.hpp"
#include "vst3_host/runtime/processing_preparation.hpp"

namespace {

using namespace vst3_host;
using namespace runtime_double;
using recorder::BusSwitches;
using recorder::ComponentSwitches;
using recorder::Midi2Assignment;
using recorder::MidiAssignment;

constexpr const char* kInvalid =
    "the VST3 MIDI controller mapping configuration or assignment is invalid";

// Two event input buses of two channels each and a separate controller with the given mapping.
ComponentSwitches mapping_double(recorder::MidiMappingSwitches mapping) {
    // Two channels make 0 and 1 the valid channel numbers. The refusal cases below rely on this
    // when they use channel 2 on these buses, and on there being only buses 0 and 1.
    const BusSwitches midi{.channel_count = 2, .name = "MIDI", .arrangement = std::nullopt};
    return {.event_inputs = {midi, midi},
            .controller = recorder::ControllerKind::Separate,
            .midi_mapping = std::move(mapping)};
}

// The recorded calls are cleared after the runtime is built, so a test that counts calls sees just
// those made by its own mapping preparation and none from instantiation.
PluginRuntime runtime_with(const ComponentSwitches& switches) {
    auto runtime =
        instantiate_plugin(load_double(switches), double_descriptor(), "Tessaly", 48000, 512);
    EXPECT_TRUE(runtime) << runtime.error().message;
    clear_calls();
    return std::move(*runtime);
}

// The match is on the whole recorded string. The list calls are recorded with their count, as in
// "getMidi1ControllerAssignments(4)", so asking for that name also checks the count, while the
// one-controller call is recorded as a bare name.
std::size_t calls_named(const std::string& name) {
    return static_cast<std::size_t>(std::ranges::count(plugin_calls(), name));
}

// Success is turned into an empty string, so one comparison covers both outcomes, and a mismatch
// prints the error text instead of a bare false.
std::string failure(PluginRuntime& runtime, const MidiMappingConfig& config) {
    const auto prepared = prepare_midi_mapping(runtime, config);
    return prepared ? "" : prepared.error().message;
}

TEST(MidiMapping, AskedThroughMidiMapping2AloneWhenBothAreOfferedAndSortedByBusChannelKind) {
    auto runtime = runtime_with(mapping_double(
        {.mapping = true,
         .mapping2 = true,
         .midi1 = {{.parameter_id = 5, .bus_index = 1, .channel = 0, .controller = 129},
                   {.parameter_id = 3, .bus_index = 0, .channel = 1, .controller = 7},
                   {.parameter_id = 4, .bus_index = 0, .channel = 0, .controller = 74},
                   {.parameter_id = 4, .bus_index = 0, .channel = 0, .controller = 74}},
         .midi2 = {{.parameter_id = 9, .bus_index = 0, .channel = 0, .bank = 3, .registered = true,
                    .index = 5},
                   {.parameter_id = 8, .bus_index = 0, .channel = 0, .bank = 1, .index = 2}}}));
    // The buses are given as 1, 0 on purpose: the table compared below starts with bus 0, so its
    // order comes from sorting and not from the configuration.
    ASSERT_EQ(failure(runtime, {.event_buses = {1, 0}}), "");

    EXPECT_EQ(calls_named("getMidiControllerAssignment"), 0u);
    // The 4 counts the entries as the plug-in lists them, with the repeated CC 74 included.
    // Dropping the duplicate happens later, in the host's table.
    EXPECT_EQ(calls_named("getMidi1ControllerAssignments(4)"), 1u);
    EXPECT_EQ(calls_named("getMidi2ControllerAssignments(2)"), 1u);
    const auto& table = runtime.midi_mapping();
    ASSERT_TRUE(table.has_value());
    // Kind 0 before registered (1) before assignable (2); the repeated entry appears once.
    const std::vector<ControllerAssignment> expected{
        {0x4A0000, 0, 0, 4},  // CC 74
        {0x050301, 0, 0, 9},  // registered, bank 3, index 5
        {0x020102, 0, 0, 8},  // assignable, bank 1, index 2
        {0x070000, 0, 1, 3},  // CC 7 on channel 1
        {0x810000, 1, 0, 5},  // pitch bend on bus 1
    };
    // Each row is address, bus, channel, parameter. The address holds the controller or index in
    // its third byte, the bank in its second and the kind in its lowest: CC 74 is 0x4A, giving
    // 0x4A0000, and index 5 in registered bank 3 gives 0x050301. The kind has to be compared
    // before the rest, since 0x4A0000 comes first although it is the larger number.
    EXPECT_EQ(table->assignments, expected);
    EXPECT_EQ(table->distinct_parameters, 5u);
    // Parameters 3, 4, 5, 8 and 9 are the five distinct ones, and each adds a queue to the 256
    // others, which makes 261. A parameter driven by several controllers would count once.
    EXPECT_EQ(runtime.input_parameter_changes().pool_size(), 5u + 128 + 128);
}

TEST(MidiMapping, AskedOneControllerAtATimeThroughMidiMapping) {
    // With mapping2 left out, the host has to fall back to the older interface, which has no list
    // to fetch and must be probed controller by controller.
    auto runtime = runtime_with(mapping_double(
        {.mapping = true,
         .midi1 = {{.parameter_id = 11, .bus_index = 0, .channel = 1, .controller = 128},
                   {.parameter_id = 12, .bus_index = 1, .channel = 0, .controller = 1}}}));
    ASSERT_EQ(failure(runtime, {.event_buses = {0}}), "");
    // Every controller 0..129 of both channels of the one configured bus.
    EXPECT_EQ(calls_named("getMidiControllerAssignment"), 2u * 130);
    // Controller 128 is 0x80, hence address 0x800000 on bus 0, channel 1, for parameter 11. The CC
    // 1 assignment of bus 1 is absent because that bus is not in the configuration and so is not
    // asked about.
    EXPECT_EQ(runtime.midi_mapping()->assignments,
              (std::vector<ControllerAssignment>{{0x800000, 0, 1, 11}}));

    // A plug-in that assigns nothing is not an error. The preparation succeeds with a table that
    // is present but empty, and the queue pool keeps its base size.
    auto unassigned = runtime_with(mapping_double({.mapping = true}));
    ASSERT_EQ(failure(unassigned, {.event_buses = {0, 1}}), "");
    EXPECT_TRUE(unassigned.midi_mapping()->assignments.empty());
    EXPECT_EQ(unassigned.input_parameter_changes().pool_size(), kRuntimeParameterQueues);
}

TEST(MidiMapping, RefusesBadConfigurationsAndAssignmentsAndKeepsThePreviousTable) {
    // A valid assignment, so the cases that reuse it can fail through the limit or the reported
    // count alone.
    const MidiAssignment cc1{.parameter_id = 1, .bus_index = 0, .channel = 0, .controller = 1};
    struct Case {
        const char* what;
        recorder::MidiMappingSwitches mapping;
        MidiMappingConfig config;
        std::string message;
    };
    // An empty message means the preparation must succeed. The limit 0x80000000 is one more than a
    // signed 32-bit count can hold. Three copies of cc1 break a limit of 2 although they would
    // merge into one row, so the limit applies before duplicates are dropped. The inflated count
    // is refused against the default limit of 4096, although just one entry exists. Controller -1
    // is refused when a list delivers it, while 130 does no harm through the older interface,
    // which is asked for 0 to 129.
    const std::vector<Case> cases{
        {"the same bus twice", {.mapping2 = true}, {.event_buses = {1, 1}}, kInvalid},
        {"a bus the component lacks", {.mapping2 = true}, {.event_buses = {2}}, kInvalid},
        {"a negative bus", {.mapping2 = true}, {.event_buses = {-1}}, kInvalid},
        {"a limit past 32 bits", {.mapping2 = true}, {.limit = 0x80000000}, kInvalid},
        {"a channel past the bus's count",
         {.mapping2 = true, .midi1 = {{.parameter_id = 1, .channel = 2, .controller = 1}}},
         {.event_buses = {0}},
         kInvalid},
        {"kNoParamId", {.mapping2 = true, .midi1 = {{.parameter_id = 0xFFFFFFFF}}},
         {.event_buses = {0}}, kInvalid},
        {"a negative controller", {.mapping2 = true, .midi1 = {{.controller = -1}}},
         {.event_buses = {0}}, kInvalid},
        {"a controller past pitch bend", {.mapping = true, .midi1 = {{.controller = 130}}},
         {.event_buses = {0}}, ""},  // never asked for
        {"more than the limit",
         {.mapping2 = true, .midi1 = {cc1, cc1, cc1}},
         {.event_buses = {0}, .limit = 2},
         "VST3 MIDI controller mappings exceed the configured limit of 2"},
        {"a count the plug-in inflates",
         {.mapping2 = true, .midi1 = {cc1}, .midi1_count = 0xFFFFFFFF},
         {.event_buses = {0}},
         "VST3 MIDI controller mappings exceed the configured limit of 4096"},
        {"an assignment on a bus not configured",
         {.mapping2 = true, .midi1 = {{.parameter_id = 1, .bus_index = 1, .channel = 0}}},
         {.event_buses = {0}},
         ""},
    };
    for (const auto& c : cases) {
        // A new runtime for each case, so a table installed by an accepted case cannot hide a
        // missing or partial one in the next.
        auto runtime = runtime_with(mapping_double(c.mapping));
        EXPECT_EQ(failure(runtime, c.config), c.message) << c.what;
        if (!c.message.empty()) {
            // A refused first preparation must leave no table at all, not an empty or half-filled
            // one.
            EXPECT_FALSE(runtime.midi_mapping().has_value()) << c.what;
        }
    }

    // A failed preparation leaves the installed table alone.
    auto runtime = runtime_with(mapping_double({.mapping2 = true, .midi1 = {cc1}}));
    ASSERT_EQ(failure(runtime, {.event_buses = {0}}), "");
    EXPECT_EQ(failure(runtime, {.event_buses = {0, 0}}), kInvalid);
    // The stored configuration still names bus 0 once, so the refused second attempt replaced
    // neither the table nor the configuration kept with it.
    EXPECT_EQ(runtime.midi_mapping()->config.event_buses, std::vector<std::int32_t>{0});
}

TEST(MidiMapping, AFailingListCallNamesTheCallAndItsResult) {
    auto switches = mapping_double(
        {.mapping2 = true, .midi1 = {{.parameter_id = 1, .bus_index = 0, .controller = 1}}});
    // The result is set by method name, and the expected error carries both that name and the
    // code, so a failing plug-in can be traced to the exact call.
    switches.results["getMidi1ControllerAssignments"] = vst3_abi::kInternalError;
    auto runtime = runtime_with(switches);
    const auto prepared = prepare_midi_mapping(runtime, {.event_buses = {0}});
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error(),
              HostError::abi_call("getMidi1ControllerAssignments", vst3_abi::kInternalError));

    switches.throws.insert("getMidiControllerAssignment");
    // Replacing the switches takes the list interface away, which sends the host to the
    // one-controller call that was just set to throw. The forced result of the list call stays in
    // the switches but is no longer reached.
    switches.midi_mapping = {.mapping = true};
    auto throwing = runtime_with(switches);
    // A call that throws is reported in the same form as one that returns kInternalError, so
    // callers need not handle exceptions separately.
    EXPECT_EQ(prepare_midi_mapping(throwing, {.event_buses = {0}}).error(),
              HostError::abi_call("getMidiControllerAssignment", vst3_abi::kInternalError));
}

// GoogleTest builds a new fixture for each test, so the runtime and the storage start fresh. SetUp
// then prepares bus 0, and a fatal failure there keeps the test body from running.
class ControllerEvents : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(failure(runtime, {.event_buses = {0}}), "");
    }

    // The block's mapped changes, or the error's message.
    std::expected<std::vector<MappedChange>, std::string> map(
        const std::vector<ControllerEvent>& events, std::uint32_t automated_id = 0xFFFFFFFF) {
        // The output writes into the fixture's storage, which the next call of map overwrites.
        // That is why the result is copied into a vector before returning.
        MappedChanges out{.storage = storage};
        // The block is 64 frames long, so offsets 0 to 63 are valid. The predicate marks one
        // parameter as automated; its default, 0xFFFFFFFF, is an id that preparation refuses, so
        // by default no mapped parameter matches.
        const auto used = map_controller_events(
            runtime, events, 64, [&](std::uint32_t id) { return id == automated_id; }, out);
        if (!used) return std::unexpected(used.error().message);
        // The flag reports that events were delivered, not that any were mapped: it is true even
        // for a block whose events all lead nowhere.
        EXPECT_EQ(used->used, !events.empty());
        return std::vector<MappedChange>(out.view().begin(), out.view().end());
    }

    // CC 1 and CC 2 drive parameter 1; CC 3 drives parameter 2; CC 2 also drives parameter 3.
    PluginRuntime runtime = runtime_with(mapping_double(
        {.mapping2 = true,
         .midi1 = {{.parameter_id = 1, .controller = 1},
                   {.parameter_id = 1, .controller = 2},
                   {.parameter_id = 2, .controller = 3},
                   {.parameter_id = 3, .controller = 2}}}));
    // Eight entries set the capacity that the overflow test exceeds with its ninth change.
    std::array<MappedChange, 8> storage{};
};

TEST_F(ControllerEvents, SortByParameterAndOffsetAndTheLaterEventWinsAtOneOffset) {
    const auto changes = map({{.sample_offset = 9, .value = 0.25, .address = midi1_address(1)},
                              {.sample_offset = 4, .value = 0.5, .address = midi1_address(3)},
                              {.sample_offset = 9, .value = 0.75, .address = midi1_address(2)},
                              {.sample_offset = 2, .value = 1.0, .address = midi1_address(1)}});
    ASSERT_TRUE(changes) << changes.error();
    // Each change is offset, value, index of the source event, parameter. Events 0 and 2 both
    // reach parameter 1 at offset 9, through CC 1 and CC 2, and 0.75 from event 2 replaces 0.25.
    // Event 2 also drives parameter 3, so one event yields two changes.
    EXPECT_EQ(*changes, (std::vector<MappedChange>{
                            {2, 1.0, 3, 1}, {9, 0.75, 2, 1}, {4, 0.5, 1, 2}, {9, 0.75, 2, 3}}));
}

TEST_F(ControllerEvents, UnmappedAndAutomatedParametersTakeNothing) {
    // Each event misses for its own reason: parameter 2 is automated, bus 1 is not configured,
    // channel 1 has no assignment, and CC 4 drives nothing. They are dropped without an error,
    // unlike the malformed events in the next test.
    const auto changes = map({{.sample_offset = 1, .value = 0.5, .address = midi1_address(3)},
                              {.sample_offset = 1, .value = 0.5, .address = midi1_address(1),
                               .bus_index = 1},  // a bus not configured
                              {.sample_offset = 1, .value = 0.5, .address = midi1_address(1),
                               .channel = 1},
                              {.sample_offset = 1, .value = 0.5, .address = midi1_address(4)}},
                             2);
    ASSERT_TRUE(changes) << changes.error();
    EXPECT_TRUE(changes->empty());
    EXPECT_EQ(map({}), std::vector<MappedChange>{});
}

TEST_F(ControllerEvents, RejectsABadEventByItsIndex) {
    const ControllerEvent good{.sample_offset = 0, .value = 0.5, .address = midi1_address(1)};
    // The altered event goes second, after a valid one, so the index 1 in the message shows that
    // the position of the bad event is reported.
    auto with = [&](auto change) {
        ControllerEvent bad = good;
        change(bad);
        return map({good, bad});
    };
    const std::string message =
        "VST3 controller event 1 has an invalid address, value or block offset";
    EXPECT_EQ(with([](auto& e) { e.value = 1.0000001; }).error(), message);
    EXPECT_EQ(with([](auto& e) { e.value = std::nan(""); }).error(), message);
    EXPECT_EQ(with([](auto& e) { e.value = -0.0000001; }).error(), message);
    EXPECT_EQ(with([](auto& e) { e.sample_offset = 64; }).error(), message);
    EXPECT_EQ(with([](auto& e) { e.sample_offset = -1; }).error(), message);
    // Channel 16 is the first past the range 0 to 15 and is an error, whereas channel 1 in the
    // test above is merely unmapped.
    EXPECT_EQ(with([](auto& e) { e.channel = 16; }).error(), message);
    EXPECT_EQ(with([](auto& e) { e.bus_index = -1; }).error(), message);
    EXPECT_EQ(with([](auto& e) { e.address = midi1_address(130); }).error(), message);
    // This address has the registered kind in its low byte and 0x80 as its bank, one more than the
    // 7-bit maximum of 127.
    EXPECT_EQ(with([](auto& e) { e.address = 0x8000 | 1; }).error(), message);
    // The last frame and the full value are accepted, which pins both upper bounds from the
    // inside.
    EXPECT_TRUE(with([](auto& e) { e.sample_offset = 63; e.value = 1.0; }).has_value());
}

TEST_F(ControllerEvents, FullStorageAndAStalePreparationAreErrors) {
    std::vector<ControllerEvent> many;
    // The nine offsets must differ, because changes to one parameter at the same offset would
    // merge. CC 1 drives a single parameter, so nine events give nine changes for eight places.
    for (std::int64_t offset = 0; offset < 9; ++offset)
        many.push_back({.sample_offset = offset, .value = 0.5, .address = midi1_address(1)});
    EXPECT_EQ(map(many).error(),
              "the VST3 MIDI controller block exceeds its limit of 8 mapped changes");

    // Preparing processing anew, here at another sample rate, makes the mapping stale. Delivery is
    // refused until the mapping is prepared again, even with an unchanged configuration.
    ASSERT_TRUE(prepare_processing(runtime, 44100, 512));
    EXPECT_EQ(map({many[0]}).error(),
              "the VST3 MIDI controller mapping changed and needs preparation");
    ASSERT_EQ(failure(runtime, {.event_buses = {0}}), "");
    EXPECT_TRUE(map({many[0]}).has_value());
}

TEST(MidiMapping, DeliveringBeforePreparationIsRefused) {
    auto runtime = runtime_with(mapping_double({.mapping2 = true}));
    std::array<MappedChange, 1> storage{};
    MappedChanges out{.storage = storage};
    const std::array events{ControllerEvent{.value = 0.5}};
    // No preparation has run on this runtime, so the refusal has to come from the missing table,
    // with a different message from the one for a stale mapping.
    const auto used = map_controller_events(runtime, events, 64, [](std::uint32_t) { return false; },
                                            out);
    ASSERT_FALSE(used);
    EXPECT_EQ(used.error().message,
              "prepare the VST3 MIDI controller mapping before delivering controllers");
}

}  // namespace
