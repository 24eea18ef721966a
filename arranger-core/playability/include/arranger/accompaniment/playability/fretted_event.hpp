// FrettedEvent: one note of a fretted (bass) part. It holds no string or fret; the fretboard
// solver decides those.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace arranger {

enum class NoteRole : std::uint8_t {
    Root = 0,
    Fifth = 1,
    Octave = 2,
    Third = 3,
    PassingTone = 4,
    Approach = 5,
    GhostNote = 6,
    Sustain = 7,
};

enum class BassTechnique : std::uint8_t {
    Finger = 0,
    Pick = 1,
    PalmMute = 2,
    Slap = 3,
    Pop = 4,
    Ghost = 5,
    Legato = 6,
    Sustain = 7,
};

struct FrettedEvent {
    std::optional<std::string> chord_label;   // copied and compared, never interpreted here
    std::optional<std::string> source_label;  // likewise
    std::uint64_t start_tick = 0;
    std::uint64_t length = 0;
    std::optional<std::uint8_t> pitch;  // MIDI note; absent for an unpitched event
    bool required = false;              // may never be dropped
    NoteRole role = NoteRole::Root;
    BassTechnique technique = BassTechnique::Finger;
    std::uint8_t attribute = 0;  // set by the bass generator; copied unchanged
    std::uint8_t velocity = 100;

    bool operator==(const FrettedEvent&) const = default;
};

// Optional notes (not required, and a passing tone, approach or ghost note) may be dropped when
// unreachable; every other note is an anchor.
constexpr bool is_optional_note(const FrettedEvent& event) {
    return !event.required &&
           (event.role == NoteRole::PassingTone || event.role == NoteRole::Approach ||
            event.role == NoteRole::GhostNote);
}

std::string_view note_role_name(NoteRole role);
std::string_view bass_technique_name(BassTechnique technique);

}  // namespace arranger
