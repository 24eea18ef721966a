// A stereo chunk written into a prepared instance's bus buffers and its main output copied back.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vst3_host/runtime/bus_buffers.hpp"

namespace {

using namespace vst3_host;
using Samples = std::vector<float>;

// The samples and their pairwise averages are exact in binary floating point, so the tests can
// compare vectors with == and need no tolerance.
const Samples kLeft{1.0f, -0.5f, 0.25f, 2.0f};
const Samples kRight{0.0f, 0.5f, -0.75f, 4.0f};

// Builds buffers for 8 frames and writes a chunk of 4, so the chunk is shorter than the capacity.
// The 9s go in after sizing and before the fill: any 9 a test reads back is a sample the fill
// failed to overwrite.
BusBuffers prepared(BusLayout layout) {
    auto buffers = build_bus_buffers(layout);
    resize_bus_buffers(buffers, 8);
    // Stale samples from an earlier chunk, which the new chunk must overwrite.
    for (auto* side : {&buffers.inputs, &buffers.outputs})
        for (auto& bus : *side)
            for (auto& channel : bus.channels) std::fill(channel.begin(), channel.end(), 9.0f);
    fill_stereo_chunk(buffers, kLeft, kRight);
    return buffers;
}

// Reads the 4 frames of the chunk and leaves out the rest of the 8-frame channel, about which
// these tests assert nothing.
Samples first(const BusBuffer& bus, std::size_t channel) {
    return Samples(bus.channels[channel].begin(), bus.channels[channel].begin() + 4);
}

TEST(StereoChunk, MainBusesGetTheInputByWidthAndEveryOtherBusIsCleared) {
    const Samples zero(4, 0.0f);
    // Half the sum of each pair: (1 + 0) / 2 = 0.5, (-0.5 + 0.5) / 2 = 0, (0.25 - 0.75) / 2 =
    // -0.25 and (2 + 4) / 2 = 3.
    const Samples average{0.5f, 0.0f, -0.25f, 3.0f};

    const auto mono = prepared({.inputs = {{1, true}}, .outputs = {{1, true}}});
    EXPECT_EQ(first(mono.inputs[0], 0), average);
    // The main output is filled with the same samples as the main input, before any processing has
    // run.
    EXPECT_EQ(first(mono.outputs[0], 0), average);

    // Each pair is a channel count and whether the bus is active. The three-channel main input
    // shows that channels past the second are zeroed, and the other buses cover active and
    // inactive ones.
    const auto wide = prepared({.inputs = {{3, true}, {2, true}, {2, false}},
                                .outputs = {{2, true}, {1, false}}});
    EXPECT_EQ(first(wide.inputs[0], 0), kLeft);
    EXPECT_EQ(first(wide.inputs[0], 1), kRight);
    EXPECT_EQ(first(wide.inputs[0], 2), zero);
    EXPECT_EQ(first(wide.outputs[0], 0), kLeft);
    EXPECT_EQ(first(wide.outputs[0], 1), kRight);
    for (const auto* bus : {&wide.inputs[1], &wide.inputs[2], &wide.outputs[1]})
        for (std::size_t c = 0; c < bus->channels.size(); ++c) EXPECT_EQ(first(*bus, c), zero);

    // The records a process call reads: channels, silence (the sidechain without audio and
    // inactive buses all silent) and the channel pointers.
    ASSERT_EQ(wide.abi_inputs.size(), 3u);
    // Silence flags carry one bit per channel, so a silent stereo bus reads 0x3 and a silent mono
    // bus 0x1. The main input stays at 0 although its third channel is all zeros.
    EXPECT_EQ(wide.abi_inputs[0].num_channels, 3);
    EXPECT_EQ(wide.abi_inputs[0].silence_flags, 0u);
    EXPECT_EQ(wide.abi_inputs[0].channel_buffers32[2], wide.inputs[0].channels[2].data());
    EXPECT_EQ(wide.abi_inputs[1].silence_flags, 0x3u);
    EXPECT_EQ(wide.abi_inputs[2].silence_flags, 0x3u);
    EXPECT_EQ(wide.abi_outputs[0].silence_flags, 0u);
    EXPECT_EQ(wide.abi_outputs[1].silence_flags, 0x1u);
}

TEST(StereoChunk, TheMainOutputComesBackWithNonFiniteSamplesAsZero) {
    auto stereo = prepared({.inputs = {{2, true}}, .outputs = {{2, true}}});
    // One bad sample per side, at different frames, shows that just that sample becomes zero while
    // its neighbours and the other channel keep their values.
    stereo.outputs[0].channels[0][1] = NAN;
    stereo.outputs[0].channels[1][2] = -INFINITY;
    // The 7s appear in no expected result, so a frame the copy skipped would show up.
    Samples left(4, 7.0f), right(4, 7.0f);
    copy_main_output(stereo, left, right);
    EXPECT_EQ(left, (Samples{1.0f, 0.0f, 0.25f, 2.0f}));
    EXPECT_EQ(right, (Samples{0.0f, 0.5f, 0.0f, 4.0f}));

    auto mono = prepared({.inputs = {{1, true}}, .outputs = {{1, true}}});
    // A mono output is copied to both host channels, and the infinite last sample turns into zero
    // on both sides.
    mono.outputs[0].channels[0][3] = INFINITY;
    copy_main_output(mono, left, right);
    EXPECT_EQ(left, (Samples{0.5f, 0.0f, -0.25f, 0.0f}));
    EXPECT_EQ(right, left);

    // Without an output bus the host's samples stay as they are.
    auto none = prepared({.inputs = {{2, true}}, .outputs = {}});
    Samples kept = kLeft, kept_right = kRight;
    copy_main_output(none, kept, kept_right);
    EXPECT_EQ(kept, kLeft);
    EXPECT_EQ(kept_right, kRight);
}

}  // namespace
