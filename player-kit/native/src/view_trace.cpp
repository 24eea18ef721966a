/*
 * Turns the player's state into one line of text for tracing. build_view_trace takes position, bar
 * and playing flag from the view, and build_window_trace adds the state of the window around it.
 * format_view_trace writes the fields in a fixed order and leaves out the window part when there
 * is none. The sink that prints the line is empty unless the environment asks for it.
 */
#include "player_kit/native/view_trace.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "arranger/style/builtin_styles.hpp"
#include "dravo/i18n/language.hpp"
#include "gui/interaction.hpp"
#include "gui/popup.hpp"
#include "player_kit/chrome/status_strip.hpp"
#include "player_kit/panel/sound.hpp"

namespace player_kit {
namespace {

// Puts a backslash before quotes and backslashes, so that a reader can tell where the value ends:
// a"b is written as a\"b.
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
    return {view.position_beats, bar_counter_text(view), view.live, std::nullopt};
}

ViewTrace build_window_trace(gui::Context& ctx, const AppModel& model, const PlayerView& view) {
    ViewTrace trace = build_view_trace(view);
    WindowState& w = trace.window.emplace();
    w.status_key = view.status_key;
    w.chart = model.view.settings.chart;
    w.chart_edit = model.view.chart_text;
    const auto& style = model.view.settings.style;
    w.style = style ? std::string(arranger::style::builtin_style_serialised_name(*style)) : std::string("none");
    if (gui::open_popup_id(ctx)) w.panels.emplace_back("menu");
    if (voice_panel_open(ctx, view.preset.role)) w.panels.emplace_back("sound");
    if (model.guide_open) w.panels.emplace_back("guide");
    if (model.file_job) w.panels.emplace_back("file");
    const std::optional<gui::Id> focused = ctx.interaction().focused();
    // The widget with the id vantle-chords is reported as chart. Other focused widgets appear as
    // their id in 16 hex digits, padded with zeros.
    if (!focused)
        w.focus = "none";
    else if (*focused == gui::Id::from("vantle-chords"))
        w.focus = "chart";
    else
        w.focus = fmt::format("{:016x}", focused->value());
    w.language = std::string(dravo::language_code(view.language));
    w.dark_theme = view.dark_theme;
    w.bpm = model.view.settings.bpm;
    return trace;
}

std::string format_view_trace(const ViewTrace& trace) {
    std::string line = fmt::format("view position={:.4f}", trace.position_beats);
    if (trace.bar) {
        append_text_field(line, "bar", *trace.bar);
    } else {
        line += " bar=none";
    }
    line += fmt::format(" playing={}", trace.playing ? 1 : 0);
    if (!trace.window) return line;
    const WindowState& w = *trace.window;
    line += " status=" + w.status_key;
    append_text_field(line, "chart", w.chart);
    append_text_field(line, "edit", w.chart_edit);
    line += fmt::format(" style={} panels=", w.style);
    if (w.panels.empty()) line += "none";
    // The comma goes in front of each name but the first, so menu and guide give menu,guide.
    for (std::size_t i = 0; i < w.panels.size(); ++i) line += (i ? "," : "") + w.panels[i];
    line += fmt::format(" focus={} language={} theme={} bpm={}", w.focus, w.language, w.dark_theme ? "dark" : "light",
                        w.bpm);
    return line;
}

// Entries must match whole: window,view asks for this trace, views does not. Spaces are not
// trimmed.
bool view_trace_requested(const char* value) {
    if (value == nullptr) return false;
    std::string_view rest(value);
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        // Without a comma left, find gives npos and substr takes the whole rest, so the last entry
        // needs no separate test.
        if (rest.substr(0, comma) == "view") return true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

ViewTraceSink view_trace_sink_from_environment() {
    // The variable is read when the sink is made, not for each line. The empty function tells the
    // caller that tracing is off.
    if (!view_trace_requested(std::getenv("TESSALY_TRACE"))) return {};
    return [](std::string_view line) {
        // One write per line, flushed, so a reader sees whole lines while the program runs.
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
        std::fflush(stderr);
    };
}

}  // namespace player_kit
