// GenerationOptions: how one take is generated (practice-time policies, feel, the guitar
// configuration, per-part controls, seeds, takes, locks, dynamics, levels, density and hand
// values, the keyboard request), with its defaults, the per-part derivation every part
// generator receives, the normalisation of the nested guitar configuration and the validator
// every entry point runs first and continues from:
//
//   auto options = validate_generation_options(request);  // never the caller's record again
//   if (!options) return std::unexpected(options.error());
//   auto bass = derive_part_options(*options, options->takes[kBassPart], ...);
//
// Per-part arrays are indexed bass, drums, guitar, keys.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "arranger/errors.hpp"
#include "arranger/guitar_records.hpp"
#include "sequencer/written_meter.hpp"

namespace arranger {

inline constexpr std::size_t kBassPart = 0;
inline constexpr std::size_t kDrumsPart = 1;
inline constexpr std::size_t kGuitarPart = 2;
inline constexpr std::size_t kKeysPart = 3;
inline constexpr std::size_t kPartCount = 4;

enum class GenerationFeelKind : std::uint32_t {
    Straight = 0,
    Swing = 1,  // swing_ratio applies, 1..=3
    Triplet = 2,
    StyleFeel = 3,  // the style recipe's groove feel; the ratio is ignored
};

struct GenerationFeel {
    GenerationFeelKind kind = GenerationFeelKind::StyleFeel;
    float swing_ratio = 1.0f;

    bool operator==(const GenerationFeel&) const = default;
};

// Overrides of one part. `balance` and `ring` are carried through copies, never interpreted.
struct PartControls {
    std::optional<std::uint8_t> level;  // replaces the dynamics preset
    std::optional<std::uint8_t> fill;   // replaces fill_level with fill / 255
    std::optional<std::uint8_t> balance;
    std::optional<std::uint8_t> ring;
    std::optional<std::uint8_t> scene;  // player scene 0..=2

    bool operator==(const PartControls&) const = default;
};

struct ChartMeterRequest {
    std::uint32_t revision = 1;  // only 1 is accepted
    sequencer::Pulse mode = sequencer::Pulse::EvenEighths;

    bool operator==(const ChartMeterRequest&) const = default;
};

struct KeyboardRequest {
    std::uint8_t density = 1;  // tier 0..=2
    std::uint8_t hand = 0;     // the keyboard touch
    std::uint8_t pattern = 0;  // 0: derived from the style, else 1..=4

    bool operator==(const KeyboardRequest&) const = default;
};

// The guitar configuration: the planner input, its revision (1 legacy strum plan, 2 catalog
// guitar) and the renderer byte, which revision 1 requires to be 0.
struct GuitarConfiguration {
    StrumPlannerInput input;
    std::uint32_t revision = 2;
    std::uint8_t renderer = 0;

    bool operator==(const GuitarConfiguration&) const = default;
};

// "KESTRIN" and 0x01 read as a big-endian 64-bit number.
inline constexpr std::uint64_t kDefaultGenerationSeed = 0x4B45535452494E01ull;

// The member initialisers are the defaults.
struct GenerationOptions {
    std::optional<std::uint32_t> slow_practice;  // on, with its revision (must be 1)
    GenerationFeel feel;
    std::optional<GuitarConfiguration> guitar;
    std::array<PartControls, kPartCount> part_controls{};
    std::optional<ChartMeterRequest> chart_meter;
    std::uint64_t seed = kDefaultGenerationSeed;
    std::array<std::uint32_t, kPartCount> takes{};
    std::array<bool, kPartCount> locks{};
    std::array<std::uint8_t, kPartCount> dynamics{1, 1, 1, 1};  // 0 soft, 1 normal, 2 loud
    float intensity = 0.82f;
    float fill_level = 0.35f;
    float humanize = 0.22f;
    bool drums_featured = false;
    bool steady_timing = false;
    std::uint8_t bass_density = 1;  // tier 0..=2
    std::uint8_t drums_density = 1;
    std::uint8_t alt_time = 0;  // "ALT TIME": 0 off, 1 half time, 2 double time
    std::uint8_t bass_hand = 0;
    std::uint8_t drums_hand = 0;
    std::optional<KeyboardRequest> keyboard;  // absent: keyboard disabled

    bool operator==(const GenerationOptions&) const = default;
};

GenerationOptions default_generation_options();

// The level of a part over the base level `base` (0..=1): an explicit `level` byte (128 keeps
// the base) or else the dynamics preset (0 soft, 1 normal, anything else loud).
float apply_dynamics_control(std::optional<std::uint8_t> level, std::uint8_t preset, float base);

// A copy with the guitar planner input's feel, seed, intensity and fill derived from the
// options; nothing changes without a guitar configuration.
GenerationOptions normalize_generation_options(const GenerationOptions& options);

// The options one part generator receives: the seed advanced by `take`, takes, dynamics and
// controls reset, intensity and fill_level from the part's controls and preset.
GenerationOptions derive_part_options(const GenerationOptions& options, std::uint32_t take,
                                      std::uint8_t dynamics, const PartControls& controls);

// The normalised options, or the first failure as InvalidOptions (a guitar configuration's own
// refusal unchanged). The caller's record is never changed.
std::expected<GenerationOptions, GenerationError> validate_generation_options(
    GenerationOptions options);

// "{} must be finite and in 0..=1" with the field name.
std::expected<void, std::string> check_unit_interval(std::string_view field, float value);

// Code 4 is success; 0..=3 are the rhythm error texts.
std::expected<void, std::string> rhythm_error_to_message(std::uint8_t code);

// Revision 1 or 2 (revision 1 also with extension byte 0, no playing mode and renderer 0), then
// the planner input check; failures are InvalidOptions with the text.
std::expected<GuitarConfiguration, GenerationError> admit_guitar_configuration(
    const GuitarConfiguration& configuration);

}  // namespace arranger
