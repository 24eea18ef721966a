/*
 * Parses the bytes of a preset document into a PresetDocument. One Reader is passed down through
 * nested record readers, each of which fills its part of the document straight from the input. A
 * false from any reader unwinds the whole parse, and parse_preset_document() then takes the error
 * from that same Reader. Values are stored as read here; turning them into a usable rack state is
 * a separate step.
 */
#include "companion_programs/preset_document.hpp"

#include "support/json/reader.hpp"
#include "support/json/record.hpp"

namespace companion_programs {
namespace {

using support::json::Reader;
using support::json::RecordShape;

// The position of a key in these arrays is the `field` number the readers below switch on: "chain"
// is at 3, so case 3 reads it. A key inserted in the middle renumbers all the cases after it.
constexpr std::string_view kDocumentKeys[] = {"schemaVersion", "name", "author", "chain", "modules", "master"};
constexpr std::string_view kMasterKeys[] = {"level_db", "limiter", "guard", "tempo_bpm"};
constexpr std::string_view kModuleKeys[] = {"enabled", "controls"};
constexpr std::string_view kGuardKeys[] = {"mode", "ceilingDb", "releaseMs", "holdMs", "adaptivePercent"};
constexpr std::string_view kGuardModes[] = {"live", "truePeak"};

constexpr RecordShape kDocument{"PresetDocument", kDocumentKeys, 0b110011};
constexpr RecordShape kMaster{"MasterWire", kMasterKeys, 0b0011};
constexpr RecordShape kModule{"ModuleWire", kModuleKeys, 0b11};
constexpr RecordShape kGuard{"PeakGuardSettings", kGuardKeys, 0};

bool read_guard(Reader& reader, fx::PeakGuardSettings& guard) {
    return read_record(reader, kGuard, [&](std::size_t field) {
        switch (field) {
            case 0: {
                std::size_t mode = 0;
                if (!read_unit_variant(reader, kGuardModes, "a mode string", mode)) return false;
                // The index follows kGuardModes: 0 is "live", and anything else becomes TruePeak.
                // A third mode string would need a case of its own here.
                guard.mode = mode == 0 ? fx::PeakGuardMode::Live : fx::PeakGuardMode::TruePeak;
                return true;
            }
            case 1: return reader.read_f32(guard.ceiling_db);
            case 2: return reader.read_f32(guard.release_ms);
            case 3: return reader.read_f32(guard.hold_ms);
            // The last key goes through `default`, here and in the other readers, so a key added
            // without its own case would be read into this field.
            default: return reader.read_f32(guard.adaptive_percent);
        }
    });
}

bool read_master(Reader& reader, MasterWire& master) {
    return read_record(reader, kMaster, [&](std::size_t field) {
        switch (field) {
            case 0: return reader.read_f32(master.level_db);
            case 1: return reader.read_bool(master.limiter);
            case 2: return read_guard(reader, master.guard);
            default: return reader.read_f32(master.tempo_bpm);
        }
    });
}

bool read_module(Reader& reader, ModuleWire& module) {
    return read_record(reader, kModule, [&](std::size_t field) {
        if (field == 0) return reader.read_bool(module.enabled);
        // Starts from an empty map, so the controls are those of this object alone.
        module.controls.clear();
        // A control id given twice keeps its later value.
        return read_map(reader, [&](std::string& id) { return reader.read_f32(module.controls[id]); });
    });
}

// Null and an empty array stay distinct: null leaves the optional empty, while [] gives a list
// with no ids. The null still has to be consumed, as peek() does not move past it.
bool read_chain(Reader& reader, std::optional<std::vector<std::string>>& chain) {
    if (reader.peek() == support::json::ValueKind::Null) {
        chain.reset();
        return reader.read_null();
    }
    chain.emplace();
    std::size_t count = 0;
    // Each string is read in place into a new last element, so the ids keep the order of the
    // array.
    return read_array(reader, [&](std::size_t) { return reader.read_string(chain->emplace_back()); }, count);
}

bool read_document(Reader& reader, PresetDocument& document) {
    return read_record(reader, kDocument, [&](std::size_t field) {
        switch (field) {
            case 0: return reader.read_integer(document.schema_version, "u32");
            case 1: return reader.read_string(document.name);
            case 2: return reader.read_string(document.author);
            case 3: return read_chain(reader, document.chain);
            case 4:
                document.modules.clear();
                return read_map(reader, [&](std::string& id) {
                    // The module is built apart and stored only once it has been read whole.
                    ModuleWire module;
                    if (!read_module(reader, module)) return false;
                    document.modules[id] = std::move(module);  // the later entry replaces
                    return true;
                });
            default: return read_master(reader, document.master);
        }
    });
}

}  // namespace

std::expected<PresetDocument, support::json::JsonError> parse_preset_document(std::string_view bytes) {
    Reader reader(bytes);
    PresetDocument document;
    // finish() runs only after a successful read, so the error returned belongs to the step that
    // failed first.
    if (!read_document(reader, document) || !reader.finish()) return std::unexpected(reader.error());
    return document;
}

}  // namespace companion_programs
