/*
 * Asks a plug-in for its audio and event buses and turns the answers into the host's own records,
 * refusing any that contradict the question. The list readers take a count first, then query bus
 * after bus and stop at the first error, so a caller gets a complete list or an error. For audio,
 * the component's description is combined with the processor's speaker arrangement. Nothing is
 * cached, so reading again after a change shows what the plug-in reports by then.
 */
#include "vst3_host/runtime/bus_info.hpp"

#include <bit>
#include <new>
#include <stdexcept>

#include <fmt/format.h>

#include "support/internal_error.hpp"
#include "vst3_host/model/class_identity.hpp"

namespace vst3_host {

using namespace vst3_abi;

namespace {

std::int32_t abi_direction(BusDirection direction) { return static_cast<std::int32_t>(direction); }

HostError invalid_bus_info(BusDirection direction, std::uint32_t index) {
    return HostError::invalid_audio_configuration(fmt::format(
        "invalid BusInfo for {} bus {}", bus_direction_text(direction), index));
}

HostError event_bus_unavailable(BusDirection direction, std::uint32_t index) {
    return direction == BusDirection::Output ? HostError::event_output_bus_unavailable(index)
                                             : HostError::event_input_bus_unavailable(index);
}

// A BusInfo zero-filled before the call, as the plug-in may leave fields untouched.
tresult get_bus_info(IComponent& component, std::int32_t media, BusDirection direction,
                     std::uint32_t index, BusInfo& info) {
    info = BusInfo{};
    return component.getBusInfo(media, abi_direction(direction), static_cast<std::int32_t>(index),
                                &info);
}

}  // namespace

std::expected<AudioBusInfo, HostError> read_audio_bus_info(IComponent& component,
                                                           IAudioProcessor& processor,
                                                           BusDirection direction,
                                                           std::uint32_t index) {
    BusInfo info;
    if (const tresult result = get_bus_info(component, kAudio, direction, index, info);
        result != kResultOk)
        return std::unexpected(HostError::abi_call("getBusInfo(audio)", result));
    // The plug-in has to echo the media type and direction it was asked for. Zero channels pass,
    // and so does exactly kMaxBusChannels.
    if (info.media_type != kAudio || info.direction != abi_direction(direction) ||
        info.channel_count < 0 || info.channel_count > kMaxBusChannels)
        return std::unexpected(invalid_bus_info(direction, index));
    // Only these two types get through, which is what lets the type be narrowed to std::uint8_t
    // below without changing its value.
    if (info.bus_type != kMain && info.bus_type != kAux)
        return std::unexpected(HostError::invalid_audio_configuration(
            fmt::format("unknown bus type {} for {} bus {}", info.bus_type,
                        bus_direction_text(direction), index)));
    AudioBusInfo bus;
    SpeakerArrangement arrangement = 0;
    // A processor that can't name its arrangement is no error here: the field stays at its
    // default, and layout negotiation decides later whether the gap matters.
    if (processor.getBusArrangement(abi_direction(direction), static_cast<std::int32_t>(index),
                                    &arrangement) == kResultOk) {
        // Each set bit in the mask stands for one speaker, so the bit count has to equal the
        // channel count. Mask 0x3 has two bits and fits a 2-channel bus; with 1 channel reported
        // it is refused.
        if (std::popcount(arrangement) != info.channel_count)
            return std::unexpected(HostError::invalid_audio_configuration(fmt::format(
                "{} bus {} reports {} channels but its speaker mask is {:#x}",
                bus_direction_text(direction), index, info.channel_count, arrangement)));
        bus.speaker_arrangement = arrangement;
    }
    bus.name = text_from_char16(info.name);
    bus.channel_count = info.channel_count;
    bus.bus_index = index;
    bus.bus_type = static_cast<std::uint8_t>(info.bus_type);
    bus.default_active = (info.flags & kDefaultActive) != 0;
    bus.control_voltage = (info.flags & kIsControlVoltage) != 0;
    return bus;
}

std::expected<AudioBusList, HostError> read_audio_buses(IComponent& component,
                                                        IAudioProcessor& processor,
                                                        BusDirection direction) {
    const std::int32_t count = component.getBusCount(kAudio, abi_direction(direction));
    // Zero is valid and gives an empty list. The upper bound also protects the layout code, which
    // indexes arrays of kMaxAudioBuses elements by bus number.
    if (count < 0 || count > kMaxAudioBuses)
        return std::unexpected(HostError::invalid_audio_configuration(
            fmt::format("plugin reported {} {} buses (max {})", count,
                        bus_direction_text(direction), kMaxAudioBuses)));
    AudioBusList buses;
    buses.reserve(static_cast<std::size_t>(count));
    for (std::int32_t index = 0; index < count; ++index) {
        auto bus = read_audio_bus_info(component, processor, direction,
                                       static_cast<std::uint32_t>(index));
        if (!bus) return std::unexpected(std::move(bus.error()));
        // Buses are appended in index order with none skipped, so list position and bus_index are
        // equal. Layout code relies on this when it looks a bus up by its index.
        buses.push_back(std::move(*bus));
    }
    return buses;
}

std::expected<AudioBusLists, HostError> read_all_audio_buses(IComponent& component,
                                                             IAudioProcessor& processor) {
    auto inputs = read_audio_buses(component, processor, BusDirection::Input);
    if (!inputs) return std::unexpected(std::move(inputs.error()));
    auto outputs = read_audio_buses(component, processor, BusDirection::Output);
    if (!outputs) return std::unexpected(std::move(outputs.error()));
    return AudioBusLists{std::move(*inputs), std::move(*outputs)};
}

// Without a selection every event bus is read. With one, only the listed indexes are, in the order
// given, and a repeated index yields a repeated entry. An empty selection is not the same as none:
// it gives an empty list.
std::expected<std::vector<EventBusInfo>, HostError> read_event_buses(
    IComponent& component, BusDirection direction,
    std::optional<std::span<const std::uint32_t>> selection) {
    const bool output = direction == BusDirection::Output;
    const std::int32_t count = component.getBusCount(kEvent, abi_direction(direction));
    // No particular bus is at fault when the count itself is negative, so the input error names
    // bus 0.
    if (count < 0)
        return std::unexpected(output ? HostError::invalid_output_capture()
                                      : HostError::event_input_bus_unavailable(0));
    std::vector<EventBusInfo> buses;
    // The count comes from the plug-in, and a huge one can make reserve throw. Both exceptions are
    // turned into the storage error of the direction, so callers see a HostError instead.
    try {
        buses.reserve(selection ? selection->size() : static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return std::unexpected(output ? HostError::output_capture_storage()
                                      : HostError::event_input_storage());
    } catch (const std::length_error&) {
        return std::unexpected(output ? HostError::output_capture_storage()
                                      : HostError::event_input_storage());
    }
    const std::size_t total = selection ? selection->size() : static_cast<std::size_t>(count);
    for (std::size_t i = 0; i < total; ++i) {
        const std::uint32_t index = selection ? (*selection)[i] : static_cast<std::uint32_t>(i);
        // Selected indexes come from the caller and need a range check: with 3 buses, 0 to 2 pass
        // and 3 is refused. Without a selection the loop bound already ensures this. The cast is
        // sound because a negative count has returned above.
        if (selection && index >= static_cast<std::uint32_t>(count))
            return std::unexpected(event_bus_unavailable(direction, index));
        BusInfo info;
        if (const tresult result = get_bus_info(component, kEvent, direction, index, info);
            result != kResultOk)
            return std::unexpected(HostError::abi_call(
                output ? "getBusInfo(event output)" : "getBusInfo(event input)", result));
        if (info.media_type != kEvent || info.direction != abi_direction(direction) ||
            info.channel_count < 0)
            return std::unexpected(event_bus_unavailable(direction, index));
        buses.push_back({text_from_char16(info.name), info.channel_count, index,
                         (info.flags & kDefaultActive) != 0});
    }
    return buses;
}

AudioBlockView slice_block_view(const AudioBlockView& view, std::size_t start, std::size_t end) {
    // start <= end has to hold or end - start would wrap around to a huge length. The right side
    // is checked only for stereo, as a mono view needs no samples there. Equal bounds give an
    // empty slice.
    support::require_invariant(start <= end && end <= view.left.size() &&
                                   (!view.stereo || end <= view.right.size()),
                               "a block view is sliced inside its samples");
    AudioBlockView slice;
    slice.stereo = view.stereo;
    slice.left = view.left.subspan(start, end - start);
    // A mono slice keeps the default right side, so stereo has to be consulted before right is
    // used.
    if (view.stereo) slice.right = view.right.subspan(start, end - start);
    return slice;
}

}  // namespace vst3_host
