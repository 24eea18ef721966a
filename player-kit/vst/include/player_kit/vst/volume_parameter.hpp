// The plug-in's one parameter, Volume: the output level 0..1 as the host sees it. Its plain value
// is a percentage, its text "85.0%".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vst3_abi/edit_controller.hpp"

namespace player_kit::vst {

inline constexpr std::uint32_t kVolumeParameterId = 0;
inline constexpr double kVolumeDefault = 0.85;
// The longest text a host may hand getParamValueByString, its terminating zero included.
inline constexpr std::size_t kMaxVolumeTextUnits = 32;

void fill_volume_info(vst3_abi::ParameterInfo& info);

// clamp(normalized, 0, 1) x 100 with one decimal and "%"; a NaN reads as 0.
std::string format_volume(double normalized);

// The normalized value of a host's text: up to its zero within the first 32 units, white space
// and trailing "%" signs around a decimal number with at most one sign; none for anything else
// (infinities, NaN, hexadecimal, unpaired surrogates included).
std::optional<double> parse_volume_text(const char16_t* text);

double volume_to_plain(double normalized);
double volume_to_normalized(double plain);

}  // namespace player_kit::vst
