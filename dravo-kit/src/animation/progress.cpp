/*
 * Derives a progress bar's colour, caption text and accessibility data from its fields, without a
 * context or stored state. The caption and the accessibility value both go through
 * progress_percent, so a displayed percentage and a reported one agree.
 */
#include "dravo/animation/progress.hpp"

#include <algorithm>
#include <cmath>

namespace dravo {

gui::Color32 progress_tone_color(const Theme& theme, ProgressTone tone) {
    switch (tone) {
        case ProgressTone::Neutral: return theme.text_muted;
        case ProgressTone::Success: return theme.success;
        case ProgressTone::Warning: return theme.warning;
        case ProgressTone::Error: return theme.error;
        case ProgressTone::Accent: break;
    }
    return theme.accent;
}

// 100 is kept for a finished bar: 0.996 rounds to 100 but is held at 99. NaN is caught first
// because casting it to an integer is undefined.
std::uint32_t progress_percent(float fraction) {
    if (std::isnan(fraction)) return 0;
    if (fraction >= 1.0f) return 100;
    const float rounded = std::round(100.0f * fraction);
    return static_cast<std::uint32_t>(std::clamp(rounded, 0.0f, 99.0f));
}

std::optional<std::string> progress_value_text(const ProgressBar& bar, Language language) {
    // A text set by the caller wins even while the bar is busy; the percentage does not.
    if (bar.value_text) return bar.value_text;
    if (bar.show_percent && !bar.busy) return format_percent(language, progress_percent(bar.fraction));
    return std::nullopt;
}

std::optional<std::string> progress_accessibility_label(const ProgressBar& bar) {
    return bar.accessibility_label ? bar.accessibility_label : bar.label;
}

std::optional<std::uint32_t> progress_accessibility_value(const ProgressBar& bar) {
    if (bar.busy) return std::nullopt;
    return progress_percent(bar.fraction);
}

}  // namespace dravo
