/*
 * Owns the planar audio a plug-in reads and writes, and the bus descriptions that point into it.
 * Buffers are built from a layout, then sized, and after that filled and copied out chunk by
 * chunk. The fill functions rebuild the descriptions each time, so they must run after the last
 * resize. Copying out replaces non-finite samples with zero and can mark the frames where that
 * happened.
 */
#include "vst3_host/runtime/bus_buffers.hpp"

#include <algorithm>
#include <cmath>

namespace vst3_host {

namespace {

bool direction_matches(const std::vector<BusBuffer>& buffers,
                       const std::vector<BusLayoutEntry>& entries) {
    if (buffers.size() != entries.size()) return false;
    // Buffers fit a layout when every bus agrees in channel count and active state; the sample
    // length plays no part.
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
        // The pointers stay null until resize_direction gives the channels storage.
        buses[i].channel_pointers.resize(buses[i].channels.size(), nullptr);
        buses[i].active = entries[i].active;
    }
    return buses;
}

void resize_direction(std::vector<BusBuffer>& buses, std::size_t frames) {
    for (auto& bus : buses)
        for (std::size_t c = 0; c < bus.channels.size(); ++c) {
            bus.channels[c].resize(frames, 0.0f);
            // Resizing may move the samples, so the pointer is taken again afterwards; an old one
            // could refer to freed memory.
            bus.channel_pointers[c] = bus.channels[c].data();
        }
}

// All of a bus's channels flagged silent.
std::uint64_t all_silent(const BusBuffer& bus) {
    const std::size_t n = bus.channels.size();
    // Two channels give binary 11. Shifting a 64-bit value by 64 is undefined, so 64 channels or
    // more take the full mask directly.
    return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

// The stereo input written into a bus: averaged into one channel, or left and right into the
// first two with the rest silent.
void write_stereo(BusBuffer& bus, std::span<const float> left, std::span<const float> right) {
    const std::size_t frames = left.size();
    // Halving the sum keeps the level within that of the inputs: 0.6 and 0.2 give 0.4.
    if (bus.channels.size() == 1) {
        float* out = bus.channels[0].data();
        for (std::size_t i = 0; i < frames; ++i) out[i] = (left[i] + right[i]) * 0.5f;
        return;
    }
    for (std::size_t c = 0; c < bus.channels.size(); ++c) {
        float* out = bus.channels[c].data();
        if (c < 2)
            std::copy_n((c == 0 ? left : right).data(), frames, out);
        else
            std::fill_n(out, frames, 0.0f);
    }
}

void clear(BusBuffer& bus, std::size_t frames) {
    for (auto& channel : bus.channels) std::fill_n(channel.data(), frames, 0.0f);
}

void describe(std::vector<BusBuffer>& buses, std::vector<vst3_abi::AudioBusBuffers>& out) {
    for (std::size_t b = 0; b < buses.size(); ++b) {
        auto& bus = buses[b];
        // An inactive bus keeps its entry, so positions still match the bus indices, and is
        // flagged silent on all channels. `out` must already have one entry per bus, which
        // build_bus_buffers sees to.
        out[b] = {static_cast<std::int32_t>(bus.channels.size()), bus.active ? 0 : all_silent(bus),
                  bus.channel_pointers.data()};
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
    buffers.abi_inputs.resize(buffers.inputs.size());
    buffers.abi_outputs.resize(buffers.outputs.size());
    // The search starts at 1 because bus 0 is the main input. The first active bus after it
    // becomes the sidechain; later active ones stay plain inputs.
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

void fill_stereo_chunk(BusBuffers& buffers, std::span<const float> left,
                       std::span<const float> right) {
    const std::size_t frames = left.size();
    // Comes first because it resets the silence flags, which would undo the sidechain flag set
    // further down.
    describe(buffers.inputs, buffers.abi_inputs);
    describe(buffers.outputs, buffers.abi_outputs);
    for (std::size_t b = 0; b < buffers.inputs.size(); ++b) {
        if (b == 0)
            write_stereo(buffers.inputs[b], left, right);
        else
            clear(buffers.inputs[b], frames);
    }
    // Silence is the starting state; fill_sidechain_chunk lifts the flag when the caller supplied
    // audio.
    if (buffers.has_sidechain && buffers.sidechain_bus < buffers.inputs.size())
        buffers.abi_inputs[buffers.sidechain_bus].silence_flags =
            all_silent(buffers.inputs[buffers.sidechain_bus]);
    for (std::size_t b = 0; b < buffers.outputs.size(); ++b) {
        if (b == 0)
            write_stereo(buffers.outputs[b], left, right);
        else
            clear(buffers.outputs[b], frames);
    }
}

void fill_sidechain_chunk(BusBuffers& buffers, std::span<const std::span<const float>> sidechain,
                          std::size_t start, std::size_t frames) {
    if (!buffers.has_sidechain || sidechain.empty()) return;
    BusBuffer& bus = buffers.inputs[buffers.sidechain_bus];
    const auto left = sidechain[0].subspan(start, frames);
    // A pair follows the stereo rules, including the average for a one-channel bus. A single
    // channel goes unchanged into the first channel and the others are zeroed.
    if (sidechain.size() >= 2) {
        write_stereo(bus, left, sidechain[1].subspan(start, frames));
    } else {
        std::copy_n(left.data(), frames, bus.channels[0].data());
        for (std::size_t c = 1; c < bus.channels.size(); ++c)
            std::fill_n(bus.channels[c].data(), frames, 0.0f);
    }
    buffers.abi_inputs[buffers.sidechain_bus].silence_flags = 0;
}

void fill_planar_chunk(BusBuffers& buffers, std::span<const PlanarBus> inputs, std::size_t start,
                       std::size_t frames) {
    describe(buffers.inputs, buffers.abi_inputs);
    describe(buffers.outputs, buffers.abi_outputs);
    // Every input bus starts zeroed and flagged silent, so a bus the caller did not list holds no
    // audio from an earlier chunk.
    for (std::size_t b = 0; b < buffers.inputs.size(); ++b) {
        clear(buffers.inputs[b], frames);
        buffers.abi_inputs[b].silence_flags = all_silent(buffers.inputs[b]);
    }
    for (auto& bus : buffers.outputs) clear(bus, frames);
    for (const PlanarBus& given : inputs) {
        auto& channels = buffers.inputs[given.bus].channels;
        for (std::size_t c = 0; c < channels.size(); ++c)
            std::copy_n(given.channels[c].subspan(start, frames).data(), frames,
                        channels[c].data());
        buffers.abi_inputs[given.bus].silence_flags = 0;
        // The main input also seeds the main output, as far as both have channels: with 2 in and 1
        // out, one is copied. Output channels beyond that stay zero.
        if (given.bus != 0 || buffers.outputs.empty()) continue;
        auto& main_out = buffers.outputs[0].channels;
        for (std::size_t c = 0; c < std::min(main_out.size(), channels.size()); ++c)
            std::copy_n(channels[c].data(), frames, main_out[c].data());
    }
}

void copy_planar_outputs(const BusBuffers& buffers, std::span<const PlanarBus> outputs,
                         std::size_t start, std::size_t frames, std::span<std::uint8_t> zeroed) {
    // `zeroed` covers the block from its beginning here, so it must reach start + frames before
    // this chunk's part is taken.
    std::uint8_t* marks =
        zeroed.size() >= start + frames ? zeroed.subspan(start, frames).data() : nullptr;
    // Cleared once up front, since any channel of any listed bus may set a mark and a later
    // channel must not erase it.
    if (marks != nullptr) std::fill_n(marks, frames, std::uint8_t{0});
    for (const PlanarBus& given : outputs) {
        const auto& channels = buffers.outputs[given.bus].channels;
        for (std::size_t c = 0; c < channels.size(); ++c) {
            float* out = given.channels[c].subspan(start, frames).data();
            for (std::size_t i = 0; i < frames; ++i) {
                const bool finite = std::isfinite(channels[c][i]);
                out[i] = finite ? channels[c][i] : 0.0f;
                if (marks != nullptr && !finite) marks[i] = 1;
            }
        }
    }
}

void copy_main_output(const BusBuffers& buffers, std::span<float> left, std::span<float> right,
                      std::span<std::uint8_t> zeroed) {
    // Here the span already belongs to the chunk, so it is compared with the chunk's length and
    // used from its first entry.
    std::uint8_t* marks = zeroed.size() >= left.size() ? zeroed.data() : nullptr;
    // Without a main output channel the caller's samples stay as they are, and the marks are
    // cleared because nothing was replaced.
    if (buffers.outputs.empty() || buffers.outputs[0].channels.empty()) {
        if (marks != nullptr) std::fill_n(marks, left.size(), std::uint8_t{0});
        return;
    }
    const auto& channels = buffers.outputs[0].channels;
    const float* l = channels[0].data();
    // A one-channel output goes to both sides; channels after the second are not copied.
    const float* r = channels.size() == 1 ? l : channels[1].data();
    for (std::size_t i = 0; i < left.size(); ++i) {
        const bool finite_left = std::isfinite(l[i]);
        const bool finite_right = std::isfinite(r[i]);
        left[i] = finite_left ? l[i] : 0.0f;
        right[i] = finite_right ? r[i] : 0.0f;
        // One mark serves both sides: a NaN in the left channel alone sets it, though the right
        // sample is kept.
        if (marks != nullptr) marks[i] = static_cast<std::uint8_t>(!(finite_left && finite_right));
    }
}

}  // namespace vst3_host
