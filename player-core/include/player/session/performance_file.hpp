// The performance file (".vantle"): UTF-8 JSON of at most 8 MiB, either the bare document or,
// when a VST3 insert is hosted, an envelope {version 2, performance, insert} that adds the
// insert's identity and its component and controller state in Base64. These operations take
// and return the file's bytes; the shell picks the path and writes through a temporary sibling.
//
//   auto file = write_performance_file(document, insert, chart::kChartPreset);
//   auto opened = read_performance_file(bytes, chart::kChartPreset);   // document + insert
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "player/chart/chart_preset.hpp"
#include "player/session/document.hpp"
#include "support/json/reader.hpp"
#include "support/json/writer.hpp"

namespace player::session {

inline constexpr std::uint16_t kEnvelopeVersion = 2;
inline constexpr std::size_t kMaxPerformanceFileBytes = 8388608;
inline constexpr std::size_t kMaxInsertStateBase64 = 8388608;  // both texts together
inline constexpr std::size_t kMaxInsertTextBytes = 256;

struct InsertState {
    std::string uid;  // the class id as 32 lowercase hexadecimal digits
    std::string name;
    std::string vendor;
    bool bypassed = false;
    std::string component_base64;  // standard padded Base64
    std::string controller_base64;
    bool operator==(const InsertState&) const = default;
};

struct Envelope {
    std::uint16_t version = kEnvelopeVersion;
    Document performance;
    InsertState insert;
    bool operator==(const Envelope&) const = default;
};

struct PerformanceFile {
    Document document;
    std::optional<InsertState> insert;
    bool operator==(const PerformanceFile&) const = default;
};

// The check shared by writing and reading: the document's text, or why it may not be stored.
std::expected<std::string, DocumentError> encode_performance(const Document& document,
                                                             const std::optional<InsertState>& insert,
                                                             const chart::ChartPreset& preset);
bool insert_state_valid(const InsertState& insert, std::size_t base64_limit);
std::expected<std::string, DocumentError> write_performance_file(const Document& document,
                                                                 const std::optional<InsertState>& insert,
                                                                 const chart::ChartPreset& preset);
std::expected<PerformanceFile, DocumentError> read_performance_file(std::span<const std::uint8_t> bytes,
                                                                    const chart::ChartPreset& preset);
std::expected<PerformanceFile, DocumentError> read_performance_file(std::string_view bytes,
                                                                    const chart::ChartPreset& preset);

bool read_envelope(support::json::Reader& reader, Envelope& out);
void write_envelope(support::json::Writer& writer, const Envelope& envelope);

}  // namespace player::session
