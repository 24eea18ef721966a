#include "vst3_host/runtime/bus_buffers.hpp"

namespace vst3_host {

namespace {

bool direction_matches(const std::vector<BusBuffer>& buffers,
                       const std::vector<BusLayoutEntry>& entries) {
    if (buffers.size() != entries.size()) return false;
    for (std::size_t i = 0; i < buffers.size(); ++i)
        if (buffers[i].channels.size() != static_cast<std::size_t>(entries[i].channel_count) ||
            buffers[i].active != entries[i].active)
            return false;
    return true;
}

std::vector<BusBuffer> build_direction(const std::vector<BusLayoutEntry>& entries) {
    std::vector<BusBuffer> buses(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        buses[i].channels.resize(static_cast<std::size_t>(entries[i].channel_count));
        buses[i].channel_pointers.resize(buses[i].channels.size(), nullptr);
        buses[i].active = entries[i].active;
    }
    return buses;
}

void resize_direction(std::vector<BusBuffer>& buses, std::size_t frames) {
    for (auto& bus : buses)
        for (std::size_t c = 0; c < bus.channels.size(); ++c) {
            bus.channels[c].resize(frames, 0.0f);
            bus.channel_pointers[c] = bus.channels[c].data();
        }
}

}  // namespace

bool bus_buffers_match(const BusBuffers& buffers, const BusLayout& layout) {
    return direction_matches(buffers.inputs, layout.inputs) &&
           direction_matches(buffers.outputs, layout.outputs);
}

BusBuffers build_bus_buffers(const BusLayout& layout) {
    BusBuffers buffers;
    buffers.inputs = build_direction(layout.inputs);
    buffers.outputs = build_direction(layout.outputs);
    for (std::size_t i = 1; i < layout.inputs.size(); ++i)
        if (layout.inputs[i].active) {
            buffers.has_sidechain = true;
            buffers.sidechain_bus = static_cast<std::uint32_t>(i);
            break;
        }
    return buffers;
}

void resize_bus_buffers(BusBuffers& buffers, std::size_t frames) {
    resize_direction(buffers.inputs, frames);
    resize_direction(buffers.outputs, frames);
}

}  // namespace vst3_host
