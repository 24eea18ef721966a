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
#include <vector>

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
};

// True when the buffers have the layout's buses, each with its channel count and active flag.
bool bus_buffers_match(const BusBuffers& buffers, const BusLayout& layout);
// Empty channel buffers in the layout's shape.
BusBuffers build_bus_buffers(const BusLayout& layout);
void resize_bus_buffers(BusBuffers& buffers, std::size_t frames);

}  // namespace vst3_host
