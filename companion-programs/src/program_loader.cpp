/*
 * Turns a program reference into a prepared rack chain and runs audio through it. Loading checks
 * the reference, fetches a user preset's bytes by digest or takes a factory name, and hands either
 * to build_companion_program_chain(), which makes a rack state and prepares it for the sample
 * rate. A null chain in a successful result means there is nothing to run, while an error means
 * the request or preset was refused. Loading can walk and hash the preset folder, so it does not
 * belong on an audio thread.
 */
#include "companion_programs/program_loader.hpp"

#include <algorithm>

#include "companion_programs/preset_document.hpp"
#include "companion_programs/rack_preset.hpp"
#include "rack/factory_rigs.hpp"

namespace companion_programs {
namespace {

ProgramLoadError load_error(ProgramLoadErrorKind kind, std::string message) { return {kind, std::move(message)}; }

// The error kind tells the stages apart: Document when the bytes do not parse, Preset when they
// parse but the rack cannot take them.
std::expected<rack::RackState, ProgramLoadError> state_from_bytes(std::string_view bytes) {
    auto document = parse_preset_document(bytes);
    if (!document) return std::unexpected(load_error(ProgramLoadErrorKind::Document, document.error().message));
    auto state = rack_state_from_document(*document);
    if (!state) return std::unexpected(load_error(ProgramLoadErrorKind::Preset, state.error().message));
    return *state;
}

// `wanted` wraps the program in a ProgramRef so that it compares with entry.ref. A product without
// factory programs has an empty list and matches nothing.
bool is_listed_factory_program(CompanionProduct product, const FactoryProgram& program) {
    const auto entries = factory_program_names(product);
    const ProgramRef wanted = program;
    return std::any_of(entries.begin(), entries.end(), [&](const ProgramEntry& entry) { return entry.ref == wanted; });
}

}  // namespace

LoadedProgram load_companion_program(CompanionProduct product, const ProgramRef& program,
                                     std::uint32_t sample_rate) {
    // Both ends of the sample rate range are accepted. This check comes first, so a bad request
    // fails before any file is read.
    if (sample_rate < kMinProgramSampleRate || sample_rate > kMaxProgramSampleRate || !is_valid_program_name(program))
        return std::unexpected(load_error(ProgramLoadErrorKind::InvalidProgram, "Invalid program"));
    if (const auto* factory = std::get_if<FactoryProgram>(&program)) {
        if (!is_listed_factory_program(product, *factory)) return nullptr;
        return build_companion_program_chain(product, FactoryName{factory->name}, sample_rate);
    }
    if (const auto* user = std::get_if<UserProgram>(&program)) {
        // Only Pelmora documents become programs: another product's walk could only end in none.
        if (product != CompanionProduct::Pelmora) return nullptr;
        const auto bytes = find_preset_by_digest(product, user->digest);
        // A preset deleted or edited since it was listed ends here, as no program and not as an
        // error.
        if (!bytes) return nullptr;
        return build_companion_program_chain(product, DocumentBytes{*bytes}, sample_rate);
    }
    return nullptr;  // direct
}

// Does not check the sample rate or the factory list itself; load_companion_program() does that
// before calling.
LoadedProgram build_companion_program_chain(CompanionProduct product, const ProgramSource& source,
                                            std::uint32_t sample_rate) {
    if (product != CompanionProduct::Pelmora) return nullptr;
    rack::RackState state;
    if (const auto* document = std::get_if<DocumentBytes>(&source)) {
        auto converted = state_from_bytes(document->bytes);
        if (!converted) return std::unexpected(converted.error());
        state = *converted;
    } else {
        auto rig = rack::factory_rig_state(std::get<FactoryName>(source).name);
        if (!rig) return std::unexpected(load_error(ProgramLoadErrorKind::UnknownRack, "Unknown rack"));
        state = *rig;
    }
    return std::make_unique<rack::PreparedChain>(rack::prepare_rack_chain(state, sample_rate));
}

void process_companion_program(rack::PreparedChain* program, std::span<float> left, std::span<float> right) {
    // Without a program the buffers are left as they are.
    if (!program) return;
    // Samples past the end of the shorter channel are not touched.
    const std::size_t frames = std::min(left.size(), right.size());
    for (std::size_t offset = 0; offset < frames; offset += rack::kRackMaxBlock) {
        // The last block takes the remainder: with a maximum of 512, 1200 frames would run as 512,
        // 512 and 176.
        const std::size_t count = std::min(rack::kRackMaxBlock, frames - offset);
        rack::process_rack_chain(*program, left.subspan(offset, count), right.subspan(offset, count));
    }
}

}  // namespace companion_programs
