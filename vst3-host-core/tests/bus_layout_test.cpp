// The explicit audio layout road and event bus activation against the test double, with the
// double's transcript showing which calls the host made.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "double_instance.hpp"
#include "vst3_host/runtime/bus_layout.hpp"

namespace {

using namespace vst3_host;
namespace recorder = vst3_host::test_double;
using recorder::ArrangementAnswer;
using recorder::BusSwitches;
using recorder::ComponentSwitches;
using Calls = std::vector<std::string>;

// Each mask has one bit for each speaker: one bit here and two in 0x3, matching 1 and 2 channels.
constexpr std::uint64_t kMono = 0x80000;
constexpr std::uint64_t kStereo = 0x3;

// Channel count and mask are set together, because reading a bus whose mask doesn't match its
// channel count is an error.
BusSwitches mono_bus() { return {.channel_count = 1, .arrangement = kMono}; }

// Takes the layout by value, because negotiation writes the chosen arrangements into it and the
// test tables are const.
std::string negotiate_error(const ComponentSwitches& switches, ExplicitLayout layout) {
    auto plugin = make_double_instance(switches);
    auto counts = negotiate_bus_arrangements(*plugin.component, *plugin.processor, layout);
    return counts ? "ok" : counts.error().message;
}

TEST(ExplicitLayout, NoSetBusArrangementsWhenTheBindingsAskWhatThePluginReports) {
    auto plugin = make_double_instance({});
    // The input asks for the stereo the double already reports, and the output asks for nothing in
    // particular. Neither needs a change, so the transcript must stay empty.
    ExplicitLayout layout{{{0, kStereo}}, {{0, std::nullopt}}};
    auto counts = negotiate_bus_arrangements(*plugin.component, *plugin.processor, layout);
    ASSERT_TRUE(counts) << counts.error().message;
    EXPECT_EQ(*counts, (BusCounts{1, 1}));
    EXPECT_EQ(layout.outputs[0].speaker_arrangement, kStereo);  // filled in from the bus
    EXPECT_EQ(double_calls(), Calls{});
}

TEST(ExplicitLayout, NegotiatesActivatesAndChecksAMonoToStereoChange) {
    ComponentSwitches switches;
    // No binding names Aux, yet it matters to the call: setBusArrangements takes one arrangement
    // for each bus of a direction, so Aux is passed with the 0x3 it already has.
    switches.audio_inputs = {mono_bus(), BusSwitches{.name = "Aux", .bus_type = 1}};
    switches.audio_outputs = {mono_bus()};
    auto plugin = make_double_instance(switches);
    ExplicitLayout layout{{{0, kStereo}}, {{0, kStereo}}};
    auto counts = negotiate_bus_arrangements(*plugin.component, *plugin.processor, layout);
    ASSERT_TRUE(counts) << counts.error().message;
    EXPECT_EQ(*counts, (BusCounts{2, 1}));
    // The order matters: negotiate, activate, then check. The counts from the first step are
    // handed to the last, which compares them with what the plug-in reports by then.
    ASSERT_TRUE(activate_layout_buses(*plugin.component, layout));
    auto buses =
        check_layout_after_activation(*plugin.component, *plugin.processor, layout, *counts);
    ASSERT_TRUE(buses) << buses.error().message;
    // Both bound buses now have 2 channels and true, while Aux has false because nothing bound it.
    // The transcript agrees, with no activateBus for input 1.
    EXPECT_EQ(*buses, (BusLayout{{{2, true}, {2, false}}, {{2, true}}}));
    EXPECT_EQ(double_calls(), (Calls{"setBusArrangements(in [0x3 0x3]/2, out [0x3]/1)",
                                     "activateBus(audio, Input, 0, 1)",
                                     "activateBus(audio, Output, 0, 1)"}));
}

TEST(ExplicitLayout, AnEmptyDirectionIsPassedAsNullWithLengthZero) {
    ComponentSwitches switches;
    // With no inputs the call must still be made, since the mono output has to become stereo. The
    // empty side is passed as a null pointer and 0.
    switches.audio_inputs = {};
    switches.audio_outputs = {mono_bus()};
    auto plugin = make_double_instance(switches);
    ExplicitLayout layout{{}, {{0, kStereo}}};
    ASSERT_TRUE(negotiate_bus_arrangements(*plugin.component, *plugin.processor, layout));
    EXPECT_EQ(double_calls(), Calls{"setBusArrangements(in null/0, out [0x3]/1)"});
}

TEST(ExplicitLayout, RefusesBadBindingsAndPluginsThatDoNotComply) {
    ComponentSwitches two_inputs;
    two_inputs.audio_inputs = {BusSwitches{}, BusSwitches{}};
    ComponentSwitches no_arrangement;
    no_arrangement.audio_inputs = {BusSwitches{.arrangement = std::nullopt}};
    ComponentSwitches unbound_without;
    // Bus 0 has to change from mono, and the call needs an arrangement for bus 1 too. There is
    // none to pass on, so negotiation fails although bus 1 is unbound.
    unbound_without.audio_outputs = {mono_bus(), BusSwitches{.arrangement = std::nullopt}};
    ComponentSwitches keeps_mono;
    keeps_mono.audio_inputs = {mono_bus()};
    // kResultFalse is not an error by itself. The buses are read again, and only the arrangement
    // still being mono makes the layout fail. The message prints both masks in hexadecimal, so
    // mono shows as 80000.
    keeps_mono.arrangement_answer = ArrangementAnswer::RefuseAndKeep;
    // This case and the next start from the same mono input, so the plug-in's answer is the only
    // difference between the three.
    ComponentSwitches invalid = keeps_mono;
    invalid.arrangement_answer = ArrangementAnswer::InvalidArgument;
    ComponentSwitches grows = keeps_mono;
    grows.arrangement_answer = ArrangementAnswer::ChangeBusCounts;
    ComponentSwitches bad_bus;
    // Used with an empty layout, which shows that bus descriptions are checked even when no
    // binding refers to them.
    bad_bus.audio_outputs = {BusSwitches{.bus_type = 2}};

    // Index 2 with two inputs is one past the last bus. An arrangement of 0 counts as empty and is
    // refused just like a missing one.
    const struct {
        const char* name;
        ComponentSwitches switches;
        ExplicitLayout layout;
        std::string message;
    } cases[] = {
        {"input bus 2 of 2", two_inputs, {{{2, kStereo}}, {}},
         "VST3 Input bus 2 is unavailable for audio"},
        {"output bound twice", {}, {{}, {{0, kStereo}, {0, kStereo}}},
         "VST3 Output bus 0 is bound more than once"},
        {"bus without arrangement", no_arrangement, {{{0, std::nullopt}}, {}},
         "invalid audio configuration: Input bus 0 needs a nonempty speaker arrangement"},
        {"empty arrangement asked", {}, {{{0, 0}}, {}},
         "invalid audio configuration: Input bus 0 needs a nonempty speaker arrangement"},
        {"unbound bus without arrangement", unbound_without, {{}, {{0, kStereo}}},
         "invalid audio configuration: plugin omitted the speaker arrangement for Output bus 1"},
        {"kResultFalse and keeps mono", keeps_mono, {{{0, kStereo}}, {}},
         "invalid audio configuration: Input bus 0 requested speaker arrangement Some(3), "
         "plugin reports Some(80000)"},
        {"kInvalidArgument", invalid, {{{0, kStereo}}, {}},
         "VST3 ABI call `setBusArrangements` failed with status 2"},
        {"bus counts change", grows, {{{0, kStereo}}, {}},
         "invalid audio configuration: plugin changed its audio bus counts during preparation"},
        {"bad bus description", bad_bus, {},
         "invalid audio configuration: unknown bus type 2 for Output bus 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(negotiate_error(c.switches, c.layout), c.message);
    }
}

TEST(ExplicitLayout, BindingsKeepWhatWasChosenEvenWhenALaterStepFails) {
    auto plugin = make_double_instance({});
    // The input is resolved to stereo before the repeated output binding is refused. The layout is
    // changed in place and not rolled back, so a caller must expect filled in bindings after a
    // failure.
    ExplicitLayout layout{{{0, std::nullopt}}, {{0, kStereo}, {0, kStereo}}};
    EXPECT_FALSE(negotiate_bus_arrangements(*plugin.component, *plugin.processor, layout));
    EXPECT_EQ(layout.inputs[0].speaker_arrangement, kStereo);
}

TEST(ExplicitLayout, TheCheckAfterActivationCatchesChangedCountsAndArrangements) {
    ComponentSwitches grows;
    grows.activation_adds_output_bus = true;
    auto plugin = make_double_instance(grows);
    ExplicitLayout layout{{{0, kStereo}}, {{0, kStereo}}};
    auto counts = negotiate_bus_arrangements(*plugin.component, *plugin.processor, layout);
    ASSERT_TRUE(counts);
    // Activation makes the double add an output, so it has two where negotiation counted one, and
    // the check must refuse that.
    plugin.component->setActive(1);
    auto buses =
        check_layout_after_activation(*plugin.component, *plugin.processor, layout, *counts);
    ASSERT_FALSE(buses);
    EXPECT_EQ(
        buses.error().message,
        "invalid audio configuration: plugin changed its audio bus counts during preparation");

    auto other = make_double_instance({});
    ExplicitLayout mono{{{0, kMono}}, {}};  // never negotiated: the plug-in still reports stereo
    // The counts 1 and 1 match the double's defaults, so the count check passes and the comparison
    // of arrangements is reached.
    auto checked = check_layout_after_activation(*other.component, *other.processor, mono, {1, 1});
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message,
              "invalid audio configuration: Input bus 0 requested speaker arrangement "
              "Some(80000), plugin reports Some(3)");
}

TEST(ExplicitLayout, ActivationFailuresNameTheCall) {
    ComponentSwitches refuses;
    // The three codes differ, 2, 1 and 3, so each message proves which call its status came from.
    refuses.audio_outputs = {BusSwitches{.activate_result = vst3_abi::kInvalidArgument}};
    refuses.event_inputs = {BusSwitches{.activate_result = vst3_abi::kResultFalse}};
    refuses.event_outputs = {BusSwitches{.activate_result = vst3_abi::kNotImplemented}};
    auto plugin = make_double_instance(refuses);
    // Both directions are bound, but only the output refuses. The input activates first and the
    // failure after it still ends the call with an error.
    auto audio = activate_layout_buses(*plugin.component, {{{0, kStereo}}, {{0, kStereo}}});
    ASSERT_FALSE(audio);
    EXPECT_EQ(audio.error().message, "VST3 ABI call `activateBus(audio)` failed with status 2");
    const std::uint32_t bus0[] = {0};
    auto input = activate_event_buses(*plugin.component, BusDirection::Input, bus0);
    ASSERT_FALSE(input);
    EXPECT_EQ(input.error().message,
              "VST3 ABI call `activateBus(event input)` failed with status 1");
    auto output = activate_event_buses(*plugin.component, BusDirection::Output, bus0);
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().message,
              "VST3 ABI call `activateBus(event output)` failed with status 3");
}

TEST(EventInputSelection, ActivatesTheSelectedBusesAndRefusesMissingOnes) {
    ComponentSwitches switches;
    switches.event_inputs = {BusSwitches{.channel_count = 16}, BusSwitches{.channel_count = 16}};
    auto plugin = make_double_instance(switches);
    const std::uint32_t both[] = {0, 1};
    ASSERT_TRUE(activate_event_buses(*plugin.component, BusDirection::Input, both));
    EXPECT_EQ(double_calls(),
              (Calls{"activateBus(event, Input, 0, 1)", "activateBus(event, Input, 1, 1)"}));

    ComponentSwitches one;
    one.event_inputs = {BusSwitches{.channel_count = 16}};
    auto single = make_double_instance(one);
    const std::uint32_t bus1[] = {1};
    auto missing = activate_event_buses(*single.component, BusDirection::Input, bus1);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "VST3 event input bus 1 is unavailable");
    // The empty transcript shows that the missing bus was refused before any activateBus call. The
    // two calls of the first plug-in are not carried over either.
    EXPECT_EQ(double_calls(), Calls{});
}

TEST(EventInputSelection, IsSortedAndRefusesARepeatedBus) {
    EXPECT_EQ(build_event_input_selection({3, 0, 2}), (std::vector<std::uint32_t>{0, 2, 3}));
    std::vector<std::uint32_t> many(30);
    // Fills the list with 29 down to 0, the full reverse of the order expected back.
    for (std::uint32_t i = 0; i < 30; ++i) many[i] = 29 - i;
    auto sorted = build_event_input_selection(many);
    ASSERT_TRUE(sorted);
    EXPECT_TRUE(std::is_sorted(sorted->begin(), sorted->end()));
    // The two 4s are not neighbours here, so comparing neighbours in the given order would miss
    // them; once sorted, 2, 4, 4 puts them side by side.
    auto repeated = build_event_input_selection({4, 2, 4});
    ASSERT_FALSE(repeated);
    EXPECT_EQ(repeated.error().message, "VST3 event input bus 4 is selected more than once");
}

}  // namespace
