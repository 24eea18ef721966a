/*
 * Checks generation options and turns them into the values that planning reads. Validation tests
 * the discrete settings first, admits the guitar configuration as given, normalizes a copy, then
 * checks the levels, the guitar and the swing ratio on that copy and returns it. Normalizing and
 * deriving part options share the same dynamics and fill rules, and both leave their input
 * untouched. The remaining functions check one value or configuration at a time and report failure
 * through std::expected, except for a rhythm code out of range, which throws.
 */
#include "arranger/options.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "rhythm/feel.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

// Rhythm codes up to InvalidMeter are cast to error kinds, so this one has to be recognized before
// the range test and the cast.
constexpr std::uint8_t kSuccessCode = 4;

// The planner's shared feel: the style's own feel is no shared feel.
std::optional<rhythm::Feel> shared_feel(const GenerationFeel& feel) {
    // The swing ratio travels with straight and triplet feels too, although validation checks its
    // range only for swing.
    switch (feel.kind) {
        case GenerationFeelKind::Straight: return rhythm::Feel{rhythm::FeelKind::Straight, feel.swing_ratio};
        case GenerationFeelKind::Swing: return rhythm::Feel{rhythm::FeelKind::Swing, feel.swing_ratio};
        case GenerationFeelKind::Triplet: return rhythm::Feel{rhythm::FeelKind::Triplet, feel.swing_ratio};
        case GenerationFeelKind::StyleFeel: break;
    }
    return std::nullopt;
}

// Maps a byte onto 0 to 1, so 51 becomes 0.2 and 255 becomes 1. An unset control gives nullopt,
// which lets callers fall back to the general fill level; a control set to 0 is a real request for
// no fill.
std::optional<float> control_fill(const PartControls& controls) {
    if (!controls.fill) return std::nullopt;
    return static_cast<float>(*controls.fill) / 255.0f;
}

bool chart_meter_or_alt_time_unsupported(const GenerationOptions& options) {
    // Modes beyond double time contradict the meter, keyboard and guitar clocks that read them.
    if (options.alt_time > 2) return true;
    // A chart meter leaves no room for an alternative time: alt_time 1 passes on its own but is
    // refused once a chart meter is present.
    return options.chart_meter &&
           (options.chart_meter->revision != 1 || options.alt_time != 0);
}

std::expected<void, GenerationError> check_levels(const GenerationOptions& options) {
    const std::pair<std::string_view, float> levels[] = {
        {"intensity", options.intensity},
        {"fill_level", options.fill_level},
        {"humanize", options.humanize},
    };
    // Stops at the first level out of range, so the order of the table decides which field the
    // error names.
    for (const auto& [field, value] : levels) {
        if (auto ok = check_unit_interval(field, value); !ok) {
            return std::unexpected(invalid_generation_options(std::move(ok.error())));
        }
    }
    return {};
}

std::expected<void, GenerationError> admit_guitar(const GenerationOptions& options) {
    if (!options.guitar) return {};
    if (auto admitted = admit_guitar_configuration(*options.guitar); !admitted) {
        return std::unexpected(std::move(admitted.error()));
    }
    return {};
}

}  // namespace

GenerationOptions default_generation_options() { return GenerationOptions{}; }

// An explicit level overrides the preset. Level 128 returns the base unchanged, lower levels scale
// it down to 14 percent, and higher ones close up to 94 percent of the gap to 1. With a base of
// 0.5, levels 0, 128 and 255 give 0.07, 0.5 and 0.97, while presets 0, 1 and 2 give 0.29, 0.5 and
// 0.79. A base within 0 to 1 therefore stays within it.
float apply_dynamics_control(std::optional<std::uint8_t> level, std::uint8_t preset, float base) {
    if (level) {
        const float e = static_cast<float>(*level);
        if (*level >= 129) return base + (e - 128.0f) * (1.0f - base) * 0.94f / 127.0f;
        return base * (e * 0.86f / 128.0f + 0.14f);
    }
    switch (preset) {
        case 0: return base * 0.58f;
        case 1: return base;
        default: return base + (1.0f - base) * 0.58f;
    }
}

// Overwrites the guitar input's feel, seed, intensity and fill from the general options and the
// guitar's own controls. Everything is read from fields that this function leaves unchanged, so
// normalizing a second time gives the same result.
GenerationOptions normalize_generation_options(const GenerationOptions& options) {
    GenerationOptions normalized = options;
    if (!normalized.guitar) return normalized;
    const PartControls& controls = options.part_controls[kGuitarPart];
    StrumPlannerInput& input = normalized.guitar->input;
    input.feel = shared_feel(options.feel);
    input.seed = options.seed + options.takes[kGuitarPart];
    input.intensity =
        apply_dynamics_control(controls.level, options.dynamics[kGuitarPart], options.intensity);
    input.fill = control_fill(controls).value_or(options.fill_level);
    return normalized;
}

GenerationOptions derive_part_options(const GenerationOptions& options, std::uint32_t take,
                                      std::uint8_t dynamics, const PartControls& controls) {
    GenerationOptions derived = options;
    derived.seed = options.seed + take;
    // Take, dynamics and controls are folded into the seed, intensity and fill level, so they are
    // reset here to keep them from being applied twice. Dynamics reset to 1 rather than 0 because
    // preset 1 is the one that returns the base unchanged.
    derived.takes = {};
    derived.dynamics = {1, 1, 1, 1};
    derived.part_controls = {};
    derived.intensity = apply_dynamics_control(controls.level, dynamics, options.intensity);
    derived.fill_level = control_fill(controls).value_or(options.fill_level);
    return derived;
}

std::expected<GenerationOptions, GenerationError> validate_generation_options(
    GenerationOptions options) {
    for (const PartControls& controls : options.part_controls) {
        if (controls.scene && *controls.scene > 2) {
            return std::unexpected(invalid_generation_options("Unknown player scene"));
        }
    }
    if (options.locks[kKeysPart] && !options.keyboard) {
        return std::unexpected(invalid_generation_options("A disabled keyboard cannot be locked."));
    }
    if (chart_meter_or_alt_time_unsupported(options)) {
        return std::unexpected(invalid_generation_options(
            "unsupported chart meter revision or scaled source interpretation"));
    }
    if (options.slow_practice && *options.slow_practice != 1) {
        return std::unexpected(
            invalid_generation_options("unsupported slow-practice generation revision"));
    }
    // The guitar is admitted before normalizing because normalizing overwrites four of its input
    // fields, which would hide a bad value supplied there.
    if (auto ok = admit_guitar(options); !ok) return std::unexpected(std::move(ok.error()));
    GenerationOptions normalized = normalize_generation_options(options);
    // Levels come before the second guitar check, since the guitar's intensity and fill derive
    // from them; a bad level is then reported under its own option name.
    if (auto ok = check_levels(normalized); !ok) return std::unexpected(std::move(ok.error()));
    if (auto ok = admit_guitar(normalized); !ok) return std::unexpected(std::move(ok.error()));
    if (normalized.feel.kind == GenerationFeelKind::Swing) {
        const float ratio = normalized.feel.swing_ratio;
        // Both ends are allowed, so 3.0 passes and 3.1 does not. Other feels skip this test.
        if (!(std::isfinite(ratio) && ratio >= 1.0f && ratio <= 3.0f)) {
            return std::unexpected(invalid_generation_options(
                rhythm::make_rhythm_error(rhythm::RhythmErrorKind::InvalidSwingRatio).message));
        }
    }
    return normalized;
}

// Both ends count as valid, and NaN and infinities are refused. The error is plain text, so the
// caller chooses which kind of GenerationError to wrap it in.
std::expected<void, std::string> check_unit_interval(std::string_view field, float value) {
    if (std::isfinite(value) && value >= 0.0f && value <= 1.0f) return {};
    return std::unexpected(fmt::format("{} must be finite and in 0..=1", field));
}

std::expected<void, std::string> rhythm_error_to_message(std::uint8_t code) {
    if (code == kSuccessCode) return {};
    if (code > static_cast<std::uint8_t>(rhythm::RhythmErrorKind::InvalidMeter)) {
        throw support::InternalError("rhythm error code outside 0..=4");
    }
    return std::unexpected(
        rhythm::make_rhythm_error(static_cast<rhythm::RhythmErrorKind>(code)).message);
}

std::expected<GuitarConfiguration, GenerationError> admit_guitar_configuration(
    const GuitarConfiguration& configuration) {
    const StrumPlannerInput& input = configuration.input;
    // Revision 1 is accepted only while the extension byte, playing mode and renderer all hold
    // their neutral values; using any of them requires revision 2.
    const bool legacy_plain = input.extension_byte == 0 && input.playing_mode == kNoPlayingMode &&
                              configuration.renderer == 0;
    const bool revision_ok =
        configuration.revision == 2 || (configuration.revision == 1 && legacy_plain);
    if (!revision_ok) {
        return std::unexpected(
            invalid_generation_options("unsupported guitar configuration revision"));
    }
    if (auto valid = validate_strum_planner_input(input); !valid) {
        return std::unexpected(invalid_generation_options(std::move(valid.error().message)));
    }
    return configuration;
}

}  // namespace arranger
