/*
 * Builds, repairs and edits the rack's state: one block of control values per module kind, the
 * order in which modules are chained, and the master settings. The chain holds each kind at most
 * once and never more than the number of kinds; building a chain from a list enforces this, and
 * the repair of a loaded state goes through the same function. Edits to a single control pass the
 * same clamp as the repair.
 */
#include "rack/rack_state.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace rack {
namespace {

constexpr std::uint8_t kDefaultChainLength = 16;

// Infinities take the fallback too, not the nearer limit: an infinite tempo becomes 120, not 260.
float finite_or_clamped(float value, float fallback, float lo, float hi) {
    return std::isfinite(value) ? std::clamp(value, lo, hi) : fallback;
}

std::optional<std::size_t> chain_position(const RackChain& chain, std::uint8_t kind) {
    auto active = chain.active();
    auto it = std::find(active.begin(), active.end(), kind);
    if (it == active.end()) return std::nullopt;
    return static_cast<std::size_t>(it - active.begin());
}

// The module a late (outside the default chain) module is placed right after when enabled.
std::optional<RackModuleKind> chain_partner(RackModuleKind kind) {
    switch (kind) {
        case RackModuleKind::DynamicEq: return RackModuleKind::Eq;
        case RackModuleKind::Expander: return RackModuleKind::Gate;
        case RackModuleKind::Rotary: return RackModuleKind::Tremolo;
        case RackModuleKind::PatternDelay: return RackModuleKind::Delay;
        case RackModuleKind::HarmonicTremolo: return RackModuleKind::Tremolo;
        default: return std::nullopt;
    }
}

}  // namespace

bool RackChain::contains(std::uint8_t kind) const { return chain_position(*this, kind).has_value(); }

RackState default_rack_state() {
    RackState state;
    for (const auto& spec : rack_catalogue()) {
        ModuleBlock& block = state.modules[spec.kind];
        // Both bounds matter, as a module may list fewer controls than a block has room for, or
        // more.
        for (std::size_t i = 0; i < spec.controls.size() && i < kModuleBlockWidth; ++i)
            block.values[i] = spec.controls[i].default_value;
        block.enabled = spec.default_enabled;
    }
    for (std::uint8_t k = 0; k < kDefaultChainLength; ++k) state.chain.kinds[k] = k;
    state.chain.len = kDefaultChainLength;
    return state;
}

void sanitize_rack_master(RackMaster& master) {
    fx::sanitize_peak_guard_settings(master.guard);
    master.level_db = finite_or_clamped(master.level_db, 0.0f, -24.0f, 12.0f);
    master.tempo_bpm = finite_or_clamped(master.tempo_bpm, 120.0f, 40.0f, 260.0f);
}

void clamp_module_block(ModuleBlock& block, const RackModuleSpec& module) {
    const std::size_t n = std::min(module.controls.size(), kModuleBlockWidth);
    for (std::size_t i = 0; i < n; ++i) block.values[i] = clamp_control_value(module.controls[i], block.values[i]);
}

void sanitize_rack_state(RackState& state) {
    dedupe_rack_chain(state.chain);
    for (const auto& spec : rack_catalogue()) clamp_module_block(state.modules[spec.kind], spec);
    sanitize_rack_master(state.master);
}

bool set_rack_control(ModuleBlock& block, const RackModuleSpec& module, std::string_view control_id, float value) {
    auto [found, index] = control_index(module, control_id);
    // An unknown id and a control beyond the block's width both return false and leave the block
    // unchanged.
    if (!found || index >= kModuleBlockWidth) return false;
    block.values[index] = clamp_control_value(module.controls[index], value);
    return true;
}

RackChain chain_from_kinds(std::span<const std::uint8_t> kinds) {
    RackChain chain;
    for (std::uint8_t kind : kinds) {
        if (chain.len == kRackModuleCount) break;
        // The range test comes first, so bad kinds are dropped. For repeats the first one wins: 3,
        // 5, 3 becomes 3, 5.
        if (kind >= kRackModuleCount || chain.contains(kind)) continue;
        chain.kinds[chain.len++] = kind;
    }
    return chain;
}

void dedupe_rack_chain(RackChain& chain) {
    // A stored length may exceed the array, so it is cut before the span is made.
    const auto len = std::min<std::size_t>(chain.len, kRackModuleCount);
    const std::array<std::uint8_t, kRackModuleCount> held = chain.kinds;
    chain = chain_from_kinds(std::span<const std::uint8_t>(held.data(), len));
}

bool move_module_in_chain(RackChain& chain, std::uint8_t kind, std::size_t target_index) {
    auto from = chain_position(chain, kind);
    if (!from || chain.len == 0) return false;
    // A target past the end means the last place.
    const std::size_t to = std::min<std::size_t>(target_index, chain.len - 1u);
    if (*from == to) return false;
    auto* begin = chain.kinds.data();
    // The modules between the two places shift by one and keep their order: moving index 0 to 2 in
    // a b c d gives b c a d.
    if (*from < to) std::rotate(begin + *from, begin + *from + 1, begin + to + 1);
    else std::rotate(begin + to, begin + *from, begin + *from + 1);
    return true;
}

// Returns true only if the module was added to the chain; one already there is just switched on
// and gives false. A new module is appended first and then moved behind its partner, so it stays
// last when the partner is absent.
bool enable_rack_module(RackState& state, RackModuleKind kind) {
    const auto k = static_cast<std::uint8_t>(kind);
    RackChain& chain = state.chain;
    bool added = false;
    if (!chain.contains(k) && chain.len < kRackModuleCount) {
        chain.kinds[chain.len++] = k;
        added = true;
        if (auto partner = chain_partner(kind)) {
            if (auto p = chain_position(chain, static_cast<std::uint8_t>(*partner)))
                move_module_in_chain(chain, k, *p + 1);
        }
    }
    if (chain.contains(k)) state.module(kind).enabled = true;
    return added;
}

}  // namespace rack
