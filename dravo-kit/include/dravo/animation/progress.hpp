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
#include "gui/id.hpp"
#include "gui/response.hpp"
#include "gui/ui.hpp"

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

// The busy band in bar widths: the sweep position c (0..1), the half-width w (wider mid-sweep)
// and the centre n, which keeps the band inside the bar. A stopped sweep rests in the middle.
struct BusyBand {
    float sweep = 0.5f;
    float half_width = 0.19f;
    float centre = 0.5f;
    bool operator==(const BusyBand&) const = default;
};
BusyBand busy_band(float phase, bool running);

inline constexpr float kProgressCaptionHeight = 16.0f;
inline constexpr float kProgressRowSpacing = 5.0f;
inline constexpr float kProgressValueSize = 11.5f;
inline constexpr float kProgressLabelSize = 12.0f;
inline constexpr float kProgressValueGap = 8.0f;
inline constexpr float kProgressMinLabelWidth = 12.0f;
inline constexpr float kProgressFillSeconds = 0.2f;
inline constexpr float kProgressSweepSeconds = 1.9f;

// The bar of a caller's description: its id is the region's id with the key, its fill the tone's
// slot of the region's theme; the row is laid out in a child scope. Returns the bar's response.
gui::Response show_progress_bar(gui::Ui& ui, const ProgressBar& bar);

// The caption line (value text at the right, the label elided before it) when there is either,
// 5 points above the bar; the bar describes itself as a progress indicator.
gui::Response show_progress_row(gui::Ui& ui, const ProgressBar& bar, gui::Color32 label_colour,
                                gui::Color32 value_colour, gui::Id bar_id, const Theme& theme, gui::Color32 fill);

// The track, then the eased fill (which never animates backward) or the sweeping busy band, as
// one mesh clipped to `rect`. Nothing for an empty rect.
void paint_progress_bar(const ProgressBar& bar, gui::Ui& ui, gui::Rect rect, gui::Id bar_id, const Theme& theme,
                        gui::Color32 fill);

}  // namespace dravo
