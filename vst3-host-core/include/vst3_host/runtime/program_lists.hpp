// The programs (presets) of a live instance, read through IUnitInfo: the first program list as
// PresetEntry records, and the program the plug-in marks active through its
// "MorvekActivePreset" attribute. A plug-in without programs simply has none; only a program
// count above the caller's limit is an error.
//
//   auto presets = read_program_list(runtime.component(), separate_controller, 8192);
//   auto active = read_active_preset_attribute(runtime.component(), separate_controller);
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vst3_abi/com_ptr.hpp"
#include "vst3_abi/component.hpp"
#include "vst3_abi/edit_controller.hpp"
#include "vst3_abi/unit_info.hpp"
#include "vst3_host/discovery/probe_reply.hpp"
#include "vst3_host/model/host_error.hpp"

namespace vst3_host {

class PluginRuntime;

inline constexpr std::int32_t kCatalogProgramLimit = 8192;
inline constexpr std::int32_t kListingProgramLimit = 2147483647;
inline constexpr std::int32_t kMaxActivePreset = 8191;

// The separate controller's IUnitInfo, else the component's; null when neither has one.
vst3_abi::ComPtr<vst3_abi::IUnitInfo> query_unit_info(vst3_abi::IComponent& component,
                                                      vst3_abi::IEditController* controller);

std::expected<std::vector<PresetEntry>, HostError> read_program_list(
    vst3_abi::IComponent& component, vst3_abi::IEditController* controller, std::int32_t limit);

// read_program_list without a limit; any error gives an empty list.
std::vector<PresetEntry> program_list_or_empty(vst3_abi::IComponent& component,
                                               vst3_abi::IEditController* controller);

// The instance's first program list, at most 8192 programs.
std::expected<PresetCatalog, HostError> read_preset_catalog(PluginRuntime& runtime);

// getProgramInfo of program 0 of list `list_id`; none unless the call succeeds.
std::optional<std::string> read_program_attribute(vst3_abi::IUnitInfo& unit_info,
                                                  std::int32_t list_id, const char* attribute);

// A signed 32-bit decimal: an optional sign, then digits and nothing else.
std::optional<std::int32_t> parse_decimal_int32(std::string_view text);

// The active program, 0..8191; none when absent, malformed, -1 or out of range.
std::optional<std::uint32_t> read_active_preset_attribute(vst3_abi::IComponent& component,
                                                          vst3_abi::IEditController* controller);

}  // namespace vst3_host
