// The per-bus sample buffers a prepared instance hands to its processor: one buffer of 32-bit
// samples per channel, sized to the prepared largest block, and each bus's array of channel
// pointers. Built and resized only when an instance is prepared, so processing never allocates.
//
//   BusBuffers buffers;
//   if (!bus_buffers_match(buffers, layout)) buffers = build_bus_buffers(layout);
//   resize_bus_buffers(buffers, 512);   // new samples 0, longer buffers shortened
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vst3_abi/process_data.hpp"
#include "vst3_host/runtime/bus_layout.hpp"

namespace vst3_host {

struct BusBuffer {
    std::vector<std::vector<float>> channels;
    std::vector<float*> channel_pointers;  // into `channels`, renewed by every resize
    bool active = false;
};

struct BusBuffers {
    bool has_sidechain = false;
    std::uint32_t sidechain_bus = 0;  // the first active input bus after bus 0
    std::vector<BusBuffer> inputs;
    std::vector<BusBuffer> outputs;
    // What a process call is given per bus, one record per bus above, filled per chunk.
    std::vector<vst3_abi::AudioBusBuffers> abi_inputs;
    std::vector<vst3_abi::AudioBusBuffers> abi_outputs;
};

// True when the buffers have the layout's buses, each with its channel count and active flag.
bool bus_buffers_match(const BusBuffers& buffers, const BusLayout& layout);
// Empty channel buffers in the layout's shape.
BusBuffers build_bus_buffers(const BusLayout& layout);
void resize_bus_buffers(BusBuffers& buffers, std::size_t frames);

// A chunk of the stereo road, `left` and `right` being the chunk's host samples (as long as each
// other, at most the prepared block): a one-channel main bus gets their average, a wider one left
// and right in its first two channels; the main output starts as that same input, so a processor
// that leaves it alone passes the input through. Every other bus is cleared; the sidechain, which
// the stereo road has no audio for, is also flagged silent. The AudioBusBuffers records are
// filled for `left.size()` frames.
void fill_stereo_chunk(BusBuffers& buffers, std::span<const float> left,
                       std::span<const float> right);

// The caller's sidechain audio for the chunk [start, start + frames) into the sidechain bus,
// which is then no longer flagged silent: two channels are written as the main input's left and
// right, one channel goes to channel 0 (a one-channel bus takes the average of two).
void fill_sidechain_chunk(BusBuffers& buffers, std::span<const std::span<const float>> sidechain,
                          std::size_t start, std::size_t frames);

// One bus of the planar entry: its index and one slice per channel, each a block long.
struct PlanarBus {
    std::uint32_t bus = 0;
    std::span<const std::span<float>> channels{};
};

// A chunk [start, start + frames) of the planar road: each input bus given is copied in; every
// other input bus is cleared and flagged silent. The main output bus starts as input bus 0's
// audio, channel by channel (so a processor that leaves it alone passes it through), the rest
// of it and every other output bus cleared.
void fill_planar_chunk(BusBuffers& buffers, std::span<const PlanarBus> inputs, std::size_t start,
                       std::size_t frames);

// The output buses given, from the chunk's bus buffers; a NaN or infinite sample is written as 0.
// `zeroed`, when it covers the chunk [start, start + frames), gets 1 for each frame with such a
// sample on any bus given and 0 for the others.
void copy_planar_outputs(const BusBuffers& buffers, std::span<const PlanarBus> outputs,
                         std::size_t start, std::size_t frames, std::span<std::uint8_t> zeroed = {});

// The main output bus back into the chunk's host samples: a one-channel bus to both sides,
// otherwise channels 0 and 1; a NaN or infinite sample is written as 0. With no output bus the
// samples are left as they are. `zeroed`, when as long as the chunk, gets 1 for each frame
// written with such a 0 and 0 for the others (all 0 without an output bus).
void copy_main_output(const BusBuffers& buffers, std::span<float> left, std::span<float> right,
                      std::span<std::uint8_t> zeroed = {});

}  // namespace vst3_host
