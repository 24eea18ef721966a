/*
 * Translates a user's settings and a preset's role into the arranger's options for one take.
 * build_generation_options checks the density and effort, gives the options their common values,
 * then lets the case for the role replace those that role treats differently. The guitar case
 * reads back the seed, intensity and fill level, so the common values must be set before the
 * switch. The result passes through the arranger's normalization on its way out.
 */
#include "player/chart/generation_options.hpp"

#include <algorithm>
#include <cmath>

#include "arranger/strum/families.hpp"

namespace player::chart {
namespace {

using arranger::GenerationOptions;
using session::HandPosition;
using session::PartRole;

bool unit(float value) { return value >= 0.0f && value <= 1.0f; }  // false for NaN

// The keyboard generator counts touches from the first position; the natural hand sits at 1.
std::uint8_t keyboard_hand(HandPosition hand) {
    switch (hand) {
        case HandPosition::Natural: return 1;
        case HandPosition::First: return 0;
        case HandPosition::Second: return 2;
        case HandPosition::Third: return 3;
    }
    // Reached only when the value matches no enumerator, for example after a cast from a stored
    // number; it is then treated as Natural.
    return 1;
}

// Drum fills thin out over four takes so consecutive takes sound different.
constexpr float kDrumFillFactors[4] = {1.0f, 0.5f, 0.83f, 0.67f};

arranger::GuitarConfiguration guitar_configuration(const GenerationOptions& options, const session::Settings& settings,
                                                   bool strum) {
    arranger::GuitarConfiguration guitar;
    arranger::StrumPlannerInput& input = guitar.input;
    input.feel = std::nullopt;
    // The take number shifts the seed, so neighbouring guitar takes differ while the same take
    // number gives the same seed again.
    input.seed = options.seed + settings.take;
    input.shape_option = 1;
    input.open_strings = {40, 45, 50, 55, 59, 64};  // E2 A2 D3 G3 B3 E4
    input.capo = 0;
    input.neck_low_fret = 0;
    input.neck_high_fret = 12;
    input.span_frets = 4;
    input.min_sounding_strings = 3;
    input.intensity = options.intensity;
    input.fill = options.fill_level;
    input.hand = {60, 6, 45, 3, 18, 8, 8};
    input.looped = 1;
    input.extension_byte = static_cast<std::uint8_t>(settings.hand);
    // Runs from 4 to 7: take 0 with strum gives 4 + 2 + 1 = 7, take 1 without strum gives 4.
    input.playing_mode = static_cast<std::uint8_t>(4 + (settings.take % 2 == 0 ? 2 : 0) + (strum ? 1 : 0));
    input.playing_mode_data = {0, 0, 0};
    guitar.revision = 2;
    guitar.renderer = 2;
    return guitar;
}

}  // namespace

// Each bound belongs to the tier above it: 0.3 gives 0, 0.5 gives 1 and 0.67f gives 2. NaN fails
// both comparisons and would give 2, but build_generation_options has refused it before this call.
std::uint8_t density_tier(float density) {
    if (density < 0.335f) return 0;
    if (density < 0.67f) return 1;
    return 2;
}

std::expected<GenerationOptions, TakeCompositionError> build_generation_options(
    const ChartPreset& preset, const session::Settings& settings, const arranger::style::StyleManifest& manifest) {
    // Later arithmetic relies on both values being within 0 to 1; NaN is refused here too.
    if (!unit(settings.density) || !unit(settings.effort))
        return std::unexpected(
            TakeCompositionError{TakeCompositionErrorKind::InvalidHandPosition, "Invalid hand position"});

    GenerationOptions options;
    options.slow_practice = std::nullopt;
    options.feel = {arranger::GenerationFeelKind::StyleFeel, 0.0f};
    options.guitar = std::nullopt;
    options.part_controls = {};
    options.chart_meter = std::nullopt;
    // The base seed is the same for each request, so variety between takes comes from the take
    // number, applied per role below.
    options.seed = kTakeSeed;
    options.takes = {};
    options.locks = {};
    options.dynamics = {1, 1, 1, 1};
    options.intensity = settings.effort;
    options.fill_level = settings.density;
    // Falls as effort rises: 0.34 at effort 0, 0.25 at 0.5 and 0.16 at 1.
    options.humanize = 0.16f + 0.18f * (1.0f - settings.effort);
    options.drums_featured = false;
    options.steady_timing = false;
    options.bass_density = 1;
    options.drums_density = 1;
    options.alt_time = 0;
    options.bass_hand = 0;
    options.drums_hand = 0;
    options.keyboard = std::nullopt;

    const auto hand = static_cast<std::uint8_t>(settings.hand);
    const std::uint8_t tier = density_tier(settings.density);
    switch (preset.role) {
        case PartRole::Keys:
            // For keys the effort goes into the part's level instead, and the intensity is pinned
            // to the middle. An effort of 0.5 gives 127.5, which rounds to level 128.
            options.intensity = 0.5f;
            options.part_controls[arranger::kKeysPart].level =
                static_cast<std::uint8_t>(std::clamp(std::round(settings.effort * 255.0f), 0.0f, 255.0f));
            options.takes[arranger::kKeysPart] = settings.take;
            options.keyboard = arranger::KeyboardRequest{tier, keyboard_hand(settings.hand), 0};
            break;
        case PartRole::Bass:
            options.bass_hand = hand;
            options.takes[arranger::kBassPart] = settings.take;
            options.bass_density = tier;
            break;
        case PartRole::Drums:
            options.drums_hand = hand;
            options.drums_featured = true;
            options.takes[arranger::kDrumsPart] = settings.take;
            options.drums_density = tier;
            // At density 0.8 take 0 fills at 0.8 and take 1 at 0.4; take 4 wraps round to the
            // first factor.
            options.fill_level = settings.density * kDrumFillFactors[settings.take % 4];
            break;
        case PartRole::Guitar: {
            options.takes[arranger::kGuitarPart] = settings.take;
            // The manifest is consulted for guitar alone, so a failure of this lookup cannot stop
            // a take for another role.
            const auto strum = arranger::strum_pattern_for_style(manifest);
            if (!strum)
                return std::unexpected(TakeCompositionError{TakeCompositionErrorKind::GuitarPlan, strum.error().message});
            options.guitar = guitar_configuration(options, settings, *strum);
            break;
        }
    }
    return arranger::normalize_generation_options(options);
}

}  // namespace player::chart
