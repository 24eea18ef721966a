// The Volume parameter and the component handler. The parameter's value is the level word of the
// shared output status, which process, the host and the model's tick all read and write whole.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "player_kit/vst/plugin_instance.hpp"
#include "player_kit/vst/text.hpp"
#include "player_kit/vst/volume_parameter.hpp"
#include "support/unicode_text.hpp"

namespace player_kit::vst {

using namespace vst3_abi;

namespace {

// NaN is caught first because std::clamp would hand it back unchanged. Infinities clamp to 0 or 1.
double unit_clamp(double value) { return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0); }

// Drops every percent sign at the end, so "50%%" becomes "50". The result points into the caller's
// text, which must outlive it.
std::string_view strip_trailing_percent(std::string_view text) {
    while (!text.empty() && text.back() == '%') text.remove_suffix(1);
    return text;
}

}  // namespace

void fill_volume_info(ParameterInfo& info) {
    info.id = kVolumeParameterId;
    copy_utf16_field("Volume", info.title);
    copy_utf16_field("Vol", info.short_title);
    copy_utf16_field("%", info.units);
    // A step count of 0 makes the parameter continuous.
    info.step_count = 0;
    info.default_normalized_value = kVolumeDefault;
    info.unit_id = kRootUnitId;
    info.flags = kCanAutomate;
}

std::string format_volume(double normalized) {
    // The clamp bounds the text: the longest result, "100.0%", fits with room to spare.
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%", unit_clamp(normalized) * 100.0);
    return text;
}

// Reads a percentage as typed and returns it as 0..1. Text with no terminator within the limit, a
// broken encoding or anything that is not wholly a number gives nullopt.
std::optional<double> parse_volume_text(const char16_t* text) {
    std::size_t length = 0;
    while (length < kMaxVolumeTextUnits && text[length] != 0) ++length;
    if (length == kMaxVolumeTextUnits) return std::nullopt;
    const auto decoded = support::decode_utf16(std::u16string_view(text, length));
    if (!decoded) return std::nullopt;
    // Space is trimmed on both sides of the percent sign, so " 50 % " leaves "50". The view points
    // into `decoded`, which has to stay alive until the number is read.
    std::string_view number = support::trim_unicode_space(strip_trailing_percent(support::trim_unicode_space(*decoded)));
    double sign = 1.0;
    // The sign is taken off by hand because from_chars accepts no leading plus.
    if (!number.empty() && (number.front() == '+' || number.front() == '-')) {
        sign = number.front() == '-' ? -1.0 : 1.0;
        number.remove_prefix(1);
    }
    // A second sign is refused here; from_chars would accept the minus left over from "--5" and
    // the two would cancel out.
    if (number.empty() || number.front() == '+' || number.front() == '-') return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The number must use up all the text, so "50abc" fails. from_chars also reads "inf" and
    // "nan", hence the finite test.
    if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) return std::nullopt;
    // "12.5" gives 0.125; "150" and "-5" are clamped to 1 and 0 rather than refused.
    return unit_clamp(sign * value / 100.0);
}

double volume_to_plain(double normalized) { return unit_clamp(normalized) * 100.0; }

// Undoes volume_to_plain within the range: 25 gives 0.25, which goes back to 25.
double volume_to_normalized(double plain) { return unit_clamp(plain / 100.0); }

std::int32_t PluginInstance::getParameterCount() noexcept {
    return guard_value<std::int32_t>(probe_, "getParameterCount", [] { return 1; });
}

tresult PluginInstance::getParameterInfo(std::int32_t index, ParameterInfo* info) noexcept {
    return guard_result(probe_, "getParameterInfo", [&] {
        if (index != 0 || info == nullptr) return kInvalidArgument;
        fill_volume_info(*info);
        return kResultOk;
    });
}

tresult PluginInstance::getParamStringByValue(std::uint32_t id, double value_normalized, String128 string) noexcept {
    return guard_result(probe_, "getParamStringByValue", [&] {
        if (id != kVolumeParameterId || !std::isfinite(value_normalized) || string == nullptr) return kInvalidArgument;
        // The capacity is passed explicitly because an array parameter arrives as a plain pointer.
        copy_utf16_field(format_volume(value_normalized), string, 128);
        return kResultOk;
    });
}

tresult PluginInstance::getParamValueByString(std::uint32_t id, const TChar* string, double* value_normalized) noexcept {
    return guard_result(probe_, "getParamValueByString", [&] {
        if (id != kVolumeParameterId || string == nullptr || value_normalized == nullptr) return kInvalidArgument;
        const auto value = parse_volume_text(string);
        // Unreadable text is kResultFalse, unlike a bad argument, and leaves the caller's value
        // untouched.
        if (!value) return kResultFalse;
        *value_normalized = *value;
        return kResultOk;
    });
}

double PluginInstance::normalizedParamToPlain(std::uint32_t, double value_normalized) noexcept {
    return guard_value<double>(probe_, "normalizedParamToPlain", [&] { return volume_to_plain(value_normalized); });
}

double PluginInstance::plainParamToNormalized(std::uint32_t, double plain_value) noexcept {
    return guard_value<double>(probe_, "plainParamToNormalized", [&] { return volume_to_normalized(plain_value); });
}

double PluginInstance::getParamNormalized(std::uint32_t id) noexcept {
    return guard_value<double>(probe_, "getParamNormalized", [&] {
        // The level is stored as a float, so 0.1 reads back as the nearest float. An unknown id
        // reads as 0.0.
        return id == kVolumeParameterId ? static_cast<double>(handle_.output->level.load(std::memory_order_relaxed))
                                        : 0.0;
    });
}

tresult PluginInstance::setParamNormalized(std::uint32_t id, double value) noexcept {
    return guard_result(probe_, "setParamNormalized", [&] {
        if (id != kVolumeParameterId || !std::isfinite(value)) return kInvalidArgument;
        // Out-of-range values are clamped, so 1.5 stores 1.0. This is the level word that new
        // renderers and resets take their gain from.
        handle_.output->level.store(static_cast<float>(unit_clamp(value)), std::memory_order_relaxed);
        return kResultOk;
    });
}

tresult PluginInstance::setComponentHandler(IComponentHandler* handler) noexcept {
    return guard_result(probe_, "setComponentHandler", [&] { return store_component_handler(*link_, handler); });
}

}  // namespace player_kit::vst
