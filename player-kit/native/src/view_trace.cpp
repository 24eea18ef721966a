#include "player_kit/native/view_trace.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "player_kit/chrome/status_strip.hpp"

namespace player_kit {
namespace {

void append_text_field(std::string& line, std::string_view key, std::string_view text) {
    line += fmt::format(" {}=\"", key);
    for (const char c : text) {
        if (c == '"' || c == '\\') line += '\\';
        line += c;
    }
    line += '"';
}

}  // namespace

ViewTrace build_view_trace(const PlayerView& view) {
    return {view.position_beats, bar_counter_text(view), view.live};
}

std::string format_view_trace(const ViewTrace& trace) {
    std::string line = fmt::format("view position={:.4f}", trace.position_beats);
    if (trace.bar) {
        append_text_field(line, "bar", *trace.bar);
    } else {
        line += " bar=none";
    }
    line += fmt::format(" playing={}", trace.playing ? 1 : 0);
    return line;
}

bool view_trace_requested(const char* value) {
    if (value == nullptr) return false;
    std::string_view rest(value);
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        if (rest.substr(0, comma) == "view") return true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

ViewTraceSink view_trace_sink_from_environment() {
    if (!view_trace_requested(std::getenv("TESSALY_TRACE"))) return {};
    return [](std::string_view line) {
        // One write per line, flushed, so a reader sees whole lines while the program runs.
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
        std::fflush(stderr);
    };
}

}  // namespace player_kit
