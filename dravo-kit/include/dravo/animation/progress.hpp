// What a caller hands to the progress row, and the texts the row derives from it. A bar shows
// 100 % only at completion, so a nearly finished job never claims to be done.
//
//   dravo::ProgressBar bar;
//   bar.fraction = 0.6f;
//   bar.show_percent = true;
//   auto text = dravo::progress_value_text(bar, dravo::Language::English);  // "60%"
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dravo/i18n/language.hpp"
#include "dravo/theme/theme.hpp"

namespace dravo {

// Which theme slot fills the bar.
enum class ProgressTone : std::uint8_t { Neutral = 0, Accent = 1, Success = 2, Warning = 3, Error = 4 };

struct ProgressBar {
    std::uint64_t key = 0;  // combined with the containing UI's id to make the bar id
    float fraction = 0.0f;  // 0..1
    float bar_height = 6.0f;
    ProgressTone tone = ProgressTone::Accent;
    bool busy = false;  // indeterminate: a sweeping band instead of a fill
    bool show_percent = false;
    std::optional<std::string> label;
    std::optional<std::string> value_text;
    std::optional<std::string> accessibility_label;
    bool operator==(const ProgressBar&) const = default;
};

// The fill colour of a tone: text_muted, accent, success, warning or error.
gui::Color32 progress_tone_color(const Theme& theme, ProgressTone tone);

// 100 when the fraction is at least 1; otherwise the rounded percentage limited to 0..99. A
// fraction that is not a number counts as 0.
std::uint32_t progress_percent(float fraction);

// The caption's value text: the caller's own, else the percentage in `language` when asked for
// and the bar is not busy, else none.
std::optional<std::string> progress_value_text(const ProgressBar& bar, Language language);

// The accessibility label (the caller's, else the label) and value (none while busy).
std::optional<std::string> progress_accessibility_label(const ProgressBar& bar);
std::optional<std::uint32_t> progress_accessibility_value(const ProgressBar& bar);

}  // namespace dravo
