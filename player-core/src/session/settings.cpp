/*
 * Defines how a session's settings are created, edited, checked and stored as JSON. Defaults come
 * from a preset, and region selections then advance take numbers so that a part of the music, or
 * all of it, can be generated anew. Reading checks the shape and types of the record, while ranges
 * are left to validate_settings, so settings from outside need both steps. The key tables tie
 * reader and shapes together by position: an entry's index is the field number passed to the read
 * callbacks.
 */
#include "player/session/settings.hpp"

#include <algorithm>
#include <array>

#include "support/json/record.hpp"
#include "support/unicode_text.hpp"

namespace player::session {
namespace {

namespace json = support::json;
namespace style = arranger::style;

// The order fixes both the case numbers in read_settings and the bits of the required mask, so a
// new key must be matched in both.
constexpr std::string_view kSettingsKeys[] = {"chart", "bpm",   "scene",  "style", "density",   "effort",
                                              "hand",  "shaping", "sound", "take",  "variations"};
constexpr std::string_view kShapingKeys[] = {"balance", "ring"};
constexpr std::string_view kVariationKeys[] = {"beats", "take"};
constexpr std::string_view kBeatsKeys[] = {"first", "end"};
// Indexed by the numeric value of HandPosition when writing and cast back to it when reading, so
// the order must follow the enumeration.
constexpr std::string_view kHandNames[] = {"natural", "first", "second", "third"};

// chart, bpm, scene, density, effort, hand, take.
constexpr std::uint32_t kSettingsRequired = 0b010'0111'0111;

// Style, shaping, sound and variations may be absent. Unknown keys are skipped at this level,
// whereas an unknown key inside a variation or its beats is refused.
constexpr json::RecordShape kSettingsShape{"Settings", kSettingsKeys, kSettingsRequired, json::UnknownKeys::Skip};
constexpr json::RecordShape kShapingShape{"Shaping", kShapingKeys, 0b11, json::UnknownKeys::Skip};
constexpr json::RecordShape kVariationShape{"Variation", kVariationKeys, 0b11, json::UnknownKeys::Refuse};
constexpr json::RecordShape kBeatsShape{"Beats", kBeatsKeys, 0b11, json::UnknownKeys::Refuse};

// Counted in bytes, not characters.
constexpr std::size_t kMaxChartTextBytes = 2048;
constexpr std::uint16_t kMinBpm = 40;
constexpr std::uint16_t kMaxBpm = 220;

bool in_unit_range(float value) { return value >= 0.0f && value <= 1.0f; }  // NaN fails

// Shared ends count as inside: beats 4 to 8 lie inside 0 to 8 and inside 4 to 8, but 6 to 10 do
// not lie inside 0 to 8.
bool inside(const Beats& beats, std::uint16_t first, std::uint16_t end) {
    return first <= beats.first && beats.end <= end;
}

// The catalogue's serialised names, in style order, for the enumeration reader.
const std::array<std::string_view, style::kBuiltinStyleCount>& style_names() {
    // Built once, on the first call; later calls return the same array.
    static const auto names = [] {
        std::array<std::string_view, style::kBuiltinStyleCount> all{};
        for (std::size_t i = 0; i < all.size(); ++i)
            all[i] = style::builtin_style_serialised_name(style::builtin_style_from_index(static_cast<std::uint8_t>(i)));
        return all;
    }();
    return names;
}

bool read_style(json::Reader& reader, std::optional<style::BuiltinStyle>& out) {
    // An explicit null means the same as a missing key: no style of its own, so the scene's style
    // applies.
    if (reader.peek() == json::ValueKind::Null) {
        out.reset();
        return reader.read_null();
    }
    std::size_t index = 0;
    if (!json::read_unit_variant(reader, style_names(), style::kBuiltinStyleNameExpecting, index)) return false;
    out = style::builtin_style_from_index(static_cast<std::uint8_t>(index));
    return true;
}

bool read_shaping(json::Reader& reader, Shaping& out) {
    return json::read_record(reader, kShapingShape, [&](std::size_t field) {
        // With two keys, any index other than 0 is ring.
        return reader.read_f32(field == 0 ? out.balance : out.ring);
    });
}

bool read_variation(json::Reader& reader, Variation& out) {
    return json::read_record(reader, kVariationShape, [&](std::size_t field) {
        if (field == 1) return reader.read_integer(out.take, "u32");
        return json::read_record(reader, kBeatsShape, [&](std::size_t beat) {
            return reader.read_integer(beat == 0 ? out.beats.first : out.beats.end, "u16");
        });
    });
}

bool read_variations(json::Reader& reader, std::vector<Variation>& out) {
    // Replaces whatever the vector held. Entries are appended before they are read, so a failed
    // read can leave a partly filled last one.
    out.clear();
    std::size_t count = 0;
    return json::read_array(reader, [&](std::size_t) {
        return read_variation(reader, out.emplace_back());
    }, count);
}

}  // namespace

Settings default_settings_from_preset(const chart::ChartPreset& preset) {
    Settings settings;
    settings.chart = std::string(preset.chart);
    settings.bpm = preset.bpm;
    // Density and effort are taken from the preset's first scene.
    settings.density = preset.scenes[0].density;
    settings.effort = preset.scenes[0].effort;
    return settings;
}

void set_chart_text(Settings& settings, std::string chart) {
    // Setting the same text again must not cost the user the regions already re-rolled.
    if (chart == settings.chart) return;
    settings.chart = std::move(chart);
    // The regions are beat ranges in the old chart, so they are dropped with it.
    settings.variations.clear();
}

// Gives the selection a fresh take number. From take 3 without regions, selecting beats 0 to 4
// adds a region with take 4, and 4 to 8 adds one with take 5. Selecting 0 to 8 then covers both
// and replaces them with a single region at take 6. Without a selection the regions go and the
// whole piece gets the next number. Errors return before anything is changed.
std::expected<void, SettingsError> apply_region_selection(
    Settings& settings, std::optional<std::pair<std::uint16_t, std::uint16_t>> selection) {
    // The newest region is at the back and carries the latest number; the base take counts only
    // when there are no regions.
    const std::uint32_t last = settings.variations.empty() ? settings.take : settings.variations.back().take;
    const std::uint32_t next = last + 1;  // unsigned: wraps from the largest take to 0
    if (!selection) {
        settings.variations.clear();
        settings.take = next;
        return {};
    }
    const auto [first, end] = *selection;
    if (!(first < end && end <= kMaxSelectionBeat))
        return std::unexpected(SettingsError{SettingsErrorKind::SelectCompleteBeats, "Select complete beats"});
    const auto covered = [&](const Variation& v) { return inside(v.beats, first, end); };
    // At the limit a selection is still accepted if it covers an existing region, because removing
    // that one makes room.
    if (settings.variations.size() >= kMaxRegions &&
        std::none_of(settings.variations.begin(), settings.variations.end(), covered))
        return std::unexpected(SettingsError{SettingsErrorKind::TooManyRegions, "Too many individual regions"});
    // Regions that overlap only partly stay, and the new one is placed after them.
    std::erase_if(settings.variations, covered);
    settings.variations.push_back(Variation{Beats{first, end}, next});
    return {};
}

// Limits are inclusive: 40 and 220 bpm pass, 39 and 221 do not. The preset supplies the role,
// which decides what sounds are allowed.
bool validate_settings(const Settings& settings, const chart::ChartPreset& preset) {
    return settings.variations.size() <= kMaxRegions && settings.chart.size() <= kMaxChartTextBytes &&
           !support::is_blank(settings.chart) && settings.bpm >= kMinBpm && settings.bpm <= kMaxBpm &&
           settings.scene <= 2 && in_unit_range(settings.shaping.balance) && in_unit_range(settings.shaping.ring) &&
           sound_valid_for_role(settings.sound, preset.role) && in_unit_range(settings.effort) &&
           in_unit_range(settings.density);
}

std::optional<std::string_view> effective_style_id(const Settings& settings, const chart::ChartPreset& preset) {
    // Checked before the scene is used as an index into the preset's scenes.
    if (settings.scene > 2) return std::nullopt;
    // A style chosen in the settings overrides the scene's own.
    if (!settings.style) return preset.scenes[settings.scene].style_id;
    return style::builtin_style_id(*settings.style);
}

// Writes straight into the output, so a failed read may leave some fields changed. Fields with
// absent optional keys keep the value they had.
bool read_settings(json::Reader& reader, Settings& out) {
    return json::read_record(reader, kSettingsShape, [&](std::size_t field) {
        switch (field) {
            case 0: return reader.read_string(out.chart);
            case 1: return reader.read_integer(out.bpm, "u16");
            case 2: return reader.read_integer(out.scene, "u8");
            case 3: return read_style(reader, out.style);
            case 4: return reader.read_f32(out.density);
            case 5: return reader.read_f32(out.effort);
            case 6: {
                std::size_t hand = 0;
                if (!json::read_unit_variant(reader, kHandNames, "enum HandPosition", hand)) return false;
                // The index comes from a match in kHandNames, so it is a valid enumerator as long
                // as both have the same order.
                out.hand = static_cast<HandPosition>(hand);
                return true;
            }
            case 7: return read_shaping(reader, out.shaping);
            case 8: return read_sound(reader, out.sound);
            case 9: return reader.read_integer(out.take, "u32");
            default: return read_variations(reader, out.variations);
        }
    });
}

// Leaves out an unset style, a default sound and an empty region list, all of which the reader
// treats as optional. Required keys must be written unconditionally, or the result could not be
// read back.
void write_settings(json::Writer& writer, const Settings& settings) {
    writer.begin_object();
    writer.member("chart", settings.chart);
    writer.member("bpm", settings.bpm);
    writer.member("scene", settings.scene);
    if (settings.style) {
        writer.member("style", style::builtin_style_serialised_name(*settings.style));
    }
    writer.member("density", settings.density);
    writer.member("effort", settings.effort);
    writer.member("hand", kHandNames[static_cast<std::size_t>(settings.hand)]);
    writer.key("shaping");
    writer.begin_object();
    writer.member("balance", settings.shaping.balance);
    writer.member("ring", settings.shaping.ring);
    writer.end_object();
    if (!sound_is_default(settings.sound)) {
        writer.key("sound");
        write_sound(writer, settings.sound);
    }
    writer.member("take", settings.take);
    if (!settings.variations.empty()) {
        writer.key("variations");
        writer.begin_array();
        // Order is kept, since the last region supplies the next take number.
        for (const Variation& v : settings.variations) {
            writer.begin_object();
            writer.key("beats");
            writer.begin_object();
            writer.member("first", v.beats.first);
            writer.member("end", v.beats.end);
            writer.end_object();
            writer.member("take", v.take);
            writer.end_object();
        }
        writer.end_array();
    }
    writer.end_object();
}

}  // namespace player::session
