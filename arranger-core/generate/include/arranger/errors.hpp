// The errors that the band generators, checkers and planners hand each other:
//   GenerationError  accompaniment generation (wraps StyleRegistryError, BassLineError, DrumError)
//   GuitarPlanError  the strummed guitar planner, eleven variants
//   RhythmControlError  played rhythm controls (wraps FretboardError, DrumKitError)
// Each has the one error shape: kind, full display text, then payload; fmt prints the message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "arranger/accompaniment/playability/bass_line_error.hpp"
#include "arranger/accompaniment/playability/drum_error.hpp"
#include "arranger/accompaniment/playability/drum_kit.hpp"
#include "arranger/accompaniment/playability/fretboard.hpp"
#include "arranger/accompaniment/playability/generation_error.hpp"
#include "sequencer/playback_instructions.hpp"
#include "support/error.hpp"

namespace arranger {

enum class GuitarPlanErrorKind : std::uint8_t {
    Options = 0,
    SongModel = 1,
    Style = 2,
    Meter = 3,
    Control = 4,
    ControlledTemplate = 5,
    Chord = 6,
    BoundedPreparation = 7,
    WitnessAtTick = 8,
    Performance = 9,
    Composition = 10,
};

struct GuitarPlanError {
    GuitarPlanErrorKind kind;
    std::string message;  // the full display text
    std::string text{};     // the variant's message (empty for Meter and ControlledTemplate)
    std::string style_id{};      // Style
    std::string chord_id{};      // Chord
    std::string chord_symbol{};  // Chord
    std::uint8_t numerator = 0;    // Meter
    std::uint8_t denominator = 0;  // Meter
    std::uint64_t tick = 0;        // WitnessAtTick

    bool operator==(const GuitarPlanError&) const = default;

    // "guitar options: {}", "guitar song: {}", "guitar control: {}",
    // "guitar bounded preparation: {}", "guitar performance: {}", "guitar source composition: {}".
    static GuitarPlanError options(std::string_view text);
    static GuitarPlanError song_model(std::string_view text);
    static GuitarPlanError control(std::string_view text);
    static GuitarPlanError bounded_preparation(std::string_view text);
    static GuitarPlanError performance(std::string_view text);
    static GuitarPlanError composition(std::string_view text);
    // "guitar style {}: {}"
    static GuitarPlanError style(std::string_view style_id, std::string_view text);
    // "guitar currently supports phase-aware 4/4; encountered {}/{}"
    static GuitarPlanError meter(std::uint8_t numerator, std::uint8_t denominator);
    // "guitar source composition: controlled source span lacks its complete captured
    // chord-entry template"
    static GuitarPlanError controlled_template();
    // "guitar chord {} ({}): {}"
    static GuitarPlanError chord(std::string_view chord_id, std::string_view symbol,
                                 std::string_view text);
    // "guitar physical witness at tick {}: {}" (tick first)
    static GuitarPlanError witness_at_tick(std::string_view text, std::uint64_t tick);
};

enum class RhythmControlErrorKind : std::uint8_t {
    Source = 0,
    Budget = 1,
    AtTick = 2,
    Fretboard = 3,
    DrumKit = 4,
};

using RhythmControlErrorPayload = std::variant<std::monostate, FretboardError, DrumKitError>;

struct RhythmControlError {
    RhythmControlErrorKind kind;
    std::string message;  // the full display text
    std::string text{};     // Source and AtTick
    sequencer::PlaybackPart part = sequencer::PlaybackPart::Bass;  // AtTick
    std::uint64_t tick = 0;                                        // AtTick
    RhythmControlErrorPayload wrapped{};  // Fretboard and DrumKit: the wrapped error

    bool operator==(const RhythmControlError&) const = default;

    // "rhythm control source: {}"
    static RhythmControlError source(std::string_view text);
    // "rhythm control exceeds its bounded event/work admission"
    static RhythmControlError budget();
    // "{} control at tick {}: {}" with the part as "Bass", "Drums" or "Comping"
    static RhythmControlError at_tick(sequencer::PlaybackPart part, std::uint64_t tick,
                                      std::string_view text);
    // The wrapped error's own text.
    static RhythmControlError fretboard(FretboardError error);
    static RhythmControlError drum_kit(DrumKitError error);
};

}  // namespace arranger
