// The planar entry of a runtime prepared with an explicit layout: the caller's buses reach the
// double's AudioBusBuffers (read by offset) chunk by chunk, outputs come back in place, and
// buses that do not match the layout are refused before the plug-in sees anything; non-finite
// output is written as 0 with its frames marked.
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
using Channels = std::vector<std::span<float>>;

// Speaker arrangements are masks with one bit per channel, so the mono mask has one bit set and
// the stereo mask two. The layout check expects each bus to bring that many channels.
constexpr std::uint64_t kMono = 0x80000;
constexpr std::uint64_t kStereo = 0x3;

// A stereo main input, a mono auxiliary input and a stereo output, all bound; blocks of 64.
PluginRuntime planar_runtime(bool nan = false) {
    // The gain of 0.5 makes each output sample half its input, which tells processed audio from a
    // plain copy. Recording the inputs yields the "input ..." lines that the tests compare.
    ComponentSwitches switches{.process_gain = 0.5f, .process_nan = nan, .record_inputs = true};
    switches.audio_inputs = {BusSwitches{},
                             {.channel_count = 1, .name = "Aux", .bus_type = 1,
                              .arrangement = kMono}};
    // Each entry pairs a bus index with its arrangement.
    const ExplicitLayout layout{.inputs = {{0, kStereo}, {1, kMono}}, .outputs = {{0, kStereo}}};
    auto runtime = create_plugin_runtime(
        load_double(switches), double_descriptor(), "Tessaly", layout,
        ProcessConfig{.sample_rate = 48000, .max_block = 64}, EventConfig{}, std::nullopt);
    EXPECT_TRUE(runtime) << runtime.error().message;
    // Forgets the calls made during creation, so a test sees only what its own processing causes
    // and can expect an empty list after a refusal.
    clear_calls();
    return std::move(*runtime);
}

// Sample i is (i + 1) * step, so a value tells both its frame and its channel. Frame 64, the first
// of the second chunk, holds 65, 130 and 195 for steps 1, 2 and 3.
Samples counting(float step) { return ramp(100, step, step); }

// The double records one line per input bus and chunk: the silence flags, then the first sample of
// each channel.
Calls input_calls() { return calls_starting({"input "}); }

TEST(PlanarBlock, TheCallersBusesReachThePluginAndTheOutputsComeBack) {
    auto runtime = planar_runtime();
    Samples in_left = counting(1), in_right = counting(2), aux = counting(3);
    // Filled with 9, which is not half of the first input samples, so frames left unwritten are
    // noticed.
    Samples out_left(100, 9.0f), out_right(100, 9.0f);
    const Channels main_in{in_left, in_right}, aux_in{aux}, main_out{out_left, out_right};
    const std::vector<PlanarBus> inputs{{0, main_in}, {1, aux_in}}, outputs{{0, main_out}};
    // 100 frames exceed the maximum block of 64, so the plug-in is called for 64 and then 36
    // frames. That is why the expected calls list each bus twice.
    ASSERT_TRUE(process_planar_block(runtime, 100, inputs, outputs, {}));
    EXPECT_EQ(input_calls(), (Calls{"input 0: silence 0x0, 1 2", "input 1: silence 0x0, 3",
                                    "input 0: silence 0x0, 65 130", "input 1: silence 0x0, 195"}));
    for (std::size_t i = 0; i < 100; ++i) {
        // Exact comparison is fine here: halving these small whole numbers loses nothing in a
        // float.
        ASSERT_EQ(out_left[i], in_left[i] * 0.5f) << i;
        ASSERT_EQ(out_right[i], in_right[i] * 0.5f) << i;
    }

    // A bound input not given is silent; an output not given is not written.
    clear_calls();
    const std::vector<PlanarBus> main_only{{0, main_in}};
    // Copied before the second call, which passes no outputs, to show that buffers from the
    // earlier call are not written again.
    const Samples kept = out_left;
    ASSERT_TRUE(process_planar_block(runtime, 100, main_only, {}, {}));
    EXPECT_EQ(out_left, kept);
    // Silence flags carry one bit per channel, so the unbound mono bus reads 0x1 with a zero
    // sample in both chunks, while the bound bus keeps 0x0.
    EXPECT_EQ(input_calls(), (Calls{"input 0: silence 0x0, 1 2", "input 1: silence 0x1, 0",
                                    "input 0: silence 0x0, 65 130", "input 1: silence 0x1, 0"}));
}

// The double's NaN lands in the first frame of each chunk, here 0 and 64.
TEST(PlanarBlock, NonFiniteOutputIsWrittenAsZeroAndItsFramesAreMarked) {
    auto runtime = planar_runtime(true);
    Samples in_left = counting(1), in_right = counting(2), out_left(100), out_right(100);
    const Channels main_in{in_left, in_right}, main_out{out_left, out_right};
    const std::vector<PlanarBus> inputs{{0, main_in}}, outputs{{0, main_out}};
    // Filled with 7 so that both outcomes must be written: 1 for a zeroed frame and 0 for an
    // untouched one.
    std::vector<std::uint8_t> zeroed(100, 7);
    ASSERT_TRUE(process_planar_block(runtime, 100, inputs, outputs, {.zeroed_frames = zeroed}));
    for (std::size_t i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        const bool chunk_start = i == 0 || i == 64;
        ASSERT_EQ(zeroed[i], chunk_start ? 1 : 0);
        // Only the affected frame is replaced. The frames after it keep their processed value, and
        // both channels are zero in a marked frame.
        ASSERT_EQ(out_left[i], chunk_start ? 0.0f : in_left[i] * 0.5f);
        ASSERT_EQ(out_right[i], chunk_start ? 0.0f : in_right[i] * 0.5f);
    }
}

TEST(PlanarBlock, BusesThatDoNotMatchTheLayoutAreRefused) {
    // One buffer can stand for several channels and buses, since every case is refused before
    // audio moves. The second is one frame short of the 100 requested.
    Samples full(100), short_channel(99);
    const Channels stereo{full, full}, mono{full}, short_stereo{full, short_channel};
    const float side[1] = {0};
    const std::span<const float> side_channel(side);
    struct Case {
        const char* what;
        std::vector<PlanarBus> inputs;
        std::vector<PlanarBus> outputs;
        // A view over `side_channel`, which in turn views `side`; both are declared before the
        // cases and so outlive them.
        std::span<const std::span<const float>> sidechain;
        std::string message;
    };
    const std::vector<Case> cases{
        {"a bus the plug-in lacks", {{2, mono}}, {}, {},
         "VST3 Input bus 2 is unavailable for audio"},
        {"a bus given twice", {}, {{0, stereo}, {0, stereo}}, {},
         "VST3 Output bus 0 is bound more than once"},
        {"too few channels", {{0, mono}}, {}, {}, "VST3 Input bus 0 has 1 channels, expected 2"},
        {"a short channel", {}, {{0, short_stereo}}, {},
         "VST3 Output bus 0, channel 1 has 99 frames, expected 100"},
        {"sidechain audio beside the buses", {}, {}, {&side_channel, 1},
         "sidechain has 1 channels, expected 0"},
    };
    for (const auto& c : cases) {
        // A new runtime for each case starts with an empty call list, because the helper clears it
        // after creation and so after the previous runtime's teardown.
        auto runtime = planar_runtime();
        const auto done =
            process_planar_block(runtime, 100, c.inputs, c.outputs, {.sidechain = c.sidechain});
        ASSERT_FALSE(done) << c.what;
        EXPECT_EQ(done.error().message, c.message) << c.what;
        // All buses are checked before the first chunk is handed over, so a refused block leaves
        // the plug-in's state as it was.
        EXPECT_TRUE(plugin_calls().empty()) << c.what;
    }

    // Each road takes only its own runtimes.
    auto planar = planar_runtime();
    // The stereo entry refuses a runtime prepared with an explicit layout even though the buffers
    // themselves would fit.
    Samples left(8), right(8);
    EXPECT_EQ(process_stereo_block(planar, left, right, {}).error(),
              HostError::planar_entry_required());
    auto stereo_runtime =
        instantiate_plugin(load_double({}), double_descriptor(), "Tessaly", 48000, 64);
    ASSERT_TRUE(stereo_runtime);
    // No bus is passed, so nothing could fail to match the layout; the refusal comes from how the
    // runtime was prepared.
    EXPECT_EQ(process_planar_block(*stereo_runtime, 8, {}, {}, {}).error(),
              HostError::prepared_for_stereo());
}

}  // namespace
