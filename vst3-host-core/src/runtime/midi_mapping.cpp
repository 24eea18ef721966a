/*
 * Turns MIDI controller events into parameter changes, using the assignments a plug-in's
 * controller reports. prepare_midi_mapping checks the configured buses, reads the assignments
 * through TableBuilder and installs a sorted table in the runtime; map_controller_events then
 * searches that table for each block. The search works only because the table's sort order extends
 * the order of the lookup key. The table also carries the handler's preparation count, and once
 * that count moves on, mapping is refused until the preparation has run again.
 */
#include "vst3_host/runtime/midi_mapping.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <tuple>

#include "plugin_calls.hpp"
#include "support/internal_error.hpp"
#include "vst3_abi/component.hpp"
#include "vst3_abi/midi_mapping.hpp"
#include "vst3_host/runtime/plugin_runtime.hpp"

namespace vst3_host {

namespace {

using namespace vst3_abi;

constexpr std::uint64_t kMaxSigned32 = std::numeric_limits<std::int32_t>::max();
constexpr std::size_t kSpareQueues = 128;       // beyond the lanes and the mapped parameters

// The order within one bus and channel: kind first, then the controller number (MIDI 1.0) or
// bank and index (MIDI 2.0).
std::uint32_t address_order(std::uint32_t address) {
    const std::uint32_t kind = address & 0xFF;
    // Puts the bank above the index, which the raw address does not. For 0x050201 the kind is 1,
    // the bank 2 and the index 5, so the order is 0x010205.
    const std::uint32_t within = kind == 0 ? address >> 16
                                           : ((address >> 8) & 0xFF) << 8 | ((address >> 16) & 0xFF);
    return kind << 16 | within;
}

// The same as table_key without the parameter. Change the two together, or the binary search in
// map_controller_events runs over a table that is not sorted for it.
auto lookup_key(std::int32_t bus, std::uint8_t channel, std::uint32_t address) {
    return std::tuple(bus, channel, address_order(address));
}

// The parameter comes last, so all assignments of one address stay together and repeated ones
// become neighbours, ready for std::ranges::unique.
auto table_key(const ControllerAssignment& a) {
    return std::tuple(a.bus_index, a.channel, address_order(a.address), a.parameter_id);
}

// Collects assignments from either mapping interface under the same checks. It keeps a reference
// to the bus list, which must stay intact as long as add() is called.
class TableBuilder {
public:
    TableBuilder(const std::vector<MappedBus>& buses, std::uint64_t limit)
        : buses_(buses), limit_(limit) {}

    std::expected<void, HostError> add(std::int32_t bus, std::int64_t channel,
                                       std::uint32_t address, std::uint32_t parameter_id) {
        // `channel` is wide so that the range is tested before the value is narrowed to eight
        // bits. This check precedes the bus search, so a malformed entry fails the preparation
        // even if its bus was not configured.
        if (bus < 0 || channel < 0 || channel > 15 || parameter_id == kNoParamId ||
            !controller_address_valid(address))
            return std::unexpected(HostError::midi_mapping_invalid());
        const auto found = std::ranges::find(buses_, bus, &MappedBus::bus_index);
        if (found == buses_.end()) return {};  // a bus nobody asked for
        // Unlike an unknown bus, a channel the bus does not have is an error: with 4 channels, 0
        // to 3 pass and 4 fails.
        if (channel >= found->channels) return std::unexpected(HostError::midi_mapping_invalid());
        // Counts entries as they arrive. Repeated ones use up the limit too, because they are
        // removed only after reading.
        if (assignments.size() >= limit_)
            return std::unexpected(HostError::midi_mapping_limit(limit_));
        try {
            assignments.push_back({address, bus, static_cast<std::uint8_t>(channel), parameter_id});
        } catch (const std::bad_alloc&) {
            return std::unexpected(HostError::midi_mapping_limit(limit_));
        }
        return {};
    }

    std::vector<ControllerAssignment> assignments;

private:
    const std::vector<MappedBus>& buses_;
    std::uint64_t limit_;
};

// The configured buses with their channel counts, checked against the component's event inputs.
std::expected<std::vector<MappedBus>, HostError> configured_buses(PluginRuntime& runtime,
                                                                  std::vector<std::int32_t> ids) {
    // Sorting makes a bus that was listed twice show up as two equal neighbours. `ids` is a copy,
    // so the configuration keeps its own order.
    std::ranges::sort(ids);
    if (std::ranges::adjacent_find(ids) != ids.end())
        return std::unexpected(HostError::midi_mapping_invalid());
    std::vector<MappedBus> buses;
    if (ids.empty()) return buses;
    IComponent& component = runtime.component();
    const std::int32_t count =
        guarded_value(0, [&] { return component.getBusCount(kEvent, kInput); });
    for (const std::int32_t id : ids) {
        if (id < 0 || id >= count) return std::unexpected(HostError::midi_mapping_invalid());
        BusInfo info{};
        const tresult result =
            guarded([&] { return component.getBusInfo(kEvent, kInput, id, &info); });
        if (result != kResultOk)
            return std::unexpected(HostError::abi_call("getBusInfo(event input)", result));
        // The plug-in's answer must describe the kind of bus that was asked for; otherwise its
        // channel count means nothing here.
        if (info.media_type != kEvent || info.direction != kInput || info.channel_count < 0)
            return std::unexpected(HostError::midi_mapping_invalid());
        // Capped at 16 to match the channel range 0 to 15 that add() accepts, so a bus reporting
        // 32 channels is stored with 16. A count of 0 is kept, and then any assignment to that bus
        // is refused.
        buses.push_back({id, std::min(info.channel_count, 16)});
    }
    return buses;
}

// Fetches one of the two assignment lists. The host allocates `count` entries and the plug-in
// fills them in, so `count` must be the number it has just reported. The template and the member
// pointer let both list types share this code.
template <typename Assignment>
std::expected<std::vector<Assignment>, HostError> fetch_list(
    std::uint32_t count, std::uint64_t limit, const char* call,
    tresult (IMidiMapping2::*get)(std::int32_t, const AssignmentList<Assignment>&),
    IMidiMapping2& mapping) {
    std::vector<Assignment> entries;
    try {
        entries.resize(count);
    } catch (const std::bad_alloc&) {
        return std::unexpected(HostError::midi_mapping_limit(limit));
    }
    const AssignmentList<Assignment> list{count, entries.data()};
    const tresult result = guarded([&] { return (mapping.*get)(kMidiInput, list); });
    if (result != kResultOk) return std::unexpected(HostError::abi_call(call, result));
    return entries;
}

std::expected<void, HostError> read_mapping2(IMidiMapping2& mapping, std::uint64_t limit,
                                             TableBuilder& table) {
    // The counts are widened to 64 bits before they are added, since two large 32-bit counts could
    // wrap and slip under the limit.
    const std::uint64_t m1 =
        guarded_value(0u, [&] { return mapping.getNumMidi1ControllerAssignments(kMidiInput); });
    const std::uint64_t m2 =
        guarded_value(0u, [&] { return mapping.getNumMidi2ControllerAssignments(kMidiInput); });
    // Tested before anything is allocated. The announced totals count in full, including entries
    // for buses that add() would skip.
    if (m1 + m2 > limit) return std::unexpected(HostError::midi_mapping_limit(limit));
    if (m1 > 0) {
        auto entries = fetch_list(static_cast<std::uint32_t>(m1), limit,
                                  "getMidi1ControllerAssignments",
                                  &IMidiMapping2::getMidi1ControllerAssignments, mapping);
        if (!entries) return std::unexpected(entries.error());
        for (const auto& e : *entries) {
            // Has to be rejected before the cast below, which would turn a negative number into a
            // huge unsigned one.
            if (e.controller < 0) return std::unexpected(HostError::midi_mapping_invalid());
            auto added = table.add(e.bus_index, e.channel,
                                   midi1_address(static_cast<std::uint32_t>(e.controller)),
                                   e.parameter_id);
            if (!added) return added;
        }
    }
    if (m2 > 0) {
        auto entries = fetch_list(static_cast<std::uint32_t>(m2), limit,
                                  "getMidi2ControllerAssignments",
                                  &IMidiMapping2::getMidi2ControllerAssignments, mapping);
        if (!entries) return std::unexpected(entries.error());
        for (const auto& e : *entries) {
            // One byte holds two things: the top bit tells registered from assignable, the low
            // seven bits are the bank. 0x85 is registered bank 5, 0x05 assignable bank 5.
            const std::uint8_t bank = e.controller.bank_and_registered & 0x7F;
            const bool registered = (e.controller.bank_and_registered & 0x80) != 0;
            const auto kind = registered ? ControllerKind::Registered : ControllerKind::Assignable;
            auto added = table.add(e.bus_index, e.channel,
                                   midi2_address(kind, bank, e.controller.index & 0x7F),
                                   e.parameter_id);
            if (!added) return added;
        }
    }
    return {};
}

// This interface has no list to fetch, so each controller of each channel on each configured bus
// is asked for in turn. The order of the questions does not matter, as the table is sorted later.
std::expected<void, HostError> read_mapping1(IMidiMapping& mapping,
                                             const std::vector<MappedBus>& buses,
                                             TableBuilder& table) {
    for (const MappedBus& bus : buses)
        for (std::int16_t channel = 0; channel < bus.channels; ++channel)
            for (std::int16_t controller = 0; controller < kControllerCount; ++controller) {
                // Set afresh for every question. If the plug-in reports success without writing an
                // id, add() sees kNoParamId and fails the preparation.
                std::uint32_t id = kNoParamId;
                const tresult result = guarded([&] {
                    return mapping.getMidiControllerAssignment(bus.bus_index, channel, controller,
                                                               &id);
                });
                // These three answers mean that the controller has no assignment; any other
                // failure ends the preparation.
                if (result == kResultFalse || result == kNotImplemented ||
                    result == kInvalidArgument)
                    continue;
                if (result != kResultOk)
                    return std::unexpected(
                        HostError::abi_call("getMidiControllerAssignment", result));
                auto added = table.add(bus.bus_index, channel,
                                       midi1_address(static_cast<std::uint32_t>(controller)), id);
                if (!added) return added;
            }
    return {};
}

}  // namespace

// For kind 0 the controller number sits from bit 16 up and may reach 0x81: 0x810000 passes,
// 0x820000 does not. For other kinds, bits 15 and 23 must be clear, which keeps bank and index
// within seven bits.
bool controller_address_valid(std::uint32_t address) {
    if ((address & 0xFF) == 0) return address <= 0x81FFFF;
    return (address & 0x8000) == 0 && (address & 0x800000) == 0;
}

// Builds the new table and any larger parameter queues on the side and installs them at the very
// end, so a failure on the way leaves the previous mapping in use.
std::expected<void, HostError> prepare_midi_mapping(PluginRuntime& runtime,
                                                    const MidiMappingConfig& config) {
    auto& parts = runtime.parts_;
    // Read before the first call into the plug-in, so that a change during those calls can be
    // noticed further down.
    const std::uint32_t generation = parts.handler->preparation_count();
    if (config.limit > kMaxSigned32) return std::unexpected(HostError::midi_mapping_invalid());
    auto buses = configured_buses(runtime, config.event_buses);
    if (!buses) return std::unexpected(buses.error());

    TableBuilder table(*buses, config.limit);
    // Without buses or a controller the table stays empty but is still installed. Events are then
    // accepted and map to nothing, instead of failing as not prepared.
    if (!buses->empty() && parts.controller) {
        // The newer interface wins when both exist; its lists are not merged with the older one's
        // answers.
        if (auto mapping2 = query<IMidiMapping2>(*parts.controller)) {
            if (auto read = read_mapping2(*mapping2, config.limit, table); !read) return read;
        } else if (auto mapping1 = query<IMidiMapping>(*parts.controller)) {
            if (auto read = read_mapping1(*mapping1, *buses, table); !read) return read;
        }
    }

    // The bus list may be moved only now, since `table` refers to it while assignments are being
    // added.
    MidiMappingTable built{.config = config, .buses = std::move(*buses)};
    built.assignments = std::move(table.assignments);
    std::ranges::sort(built.assignments, {}, table_key);
    const auto repeated = std::ranges::unique(built.assignments);
    built.assignments.erase(repeated.begin(), repeated.end());
    // Counted on a separate sorted copy, because the table is ordered by address and one parameter
    // may occur under several. Parameters 7, 9, 7 count as 2.
    std::vector<std::uint32_t> ids;
    ids.reserve(built.assignments.size());
    for (const auto& a : built.assignments) ids.push_back(a.parameter_id);
    std::ranges::sort(ids);
    built.distinct_parameters =
        static_cast<std::size_t>(std::ranges::distance(ids.begin(), std::ranges::unique(ids).begin()));

    const std::size_t installed = parts.midi_mapping ? parts.midi_mapping->distinct_parameters : 0;
    ComPtr<InputParameterChanges> grown;
    // New queues are reserved only if more parameters are mapped than before. With 40 parameters
    // and a lane limit of 64, that makes 40 + 64 + 128 = 232 queues.
    if (built.distinct_parameters > installed) {
        const std::uint64_t queues = built.distinct_parameters + parts.lane_limit + kSpareQueues;
        if (queues > kMaxSigned32) return std::unexpected(HostError::midi_mapping_invalid());
        try {
            grown = reserve_input_parameter_changes(static_cast<std::size_t>(queues));
        } catch (const support::InternalError&) {
            return std::unexpected(HostError::midi_mapping_limit(config.limit));
        }
    }
    // Last check before anything is installed: a table read while the count moved may already be
    // out of date.
    if (parts.handler->preparation_count() != generation)
        return std::unexpected(HostError::midi_mapping_changed());
    if (grown) parts.parameter_changes = std::move(grown);
    built.preparation_snapshot = generation;
    parts.midi_mapping = std::move(built);
    return {};
}

std::expected<MappingUse, HostError> map_controller_events(const PluginRuntime& runtime,
                                                           std::span<const ControllerEvent> events,
                                                           std::size_t block_frames,
                                                           ParameterTest automated,
                                                           MappedChanges& out) {
    // Cleared first, so an early return never leaves the previous block's changes behind.
    out.size = 0;
    // Comes before the table check, so a block without events succeeds even if no mapping was ever
    // prepared.
    if (events.empty()) return MappingUse{};
    const auto& table = runtime.midi_mapping();
    if (!table) return std::unexpected(HostError::midi_mapping_not_prepared());
    if (runtime.component_handler().preparation_count() != table->preparation_snapshot)
        return std::unexpected(HostError::midi_mapping_changed());

    const auto& assignments = table->assignments;
    for (std::size_t e = 0; e < events.size(); ++e) {
        const ControllerEvent& event = events[e];
        // One bad event fails the whole block, and the error names its index. The value test is
        // written as a negated range because NaN fails both comparisons and is thereby refused,
        // and the offset is known not to be negative before it is cast.
        if (event.bus_index < 0 || event.channel > 15 || !controller_address_valid(event.address) ||
            event.sample_offset < 0 ||
            static_cast<std::uint64_t>(event.sample_offset) >= block_frames ||
            !(event.value >= 0.0 && event.value <= 1.0))
            return std::unexpected(HostError::invalid_controller_event(e));
        const auto key = lookup_key(event.bus_index, event.channel, event.address);
        // Finds every parameter assigned to this address, so one event can produce several
        // changes, or none.
        const auto [first, last] = std::ranges::equal_range(
            assignments, key, {}, [](const ControllerAssignment& a) {
                return lookup_key(a.bus_index, a.channel, a.address);
            });
        for (auto it = first; it != last; ++it) {
            // Parameters for which the caller's test answers true get no change from the
            // controller.
            if (automated(it->parameter_id)) continue;
            // Checked before writing. The storage must also hold the duplicates that are merged
            // only at the end.
            if (out.size == out.storage.size())
                return std::unexpected(HostError::controller_block_limit(out.storage.size()));
            out.storage[out.size++] = {static_cast<std::uint64_t>(event.sample_offset),
                                       event.value, e, it->parameter_id};
        }
    }
    const auto filled = out.storage.first(out.size);
    // `a` and `b` are swapped in the last field, which sorts event indices downwards. If events 2
    // and 5 both set parameter 7 at offset 64, event 5 comes first and is the one kept.
    std::ranges::sort(filled, [](const MappedChange& a, const MappedChange& b) {
        return std::tuple(a.parameter_id, a.sample_offset, b.event_index) <
               std::tuple(b.parameter_id, b.sample_offset, a.event_index);
    });
    // The latest event at one offset sorts first and wins.
    const auto kept = std::ranges::unique(filled, [](const MappedChange& a, const MappedChange& b) {
        return a.parameter_id == b.parameter_id && a.sample_offset == b.sample_offset;
    });
    out.size = static_cast<std::size_t>(kept.begin() - filled.begin());
    return MappingUse{.used = true, .preparation_snapshot = table->preparation_snapshot};
}

}  // namespace vst3_host
