// The rack's 48 factory programs ("rigs"), looked up by name.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rack/rack_state.hpp"

namespace rack {

struct RigControl {
    std::string_view id;
    float value = 0.0f;
};

struct RigModule {
    RackModuleKind kind;
    std::vector<RigControl> controls;  // applied in order
};

struct FactoryRig {
    std::optional<float> tempo_bpm;  // absent: the base tempo 120
    std::string_view name;
    std::vector<RigModule> modules;  // enabled and set in order
    float level_db = 0.0f;
};

// The name of the one rig that is exactly the default state.
inline constexpr std::string_view kDefaultRigName = "Crystal Studio Clean";

// The 47 table rigs, tables A to D in search order (the default rig is not among them).
std::span<const FactoryRig> factory_rig_table();

// The sanitised state of the named rig (case-sensitive), or nothing for an unknown name.
std::optional<RackState> factory_rig_state(std::string_view name);

// Builds a rig's state from its row. A control id its module lacks is a broken invariant of the
// built-in tables and throws support::InternalError ("{module} declares no control {id}").
RackState build_rig_state(const FactoryRig& rig);

}  // namespace rack
