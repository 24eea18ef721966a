/*
 * Captures the events a plug-in sends out during processing into storage that is reserved once, so
 * that adding an event needs no new memory. The list is reserved, given its table of output buses,
 * and then opened chunk by chunk; addEvent checks an event, copies its bytes or text into an arena
 * and stores it with its position in the block. Ending the block closes the list to the plug-in
 * and sorts what was captured, after which the events and the refusal counters can be copied out.
 * One mutex guards this state, and the functions give an empty or failing answer, or do nothing,
 * when its lock is not granted.
 */
#include "vst3_host/com/output_event_list.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "vst3_host/runtime/bus_layout.hpp"

namespace vst3_host {

using namespace vst3_abi;

namespace {

bool in_unit_range(double value) { return value >= 0.0 && value <= 1.0; }  // NaN fails
bool is_pitch(std::int16_t pitch) { return pitch >= 0 && pitch <= 127; }
// The upper bound is exclusive: a bus with 16 channels takes 0 to 15, and a bus with no channels
// takes none.
bool is_channel(std::int64_t channel, std::int64_t channels) {
    return channel >= 0 && channel < channels;
}

// Stops at the largest value, since a wrap to zero would look as if nothing had been refused.
void saturating_increment(std::uint64_t& counter) {
    if (counter != std::numeric_limits<std::uint64_t>::max()) ++counter;
}

}  // namespace

std::int32_t OutputEventList::getEventCount() noexcept {
    return guarded_value<std::int32_t>(0, [&]() -> std::int32_t {
        auto guard = mutex_.lock();
        if (!guard || !active_) return 0;
        // Events before first_ belong to earlier chunks of the block and stay hidden from the
        // plug-in. With 5 entries and first_ at 3, the count is 2.
        return static_cast<std::int32_t>(entries_.size() - first_);
    });
}

tresult OutputEventList::getEvent(std::int32_t index, Event* event) noexcept {
    return guarded([&] {
        if (event == nullptr || index < 0) return kInvalidArgument;
        auto guard = mutex_.lock();
        if (!guard) return kResultFalse;
        // The subtraction cannot wrap: first_ is set to the current size or to zero, and entries
        // are removed only together with a reset of first_.
        if (!active_ || static_cast<std::size_t>(index) >= entries_.size() - first_)
            return kInvalidArgument;
        // The index counts from the start of the current chunk. Data and text pointers in the copy
        // still lead into the arenas of this list.
        std::memcpy(event, &entries_[first_ + static_cast<std::size_t>(index)].event,
                    sizeof(Event));
        return kResultOk;
    });
}

tresult OutputEventList::addEvent(Event* event) noexcept {
    return guarded([&] {
        auto guard = mutex_.lock();
        if (!guard) return kResultFalse;
        // A null event gets the end iterator, so that the search does not read through it. The
        // binary search relies on the order made by bus_table.
        const auto bus = event == nullptr ? buses_.end()
                                          : std::lower_bound(buses_.begin(), buses_.end(),
                                                             event->bus_index,
                                                             [](const Bus& b, std::int32_t index) {
                                                                 // Compared as signed 64-bit numbers, because a
                                                                 // negative bus index would turn into a large
                                                                 // unsigned one.
                                                                 return static_cast<std::int64_t>(
                                                                            b.index) < index;
                                                             });
        // The offset counts from the chunk start, so a chunk of 64 frames takes 0 to 63. The last
        // test is needed because lower_bound gives the first bus that is not smaller: with buses 0
        // and 2, an event for bus 1 lands on bus 2 and is refused.
        if (event == nullptr || !active_ || event->sample_offset < 0 ||
            static_cast<std::uint64_t>(event->sample_offset) >= chunk_frames_ ||
            event->bus_index < 0 || bus == buses_.end() ||
            bus->index != static_cast<std::uint32_t>(event->bus_index)) {
            count_refusal(kInvalidArgument);
            return kInvalidArgument;
        }
        // Tested before anything is copied, so an event refused for lack of an entry uses up no
        // arena space. It also keeps push_back within the reserve.
        if (entries_.size() == capacity_) {
            count_refusal(kOutOfMemory);
            return kOutOfMemory;
        }
        // The checks redirect pointers and may clear a value, so they work on a copy and leave the
        // plug-in's event as it was.
        Event stored = *event;
        if (const tresult result = check_and_copy(stored, bus->channels); result != kResultOk) {
            count_refusal(result);
            return result;
        }
        // The position is relative to the block: offset 10 in a chunk starting at 512 is stored as
        // 522. The size before the insertion serves as the arrival number.
        entries_.push_back({stored, chunk_start_ + static_cast<std::uint64_t>(event->sample_offset),
                            entries_.size()});
        return kResultOk;
    });
}

void OutputEventList::count_refusal(tresult result) {
    if (result == kInvalidArgument) saturating_increment(counters_.invalid);
    if (result == kNotImplemented) saturating_increment(counters_.not_implemented);
    if (result == kOutOfMemory) saturating_increment(counters_.no_room);
}

// Copies `length` units and a terminator into the text arena and points `text` at the copy.
tresult OutputEventList::copy_text(const TChar*& text, std::uint64_t length) {
    // A null pointer is accepted for an empty text. Otherwise the units must lie on an even
    // address.
    if (length > 0 && (text == nullptr || reinterpret_cast<std::uintptr_t>(text) % 2 != 0))
        return kInvalidArgument;
    // The terminator takes a unit too, even for an empty text. With 10 units and 6 used, a text of
    // 3 just fits and one of 4 is refused.
    if (length + 1 > text_arena_.size() - text_used_) return kOutOfMemory;
    TChar* copy = text_arena_.data() + text_used_;
    if (length > 0) std::memcpy(copy, text, length * sizeof(TChar));
    copy[length] = 0;
    text_used_ += length + 1;
    // The argument is a reference to the pointer inside the stored event, so this makes the event
    // independent of the plug-in's buffer.
    text = copy;
    return kResultOk;
}

// Checks one event by its type and takes over the memory it points to. In each case the tests come
// before the copy, so a refused event leaves both arenas unchanged. Types without a case here are
// refused as not implemented.
tresult OutputEventList::check_and_copy(Event& event, std::int64_t channels) {
    if (!std::isfinite(event.ppq_position)) return kInvalidArgument;
    switch (event.type) {
        case kNoteOnEvent: {
            const NoteOnEvent& e = event.note_on;
            const bool ok = is_channel(e.channel, channels) && is_pitch(e.pitch) &&
                            std::isfinite(e.tuning) && in_unit_range(e.velocity) && e.length >= 0;
            return ok ? kResultOk : kInvalidArgument;
        }
        case kNoteOffEvent: {
            const NoteOffEvent& e = event.note_off;
            const bool ok = is_channel(e.channel, channels) && is_pitch(e.pitch) &&
                            in_unit_range(e.velocity) && std::isfinite(e.tuning);
            return ok ? kResultOk : kInvalidArgument;
        }
        case kDataEvent: {
            DataEvent& e = event.data;
            if (e.size > 0 && e.bytes == nullptr) return kInvalidArgument;
            // An event that fills the arena exactly is still accepted.
            if (e.size > data_arena_.size() - data_used_) return kOutOfMemory;
            std::uint8_t* copy = data_arena_.data() + data_used_;
            if (e.size > 0) std::memcpy(copy, e.bytes, e.size);
            data_used_ += e.size;
            // Done for size zero as well, so that the plug-in's own pointer is not kept.
            e.bytes = copy;
            return kResultOk;
        }
        case kPolyPressureEvent: {
            const PolyPressureEvent& e = event.poly_pressure;
            const bool ok = is_channel(e.channel, channels) && is_pitch(e.pitch) &&
                            in_unit_range(e.pressure);
            return ok ? kResultOk : kInvalidArgument;
        }
        case kNoteExpressionValueEvent:
            return in_unit_range(event.note_expression_value.value) ? kResultOk : kInvalidArgument;
        case kNoteExpressionTextEvent:
            return copy_text(event.note_expression_text.text, event.note_expression_text.text_len);
        case kChordEvent: return copy_text(event.chord.text, event.chord.text_len);
        case kScaleEvent: return copy_text(event.scale.text, event.scale.text_len);
        case kNoteExpressionIntValueEvent: return kResultOk;
        case kLegacyMIDICCOutEvent: {
            LegacyMIDICCOutEvent& e = event.midi_cc_out;
            // Both limits apply: a bus with 4 channels takes 0 to 3, while one with 32 still takes
            // only 0 to 15.
            if (e.channel < 0 || e.channel > 15 || !is_channel(e.channel, channels) || e.value < 0)
                return kInvalidArgument;
            // These two controllers carry a second value. For the others it has no meaning and is
            // set to zero, so leftover content does not reach the reader.
            if (e.control_number == kPitchBend || e.control_number == kCtrlPolyPressure) {
                if (e.value2 < 0) return kInvalidArgument;
            } else {
                e.value2 = 0;
            }
            return kResultOk;
        }
        default: return kNotImplemented;
    }
}

// Reaches into the list for the free functions below. Its members take no lock themselves: apart
// from make, which works on a list nobody else holds yet, the caller locks mutex() first.
struct OutputEventListAccess {
    static ComPtr<OutputEventList> make(std::size_t events, std::size_t data, std::size_t text) {
        auto list = ComPtr<OutputEventList>::adopt(new OutputEventList);
        list->entries_.reserve(events);
        // Kept apart from the vector's own capacity, because reserve may grant more than was asked
        // for.
        list->capacity_ = events;
        // The arenas get their full size here and are not resized later, which keeps the pointers
        // in stored events valid.
        list->data_arena_.resize(data);
        list->text_arena_.resize(text);
        return list;
    }
    using Bus = OutputEventList::Bus;

    static std::vector<Bus> bus_table(const std::vector<EventBusInfo>& buses) {
        std::vector<Bus> table;
        table.reserve(buses.size());
        for (const EventBusInfo& bus : buses) table.push_back({bus.bus_index, bus.channel_count});
        std::sort(table.begin(), table.end(),
                  [](const Bus& a, const Bus& b) { return a.index < b.index; });
        return table;
    }
    static void install(OutputEventList& list, std::vector<Bus> buses) {
        list.buses_ = std::move(buses);
    }
    static auto& mutex(OutputEventList& list) { return list.mutex_; }
    static void begin(OutputEventList& list, std::uint64_t start, std::uint64_t frames) {
        // Moves the start of the visible range behind the events of earlier chunks, which stay in
        // the list until a reset.
        list.first_ = list.entries_.size();
        list.active_ = true;
        list.chunk_start_ = start;
        list.chunk_frames_ = frames;
    }
    static void end(OutputEventList& list) {
        list.active_ = false;
        // The arrival number settles equal positions, since std::sort does not keep their order.
        // Positions 5, 3, 5 come out as arrivals 1, 0, 2. Sorting mixes the chunks, so first_
        // means nothing afterwards; with active_ cleared, the plug-in can no longer read through
        // it.
        std::sort(list.entries_.begin(), list.entries_.end(),
                  [](const CapturedEvent& a, const CapturedEvent& b) {
                      return a.position != b.position ? a.position < b.position
                                                      : a.sequence < b.sequence;
                  });
    }
    // Keeps the bus table and the reserved memory. The arenas are rewound and will be written
    // over, so events copied out earlier must not be read through their data or text pointers
    // after this.
    static void reset(OutputEventList& list) {
        list.entries_.clear();
        list.first_ = 0;
        list.data_used_ = 0;
        list.text_used_ = 0;
        list.active_ = false;
        list.counters_ = {};
    }
    static const std::vector<CapturedEvent>& entries(const OutputEventList& list) {
        return list.entries_;
    }
    static OutputEventCounters counters(const OutputEventList& list) { return list.counters_; }
};

using Access = OutputEventListAccess;

std::expected<ComPtr<OutputEventList>, HostError> reserve_output_event_list(
    std::size_t event_capacity, std::size_t data_capacity, std::size_t text_capacity) {
    try {
        return Access::make(event_capacity, data_capacity, text_capacity);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    // Reached from both empty handlers: a failed allocation and a size beyond what a vector can
    // hold give the same error.
    return std::unexpected(HostError::output_capture_storage());
}

std::expected<void, HostError> install_output_event_buses(OutputEventList& list,
                                                          IComponent& component,
                                                          std::span<const std::uint32_t> buses) {
    // The component is asked and the table built before the lock is taken. A failure up to that
    // point leaves the installed table in place.
    auto read = read_event_buses(component, BusDirection::Output, buses);
    if (!read) return std::unexpected(std::move(read.error()));
    auto table = Access::bus_table(*read);
    auto guard = Access::mutex(list).lock();
    if (!guard) return std::unexpected(HostError::processor_unavailable());
    Access::install(list, std::move(table));
    return {};
}

std::expected<void, HostError> activate_output_event_buses(IComponent& component,
                                                           std::span<const std::uint32_t> buses) {
    return activate_event_buses(component, BusDirection::Output, buses);
}

void begin_output_chunk(OutputEventList& list, std::uint64_t chunk_start, std::uint64_t frames) {
    if (auto guard = Access::mutex(list).lock()) Access::begin(list, chunk_start, frames);
}

void end_output_block(OutputEventList& list) {
    if (auto guard = Access::mutex(list).lock()) Access::end(list);
}

void reset_output_events(OutputEventList& list) {
    if (auto guard = Access::mutex(list).lock()) Access::reset(list);
}

// The result is a copy, but data and text pointers in it still lead into the arenas, so it must be
// used before the list is reset or destroyed. A refused lock looks the same as a block without
// events.
std::vector<CapturedEvent> captured_output_events(OutputEventList& list) {
    auto guard = Access::mutex(list).lock();
    if (!guard) return {};
    return Access::entries(list);
}

OutputEventCounters output_event_counters(OutputEventList& list) {
    auto guard = Access::mutex(list).lock();
    return guard ? Access::counters(list) : OutputEventCounters{};
}

}  // namespace vst3_host
