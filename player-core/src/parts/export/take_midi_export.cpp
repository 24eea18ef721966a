#include "player/parts/export/take_midi_export.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "midi/smf_writer.hpp"

namespace player::parts {
namespace {

using session::PartRole;

// Channel bytes per role from the low end of 0x01090007: keys 7, bass 0, drums 9, guitar 1 (+ string).
constexpr std::uint32_t kRoleChannels = 0x01090007;

std::uint8_t role_channel(PartRole role) {
    return static_cast<std::uint8_t>(kRoleChannels >> (8 * static_cast<unsigned>(role)));
}

std::optional<std::uint8_t> role_program(PartRole role) {
    switch (role) {
        case PartRole::Keys: return 0;     // Acoustic Grand Piano
        case PartRole::Bass: return 33;    // Electric Bass (finger)
        case PartRole::Drums: return std::nullopt;  // channel 10 is the kit; no program change
        case PartRole::Guitar: return 27;  // Electric Guitar (clean)
    }
    return std::nullopt;
}

midi::MidiNote midi_note(const ScoreNote& note) { return {note.start, note.end, note.key, note.velocity}; }

std::vector<midi::MidiPart> part_tracks(const PreparedScore& score, std::string_view name) {
    std::vector<midi::MidiPart> parts;
    const std::uint8_t channel = role_channel(score.role);
    const auto program = role_program(score.role);
    if (score.role != PartRole::Guitar) {
        midi::MidiPart part{.name = std::string(name), .notes = {}, .program = program, .channel = channel};
        part.notes.reserve(score.notes.size());
        for (const ScoreNote& note : score.notes) part.notes.push_back(midi_note(note));
        parts.push_back(std::move(part));
        return parts;
    }
    // One track per string, kept even when a string never sounds, so string i is always track i + 1.
    for (std::size_t string = 0; string < kGuitarStrings; ++string) {
        midi::MidiPart part{.name = fmt::format("{} {}", name, string + 1), .notes = {}, .program = program,
                            .channel = static_cast<std::uint8_t>(channel + string)};
        for (const ScoreNote& note : score.notes)
            if (note.lane == string) part.notes.push_back(midi_note(note));
        parts.push_back(std::move(part));
    }
    return parts;
}

std::vector<midi::MidiControl> controls_of(const PreparedScore& score) {
    std::vector<midi::MidiControl> controls;
    for (const ScoreEvent& event : score.events) {
        switch (event.kind) {
            case ScoreEventKind::PedalDown: controls.push_back({0, event.tick, 64, 127}); break;
            case ScoreEventKind::PedalUp: controls.push_back({0, event.tick, 64, 0}); break;
            case ScoreEventKind::Silence: controls.push_back({0, event.tick, 120, 0}); break;  // all sound off
            case ScoreEventKind::NoteOn:
            case ScoreEventKind::NoteOff: break;  // the notes carry them
        }
    }
    return controls;
}

}  // namespace

std::uint32_t midi_tempo_of(float tempo_bpm) {
    const double t = std::round(60'000'000.0 / static_cast<double>(tempo_bpm));
    if (!(t > 0)) return 0;  // NaN and non-positive tempos; the writer refuses 0
    if (t >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(t);
}

std::expected<std::vector<std::uint8_t>, TakeExportError> export_take_midi(const PreparedScore& score,
                                                                          std::string_view track_name) {
    // A division above 32767 turns negative here, which the writer refuses as out of bounds.
    const midi::MidiFileHeader header{.length_ticks = score.length_ticks,
                                      .tempo = midi_tempo_of(score.tempo_bpm),
                                      .ticks_per_quarter = static_cast<std::int16_t>(score.ticks_per_quarter)};
    const auto parts = part_tracks(score, track_name);
    const auto controls = controls_of(score);
    auto bytes = midi::write_standard_midi_file(header, parts, controls, {}, {});
    if (!bytes) return std::unexpected(TakeExportError{TakeExportErrorKind::Write, bytes.error().message});
    return std::move(*bytes);
}

}  // namespace player::parts
