// The generation options of one take: the user's feel controls (density, effort, hand) and the
// take number turned into the record band composition and the part generators read. Only the
// played part's own take number is set, so re-rolling a take changes that part alone.
//
//   auto options = player::chart::build_generation_options(preset, settings, manifest);
//   if (!options) show(options.error().message);  // "Invalid hand position"
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "arranger/options.hpp"
#include "arranger/style/manifest.hpp"
#include "player/chart/chart_preset.hpp"
#include "player/session/settings.hpp"
#include "support/error.hpp"

namespace player::chart {

enum class TakeCompositionErrorKind : std::uint8_t {
    InvalidHandPosition,  // "Invalid hand position": density or effort outside 0..=1
    GuitarPlan,           // the strummed guitar planner's text
};

struct TakeCompositionError {
    TakeCompositionErrorKind kind;
    std::string message;
    bool operator==(const TakeCompositionError&) const = default;
};

// "TORVEND" and 0x01 read as a big-endian 64-bit number: the base seed of every take.
inline constexpr std::uint64_t kTakeSeed = 0x544F5256454E4401ull;

// 0 below 0.335, 1 below 0.67, else 2.
std::uint8_t density_tier(float density);

std::expected<arranger::GenerationOptions, TakeCompositionError> build_generation_options(
    const ChartPreset& preset, const session::Settings& settings, const arranger::style::StyleManifest& manifest);

}  // namespace player::chart
