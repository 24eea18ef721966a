// A take's prepared score as a Standard MIDI File, so a user can carry a generated part into
// other software. The guitar gets one track per string (channels 1..6), keys channel 7, bass 0,
// drums 9 without a program change; the keyboard's pedal and silences become controllers.
//
//   auto bytes = player::parts::export_take_midi(score, "Bass");
//   if (!bytes) show(bytes.error().message);  // the writer's text, e.g. "invalid SMF export: ..."
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "player/parts/score/prepared_score.hpp"
#include "support/error.hpp"

namespace player::parts {

enum class TakeExportErrorKind : std::uint8_t { Write };

struct TakeExportError {
    TakeExportErrorKind kind;
    std::string message;  // the file writer's message, unchanged
    bool operator==(const TakeExportError&) const = default;
};

// Microseconds per quarter note for a tempo, rounded half away from zero and clamped to u32.
std::uint32_t midi_tempo_of(float tempo_bpm);

std::expected<std::vector<std::uint8_t>, TakeExportError> export_take_midi(const PreparedScore& score,
                                                                          std::string_view track_name);

}  // namespace player::parts
