/*
 * Turns a scanner child's answer into JSON and reads the probe form back, so that two processes
 * can exchange it as text. A reply is an object with a version and a result, and the result has a
 * single member: Ok with the payload or Err with a message. Both public writers go through
 * write_reply for this envelope and supply only the payload. The reader looks fields up in its own
 * key tables, so a renamed or added key has to change on both sides.
 */
#include "vst3_host/discovery/probe_reply.hpp"

#include "support/json/record.hpp"
#include "support/json/writer.hpp"

namespace vst3_host {

namespace json = support::json;

namespace {

void write_factory_class(json::Writer& writer, const FactoryClass& entry) {
    writer.begin_object();
    writer.member("uid", entry.uid);
    writer.member("name", entry.name);
    writer.member("vendor", entry.vendor);
    writer.member("version", entry.version);
    writer.member("sub_categories", entry.sub_categories);
    // The key is written even without a value, as null, unlike an empty preset category, which is
    // left out.
    writer.key("morvek_product_id");
    if (entry.morvek_product_id)
        writer.value_string(*entry.morvek_product_id);
    else
        writer.value_null();
    writer.end_object();
}

void write_preset_entry(json::Writer& writer, const PresetEntry& entry) {
    writer.begin_object();
    writer.member("index", entry.index);
    writer.member("listId", entry.list_id);
    writer.member("name", entry.name);
    if (!entry.category.empty()) writer.member("category", entry.category);
    writer.member("isUser", entry.is_user);
    writer.end_object();
}

// The envelope around a payload that `write_payload` writes.
template <typename Payload, typename WritePayload>
std::expected<void, json::JsonError> write_reply(const Reply<Payload>& reply, std::string& out,
                                                 WritePayload write_payload) {
    // `out` may already hold text, and the reply is added behind it. The old length is kept so
    // that a failure can cut off just the half-written part.
    const std::size_t start = out.size();
    json::Writer writer(out);
    writer.begin_object();
    writer.member("version", reply.version);
    writer.key("result");
    writer.begin_object();
    if (reply.result) {
        writer.key("Ok");
        write_payload(writer, *reply.result);
    } else {
        writer.member("Err", reply.result.error());
    }
    writer.end_object();
    writer.end_object();
    // The writer remembers a failure, so one check after the last call covers all the writes
    // above.
    if (!writer.failed()) return {};
    out.resize(start);
    return std::unexpected(writer.error());
}

bool read_factory_class(json::Reader& reader, FactoryClass& entry) {
    // The position in this table is the field number used in the switch below, and also the bit in
    // the mask: bits 0 to 4 are set, and bit 5, the optional product id, is not. Reordering the
    // keys means changing all three together.
    static constexpr std::string_view kKeys[] = {"uid",     "name",           "vendor",
                                                 "version", "sub_categories", "morvek_product_id"};
    static constexpr json::RecordShape kShape{"FactoryClass", kKeys, 0b011111,
                                              json::UnknownKeys::Refuse};
    return json::read_record(reader, kShape, [&](std::size_t field) {
        switch (field) {
            case 0: return reader.read_string(entry.uid);
            case 1: return reader.read_string(entry.name);
            case 2: return reader.read_string(entry.vendor);
            case 3: return reader.read_string(entry.version);
            case 4: return reader.read_string(entry.sub_categories);
            default:
                // Null clears the value, while a string fills it, so an empty string stays
                // distinct from no id.
                if (reader.peek() == json::ValueKind::Null) {
                    entry.morvek_product_id.reset();
                    return reader.read_null();
                }
                return reader.read_string(entry.morvek_product_id.emplace());
        }
    });
}

// The variant number is the position in kVariants, 0 for Ok and 1 for Err.
bool read_result(json::Reader& reader, std::expected<std::vector<FactoryClass>, std::string>& result) {
    static constexpr std::string_view kVariants[] = {"Ok", "Err"};
    return json::read_variant(
        reader, kVariants, "enum Result",
        [&](std::size_t) { return json::fail_unit_variant(reader); },
        [&](std::size_t variant) {
            if (variant == 1) {
                // The result has to be switched to its error state first, since error() gives a
                // valid string to read into only then.
                result = std::unexpected(std::string());
                return reader.read_string(result.error());
            }
            // Classes are collected in a local list and moved over even after a failed read;
            // read_probe_reply then discards the whole reply.
            std::vector<FactoryClass> classes;
            std::size_t count = 0;
            const bool read = json::read_array(
                reader,
                [&](std::size_t) { return read_factory_class(reader, classes.emplace_back()); },
                count);
            result = std::move(classes);
            return read;
        });
}

}  // namespace

// Two classes give a result of the form {"Ok":[{...},{...}]}; no classes give an empty array,
// which is still a success.
std::expected<void, json::JsonError> write_probe_reply(const ProbeReply& reply, std::string& out) {
    return write_reply(reply, out, [](json::Writer& writer, const std::vector<FactoryClass>& classes) {
        writer.begin_array();
        for (const auto& entry : classes) write_factory_class(writer, entry);
        writer.end_array();
    });
}

// Here the payload is an object with the list under "presets", not a bare array as in the probe
// reply.
std::expected<void, json::JsonError> write_presets_reply(const PresetsReply& reply,
                                                         std::string& out) {
    return write_reply(reply, out, [](json::Writer& writer, const PresetCatalog& catalog) {
        writer.begin_object();
        writer.key("presets");
        writer.begin_array();
        for (const auto& entry : catalog.presets) write_preset_entry(writer, entry);
        writer.end_array();
        writer.end_object();
    });
}

std::expected<ProbeReply, json::JsonError> read_probe_reply(std::string_view text) {
    static constexpr std::string_view kKeys[] = {"version", "result"};
    static constexpr json::RecordShape kShape{"Reply", kKeys, 0b11, json::UnknownKeys::Refuse};
    json::Reader reader(text);
    ProbeReply reply;
    const bool read = json::read_record(reader, kShape, [&](std::size_t field) {
        return field == 0 ? reader.read_integer(reply.version, "u8") : read_result(reader, reply.result);
    });
    // Reading the record is not enough: finish() has to succeed as well before the reply is handed
    // out.
    if (!read || !reader.finish()) return std::unexpected(reader.error());
    return reply;
}

}  // namespace vst3_host
