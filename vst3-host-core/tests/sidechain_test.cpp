// Sidechain audio beside the stereo block: what the double reads from the sidechain bus's
// AudioBusBuffers by offset, chunk by chunk, and the audio refused before the plug-in sees it.
#include <gtest/gtest.h>

#include <vector>

#include "runtime_double.hpp"
#include "vst3_host/runtime/block_processing.hpp"
#include "vst3_host/runtime/plugin_runtime.hpp"

namespace {

using namespace vst3_host;
using namespace runtime_double;
using recorder::BusSwitches;
using recorder::ComponentSwitches;
using Samples = std::vector<float>;
using Channels = std::vector<std::span<const float>>;

// Channel masks for the auxiliary bus, one bit per channel: 0x80000 has a single bit set and 0x3
// has two. side_runtime() picks between them so that the mask agrees with the channel count.
constexpr std::uint64_t kMono = 0x80000;
constexpr std::uint64_t kStereo = 0x3;

// A stereo main bus and an auxiliary input bus of `side_channels`, prepared for 64 frames.
PluginRuntime side_runtime(std::int32_t side_channels, bool use_sidechain = true) {
    ComponentSwitches switches{.record_inputs = true};
    // Bus 0 keeps the defaults and serves as the main input. Bus 1 is the one the layout selects,
    // and its recorded lines start with "input 1".
    switches.audio_inputs = {BusSwitches{},
                             {.channel_count = side_channels, .name = "Side", .bus_type = 1,
                              .arrangement = side_channels == 1 ? kMono : kStereo}};
    // With use_sidechain false the double still has its second bus, but no bus index is requested,
    // so the runtime expects 0 sidechain channels.
    const StereoLayoutRequest layout{.sidechain = use_sidechain ? std::optional<std::uint32_t>(1)
                                                                : std::nullopt};
    auto runtime = create_plugin_runtime(
        load_double(switches), double_descriptor(), "Tessaly", layout,
        ProcessConfig{.sample_rate = 48000, .max_block = 64}, EventConfig{}, std::nullopt);
    EXPECT_TRUE(runtime) << runtime.error().message;
    // Drops what loading and setup recorded, so a test sees just the calls its own block caused.
    // The check for an empty transcript after a refusal depends on this.
    clear_calls();
    return std::move(*runtime);
}

Calls sidechain_calls() { return calls_starting({"input 1"}); }

TEST(Sidechain, TheCallersAudioReachesTheSidechainBusChunkByChunk) {
    // Both ramps start at their step: left sample i is i + 1 and right sample i is 2 * (i + 1), so
    // frame 64 holds 65 and 130. That makes the frame a chunk starts at readable from its values.
    const Samples side_left = ramp(100, 1, 1), side_right = ramp(100, 2, 2);
    const Channels both{side_left, side_right}, one{side_left}, none;
    struct Case {
        const char* what;
        std::int32_t bus_channels;
        Channels audio;
        Calls seen;
    };
    // With max_block at 64, the 100 frames run as chunks of 64 and 36, hence two lines per case
    // with the samples at frames 0 and 64. A mono bus gets the average: (1 + 2) / 2 = 1.5, then
    // (65 + 130) / 2 = 97.5. A single channel fills the left side only, and the zeroed right side
    // is not flagged silent.
    const std::vector<Case> cases{
        {"no audio", 2, none, {"input 1: silence 0x3, 0 0", "input 1: silence 0x3, 0 0"}},
        {"two channels", 2, both, {"input 1: silence 0x0, 1 2", "input 1: silence 0x0, 65 130"}},
        {"one channel", 2, one, {"input 1: silence 0x0, 1 0", "input 1: silence 0x0, 65 0"}},
        {"two channels to a mono bus", 1, both,
         {"input 1: silence 0x0, 1.5", "input 1: silence 0x0, 97.5"}},
    };
    for (const auto& c : cases) {
        auto runtime = side_runtime(c.bus_channels);
        Samples left(100, 0.5f), right(100, 0.5f);
        ASSERT_TRUE(process_stereo_block(runtime, left, right, {.sidechain = c.audio})) << c.what;
        EXPECT_EQ(sidechain_calls(), c.seen) << c.what;
    }
}

TEST(Sidechain, AudioThatDoesNotFitIsRefusedBeforeProcess) {
    Samples full(100, 0.25f), short_side(99, 0.25f);
    struct Case {
        const char* what;
        bool use_sidechain;
        Channels audio;
        std::string message;
    };
    const std::vector<Case> cases{
        {"three channels", true, {full, full, full}, "sidechain has 3 channels, expected 2"},
        {"a short channel", true, {full, short_side},
         "sidechain channel 1 has 99 frames, expected 100"},
        {"no sidechain bus", false, {full}, "sidechain has 1 channels, expected 0"},
    };
    for (const auto& c : cases) {
        auto runtime = side_runtime(2, c.use_sidechain);
        Samples left(100, 0.5f), right(100, 0.5f);
        const auto done = process_stereo_block(runtime, left, right, {.sidechain = c.audio});
        ASSERT_FALSE(done) << c.what;
        EXPECT_EQ(done.error().message, c.message) << c.what;
        // The refusal has to come before the first chunk; a check made chunk by chunk would let 64
        // frames through before the short channel ran out.
        EXPECT_TRUE(plugin_calls().empty()) << c.what;
    }
}

}  // namespace
