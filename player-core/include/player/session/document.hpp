// The performance document: format version 1, the part role, two takes, which take is active,
// the output level and the follow switch. Its compact JSON text is what a performance file
// holds and what the plug-in saves as its state; every document read is checked against the
// caller's chart preset before it is used.
//
//   auto document = parse_document(bytes, chart::kChartPreset);
//   if (!document) show(document.error().message);   // "Incompatible performance", ...
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "player/chart/chart_preset.hpp"
#include "player/session/part_role.hpp"
#include "player/session/settings.hpp"
#include "support/error.hpp"
#include "support/json/reader.hpp"
#include "support/json/writer.hpp"

namespace player::session {

inline constexpr std::uint16_t kDocumentVersion = 1;
inline constexpr std::size_t kMaxDocumentBytes = 32768;
inline constexpr float kDefaultLevel = 0.85f;

struct Document {
    std::uint16_t version = kDocumentVersion;
    PartRole role = PartRole::Guitar;
    std::array<Settings, 2> takes;
    bool alternate = false;  // true: the second take is the active one
    float level = kDefaultLevel;  // linear output gain 0..=1
    bool follow = true;
    bool operator==(const Document&) const = default;
};

// The faults of documents and of performance files, which pass the document's on unchanged.
enum class DocumentErrorKind : std::uint8_t {
    IncompatiblePerformance,
    InvalidControls,
    RegionOutsideChart,
    FileTooLarge,
    ChartGrid,  // the chart grid's own text
    Json,       // the reader's or writer's description of the fault
    PerformanceTooLarge,
    InvalidPerformanceFile,
    IncompatiblePerformanceFile,
    InvalidProcessorData,
};

struct DocumentError {
    DocumentErrorKind kind;
    std::string message;
    bool operator==(const DocumentError&) const = default;
};

DocumentError document_error(DocumentErrorKind kind);  // the fixed texts of the own kinds

Document new_document_from_preset(const chart::ChartPreset& preset);
std::expected<void, DocumentError> validate_document(const Document& document, const chart::ChartPreset& preset);
// Checks, then writes the document (no size limit here; files and the plug-in state apply it).
std::expected<std::string, DocumentError> serialize_document(const Document& document,
                                                             const chart::ChartPreset& preset);
// At most kMaxDocumentBytes; read strictly, then checked.
std::expected<Document, DocumentError> parse_document(std::span<const std::uint8_t> text,
                                                      const chart::ChartPreset& preset);
std::expected<Document, DocumentError> parse_document(std::string_view text, const chart::ChartPreset& preset);

// The document record alone, without the checks (for readers of larger records).
bool read_document(support::json::Reader& reader, Document& out);
void write_document(support::json::Writer& writer, const Document& document);

}  // namespace player::session
