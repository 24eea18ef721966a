/*
 * Builds the error values of guitar planning and rhythm control. The guitar factories pass through
 * one helper that fills in the kind, a full message and the bare text, and then add the details of
 * their case, such as a tick or a chord id, as separate fields. Callers can thus show the message
 * or read the details without parsing it. The rhythm factories do the same, and two of them wrap
 * an error from a lower layer whole, taking over its message.
 */
#include "arranger/errors.hpp"

#include <utility>

#include <fmt/format.h>

namespace arranger {
namespace {

// The text is copied into the error, so the caller's view need not outlive it. Style, tick, chord
// and meter fields are left for the factories to set.
GuitarPlanError plan_error(GuitarPlanErrorKind kind, std::string message, std::string_view text) {
    GuitarPlanError error{kind, std::move(message), std::string(text)};
    return error;
}

// Keeps the text twice: with prefix "guitar options: " and text "bad", the message is "guitar
// options: bad" and the bare text is still "bad".
GuitarPlanError prefixed(GuitarPlanErrorKind kind, std::string_view prefix, std::string_view text) {
    return plan_error(kind, fmt::format("{}{}", prefix, text), text);
}

}  // namespace

GuitarPlanError GuitarPlanError::options(std::string_view text) {
    return prefixed(GuitarPlanErrorKind::Options, "guitar options: ", text);
}

GuitarPlanError GuitarPlanError::song_model(std::string_view text) {
    return prefixed(GuitarPlanErrorKind::SongModel, "guitar song: ", text);
}

GuitarPlanError GuitarPlanError::control(std::string_view text) {
    return prefixed(GuitarPlanErrorKind::Control, "guitar control: ", text);
}

GuitarPlanError GuitarPlanError::bounded_preparation(std::string_view text) {
    return prefixed(GuitarPlanErrorKind::BoundedPreparation, "guitar bounded preparation: ", text);
}

GuitarPlanError GuitarPlanError::performance(std::string_view text) {
    return prefixed(GuitarPlanErrorKind::Performance, "guitar performance: ", text);
}

GuitarPlanError GuitarPlanError::composition(std::string_view text) {
    return prefixed(GuitarPlanErrorKind::Composition, "guitar source composition: ", text);
}

// The style id sits in the message and in a field of its own, while the bare text holds the reason
// without it.
GuitarPlanError GuitarPlanError::style(std::string_view style_id, std::string_view text) {
    auto error = plan_error(GuitarPlanErrorKind::Style,
                            fmt::format("guitar style {}: {}", style_id, text), text);
    error.style_id = std::string(style_id);
    return error;
}

// The bare text is empty, since the meter says it all. For 3 and 4 the message ends in
// "encountered 3/4"; fmt prints these byte-sized values as numbers.
GuitarPlanError GuitarPlanError::meter(std::uint8_t numerator, std::uint8_t denominator) {
    auto error = plan_error(GuitarPlanErrorKind::Meter,
                            fmt::format("guitar currently supports phase-aware 4/4; encountered "
                                        "{}/{}",
                                        numerator, denominator),
                            {});
    error.numerator = numerator;
    error.denominator = denominator;
    return error;
}

// Takes no arguments, so the message is fixed and the bare text is empty.
GuitarPlanError GuitarPlanError::controlled_template() {
    return plan_error(GuitarPlanErrorKind::ControlledTemplate,
                      "guitar source composition: controlled source span lacks its complete "
                      "captured chord-entry template",
                      {});
}

GuitarPlanError GuitarPlanError::chord(std::string_view chord_id, std::string_view symbol,
                                       std::string_view text) {
    auto error = plan_error(GuitarPlanErrorKind::Chord,
                            fmt::format("guitar chord {} ({}): {}", chord_id, symbol, text), text);
    error.chord_id = std::string(chord_id);
    error.chord_symbol = std::string(symbol);
    return error;
}

// The arguments come as text then tick, but the message names the tick first.
GuitarPlanError GuitarPlanError::witness_at_tick(std::string_view text, std::uint64_t tick) {
    auto error = plan_error(GuitarPlanErrorKind::WitnessAtTick,
                            fmt::format("guitar physical witness at tick {}: {}", tick, text), text);
    error.tick = tick;
    return error;
}

RhythmControlError RhythmControlError::source(std::string_view text) {
    return RhythmControlError{RhythmControlErrorKind::Source,
                              fmt::format("rhythm control source: {}", text), std::string(text)};
}

// Carries only a kind and a fixed message.
RhythmControlError RhythmControlError::budget() {
    return RhythmControlError{RhythmControlErrorKind::Budget,
                              "rhythm control exceeds its bounded event/work admission"};
}

// The message opens with the part's name, and part and tick are also stored for callers that need
// to find the spot.
RhythmControlError RhythmControlError::at_tick(sequencer::PlaybackPart part, std::uint64_t tick,
                                               std::string_view text) {
    RhythmControlError error{
        RhythmControlErrorKind::AtTick,
        fmt::format("{} control at tick {}: {}", sequencer::playback_part_name(part), tick, text),
        std::string(text)};
    error.part = part;
    error.tick = tick;
    return error;
}

// The message is copied out before the error is moved into the wrapper. Reversing the two steps
// would read a moved-from string.
RhythmControlError RhythmControlError::fretboard(FretboardError error) {
    RhythmControlError wrapped{RhythmControlErrorKind::Fretboard, error.message};
    wrapped.wrapped = std::move(error);
    return wrapped;
}

// Follows the same order as the fretboard wrapper; the one wrapped member takes either kind of
// error.
RhythmControlError RhythmControlError::drum_kit(DrumKitError error) {
    RhythmControlError wrapped{RhythmControlErrorKind::DrumKit, error.message};
    wrapped.wrapped = std::move(error);
    return wrapped;
}

}  // namespace arranger
