// The one JSON text a probe child answers with, and its strict reader.
//
//   {"version":1,"result":{"Ok":[{"uid":"4d72...","name":"Synth","vendor":"Morvek",
//     "version":"1.0","sub_categories":"Instrument|Synth","morvek_product_id":null}]}}
//   {"version":1,"result":{"Ok":{"presets":[{"index":0,"listId":-1,"name":"Warm",
//     "category":"User","isUser":true}]}}}
//   {"version":1,"result":{"Err":"VST3 bundle not found at /x"}}
//
// Written compact, keys in the orders above; a preset's category pair only when it is not empty.
// The reader takes keys in any order, refuses unknown and repeated ones, and takes a class
// without "morvek_product_id" as one without a product id.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "audio_out/insert_host.hpp"
#include "support/json/error.hpp"
#include "vst3_host/model/plugin_descriptor.hpp"

namespace vst3_host {

inline constexpr std::uint8_t kProbeReplyVersion = 1;

// The insert slot lists it: the output stream port's record.
using PresetEntry = audio_out::PresetEntry;

struct PresetCatalog {
    std::vector<PresetEntry> presets;
    bool operator==(const PresetCatalog&) const = default;
};

// `result` holds the payload, or the message of the error that ended the child's work.
template <typename Payload>
struct Reply {
    std::uint8_t version = kProbeReplyVersion;
    std::expected<Payload, std::string> result;

    bool operator==(const Reply&) const = default;
};

using ProbeReply = Reply<std::vector<FactoryClass>>;
using PresetsReply = Reply<PresetCatalog>;

// Append the reply's JSON to `out`. They fail only for a text that is not UTF-8, which the
// host's own texts never are; `out` is then left as it was.
std::expected<void, support::json::JsonError> write_probe_reply(const ProbeReply& reply,
                                                                std::string& out);
std::expected<void, support::json::JsonError> write_presets_reply(const PresetsReply& reply,
                                                                  std::string& out);

// The strict reader of a probe reply: one JSON value with only white space after it. Its
// error is the JSON reader's own, position included.
std::expected<ProbeReply, support::json::JsonError> read_probe_reply(std::string_view text);

}  // namespace vst3_host
