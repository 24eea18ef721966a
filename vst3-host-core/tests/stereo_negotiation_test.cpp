// The stereo road asks both main buses for stereo, checks a sidechain and reads back what the
// plug-in really arranged, against the test double and its transcript.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "double_instance.hpp"
#include "vst3_host/runtime/stereo_negotiation.hpp"

namespace {

using namespace vst3_host;
using vst3_host::test_double::ArrangementAnswer;
using vst3_host::test_double::BusSwitches;
using vst3_host::test_double::ComponentSwitches;
using Calls = std::vector<std::string>;

constexpr std::uint64_t kMono = 0x80000;

BusSwitches mono_bus() { return {.channel_count = 1, .arrangement = kMono}; }
// Sets one low bit per channel, so 2 gives (1 << 2) - 1 = 0x3 and 3 gives 0x7. One channel is the
// exception: the formula would give 0x1, but a mono bus uses kMono.
BusSwitches aux_bus(std::int32_t channels) {
    return {.channel_count = channels, .name = "Side", .bus_type = 1,
            .arrangement = channels == 1 ? kMono : (std::uint64_t{1} << channels) - 1};
}

// The calls the negotiation made, taken before the instance is released.
Calls g_calls;

// Runs one negotiation on a fresh double and hands back its layout or error. The transcript has to
// be copied while the plug-in is still alive, because the instance is released on return and that
// could add further calls.
std::expected<BusLayout, HostError> negotiate(const ComponentSwitches& switches,
                                              std::optional<std::uint32_t> sidechain) {
    auto plugin = make_double_instance(switches);
    auto layout = negotiate_stereo_layout(*plugin.component, *plugin.processor, sidechain);
    g_calls = double_calls();
    return layout;
}

TEST(StereoNegotiation, AsksForStereoAndActivatesMainAndSidechain) {
    ComponentSwitches switches;
    // Three different roles: bus 0 is the main input, bus 1 an auxiliary bus nobody asked for, and
    // bus 2 the requested sidechain.
    switches.audio_inputs = {mono_bus(), aux_bus(1), aux_bus(2)};
    switches.audio_outputs = {mono_bus()};
    const auto layout = negotiate(switches, 2u);
    ASSERT_TRUE(layout) << layout.error().message;
    // Each pair is a channel count and whether the bus is active. Both main buses went from one
    // channel to two, bus 1 keeps its single channel and stays inactive, and bus 2 is active.
    EXPECT_EQ(*layout, (BusLayout{{{2, true}, {1, false}, {2, true}}, {{2, true}}}));
    // Only the main buses are asked to change, from 0x80000 to 0x3. The auxiliary buses are passed
    // with the masks they declared, and one call is enough when the plug-in accepts.
    EXPECT_EQ(g_calls,
              Calls{"setBusArrangements(in [0x3 0x80000 0x3]/3, out [0x3]/1)"});
}

TEST(StereoNegotiation, AMonoOnlyEffectKeepsOneChannelBuffers) {
    ComponentSwitches switches;
    switches.audio_inputs = {mono_bus()};
    switches.audio_outputs = {mono_bus()};
    // The double turns down the stereo request and stays mono, so the layout must follow what the
    // plug-in has and not what was asked for: one channel on each main bus.
    switches.arrangement_answer = ArrangementAnswer::RefuseAndKeep;
    const auto layout = negotiate(switches, std::nullopt);
    ASSERT_TRUE(layout) << layout.error().message;
    EXPECT_EQ(*layout, (BusLayout{{{1, true}}, {{1, true}}}));
    // The refusal is answered by handing the plug-in its own arrangement again.
    EXPECT_EQ(g_calls, (Calls{"setBusArrangements(in [0x3]/1, out [0x3]/1)",
                                     "setBusArrangements(in [0x80000]/1, out [0x80000]/1)"}));
}

TEST(StereoNegotiation, RefusesLayoutsTheHostCannotFeed) {
    ComponentSwitches seventeen;
    // Only the inputs are replaced. The single default output is where the "1 out" in the expected
    // message comes from.
    seventeen.audio_inputs = std::vector<BusSwitches>(17);
    ComponentSwitches main_only;
    ComponentSwitches not_aux;
    // The second bus exists but keeps the default type instead of the bus_type 1 that aux_bus()
    // sets, so the index is valid and the type is what gets refused.
    not_aux.audio_inputs = {BusSwitches{}, BusSwitches{}};
    ComponentSwitches wide_sidechain;
    wide_sidechain.audio_inputs = {BusSwitches{}, aux_bus(3)};
    ComponentSwitches nine_out;
    // The mask 0x1FF has nine bits, in agreement with the nine channels, so the channel limit is
    // the reason for the refusal. The wide bus is output 1, which shows that the limit holds
    // beyond the main bus.
    nine_out.audio_outputs = {BusSwitches{}, {.channel_count = 9, .arrangement = 0x1FF}};

    // The messages are compared whole, so rewording an error in the negotiation means changing it
    // here too.
    const struct {
        const char* name;
        ComponentSwitches switches;
        std::optional<std::uint32_t> sidechain;
        std::string message;
    } cases[] = {
        {"17 inputs", seventeen, std::nullopt,
         "invalid audio configuration: plugin declares unsupported audio bus count (17 in, 1 "
         "out)"},
        {"sidechain beyond the buses", main_only, 1u,
         "invalid audio configuration: no auxiliary audio input bus 1"},
        {"sidechain on the main bus", main_only, 0u,
         "invalid audio configuration: no auxiliary audio input bus 0"},
        {"sidechain not auxiliary", not_aux, 1u,
         "invalid audio configuration: audio input bus 1 is not auxiliary"},
        {"3-channel sidechain", wide_sidechain, 1u,
         "invalid audio configuration: sidechain bus 1 has 3 channels"},
        {"9-channel output", nine_out, std::nullopt,
         "invalid audio configuration: audio output bus 1 requires 9 channels (max 8)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto layout = negotiate(c.switches, c.sidechain);
        ASSERT_FALSE(layout);
        EXPECT_EQ(layout.error().message, c.message);
    }
}

}  // namespace
