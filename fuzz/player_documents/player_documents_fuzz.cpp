// Fuzzes the two readers of outside bytes of the player: parse_document (the plug-in state and
// a bare performance file) and read_performance_file. Every input must end as a document or as
// an error text; nothing may crash, throw or leak. An accepted input must also survive a round
// trip: written again, it reads back equal, and writing that gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_checks.hpp"
#include "player/chart/chart_preset.hpp"
#include "player/session/document.hpp"
#include "player/session/performance_file.hpp"
#include "support/json/reader.hpp"
#include "support/unicode_text.hpp"

namespace {

using namespace player::session;

using fuzz_checks::require;
using fuzz_checks::require_error_text;

void check_document(std::string_view text, const player::chart::ChartPreset& preset) {
    auto document = parse_document(text, preset);
    if (!document) return require_error_text(document.error().message);
    auto written = serialize_document(*document, preset);
    require(written.has_value());
    auto again = parse_document(*written, preset);
    require(again.has_value() && *again == *document);
    require(*serialize_document(*again, preset) == *written);
}

void check_file(std::string_view bytes, const player::chart::ChartPreset& preset) {
    auto file = read_performance_file(bytes, preset);
    if (!file) return require_error_text(file.error().message);
    auto written = write_performance_file(file->document, file->insert, preset);
    require(written.has_value());
    auto again = read_performance_file(*written, preset);
    require(again.has_value() && *again == *file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    player::chart::ChartPreset drums = player::chart::kChartPreset;
    drums.role = PartRole::Drums;
    for (const auto& preset : {player::chart::kChartPreset, drums}) {
        check_document(text, preset);
        check_file(text, preset);
    }
    // The bare reader over the same bytes: a value and its end, or an error.
    support::json::Reader reader(text);
    if (!(reader.skip_value() && reader.finish())) require_error_text(reader.error().message);
    return 0;
}
