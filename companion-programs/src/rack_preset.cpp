/*
 * Turns a parsed preset document into a rack state. It starts from the default rack, lays the
 * document's modules over it, rebuilds the chain when one is given, copies the master values and
 * lastly sanitizes the whole. The first unsupported version, unknown module or unknown control
 * ends the conversion with an error that carries the ids or version numbers beside the message, so
 * no half-filled state gets out.
 */
#include "companion_programs/rack_preset.hpp"

#include <vector>

#include <fmt/format.h>

namespace companion_programs {
namespace {

RackPresetError unknown_module(const std::string& id) {
    return {RackPresetErrorKind::UnknownModule, fmt::format("unknown rack module `{}`", id), id, {}, 0, 0};
}

RackPresetError unknown_control(const std::string& module_id, const std::string& control_id) {
    return {RackPresetErrorKind::UnknownControl,
            fmt::format("module `{}` declares no control `{}`", module_id, control_id), module_id, control_id, 0, 0};
}

RackPresetError unsupported_schema(std::uint32_t found) {
    return {RackPresetErrorKind::UnsupportedSchema,
            fmt::format("rack preset schema version {} is not supported (expected {})", found,
                        kRackPresetSchemaVersion),
            {}, {}, found, kRackPresetSchemaVersion};
}

}  // namespace

std::expected<rack::RackState, RackPresetError> rack_state_from_document(const PresetDocument& document) {
    if (document.schema_version != kRackPresetSchemaVersion)
        return std::unexpected(unsupported_schema(document.schema_version));
    rack::RackState state = rack::default_rack_state();
    // Modules the document leaves out keep their default block, and so do controls a named module
    // does not mention.
    for (const auto& [module_id, wire] : document.modules) {
        const rack::RackModuleSpec* spec = rack::find_rack_module(module_id);
        if (!spec) return std::unexpected(unknown_module(module_id));
        rack::ModuleBlock& block = state.modules[spec->kind];
        for (const auto& [control_id, value] : wire.controls)
            if (!rack::set_rack_control(block, *spec, control_id, value))
                return std::unexpected(unknown_control(module_id, control_id));
        block.enabled = wire.enabled;
    }
    // Without a chain the default one stays. A given chain outranks the enabled flags read above:
    // a module with enabled true that the chain does not hold is switched off here, so this must
    // follow the module loop.
    if (document.chain) {
        std::vector<std::uint8_t> kinds;
        kinds.reserve(document.chain->size());
        for (const std::string& id : *document.chain) {
            const rack::RackModuleSpec* spec = rack::find_rack_module(id);
            if (!spec) return std::unexpected(unknown_module(id));
            kinds.push_back(spec->kind);
        }
        state.chain = rack::chain_from_kinds(kinds);
        for (const auto& spec : rack::rack_catalogue())
            if (!state.chain.contains(spec.kind)) state.modules[spec.kind].enabled = false;
    }
    const MasterWire& master = document.master;
    state.master.level_db = master.level_db;
    state.master.tempo_bpm = master.tempo_bpm;
    state.master.guard = master.guard;
    state.master.limiter = master.limiter;
    // The master values are copied as read, so sanitizing has to come after them.
    rack::sanitize_rack_state(state);
    return state;
}

}  // namespace companion_programs
