// The UI memory's settings text on its way from the file to the toolkit's loader: the limits that
// keep a hostile or runaway file from costing start-up time, and the cut that applies them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gui::sdl {

// A settings file longer than this is ignored: reading it whole and handing it to the toolkit's
// loader would cost start-up time and memory out of proportion to what it can hold.
inline constexpr std::size_t kMaxUiMemoryBytes = std::size_t{1} << 20;
// Window entries beyond this many are dropped before the toolkit's loader, whose cost grows with
// the square of their number.
inline constexpr std::size_t kMaxUiMemoryWindows = 256;

// The settings text with only the first `kMaxUiMemoryWindows` "[Window][...]" sections kept in
// file order (each with its lines); every other section and line stays as it is.
std::string keep_first_window_entries(std::string_view text);

}  // namespace gui::sdl
