// The guitar rack's module catalogue: 21 module kinds, each with its controls, ranges and
// defaults. Module and control ids are the keys of stored preset documents, so they never change.
//
//   const RackModuleSpec* amp = find_rack_module("amp");
//   float stored = clamp_control_value(*find_control(*amp, "gain"), 12.0f);  // 10
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace rack {

inline constexpr std::size_t kRackModuleCount = 21;
// Width of one module block in a rack state: the largest control count (pattern delay).
inline constexpr std::size_t kModuleBlockWidth = 38;

// Module kinds 0..20, equal to the catalogue row index.
enum class RackModuleKind : std::uint8_t {
    Gate, Comp, Pitch, Boost, Drive, Amp, Capture, Eq, Cab, Exciter, Chorus,
    Phaser, Tremolo, Delay, Reverb, Limiter, DynamicEq, Expander, Rotary, PatternDelay,
    HarmonicTremolo,
};

// Carried for front ends only; no processing depends on the group.
enum class RackModuleGroup : std::uint8_t { InputDynamics, GainAndTone, CabinetAndModulation, TimeAndOutput };

// Unit codes of continuous controls, carried for front ends.
enum class ControlUnit : std::uint8_t {
    Decibels, DecibelFloor, Hertz, Milliseconds, Fraction, Ratio, Semitones, Cents, Scalar,
    Degrees, Metres, Octaves, TimeFactor,
};

// Either a continuous range (min..max inclusive) or a choice among option texts, whose stored
// value is the option index as a float.
struct ControlRange {
    enum class Kind : std::uint8_t { Continuous, Choice };

    Kind kind = Kind::Continuous;
    ControlUnit unit = ControlUnit::Decibels;
    bool logarithmic = false;
    bool is_signed = false;
    float min = 0.0f;
    float max = 0.0f;
    std::span<const std::string_view> options;

    static constexpr ControlRange continuous(ControlUnit unit, bool logarithmic, bool is_signed, float min,
                                             float max) {
        return {Kind::Continuous, unit, logarithmic, is_signed, min, max, {}};
    }
    static constexpr ControlRange choice(std::span<const std::string_view> options) {
        return {Kind::Choice, ControlUnit::Decibels, false, false, 0.0f, 0.0f, options};
    }
    constexpr bool is_choice() const { return kind == Kind::Choice; }
};

struct ControlSpec {
    ControlRange value;
    std::string_view id;
    std::string_view label;
    float default_value = 0.0f;
    // A stored value exactly at the default reaches the module as 0, meaning "stage off".
    bool default_is_off = false;
    std::uint8_t face = 0;  // presentation code for front ends
};

struct RackModuleSpec {
    std::string_view id;
    std::string_view name;
    std::string_view description;
    std::string_view colour;
    std::span<const ControlSpec> controls;
    std::uint8_t kind = 0;
    std::uint8_t group = 0;
    bool default_enabled = false;
};

struct ControlIndex {
    bool found = false;
    std::size_t index = 0;  // the control count when not found
    bool operator==(const ControlIndex&) const = default;
};

using ModuleValues = std::array<float, kModuleBlockWidth>;

const std::array<RackModuleSpec, kRackModuleCount>& rack_catalogue();
inline const RackModuleSpec& rack_module(RackModuleKind kind) {
    return rack_catalogue()[static_cast<std::size_t>(kind)];
}

// Case-sensitive, byte-for-byte lookups; nullptr when absent.
const RackModuleSpec* find_rack_module(std::string_view module_id);
ControlIndex control_index(const RackModuleSpec& module, std::string_view control_id);
const ControlSpec* find_control(const RackModuleSpec& module, std::string_view control_id);

// The value as a rack state stores it: non-finite values fall back to the default, choices round
// half away from zero onto a valid option index, continuous values clamp to their range.
float clamp_control_value(const ControlSpec& control, float value);

// The value a module works with: the stored value, or 0 when a default-is-off control sits
// exactly at its default, or when the module has no such control.
float control_value(const ModuleValues& values, const RackModuleSpec& module, std::string_view control_id);

}  // namespace rack
