/*
 * Agrees speaker arrangements with a plug-in, switches on the requested buses and checks that the
 * plug-in kept to the agreement. Negotiation comes first: it writes the settled arrangements into
 * the caller's layout and returns the bus counts. Activation then works from that layout, and the
 * final check rereads the buses and compares them with the same layout and counts. Event buses
 * take a shorter path, in which a selection is read back from the plug-in before its buses are
 * activated.
 */
#include "vst3_host/runtime/bus_layout.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace vst3_host {

using namespace vst3_abi;

namespace {

using Arrangement = std::optional<SpeakerArrangement>;

std::int32_t abi_direction(BusDirection direction) { return static_cast<std::int32_t>(direction); }

// The format is a runtime string, so fmt can't check it at compile time. Its placeholders must fit
// a direction text followed by an index; asking for a further argument would throw.
HostError invalid_configuration(std::string_view format, BusDirection direction,
                                std::uint32_t index) {
    return HostError::invalid_audio_configuration(
        fmt::format(fmt::runtime(format), bus_direction_text(direction), index));
}

// "Some(3)" or "None", as the verification message shows an arrangement.
std::string arrangement_text(const Arrangement& arrangement) {
    return arrangement ? fmt::format("Some({:x})", *arrangement) : "None";
}

// The arrangement each bus of one direction will have: its current one, or what a binding asks.
std::expected<std::vector<Arrangement>, HostError> bind_requested_buses(
    std::vector<BusBinding>& bindings, const AudioBusList& buses, BusDirection direction) {
    std::vector<Arrangement> chosen;
    chosen.reserve(buses.size());
    // Every bus starts with its current arrangement, bound or not, because setBusArrangements
    // takes the whole direction at once.
    for (const AudioBusInfo& bus : buses) chosen.push_back(bus.speaker_arrangement);
    std::array<bool, kMaxAudioBuses> bound{};
    for (BusBinding& binding : bindings) {
        const std::uint32_t index = binding.bus_index;
        // This check must come before the index is used. Lists from read_audio_buses hold at most
        // kMaxAudioBuses entries, so an index that passes also fits the bound array.
        if (index >= buses.size())
            return std::unexpected(HostError::bus_unavailable(direction, index));
        // A second binding for the same bus is refused even if it asks for the same arrangement.
        if (bound[index]) return std::unexpected(HostError::bus_bound_twice(direction, index));
        bound[index] = true;
        // A binding's own wish wins, and without one the bus keeps what it has. On a bus now at
        // 0x3, a binding asking for 0x1 gives 0x1, and one asking for nothing gives 0x3.
        const Arrangement arrangement = binding.speaker_arrangement
                                            ? binding.speaker_arrangement
                                            : buses[index].speaker_arrangement;
        if (!arrangement || *arrangement == kEmpty)
            return std::unexpected(invalid_configuration(
                "{} bus {} needs a nonempty speaker arrangement", direction, index));
        // The result is written back into the caller's binding, since verification later compares
        // the plug-in's report with this field. If a later binding fails, the ones already handled
        // keep their new value.
        binding.speaker_arrangement = arrangement;
        chosen[index] = arrangement;
    }
    return chosen;
}

// Expects chosen to have one entry per bus, as bind_requested_buses builds it. Two unset
// arrangements count as equal.
bool differs(const std::vector<Arrangement>& chosen, const AudioBusList& buses) {
    for (std::size_t i = 0; i < buses.size(); ++i)
        if (chosen[i] != buses[i].speaker_arrangement) return true;
    return false;
}

// The arrangements to send for one direction; every bus needs one.
std::expected<void, HostError> arrangement_array(
    const std::vector<Arrangement>& chosen, BusDirection direction,
    std::array<SpeakerArrangement, kMaxAudioBuses>& out) {
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        // This can fail for a bus nobody bound: once anything is sent, each bus in the direction
        // needs a value, and there is none to send for a bus whose arrangement was not reported.
        if (!chosen[i])
            return std::unexpected(invalid_configuration(
                "plugin omitted the speaker arrangement for {} bus {}", direction,
                static_cast<std::uint32_t>(i)));
        out[i] = *chosen[i];
    }
    return {};
}

// Only bound buses are compared, so an unbound one may change its arrangement without failing the
// check. A bound bus that no longer reports an arrangement does fail, because an unset value never
// equals a set one.
std::expected<void, HostError> verify_direction(const std::vector<BusBinding>& bindings,
                                                const AudioBusList& buses,
                                                BusDirection direction) {
    for (const BusBinding& binding : bindings) {
        if (binding.bus_index >= buses.size())
            return std::unexpected(HostError::bus_unavailable(direction, binding.bus_index));
        const Arrangement& reported = buses[binding.bus_index].speaker_arrangement;
        if (reported != binding.speaker_arrangement)
            return std::unexpected(HostError::invalid_audio_configuration(fmt::format(
                "{} bus {} requested speaker arrangement {}, plugin reports {}",
                bus_direction_text(direction), binding.bus_index,
                arrangement_text(binding.speaker_arrangement), arrangement_text(reported))));
    }
    return {};
}

std::expected<void, HostError> verify_bus_arrangements(const AudioBusLists& lists,
                                                       const ExplicitLayout& layout,
                                                       BusCounts counts) {
    // Counts are compared before arrangements because an added or removed bus could make the same
    // index mean a different bus.
    if (lists.inputs.size() != counts.inputs || lists.outputs.size() != counts.outputs)
        return std::unexpected(HostError::invalid_audio_configuration(
            "plugin changed its audio bus counts during preparation"));
    if (auto ok = verify_direction(layout.inputs, lists.inputs, BusDirection::Input); !ok)
        return ok;
    return verify_direction(layout.outputs, lists.outputs, BusDirection::Output);
}

// Gives one entry for every bus the plug-in has, not only the bound ones, so positions still match
// bus indexes. Unbound buses are carried along with their flag set to false.
std::vector<BusLayoutEntry> layout_entries(const AudioBusList& buses,
                                           const std::vector<BusBinding>& bindings) {
    std::vector<BusLayoutEntry> entries;
    entries.reserve(buses.size());
    for (const AudioBusInfo& bus : buses) {
        const bool bound = std::any_of(bindings.begin(), bindings.end(), [&](const BusBinding& b) {
            return b.bus_index == bus.bus_index;
        });
        entries.push_back({bus.channel_count, bound});
    }
    return entries;
}

}  // namespace

// Completes the layout in place and returns the bus counts found before the change, which
// check_layout_after_activation needs later. On an error the layout may already be partly filled
// in.
std::expected<BusCounts, HostError> negotiate_bus_arrangements(IComponent& component,
                                                               IAudioProcessor& processor,
                                                               ExplicitLayout& layout) {
    auto before = read_all_audio_buses(component, processor);
    if (!before) return std::unexpected(std::move(before.error()));
    const BusCounts counts{before->inputs.size(), before->outputs.size()};
    auto inputs = bind_requested_buses(layout.inputs, before->inputs, BusDirection::Input);
    if (!inputs) return std::unexpected(std::move(inputs.error()));
    auto outputs = bind_requested_buses(layout.outputs, before->outputs, BusDirection::Output);
    if (!outputs) return std::unexpected(std::move(outputs.error()));
    // When nothing would change, the plug-in isn't called at all. This also lets a plug-in pass
    // that omits the arrangement of an unbound bus, which arrangement_array would refuse.
    if (!differs(*inputs, before->inputs) && !differs(*outputs, before->outputs)) return counts;

    std::array<SpeakerArrangement, kMaxAudioBuses> input_array{};
    std::array<SpeakerArrangement, kMaxAudioBuses> output_array{};
    if (auto ok = arrangement_array(*inputs, BusDirection::Input, input_array); !ok)
        return std::unexpected(std::move(ok.error()));
    if (auto ok = arrangement_array(*outputs, BusDirection::Output, output_array); !ok)
        return std::unexpected(std::move(ok.error()));
    // A direction without buses is sent as a null pointer with a count of zero.
    const tresult result = processor.setBusArrangements(
        counts.inputs > 0 ? input_array.data() : nullptr, static_cast<std::int32_t>(counts.inputs),
        counts.outputs > 0 ? output_array.data() : nullptr,
        static_cast<std::int32_t>(counts.outputs));
    // kResultFalse and kNotImplemented don't end the negotiation, since such an answer alone
    // doesn't tell which arrangements are now in force. The reread below decides: if the bound
    // buses report what was asked, the negotiation succeeds.
    if (result != kResultOk && result != kResultFalse && result != kNotImplemented)
        return std::unexpected(HostError::abi_call("setBusArrangements", result));

    auto after = read_all_audio_buses(component, processor);
    if (!after) return std::unexpected(std::move(after.error()));
    if (auto ok = verify_bus_arrangements(*after, layout, counts); !ok)
        return std::unexpected(std::move(ok.error()));
    return counts;
}

// Inputs are switched on before outputs, and unbound buses are left as they are. The first failure
// ends the loop without switching off buses activated before it, so a caller must expect a partly
// active plug-in after an error.
std::expected<void, HostError> activate_layout_buses(IComponent& component,
                                                     const ExplicitLayout& layout) {
    for (const BusDirection direction : {BusDirection::Input, BusDirection::Output}) {
        const auto& bindings = direction == BusDirection::Input ? layout.inputs : layout.outputs;
        for (const BusBinding& binding : bindings) {
            const tresult result =
                component.activateBus(kAudio, abi_direction(direction),
                                      static_cast<std::int32_t>(binding.bus_index), 1);
            if (result != kResultOk)
                return std::unexpected(HostError::abi_call("activateBus(audio)", result));
        }
    }
    return {};
}

std::expected<BusLayout, HostError> check_layout_after_activation(IComponent& component,
                                                                  IAudioProcessor& processor,
                                                                  const ExplicitLayout& layout,
                                                                  BusCounts counts) {
    // Activation may itself alter the buses, so the earlier lists can't be reused. The returned
    // channel counts come from this fresh read.
    auto lists = read_all_audio_buses(component, processor);
    if (!lists) return std::unexpected(std::move(lists.error()));
    if (auto ok = verify_bus_arrangements(*lists, layout, counts); !ok)
        return std::unexpected(std::move(ok.error()));
    return BusLayout{layout_entries(lists->inputs, layout.inputs),
                     layout_entries(lists->outputs, layout.outputs)};
}

std::expected<void, HostError> activate_event_buses(IComponent& component,
                                                    BusDirection direction,
                                                    std::span<const std::uint32_t> selection) {
    // All selected buses are read and checked before the first is activated, so an index out of
    // range fails with none switched on. A failure in the loop below can still leave earlier ones
    // active.
    auto buses = read_event_buses(component, direction, selection);
    if (!buses) return std::unexpected(std::move(buses.error()));
    for (const EventBusInfo& bus : *buses) {
        const tresult result = component.activateBus(kEvent, abi_direction(direction),
                                                     static_cast<std::int32_t>(bus.bus_index), 1);
        if (result != kResultOk)
            return std::unexpected(HostError::abi_call(direction == BusDirection::Input
                                                           ? "activateBus(event input)"
                                                           : "activateBus(event output)",
                                                       result));
    }
    return {};
}

std::expected<std::vector<std::uint32_t>, HostError> build_event_input_selection(
    std::vector<std::uint32_t> buses) {
    // Sorting puts equal indexes side by side, which is what adjacent_find needs. {2, 0, 1} comes
    // back as {0, 1, 2}, while {2, 0, 2} becomes {0, 2, 2} and is refused with bus 2 named. An
    // empty selection passes.
    std::stable_sort(buses.begin(), buses.end());
    const auto repeated = std::adjacent_find(buses.begin(), buses.end());
    if (repeated != buses.end())
        return std::unexpected(HostError::event_input_bus_repeated(*repeated));
    return buses;
}

}  // namespace vst3_host
