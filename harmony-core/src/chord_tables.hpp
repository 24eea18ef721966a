// The constant chord tables: the 21 qualities and the 81 extended suffix rows.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "harmony/chord.hpp"

namespace harmony::detail {

inline constexpr std::size_t kChordSuffixCount = 81;

// Indexed by quality value 0..=20; callers check the range.
std::string_view quality_suffix_of(std::size_t quality);
std::span<const std::uint8_t> quality_intervals_of(std::size_t quality);
ChordKind quality_kind_of(std::size_t quality);

std::span<const ChordSuffix> suffix_table();

}  // namespace harmony::detail
