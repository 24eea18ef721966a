/*
 * Creates, checks and converts the session document to and from JSON. Serialising validates before
 * it writes, and parsing validates after it has read, so both directions accept the same
 * documents. read_document and write_document handle only the fields, without validation, which
 * lets the performance file code embed a document in its envelope. Validation needs the preset,
 * because role and controls are judged against it.
 */
#include "player/session/document.hpp"

#include "player/chart/chart_grid.hpp"
#include "support/internal_error.hpp"
#include "support/json/record.hpp"

namespace player::session {
namespace {

namespace json = support::json;

// The position of a key here is the field number in read_document's switch, so both must change
// together.
constexpr std::string_view kDocumentKeys[] = {"version", "role", "takes", "alternate", "level", "follow"};
// The mask has one bit for each of the six keys. Refusing unknown keys also keeps an envelope from
// being read as a document.
constexpr json::RecordShape kDocumentShape{"Document", kDocumentKeys, 0b11'1111, json::UnknownKeys::Refuse};

// Settings are checked first, then the chart grid is built just to learn how many beats the
// regions may cover.
std::expected<void, DocumentError> validate_take(const Settings& take, const chart::ChartPreset& preset) {
    if (!validate_settings(take, preset)) return std::unexpected(document_error(DocumentErrorKind::InvalidControls));
    auto song = chart::build_chart_grid(take.chart, take.bpm);
    if (!song) return std::unexpected(DocumentError{DocumentErrorKind::ChartGrid, song.error().message});
    // A beat is a quarter here: 7680 ticks at 480 per quarter give 16.
    const std::uint64_t beats = song->length_ticks / song->ticks_per_quarter;
    for (const Variation& v : take.variations)
        if (!(v.beats.first < v.beats.end && v.beats.end <= beats))
            return std::unexpected(document_error(DocumentErrorKind::RegionOutsideChart));
    return {};
}

DocumentError json_error(const json::JsonError& error) { return {DocumentErrorKind::Json, error.message}; }

}  // namespace

// Supplies the text for kinds whose message is fixed. ChartGrid and Json errors carry the message
// of the step that failed, so asking for them here is a programming error and throws.
DocumentError document_error(DocumentErrorKind kind) {
    // With no default case, a compiler can warn when a new kind is not handled.
    switch (kind) {
        case DocumentErrorKind::IncompatiblePerformance: return {kind, "Incompatible performance"};
        case DocumentErrorKind::InvalidControls: return {kind, "Invalid controls"};
        case DocumentErrorKind::RegionOutsideChart: return {kind, "Region outside the chart"};
        case DocumentErrorKind::FileTooLarge: return {kind, "File too large"};
        case DocumentErrorKind::PerformanceTooLarge: return {kind, "Performance too large"};
        case DocumentErrorKind::InvalidPerformanceFile: return {kind, "Invalid performance file"};
        case DocumentErrorKind::IncompatiblePerformanceFile: return {kind, "Incompatible performance file"};
        case DocumentErrorKind::InvalidProcessorData: return {kind, "Invalid processor data"};
        case DocumentErrorKind::ChartGrid:
        case DocumentErrorKind::Json: break;
    }
    throw support::InternalError("document_error is only for the fixed texts");
}

// Both takes start out equal; fields not set here keep the initial values of Document.
Document new_document_from_preset(const chart::ChartPreset& preset) {
    Document document;
    document.role = preset.role;
    document.takes = {default_settings_from_preset(preset), default_settings_from_preset(preset)};
    return document;
}

std::expected<void, DocumentError> validate_document(const Document& document, const chart::ChartPreset& preset) {
    if (document.version != kDocumentVersion || document.role != preset.role ||
        !(document.level >= 0.0f && document.level <= 1.0f))
        return std::unexpected(document_error(DocumentErrorKind::IncompatiblePerformance));
    // The first take that fails decides the error.
    for (const Settings& take : document.takes)
        if (auto ok = validate_take(take, preset); !ok) return ok;
    return {};
}

std::expected<std::string, DocumentError> serialize_document(const Document& document,
                                                             const chart::ChartPreset& preset) {
    if (auto ok = validate_document(document, preset); !ok) return std::unexpected(ok.error());
    std::string text;
    text.reserve(128);
    json::Writer writer(text);
    write_document(writer, document);
    // Checked once after the whole document is written; on failure the partial text is discarded.
    if (writer.failed()) return std::unexpected(json_error(writer.error()));
    return text;
}

std::expected<Document, DocumentError> parse_document(std::string_view text, const chart::ChartPreset& preset) {
    // The size limit comes before the reader starts, so oversized input costs no parsing.
    if (text.size() > kMaxDocumentBytes) return std::unexpected(document_error(DocumentErrorKind::FileTooLarge));
    json::Reader reader(text);
    Document document;
    // The record must be read and finish() must succeed too; in both cases the reader holds the
    // error.
    if (!read_document(reader, document) || !reader.finish()) return std::unexpected(json_error(reader.error()));
    if (auto ok = validate_document(document, preset); !ok) return std::unexpected(ok.error());
    return document;
}

std::expected<Document, DocumentError> parse_document(std::span<const std::uint8_t> text,
                                                      const chart::ChartPreset& preset) {
    // Views the same bytes as characters without copying them.
    return parse_document(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), preset);
}

// Fills out field by field, so after a failure it may be partly written; parse_document then drops
// it.
bool read_document(json::Reader& reader, Document& out) {
    return json::read_record(reader, kDocumentShape, [&](std::size_t field) {
        switch (field) {
            case 0: return reader.read_integer(out.version, "u16");
            case 1: return read_part_role(reader, out.role);
            case 2:
                return json::read_fixed_array(reader, out.takes.size(), [&](std::size_t index) {
                    // Starts from default settings so nothing already in the take can survive the
                    // read.
                    out.takes[index] = Settings{};
                    return read_settings(reader, out.takes[index]);
                });
            case 3: return reader.read_bool(out.alternate);
            case 4: return reader.read_f32(out.level);
            default: return reader.read_bool(out.follow);
        }
    });
}

// Key names must match kDocumentKeys, because the reader refuses a name it does not know.
void write_document(json::Writer& writer, const Document& document) {
    writer.begin_object();
    writer.member("version", document.version);
    writer.key("role");
    write_part_role(writer, document.role);
    writer.key("takes");
    writer.begin_array();
    for (const Settings& take : document.takes) write_settings(writer, take);
    writer.end_array();
    writer.member("alternate", document.alternate);
    writer.member("level", document.level);
    writer.member("follow", document.follow);
    writer.end_object();
}

bool read_part_role(json::Reader& reader, PartRole& out) {
    std::size_t index = 0;
    if (!json::read_unit_variant(reader, kPartRoleNames, "enum PartRole", index)) return false;
    // The index in kPartRoleNames is used as the enumerator's value, so the names must stand in
    // the enum's order. On failure out is left unchanged.
    out = static_cast<PartRole>(index);
    return true;
}

void write_part_role(json::Writer& writer, PartRole role) { writer.value_string(part_role_name(role)); }

}  // namespace player::session
