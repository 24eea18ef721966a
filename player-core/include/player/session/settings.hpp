// One take's settings: chart, tempo, scene, style, the feel pair (density, effort), hand
// position, shaping, sound, the take number and the regions of the chart that use their own
// take number. The session edits one current value; a document stores two.
//
//   Settings take = default_settings_from_preset(chart::kChartPreset);
//   if (auto ok = apply_region_selection(take, std::pair{4, 8}); !ok) show(ok.error().message);
//   if (!validate_settings(take, chart::kChartPreset)) show("Invalid performance settings");
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arranger/style/builtin_styles.hpp"
#include "player/chart/chart_preset.hpp"
#include "player/session/sound.hpp"
#include "support/error.hpp"
#include "support/json/reader.hpp"
#include "support/json/writer.hpp"

namespace player::session {

inline constexpr std::size_t kMaxRegions = 16;
inline constexpr std::uint16_t kMaxSelectionBeat = 128;

enum class HandPosition : std::uint8_t { Natural, First, Second, Third };

struct Shaping {
    float balance = 0.5f;  // 0..=1
    float ring = 1.0f;     // 0..=1
    bool operator==(const Shaping&) const = default;
};

// The half-open beat range [first, end), counted from the start of the chart.
struct Beats {
    std::uint16_t first = 0;
    std::uint16_t end = 0;
    bool operator==(const Beats&) const = default;
};

struct Variation {
    Beats beats;
    std::uint32_t take = 0;
    bool operator==(const Variation&) const = default;
};

struct Settings {
    std::string chart;
    std::uint16_t bpm = 0;
    std::uint8_t scene = 0;  // 0..=2; picks the style when `style` is none
    std::optional<arranger::style::BuiltinStyle> style;
    float density = 0;
    float effort = 0;
    HandPosition hand = HandPosition::Natural;
    Shaping shaping;
    Sound sound;
    std::uint32_t take = 0;
    std::vector<Variation> variations;
    // Every field; floats by value (so -0.0 equals 0.0 and a NaN equals nothing).
    bool operator==(const Settings&) const = default;
};

enum class SettingsErrorKind : std::uint8_t { SelectCompleteBeats, TooManyRegions };

struct SettingsError {
    SettingsErrorKind kind;
    std::string message;
    bool operator==(const SettingsError&) const = default;
};

Settings default_settings_from_preset(const chart::ChartPreset& preset);

// Another chart text drops the regions (they were beats of the old chart); the same text keeps them.
void set_chart_text(Settings& settings, std::string chart);

// With a selection (first, end): the beats get the next take number, replacing the regions
// wholly inside them; without one: all regions go and the whole chart gets the next take.
// Nothing changes on failure.
std::expected<void, SettingsError> apply_region_selection(
    Settings& settings, std::optional<std::pair<std::uint16_t, std::uint16_t>> selection);

bool validate_settings(const Settings& settings, const chart::ChartPreset& preset);

// The style id take composition looks up: the built-in style's, else the scene's; none for a
// scene past the three.
std::optional<std::string_view> effective_style_id(const Settings& settings, const chart::ChartPreset& preset);

// JSON form: style, sound and variations are left out at their defaults.
bool read_settings(support::json::Reader& reader, Settings& out);
void write_settings(support::json::Writer& writer, const Settings& settings);

}  // namespace player::session
