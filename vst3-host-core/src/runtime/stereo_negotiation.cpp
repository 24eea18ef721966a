/*
 * Asks a plug-in to run its first audio input and output bus in stereo and reports the channel
 * counts it ends up with. The present arrangements are read first, since they are both the base of
 * the request and what is restored after a refusal. A refusal is not an error: the layout is built
 * from what the processor answers afterwards, and only limits on buses, channels or the sidechain
 * make the negotiation fail.
 */
#include "vst3_host/runtime/stereo_negotiation.hpp"

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vst3_host/runtime/bus_info.hpp"

namespace vst3_host {

namespace {

using vst3_abi::SpeakerArrangement;

// The lowest `channels` speaker bits: the arrangement a bus of that many channels is read as
// when the processor does not report one.
SpeakerArrangement arrangement_for(std::int32_t channels) {
    if (channels == 1) return vst3_abi::kSpeakerM;
    if (channels == 2) return vst3_abi::kStereo;
    // Three channels give (1 << 3) - 1 = 0x7. From 64 channels on, the shift would be as wide as
    // the type, which is undefined, so all bits are set instead.
    return channels >= 64 ? ~SpeakerArrangement{0}
                          : (SpeakerArrangement{1} << channels) - 1;
}

// An arrangement of 0 counts as not reported even when the call succeeds, so that callers turn to
// their next source instead of working with a bus that has no speakers.
std::optional<SpeakerArrangement> reported_arrangement(vst3_abi::IAudioProcessor& processor,
                                                       std::int32_t direction, std::int32_t bus) {
    SpeakerArrangement arrangement = 0;
    if (processor.getBusArrangement(direction, bus, &arrangement) == vst3_abi::kResultOk &&
        arrangement != 0)
        return arrangement;
    return std::nullopt;
}

std::optional<std::int32_t> info_channels(vst3_abi::IComponent& component, std::int32_t direction,
                                          std::int32_t bus) {
    vst3_abi::BusInfo info{};
    if (component.getBusInfo(vst3_abi::kAudio, direction, bus, &info) != vst3_abi::kResultOk)
        return std::nullopt;
    return info.channel_count;
}

// Yields exactly one entry for each bus, because the result is passed on with the same count and
// indexed by bus later. For each bus the processor's own answer comes first, then the channel
// count of the bus info, then stereo, so a failed query never leaves a gap.
std::vector<SpeakerArrangement> current_arrangements(vst3_abi::IComponent& component,
                                                     vst3_abi::IAudioProcessor& processor,
                                                     std::int32_t direction, std::int32_t count) {
    std::vector<SpeakerArrangement> out;
    for (std::int32_t bus = 0; bus < count; ++bus) {
        if (auto reported = reported_arrangement(processor, direction, bus)) {
            out.push_back(*reported);
        } else {
            const auto channels = info_channels(component, direction, bus);
            out.push_back(channels && *channels > 0 ? arrangement_for(*channels)
                                                    : vst3_abi::kStereo);
        }
    }
    return out;
}

// Counts speakers as set bits, so a reported 0x3 gives 2. Unlike current_arrangements, it accepts
// 0 channels from the bus info as a real answer; a failed query or a negative count ends at the
// fallback.
std::int64_t channel_count(vst3_abi::IComponent& component, vst3_abi::IAudioProcessor& processor,
                           std::int32_t direction, std::int32_t bus,
                           SpeakerArrangement fallback) {
    if (auto reported = reported_arrangement(processor, direction, bus))
        return std::popcount(*reported);
    if (auto channels = info_channels(component, direction, bus); channels && *channels >= 0)
        return *channels;
    return std::popcount(fallback);
}

// data() of an empty vector need not be null, so a side without buses is turned into a plain null
// pointer here.
SpeakerArrangement* data_or_null(std::vector<SpeakerArrangement>& v) {
    return v.empty() ? nullptr : v.data();
}

std::expected<void, HostError> check_sidechain(vst3_abi::IComponent& component, std::uint32_t s,
                                               std::int32_t inputs) {
    // Bus 0 is the main input and can't be the sidechain. The cast relies on the caller having
    // raised a negative bus count to 0; with 2 inputs only s = 1 passes.
    if (s < 1 || s >= static_cast<std::uint32_t>(inputs))
        return std::unexpected(HostError::invalid_audio_configuration(
            fmt::format("no auxiliary audio input bus {}", s)));
    vst3_abi::BusInfo info{};
    const auto result = component.getBusInfo(vst3_abi::kAudio, vst3_abi::kInput,
                                             static_cast<std::int32_t>(s), &info);
    if (result != vst3_abi::kResultOk)
        return std::unexpected(HostError::abi_call("getBusInfo(sidechain)", result));
    if (info.bus_type != vst3_abi::kAux)
        return std::unexpected(HostError::invalid_audio_configuration(
            fmt::format("audio input bus {} is not auxiliary", s)));
    return {};
}

}  // namespace

std::expected<BusLayout, HostError> negotiate_stereo_layout(
    vst3_abi::IComponent& component, vst3_abi::IAudioProcessor& processor,
    std::optional<std::uint32_t> sidechain) {
    using vst3_abi::kInput;
    using vst3_abi::kOutput;
    // A negative count from the plug-in is treated as no buses, which keeps the loops and casts
    // below in range.
    const std::int32_t n_in = std::max(0, component.getBusCount(vst3_abi::kAudio, kInput));
    const std::int32_t n_out = std::max(0, component.getBusCount(vst3_abi::kAudio, kOutput));
    if (n_in > kMaxAudioBuses || n_out > kMaxAudioBuses)
        return std::unexpected(HostError::invalid_audio_configuration(fmt::format(
            "plugin declares unsupported audio bus count ({} in, {} out)", n_in, n_out)));
    if (sidechain)
        if (auto checked = check_sidechain(component, *sidechain, n_in); !checked)
            return std::unexpected(std::move(checked.error()));

    // Read before anything is changed: these copies serve as the arrangement to restore and as the
    // last fallback for the channel counts.
    auto current_in = current_arrangements(component, processor, kInput, n_in);
    auto current_out = current_arrangements(component, processor, kOutput, n_out);
    auto wanted_in = current_in;
    auto wanted_out = current_out;
    // Only the first bus on each side is asked to become stereo. The other buses are sent with the
    // arrangement they already have, since the call covers all of them at once.
    if (n_in > 0) wanted_in[0] = vst3_abi::kStereo;
    if (n_out > 0) wanted_out[0] = vst3_abi::kStereo;
    // The result is used only to decide on the restore. kNotImplemented needs none, nor does a
    // refused request that equalled the present arrangement.
    if (n_in + n_out > 0) {
        const auto result = processor.setBusArrangements(data_or_null(wanted_in), n_in,
                                                         data_or_null(wanted_out), n_out);
        // A refusal may have left the plug-in half-arranged: give it back its own arrangement.
        if (result != vst3_abi::kResultOk && result != vst3_abi::kNotImplemented &&
            (current_in != wanted_in || current_out != wanted_out))
            processor.setBusArrangements(data_or_null(current_in), n_in, data_or_null(current_out),
                                         n_out);
    }

    BusLayout layout;
    for (std::int32_t k = 0; k < n_in; ++k) {
        // The processor is asked again, as it may have accepted, refused or changed the request. A
        // mono plug-in that refuses stereo and reports one speaker gets a count of 1 here, not the
        // 2 that were wanted.
        const auto channels = channel_count(component, processor, kInput, k,
                                            current_in[static_cast<std::size_t>(k)]);
        if (channels > kMaxStereoRoadChannels)
            return std::unexpected(HostError::invalid_audio_configuration(fmt::format(
                "audio input bus {} requires {} channels (max {})", k, channels,
                kMaxStereoRoadChannels)));
        const bool is_sidechain = sidechain && static_cast<std::uint32_t>(k) == *sidechain;
        // The sidechain must be mono or stereo; 0 channels is refused for it, though another bus
        // may have none.
        if (is_sidechain && (channels < 1 || channels > 2))
            return std::unexpected(HostError::invalid_audio_configuration(
                fmt::format("sidechain bus {} has {} channels", k, channels)));
        // The flag is set for the main bus and the chosen sidechain; other inputs are still
        // listed, so positions in the layout match the bus indices.
        layout.inputs.push_back({channels, k == 0 || is_sidechain});
    }
    for (std::int32_t k = 0; k < n_out; ++k) {
        const auto channels = channel_count(component, processor, kOutput, k,
                                            current_out[static_cast<std::size_t>(k)]);
        if (channels > kMaxStereoRoadChannels)
            return std::unexpected(HostError::invalid_audio_configuration(fmt::format(
                "audio output bus {} requires {} channels (max {})", k, channels,
                kMaxStereoRoadChannels)));
        layout.outputs.push_back({channels, k == 0});
    }
    return layout;
}

}  // namespace vst3_host
