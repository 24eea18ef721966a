// A preset document of the guitar-rack sibling product, read (never written) from its JSON file.
// The reader is strict: a key a record does not list, a key given twice or anything after the
// document rejects it, and the first fault ends the parse with a message that carries its line
// and column ("missing field `limiter` at line 1 column 62").
//
//   auto document = parse_preset_document(bytes);
//   if (!document) return document.error().message;
//   std::string_view shown = document->name;
//
// Every record may also be written as an array of its values in key order.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fx/outputdynamics/peak_guard_settings.hpp"
#include "support/json/error.hpp"

namespace companion_programs {

struct ModuleWire {
    bool enabled = false;
    std::map<std::string, float> controls;  // by control id, ascending bytes
    bool operator==(const ModuleWire&) const = default;
};

struct MasterWire {
    float level_db = 0.0f;
    bool limiter = false;
    fx::PeakGuardSettings guard;  // an absent `guard` is the default guard
    float tempo_bpm = 120.0f;
    bool operator==(const MasterWire&) const = default;
};

struct PresetDocument {
    std::uint32_t schema_version = 0;             // `schemaVersion`
    std::string name;
    std::string author;                           // absent: empty
    std::optional<std::vector<std::string>> chain;  // absent or null: no chain
    std::map<std::string, ModuleWire> modules;    // by module id, ascending bytes
    MasterWire master;
    bool operator==(const PresetDocument&) const = default;
};

// `bytes` is the whole file. Values out of the rack's ranges are kept: the conversion clamps.
std::expected<PresetDocument, support::json::JsonError> parse_preset_document(std::string_view bytes);

}  // namespace companion_programs
