// Track lists and their chunk encoding: the conductor track and one track per part.
//
// A track's timed events are kept as sortable 64-bit keys (tick, order, index) rather than as
// event records, so a large file needs about eight bytes per event while a track is encoded and
// nothing once it is done.
#include <algorithm>
#include <bit>

#include "midi/smf_encode.hpp"
#include "smf_internal.hpp"

namespace midi::detail {
namespace {

// Key layout: tick in bits 20.., order in bits 18..19, input index in bits 0..17. Ticks are
// below 2^32 and indices below 2^18 (at most 262144 notes or controls), so keys are unique and
// an ordinary sort gives the stable order by (tick, order).
constexpr unsigned kOrderShift = 18;
constexpr unsigned kTickShift = 20;
constexpr std::uint64_t kIndexMask = (std::uint64_t{1} << kOrderShift) - 1;

enum PartOrder : std::uint64_t { NoteOff = 0, Control = 1, NoteOn = 2 };

std::uint64_t make_key(std::uint64_t tick, PartOrder order, std::size_t index) {
    return (tick << kTickShift) | (std::uint64_t{order} << kOrderShift) | index;
}

// Timed events of a part in file order.
std::vector<std::uint64_t> part_track_keys(const MidiPart& part,
                                           std::span<const std::uint32_t> control_indices,
                                           std::span<const MidiControl> controls) {
    std::vector<std::uint64_t> keys;
    keys.reserve(2 * part.notes.size() + control_indices.size());
    for (std::size_t i = 0; i < part.notes.size(); ++i) {
        keys.push_back(make_key(part.notes[i].start_tick, NoteOn, i));
        keys.push_back(make_key(part.notes[i].end_tick, NoteOff, i));
    }
    for (const std::uint32_t c : control_indices)
        keys.push_back(make_key(controls[c].tick, Control, c));
    std::ranges::sort(keys);
    return keys;
}

// Timed conductor events: the tempo changes after the first, then the written meter changes,
// merged by tick with tempo changes first at one tick (they come first in the sorted list).
struct ConductorEvent {
    std::uint64_t tick;
    bool is_tempo;
    std::size_t index;
};

std::vector<ConductorEvent> conductor_events(const SmfExport& input) {
    const auto& tempos = input.tempo_map->changes;
    std::vector<std::size_t> meters;
    for (std::size_t i = 0; i < input.time_signatures.size(); ++i) {
        const TimeSignatureChange& ts = input.time_signatures[i];
        if (is_written_meter(ts.numerator, ts.denominator)) meters.push_back(i);
    }
    std::ranges::stable_sort(meters, {}, [&](std::size_t i) { return input.time_signatures[i].tick; });

    std::vector<ConductorEvent> events;
    events.reserve((tempos.empty() ? 0 : tempos.size() - 1) + meters.size());
    std::size_t t = 1;  // the first tempo change is the opening tempo
    std::size_t m = 0;
    while (t < tempos.size() || m < meters.size()) {
        const bool take_tempo =
            t < tempos.size() &&
            (m == meters.size() || tempos[t].tick <= input.time_signatures[meters[m]].tick);
        if (take_tempo) {
            events.push_back({tempos[t].tick, true, t});
            ++t;
        } else {
            events.push_back({input.time_signatures[meters[m]].tick, false, meters[m]});
            ++m;
        }
    }
    return events;
}

std::size_t fillers_for_gap(std::uint64_t gap) { return gap == 0 ? 0 : (gap - 1) / kMaxDelta; }

// Writes events with deltas, fillers for long gaps and running status.
class TrackWriter {
public:
    explicit TrackWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    std::expected<void, SmfWriteError> text_meta(std::uint8_t type, std::string_view text) {
        put_meta_head(type);
        if (auto ok = write_variable_length(text.size(), out_); !ok) return ok;
        out_.insert(out_.end(), text.begin(), text.end());
        return {};
    }
    void tempo(std::uint32_t micros) {
        put_meta_head(0x51);
        out_.insert(out_.end(), {0x03, std::uint8_t(micros >> 16), std::uint8_t(micros >> 8),
                                 std::uint8_t(micros)});
    }
    void time_signature(std::uint8_t numerator, std::uint8_t denominator) {
        put_meta_head(0x58);
        // 24 MIDI clocks per metronome click, 8 thirty-second notes per quarter.
        out_.insert(out_.end(), {0x04, numerator,
                                 std::uint8_t(std::countr_zero(unsigned{denominator})), 24, 8});
    }
    void end_of_track() {
        put_meta_head(0x2F);
        out_.push_back(0x00);
    }
    void channel_message(std::uint8_t status, std::uint8_t data1) {
        put_status(status);
        out_.push_back(data1);
    }
    void channel_message(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
        put_status(status);
        out_.insert(out_.end(), {data1, data2});
    }

    // Sets the delta of the next event; gaps beyond four varlen bytes get empty text fillers.
    void advance_to(std::uint64_t tick) {
        std::uint64_t delta = tick - tick_;
        tick_ = tick;
        while (delta > kMaxDelta) {
            put_varlen(kMaxDelta);
            put_meta_head(0x01);
            out_.push_back(0x00);
            delta -= kMaxDelta;
        }
        put_varlen(delta);
    }

private:
    void put_meta_head(std::uint8_t type) {
        running_status_ = 0;  // meta events end running status
        out_.insert(out_.end(), {0xFF, type});
    }
    void put_status(std::uint8_t status) {
        if (status != running_status_) out_.push_back(status);
        running_status_ = status;
    }
    void put_varlen(std::uint64_t value) {
        // Callers hold value <= kMaxDelta, so this cannot fail.
        (void)write_variable_length(value, out_);
    }

    std::vector<std::uint8_t>& out_;
    std::uint64_t tick_ = 0;
    std::uint8_t running_status_ = 0;  // 0: none
};

std::expected<void, SmfWriteError> encode_conductor(const SmfExport& input, TrackWriter& w) {
    const TempoMap& map = *input.tempo_map;
    w.advance_to(0);
    if (auto ok = w.text_meta(0x03, "Tempo"); !ok) return ok;
    w.advance_to(0);
    w.tempo(map.changes.empty() ? input.header.tempo : map.changes.front().tempo);
    if (map.time_signature &&
        is_written_meter(map.time_signature->numerator, map.time_signature->denominator)) {
        w.advance_to(0);
        w.time_signature(map.time_signature->numerator, map.time_signature->denominator);
    }
    for (const ConductorEvent& e : conductor_events(input)) {
        w.advance_to(e.tick);
        if (e.is_tempo) {
            w.tempo(map.changes[e.index].tempo);
        } else {
            const TimeSignatureChange& ts = input.time_signatures[e.index];
            w.time_signature(ts.numerator, ts.denominator);
        }
    }
    w.advance_to(input.header.length_ticks);
    w.end_of_track();
    return {};
}

std::expected<void, SmfWriteError> encode_part(const SmfExport& input,
                                               const ControlsByPart& controls, std::size_t p,
                                               TrackWriter& w) {
    const MidiPart& part = input.parts[p];
    const std::uint8_t channel = part.channel;
    w.advance_to(0);
    if (auto ok = w.text_meta(0x03, part.name); !ok) return ok;
    if (part.program) {
        w.advance_to(0);
        w.channel_message(0xC0 | channel, *part.program);
    }
    for (const std::uint64_t key : part_track_keys(part, controls.of(p), input.controls)) {
        const std::size_t index = key & kIndexMask;
        w.advance_to(key >> kTickShift);
        switch ((key >> kOrderShift) & 3) {
            case NoteOff:
                w.channel_message(0x80 | channel, part.notes[index].pitch, 0);
                break;
            case Control:
                w.channel_message(0xB0 | channel, input.controls[index].controller,
                                  input.controls[index].value);
                break;
            default:
                w.channel_message(0x90 | channel, part.notes[index].pitch,
                                  part.notes[index].velocity);
                break;
        }
    }
    w.advance_to(input.header.length_ticks);
    w.end_of_track();
    return {};
}

}  // namespace

ControlsByPart bucket_controls(const SmfExport& input) {
    ControlsByPart buckets;
    buckets.offsets.assign(input.parts.size() + 1, 0);
    for (const MidiControl& c : input.controls) ++buckets.offsets[c.part + 1];
    for (std::size_t p = 0; p < input.parts.size(); ++p)
        buckets.offsets[p + 1] += buckets.offsets[p];
    buckets.indices.resize(input.controls.size());
    std::vector<std::uint32_t> next(buckets.offsets.begin(), buckets.offsets.end() - 1);
    for (std::size_t i = 0; i < input.controls.size(); ++i)
        buckets.indices[next[input.controls[i].part]++] = static_cast<std::uint32_t>(i);
    return buckets;
}

std::size_t track_event_count(const SmfExport& input, const ControlsByPart& controls,
                              std::size_t track) {
    const std::uint64_t length = input.header.length_ticks;
    // Fillers appear only where a gap exceeds the largest delta, so only a file that long needs
    // its ticks in order to count them.
    const bool may_need_fillers = length > kMaxDelta;
    std::size_t count = 0;
    std::size_t fillers = 0;
    std::uint64_t previous = 0;
    const auto visit = [&](std::uint64_t tick) {
        fillers += fillers_for_gap(tick - previous);
        previous = tick;
    };
    if (track == 0) {
        const TempoMap& map = *input.tempo_map;
        const bool opening_meter =
            map.time_signature &&
            is_written_meter(map.time_signature->numerator, map.time_signature->denominator);
        const auto events = conductor_events(input);
        count = 2 + (opening_meter ? 1 : 0) + events.size() + 1;  // name, tempo, ..., end
        if (may_need_fillers)
            for (const ConductorEvent& e : events) visit(e.tick);
    } else {
        const std::size_t p = track - 1;
        const MidiPart& part = input.parts[p];
        const auto part_controls = controls.of(p);
        count = 1 + (part.program ? 1 : 0) + 2 * part.notes.size() + part_controls.size() + 1;
        if (may_need_fillers)
            for (const std::uint64_t key : part_track_keys(part, part_controls, input.controls))
                visit(key >> kTickShift);
    }
    if (may_need_fillers) visit(length);
    return count + fillers;
}

std::expected<void, SmfWriteError> encode_track_chunk(const SmfExport& input,
                                                      const ControlsByPart& controls,
                                                      std::size_t track,
                                                      std::vector<std::uint8_t>& out) {
    const std::size_t chunk_start = out.size();
    out.insert(out.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 0});
    TrackWriter writer(out);
    auto encoded = track == 0 ? encode_conductor(input, writer)
                              : encode_part(input, controls, track - 1, writer);
    if (!encoded) return encoded;
    const std::uint64_t data_length = out.size() - chunk_start - 8;
    if (auto ok = check_chunk_length(data_length); !ok) return ok;
    for (int i = 0; i < 4; ++i)
        out[chunk_start + 4 + i] = static_cast<std::uint8_t>(data_length >> (24 - 8 * i));
    return {};
}

}  // namespace midi::detail
