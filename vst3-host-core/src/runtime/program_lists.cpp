/*
 * Reads a plug-in's programs and its active preset through IUnitInfo. read_program_list does the
 * main work on the first program list, and program_list_or_empty and read_preset_catalog wrap it
 * with their own limits and error handling. read_active_preset_attribute instead asks for a single
 * text attribute and parses it as a number. A plug-in without unit information gives an empty
 * result, not an error.
 */
#include "vst3_host/runtime/program_lists.hpp"

#include <charconv>

#include "plugin_calls.hpp"
#include "support/ascii.hpp"
#include "vst3_host/model/class_identity.hpp"
#include "vst3_host/runtime/plugin_runtime.hpp"

namespace vst3_host {

namespace {

using namespace vst3_abi;

constexpr const char* kActivePresetAttribute = "MorvekActivePreset";

bool is_user_category(const std::string& category) {
    return support::equal_ignoring_ascii_case(category, "User");
}

}  // namespace

// The controller is asked first, and the component is the fallback for a null controller or one
// without the interface.
ComPtr<IUnitInfo> query_unit_info(IComponent& component, IEditController* controller) {
    if (controller != nullptr)
        if (auto found = query<IUnitInfo>(*controller)) return found;
    return query<IUnitInfo>(component);
}

std::expected<std::vector<PresetEntry>, HostError> read_program_list(IComponent& component,
                                                                     IEditController* controller,
                                                                     std::int32_t limit) {
    std::vector<PresetEntry> presets;
    const auto unit_info = query_unit_info(component, controller);
    if (!unit_info) return presets;
    IUnitInfo& units = *unit_info;
    if (guarded_value(0, [&] { return units.getProgramListCount(); }) <= 0) return presets;
    ProgramListInfo list{};
    if (guarded([&] { return units.getProgramListInfo(0, &list); }) != kResultOk) return presets;
    // Checked before reserving, because the count comes from the plug-in and would otherwise
    // decide how much the host allocates. This is the only error returned; other failures give an
    // empty list.
    if (list.program_count > limit)
        return std::unexpected(HostError::unsupported_program_count(list.program_count));
    if (list.program_count <= 0) return presets;
    presets.reserve(static_cast<std::size_t>(list.program_count));
    for (std::int32_t index = 0; index < list.program_count; ++index) {
        String128 name{};
        // A program without a readable name is skipped, so positions in the result can differ from
        // program numbers. If program 1 of 3 fails, the entries carry index 0 and 2, and `index`
        // is the one to hand back to the plug-in.
        if (guarded([&] { return units.getProgramName(list.id, index, name); }) != kResultOk)
            continue;
        String128 category{};
        PresetEntry entry{.name = text_from_char16(name),
                          .category = {},
                          .index = static_cast<std::uint64_t>(index),
                          .list_id = list.id};
        if (guarded([&] { return units.getProgramInfo(list.id, index, "Category", category); }) ==
            kResultOk) {
            entry.category = text_from_char16(category);
            // The whole category has to match in any letter case: "USER" counts, "User Bank" does
            // not.
            entry.is_user = is_user_category(entry.category);
        }
        presets.push_back(std::move(entry));
    }
    return presets;
}

// For callers that cannot report an error: a list above the limit comes back empty, not cut short.
std::vector<PresetEntry> program_list_or_empty(IComponent& component,
                                               IEditController* controller) {
    auto presets = read_program_list(component, controller, kListingProgramLimit);
    return presets ? std::move(*presets) : std::vector<PresetEntry>{};
}

std::expected<PresetCatalog, HostError> read_preset_catalog(PluginRuntime& runtime) {
    // A controller that is not separate is passed as null, so the query goes straight to the
    // component.
    auto presets = read_program_list(
        runtime.component(), runtime.has_separate_controller() ? runtime.controller() : nullptr,
        kCatalogProgramLimit);
    if (!presets) return std::unexpected(presets.error());
    return PresetCatalog{.presets = std::move(*presets)};
}

// Attributes are read from program 0 of the list, whichever program is selected.
std::optional<std::string> read_program_attribute(IUnitInfo& unit_info, std::int32_t list_id,
                                                  const char* attribute) {
    String128 value{};
    if (guarded([&] { return unit_info.getProgramInfo(list_id, 0, attribute, value); }) !=
        kResultOk)
        return std::nullopt;
    return text_from_char16(value);
}

std::optional<std::int32_t> parse_decimal_int32(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // from_chars takes a '-' but no '+'; a second sign or anything after the digits fails.
    if (text.empty() || text.front() == '+' || (text.front() == '-' && text.size() == 1))
        return std::nullopt;
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed and fit: "+12" gives 12, while "12a" and "2147483648" give
    // nothing.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::uint32_t> read_active_preset_attribute(IComponent& component,
                                                          IEditController* controller) {
    std::optional<std::string> text;
    if (auto unit_info = query_unit_info(component, controller))
        text = read_program_attribute(*unit_info, 0, kActivePresetAttribute);
    if (!text) return std::nullopt;
    const auto value = parse_decimal_int32(*text);
    // The range check on the signed value comes before the cast, as "-3" parses and would turn
    // into a huge unsigned number.
    if (!value || *value < 0 || *value > kMaxActivePreset) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

}  // namespace vst3_host
