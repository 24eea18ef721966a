// The Unicode flat and sharp signs that chord texts may use in place of "b" and "#".
#pragma once

#include <string_view>

namespace harmony::detail {

inline constexpr std::string_view kMusicFlat = "\u266D";
inline constexpr std::string_view kMusicSharp = "\u266F";

}  // namespace harmony::detail
