// Turning a sibling preset document into a sanitised rack state. Values out of range are clamped
// (non-finite ones take the control's default); only what the rack does not know fails.
//
//   auto state = rack_state_from_document(*document);
//   if (!state) return state.error().message;  // "unknown rack module `Gate`"
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "companion_programs/preset_document.hpp"
#include "rack/rack_state.hpp"
#include "support/error.hpp"

namespace companion_programs {

inline constexpr std::uint32_t kRackPresetSchemaVersion = 1;

enum class RackPresetErrorKind : std::uint8_t { UnknownModule, UnknownControl, UnsupportedSchema };

struct RackPresetError {
    RackPresetErrorKind kind;
    std::string message;
    std::string module_id;   // UnknownModule, UnknownControl
    std::string control_id;  // UnknownControl
    std::uint32_t found = 0;     // UnsupportedSchema
    std::uint32_t expected = 0;  // UnsupportedSchema

    bool operator==(const RackPresetError&) const = default;
};

// The first failure in this order: the schema, `modules` in ascending module id (each module's
// controls in ascending control id), then the ids of `chain` in order.
std::expected<rack::RackState, RackPresetError> rack_state_from_document(const PresetDocument& document);

}  // namespace companion_programs
