/*
 * Stores a performance as one of two JSON forms: the bare document when there is no insert, or an
 * envelope holding version, document and insert. Writing picks the form by whether an insert is
 * given; reading tries the bare form first and the envelope second. Both ways pass through
 * check_performance, so an envelope is held to the same rules when read as when written. The
 * insert's state can be large, so it is passed by reference or pointer and moved rather than
 * copied.
 */
#include "player/session/performance_file.hpp"

#include <algorithm>

#include "support/base64.hpp"
#include "support/json/record.hpp"
#include "support/unicode_text.hpp"

namespace player::session {
namespace {

namespace json = support::json;

// The order gives the field numbers for read_insert_state, and the names must match
// write_insert_state.
constexpr std::string_view kInsertKeys[] = {"uid",      "name",           "vendor",
                                            "bypassed", "componentBase64", "controllerBase64"};
// The order gives the field numbers for read_envelope.
constexpr std::string_view kEnvelopeKeys[] = {"version", "performance", "insert"};
constexpr json::RecordShape kInsertShape{"InsertState", kInsertKeys, 0b11'1111, json::UnknownKeys::Refuse};
constexpr json::RecordShape kEnvelopeShape{"Envelope", kEnvelopeKeys, 0b111, json::UnknownKeys::Refuse};

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// At most 256 bytes of UTF-8 without C0 or C1 control characters.
bool is_clean_text(std::string_view text) {
    // The support:: qualifier matters: without it this function would call itself. Callers below
    // use this version and so get the length limit too.
    return text.size() <= kMaxInsertTextBytes && support::is_clean_text(text);
}

// Reads the fields as they come; their content is judged later by insert_state_valid.
bool read_insert_state(json::Reader& reader, InsertState& out) {
    return json::read_record(reader, kInsertShape, [&](std::size_t field) {
        switch (field) {
            case 0: return reader.read_string(out.uid);
            case 1: return reader.read_string(out.name);
            case 2: return reader.read_string(out.vendor);
            case 3: return reader.read_bool(out.bypassed);
            case 4: return reader.read_string(out.component_base64);
            default: return reader.read_string(out.controller_base64);
        }
    });
}

void write_insert_state(json::Writer& writer, const InsertState& insert) {
    writer.begin_object();
    writer.member("uid", insert.uid);
    writer.member("name", insert.name);
    writer.member("vendor", insert.vendor);
    writer.member("bypassed", insert.bypassed);
    writer.member("componentBase64", insert.component_base64);
    writer.member("controllerBase64", insert.controller_base64);
    writer.end_object();
}

// Takes the parts separately so write_performance_file need not build an Envelope, while
// write_envelope shares the same layout.
void write_envelope_parts(json::Writer& writer, std::uint16_t version, const Document& document,
                         const InsertState& insert) {
    writer.begin_object();
    writer.member("version", version);
    writer.key("performance");
    write_document(writer, document);
    writer.key("insert");
    write_insert_state(writer, insert);
    writer.end_object();
}

}  // namespace

bool insert_state_valid(const InsertState& insert, std::size_t base64_limit) {
    // The uid must be exactly 32 lowercase hex digits, so uppercase is refused. The name may not
    // be blank, but the vendor may.
    return insert.uid.size() == 32 && std::all_of(insert.uid.begin(), insert.uid.end(), is_lower_hex) &&
           is_clean_text(insert.name) && !support::is_blank(insert.name) && is_clean_text(insert.vendor) &&
           insert.component_base64.size() <= base64_limit &&
           insert.controller_base64.size() <= base64_limit - insert.component_base64.size() &&
           support::is_canonical_base64(insert.component_base64) &&
           support::is_canonical_base64(insert.controller_base64);
}

// The check behind encode_performance, taking the insert by pointer so a caller holding a bare
// InsertState (the envelope reader) never copies its megabytes into an optional.
std::expected<std::string, DocumentError> check_performance(const Document& document, const InsertState* insert,
                                                            const chart::ChartPreset& preset) {
    // Serialising also validates the document, so no separate call is needed.
    auto text = serialize_document(document, preset);
    if (!text) return text;
    // Uses the limit parse_document applies, so text accepted here is not refused for its size
    // when read back.
    if (text->size() > kMaxDocumentBytes) return std::unexpected(document_error(DocumentErrorKind::PerformanceTooLarge));
    // A null insert means there is none to check. For drums an insert is refused whatever it
    // holds.
    if (insert && (preset.role == PartRole::Drums || !insert_state_valid(*insert, kMaxInsertStateBase64)))
        return std::unexpected(document_error(DocumentErrorKind::InvalidProcessorData));
    return text;
}

// The insert is checked but is not part of the returned text, which holds the document alone.
std::expected<std::string, DocumentError> encode_performance(const Document& document,
                                                             const std::optional<InsertState>& insert,
                                                             const chart::ChartPreset& preset) {
    // The pointer refers into the caller's optional and is used only during this call.
    return check_performance(document, insert ? &*insert : nullptr, preset);
}

std::expected<std::string, DocumentError> write_performance_file(const Document& document,
                                                                 const std::optional<InsertState>& insert,
                                                                 const chart::ChartPreset& preset) {
    auto text = encode_performance(document, insert, preset);
    // With an insert, the text has served only as a check, and the document is written again
    // inside the envelope.
    if (!text || !insert) return text;
    std::string file;
    file.reserve(128);
    json::Writer writer(file);
    write_envelope_parts(writer, kEnvelopeVersion, document, *insert);  // no copy of the state
    if (writer.failed()) return std::unexpected(document_error(DocumentErrorKind::InvalidPerformanceFile));
    // This limit applies to the whole envelope; the document and the states have passed their own
    // limits by now.
    if (file.size() > kMaxPerformanceFileBytes) return std::unexpected(document_error(DocumentErrorKind::FileTooLarge));
    return file;
}

std::expected<PerformanceFile, DocumentError> read_performance_file(std::string_view bytes,
                                                                    const chart::ChartPreset& preset) {
    if (bytes.size() > kMaxPerformanceFileBytes) return std::unexpected(document_error(DocumentErrorKind::FileTooLarge));
    // The error of the bare attempt is dropped. A bare document with bad controls therefore ends
    // as InvalidPerformanceFile, since it does not fit the envelope's shape either.
    if (auto bare = parse_document(bytes, preset)) return PerformanceFile{std::move(*bare), std::nullopt};
    json::Reader reader(bytes);
    Envelope envelope;
    if (!read_envelope(reader, envelope) || !reader.finish())
        return std::unexpected(document_error(DocumentErrorKind::InvalidPerformanceFile));
    // The version is looked at only after a full read, so an envelope of another version with
    // other fields is reported as invalid, not as incompatible.
    if (envelope.version != kEnvelopeVersion)
        return std::unexpected(document_error(DocumentErrorKind::IncompatiblePerformanceFile));
    // read_envelope checks only the shape, so the content is validated here. The text this
    // produces is not used.
    if (auto ok = check_performance(envelope.performance, &envelope.insert, preset); !ok)
        return std::unexpected(ok.error());
    // Moving hands over the large state strings without copying them.
    return PerformanceFile{std::move(envelope.performance), std::move(envelope.insert)};
}

std::expected<PerformanceFile, DocumentError> read_performance_file(std::span<const std::uint8_t> bytes,
                                                                    const chart::ChartPreset& preset) {
    return read_performance_file(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), preset);
}

// The version is stored without comparing it; read_performance_file does that.
bool read_envelope(json::Reader& reader, Envelope& out) {
    return json::read_record(reader, kEnvelopeShape, [&](std::size_t field) {
        switch (field) {
            case 0: return reader.read_integer(out.version, "u16");
            case 1: return read_document(reader, out.performance);
            default: return read_insert_state(reader, out.insert);
        }
    });
}

// Writes the version the envelope carries, whereas write_performance_file sets kEnvelopeVersion.
void write_envelope(json::Writer& writer, const Envelope& envelope) {
    write_envelope_parts(writer, envelope.version, envelope.performance, envelope.insert);
}

}  // namespace player::session
