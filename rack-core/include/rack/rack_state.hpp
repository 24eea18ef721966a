// RackState: the whole setting of the 21-module rack as one fixed-size plain value (control
// values, enabled flags, master section and processing order), plus the rules that keep it valid.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "fx/outputdynamics/peak_guard_settings.hpp"
#include "rack/catalogue.hpp"

namespace rack {

struct ModuleBlock {
    ModuleValues values{};  // position i = the module's i-th control; unused positions hold 0
    bool enabled = false;
    bool operator==(const ModuleBlock&) const = default;
};

struct RackMaster {
    float level_db = 0.0f;        // -24..12
    float tempo_bpm = 120.0f;     // 40..260, handed to every module's tempo
    fx::PeakGuardSettings guard;  // the output stage's guard record, owned by fx-core
    bool limiter = true;
    bool operator==(const RackMaster&) const = default;
};

// Processing order: the first `len` entries of `kinds` are distinct module kinds.
struct RackChain {
    std::array<std::uint8_t, kRackModuleCount> kinds{};
    std::uint8_t len = 0;
    bool operator==(const RackChain&) const = default;

    std::span<const std::uint8_t> active() const { return {kinds.data(), len}; }
    bool contains(std::uint8_t kind) const;
};

struct RackState {
    std::array<ModuleBlock, kRackModuleCount> modules{};
    RackMaster master;
    RackChain chain;
    bool operator==(const RackState&) const = default;

    ModuleBlock& module(RackModuleKind kind) { return modules[static_cast<std::size_t>(kind)]; }
    const ModuleBlock& module(RackModuleKind kind) const { return modules[static_cast<std::size_t>(kind)]; }
};

// Catalogue defaults, the default-enabled modules on, kinds 0..15 in the chain. This is also the
// factory program "Crystal Studio Clean".
RackState default_rack_state();

void sanitize_rack_state(RackState& state);
void sanitize_rack_master(RackMaster& master);

// Stores the clamped value of a control by id; false (and no change) when the module has no such
// control.
bool set_rack_control(ModuleBlock& block, const RackModuleSpec& module, std::string_view control_id, float value);
void clamp_module_block(ModuleBlock& block, const RackModuleSpec& module);

// Chain editing. Kinds outside 0..20 are ignored.
RackChain chain_from_kinds(std::span<const std::uint8_t> kinds);
void dedupe_rack_chain(RackChain& chain);
bool move_module_in_chain(RackChain& chain, std::uint8_t kind, std::size_t target_index);
// Puts the kind into the chain if needed (a late module right after its partner) and enables it;
// returns whether it was added to the chain.
bool enable_rack_module(RackState& state, RackModuleKind kind);

}  // namespace rack
