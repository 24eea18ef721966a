// Reading a plug-in's audio and event buses from the test double's component.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "double_instance.hpp"
#include "support/internal_error.hpp"
#include "vst3_host/runtime/bus_info.hpp"

namespace {

using namespace vst3_host;
namespace recorder = vst3_host::test_double;
using recorder::BusSwitches;
using recorder::ComponentSwitches;

// Folds success and failure into one string, so a table row can hold either "ok" or the exact
// message. The error of whichever bus is refused first is what comes back.
std::string audio_error(const ComponentSwitches& switches) {
    auto plugin = make_double_instance(switches);
    auto read = read_all_audio_buses(*plugin.component, *plugin.processor);
    return read ? "ok" : read.error().message;
}

TEST(AudioBusInfo, ReadsEveryFieldOfEachBusInOrder) {
    ComponentSwitches switches;
    // The two inputs differ in each field that is read, so a swapped or stale field would show up.
    // Sidechain leaves its channel count at the double's default of 2 and gives no arrangement.
    switches.audio_inputs = {BusSwitches{.channel_count = 1, .name = "Mono In",
                                         .arrangement = 0x80000},
                             BusSwitches{.name = "Sidechain", .bus_type = 1, .flags = 2,
                                         .arrangement = std::nullopt}};
    switches.audio_outputs = {BusSwitches{.channel_count = 6, .name = "Surround",
                                          .flags = 3, .arrangement = 0x3F}};
    auto plugin = make_double_instance(switches);
    auto read = read_all_audio_buses(*plugin.component, *plugin.processor);
    ASSERT_TRUE(read) << read.error().message;
    // The last two booleans come from the flags: bit 0 sets the first and bit 1 the second. Flags
    // 2 therefore reads as false, true, and flags 3 on the output below as true, true.
    EXPECT_EQ(read->inputs,
              (AudioBusList{{0x80000, "Mono In", 1, 0, 0, true, false},
                            {std::nullopt, "Sidechain", 2, 1, 1, false, true}}));
    EXPECT_EQ(read->outputs, (AudioBusList{{0x3F, "Surround", 6, 0, 0, true, true}}));
}

TEST(AudioBusInfo, RefusesBadDeclarationsWithTheirMessages) {
    // Puts a sound default bus in front, so the bus under test has index 1. The messages then
    // prove that the real index is reported and not a constant 0.
    const auto with_output = [](BusSwitches bus) {
        ComponentSwitches s;
        s.audio_outputs = {BusSwitches{}, bus};
        return s;
    };
    // Describes 16 buses but reports the given count, so 17 and -1 test the check on the reported
    // number itself. It has to come before any loop that uses the count.
    const auto with_outputs = [](std::int32_t count) {
        ComponentSwitches s;
        s.audio_outputs = std::vector<BusSwitches>(16);
        s.audio_output_count = count;
        return s;
    };
    ComponentSwitches mask;
    // The mask 0x7 has three bits set while the bus has the default 2 channels. A bus that gives
    // an arrangement must have one speaker bit for each channel.
    mask.audio_inputs = {BusSwitches{.arrangement = 0x7}};
    ComponentSwitches failing;
    failing.audio_inputs = {BusSwitches{.info_result = vst3_abi::kInvalidArgument}};
    failing.audio_outputs = {BusSwitches{.bus_type = 2}};  // not reached: inputs come first

    // The rows sit on both sides of each limit. 16 buses pass and 17 fail; 64 channels pass with
    // all 64 mask bits set, while 65 fail. The 65 channel row gives no arrangement, so the channel
    // limit is what refuses it and not the mask comparison.
    const struct {
        const char* name;
        ComponentSwitches switches;
        std::string message;
    } cases[] = {
        {"16 buses", with_outputs(16), "ok"},
        {"17 buses", with_outputs(17),
         "invalid audio configuration: plugin reported 17 Output buses (max 16)"},
        {"-1 buses", with_outputs(-1),
         "invalid audio configuration: plugin reported -1 Output buses (max 16)"},
        {"mask", mask,
         "invalid audio configuration: Input bus 0 reports 2 channels but its speaker mask is 0x7"},
        {"64 channels", with_output({.channel_count = 64, .arrangement = ~0ull}), "ok"},
        {"65 channels", with_output({.channel_count = 65, .arrangement = std::nullopt}),
         "invalid audio configuration: invalid BusInfo for Output bus 1"},
        {"negative channels", with_output({.channel_count = -1}),
         "invalid audio configuration: invalid BusInfo for Output bus 1"},
        {"other direction", with_output({.reported_direction = vst3_abi::kInput}),
         "invalid audio configuration: invalid BusInfo for Output bus 1"},
        {"event media", with_output({.reported_media = vst3_abi::kEvent}),
         "invalid audio configuration: invalid BusInfo for Output bus 1"},
        {"bus type 2", with_output({.bus_type = 2}),
         "invalid audio configuration: unknown bus type 2 for Output bus 1"},
        {"no arrangement", with_output({.channel_count = 3, .arrangement = std::nullopt}), "ok"},
        {"getBusInfo fails, inputs first", failing,
         "VST3 ABI call `getBusInfo(audio)` failed with status 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(audio_error(c.switches), c.message);
    }
}

TEST(AudioBusInfo, ABusWithoutArrangementIsReadWithoutOne) {
    ComponentSwitches switches;
    switches.audio_outputs = {BusSwitches{.arrangement = std::nullopt}};
    auto plugin = make_double_instance(switches);
    auto bus = read_audio_bus_info(*plugin.component, *plugin.processor, BusDirection::Output, 0);
    ASSERT_TRUE(bus);
    // A missing arrangement is not an error. The channel count comes from the bus description, so
    // it is still known.
    EXPECT_EQ(bus->speaker_arrangement, std::nullopt);
    EXPECT_EQ(bus->channel_count, 2);
}

ComponentSwitches two_event_inputs() {
    ComponentSwitches switches;
    switches.event_inputs = {BusSwitches{.channel_count = 16, .name = "MIDI In"},
                             BusSwitches{.channel_count = 1, .name = "Keys", .flags = 0}};
    switches.event_outputs = {BusSwitches{.channel_count = 4, .name = "MIDI Out"}};
    return switches;
}

TEST(EventBusInfo, ReadsAllBusesOrExactlyTheSelectionInItsOrder) {
    auto plugin = make_double_instance(two_event_inputs());
    // No selection at all means every bus of the direction, unlike an empty selection, which reads
    // none.
    auto all = read_event_buses(*plugin.component, BusDirection::Input, std::nullopt);
    ASSERT_TRUE(all);
    EXPECT_EQ(*all, (std::vector<EventBusInfo>{{"MIDI In", 16, 0, true}, {"Keys", 1, 1, false}}));
    // The order and the repeat are both kept: buses 1, 0, 1 give Keys, MIDI In, Keys. Reading
    // doesn't look for duplicates; build_event_input_selection is where a repeated bus is refused.
    const std::uint32_t selection[] = {1, 0, 1};
    auto chosen = read_event_buses(*plugin.component, BusDirection::Input, selection);
    ASSERT_TRUE(chosen);
    ASSERT_EQ(chosen->size(), 3u);
    EXPECT_EQ((*chosen)[0].name, "Keys");
    EXPECT_EQ((*chosen)[1].bus_index, 0u);
    auto outputs = read_event_buses(*plugin.component, BusDirection::Output, std::nullopt);
    ASSERT_TRUE(outputs);
    EXPECT_EQ(*outputs, (std::vector<EventBusInfo>{{"MIDI Out", 4, 0, true}}));
}

TEST(EventBusInfo, RefusesMissingAndMalformedBuses) {
    ComponentSwitches negative = two_event_inputs();
    negative.event_inputs[1].channel_count = -1;
    ComponentSwitches wrong_direction = two_event_inputs();
    wrong_direction.event_outputs[0].reported_direction = vst3_abi::kInput;
    ComponentSwitches failing = two_event_inputs();
    // The two directions fail with different codes, 1 and 3, so each message shows that the status
    // came from its own call.
    failing.event_inputs[0].info_result = vst3_abi::kResultFalse;
    failing.event_outputs[0].info_result = vst3_abi::kNotImplemented;
    ComponentSwitches negative_count = two_event_inputs();
    // A negative count is refused in both directions, but with different messages: inputs name bus
    // 0 as unavailable, while outputs report an invalid capture configuration.
    negative_count.event_input_count = -1;
    negative_count.event_output_count = -1;

    const std::vector<std::uint32_t> bus3 = {3};
    const std::vector<std::uint32_t> bus0 = {0};
    const std::vector<std::uint32_t> bus1 = {1};
    // Index 3 is refused whether there are two buses or one. A channel count of -1 makes bus 1
    // unavailable both when it is selected and when all buses are read.
    const struct {
        const char* name;
        ComponentSwitches switches;
        BusDirection direction;
        std::optional<std::vector<std::uint32_t>> selection;
        std::string message;
    } cases[] = {
        {"bus 3 of 2", two_event_inputs(), BusDirection::Input, bus3,
         "VST3 event input bus 3 is unavailable"},
        {"output bus 3 of 1", two_event_inputs(), BusDirection::Output, bus3,
         "VST3 event output bus 3 is unavailable"},
        {"channel count -1", negative, BusDirection::Input, bus1,
         "VST3 event input bus 1 is unavailable"},
        {"channel count -1, all buses", negative, BusDirection::Input, std::nullopt,
         "VST3 event input bus 1 is unavailable"},
        {"other direction", wrong_direction, BusDirection::Output, std::nullopt,
         "VST3 event output bus 0 is unavailable"},
        {"getBusInfo fails (input)", failing, BusDirection::Input, bus0,
         "VST3 ABI call `getBusInfo(event input)` failed with status 1"},
        {"getBusInfo fails (output)", failing, BusDirection::Output, std::nullopt,
         "VST3 ABI call `getBusInfo(event output)` failed with status 3"},
        {"negative count (input)", negative_count, BusDirection::Input, std::nullopt,
         "VST3 event input bus 0 is unavailable"},
        {"negative count (output)", negative_count, BusDirection::Output, std::nullopt,
         "invalid VST3 output capture configuration"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto plugin = make_double_instance(c.switches);
        std::optional<std::span<const std::uint32_t>> selection;
        // The span only points into the vector held by the case, which lives in the table and so
        // outlasts the read.
        if (c.selection) selection = *c.selection;
        auto read = read_event_buses(*plugin.component, c.direction, selection);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message, c.message);
    }
}

TEST(EventBusInfo, AnEmptySelectionReadsNoBusInfo) {
    ComponentSwitches switches = two_event_inputs();
    // Each input would fail if its description were asked for, so a successful read shows that an
    // empty selection leads to no such request.
    for (auto& bus : switches.event_inputs) bus.info_result = vst3_abi::kInternalError;
    auto plugin = make_double_instance(switches);
    auto read = read_event_buses(*plugin.component, BusDirection::Input,
                                 std::span<const std::uint32_t>{});
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->empty());
}

TEST(AudioBlockView, SlicesKeepTheirFormAndRefuseRangesOutside) {
    const float left[] = {1, 2, 3, 4};
    const float right[] = {5, 6, 7, 8};
    const AudioBlockView stereo{left, right, true};
    // The range is half open: 1 to 3 takes samples 1 and 2, giving 2, 3 on the left and 6, 7 on
    // the right.
    const AudioBlockView slice = slice_block_view(stereo, 1, 3);
    EXPECT_TRUE(slice.stereo);
    EXPECT_EQ(std::vector<float>(slice.left.begin(), slice.left.end()), (std::vector<float>{2, 3}));
    EXPECT_EQ(std::vector<float>(slice.right.begin(), slice.right.end()),
              (std::vector<float>{6, 7}));
    // Start and end may both equal the length, which gives an empty slice. The right side of a
    // mono view is empty, so it must not be held to the range, or 4 would be refused here.
    const AudioBlockView mono = slice_block_view({left, {}, false}, 4, 4);
    EXPECT_FALSE(mono.stereo);
    EXPECT_TRUE(mono.left.empty() && mono.right.empty());
    // The end 5 lies past the 4 samples; the next line has its end before its start.
    EXPECT_THROW(slice_block_view(stereo, 3, 5), support::InternalError);
    EXPECT_THROW(slice_block_view(stereo, 3, 2), support::InternalError);
    // The range 0 to 3 fits the left side but not the 2 samples on the right, so a stereo view
    // must have both sides checked.
    EXPECT_THROW(slice_block_view({left, std::span(right).first(2), true}, 0, 3),
                 support::InternalError);
}

}  // namespace
