/*
 * Describes the window's state in one line of text. build_window_trace gathers it from the view,
 * the model and the toolkit's popup and focus state, and format_window_trace joins it into
 * key=value fields. The sink prints such a line, and is empty unless TESSALY_TRACE lists window.
 */
#include "player_kit/native/window_trace.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "arranger/style/builtin_styles.hpp"
#include "dravo/i18n/language.hpp"
#include "gui/interaction.hpp"
#include "gui/popup.hpp"
#include "player_kit/panel/sound.hpp"

namespace player_kit {
namespace {

// Escapes the two characters that would blur the end of the quoted value: C\G is written as C\\G.
void append_quoted(std::string& line, std::string_view key, std::string_view text) {
    line += fmt::format(" {}=\"", key);
    for (const char c : text) {
        if (c == '"' || c == '\\') line += '\\';
        line += c;
    }
    line += '"';
}

}  // namespace

WindowTrace build_window_trace(gui::Context& ctx, const AppModel& model, const PlayerView& view) {
    WindowTrace t;
    t.status_key = view.status_key;
    t.chart = model.view.settings.chart;
    t.chart_edit = model.view.chart_text;
    t.style = model.view.settings.style ? std::string(arranger::style::builtin_style_serialised_name(*model.view.settings.style))
                                        : std::string("none");
    t.playing = view.live;
    // Panels are added in this fixed order, not in the order they were opened, so equal states
    // give equal lines.
    if (gui::open_popup_id(ctx)) t.panels.emplace_back("menu");
    if (voice_panel_open(ctx, view.preset.role)) t.panels.emplace_back("sound");
    if (model.guide_open) t.panels.emplace_back("guide");
    if (model.file_job) t.panels.emplace_back("file");
    const std::optional<gui::Id> focused = ctx.interaction().focused();
    // The value is read only after this test, since no widget may have the focus.
    if (!focused)
        t.focus = "none";
    else if (*focused == gui::Id::from("vantle-chords"))
        t.focus = "chart";
    else
        t.focus = fmt::format("{:016x}", focused->value());
    t.language = std::string(dravo::language_code(view.language));
    t.dark_theme = view.dark_theme;
    t.bpm = model.view.settings.bpm;
    return t;
}

// The two chart texts are quoted and escaped. The other fields are written bare, so a space in one
// of them would look like the start of a new field.
std::string format_window_trace(const WindowTrace& t) {
    std::string line = "window status=" + t.status_key;
    append_quoted(line, "chart", t.chart);
    append_quoted(line, "edit", t.chart_edit);
    line += fmt::format(" style={} playing={} panels=", t.style, t.playing ? 1 : 0);
    if (t.panels.empty()) line += "none";
    for (std::size_t i = 0; i < t.panels.size(); ++i) line += (i ? "," : "") + t.panels[i];
    line += fmt::format(" focus={} language={} theme={} bpm={}", t.focus, t.language, t.dark_theme ? "dark" : "light",
                        t.bpm);
    return line;
}

// Looks for window as a whole entry. For view,window the first round compares view and cuts it off
// with its comma, and the second round matches. An empty value counts as one empty entry and gives
// false.
bool window_trace_requested(const char* value) {
    if (value == nullptr) return false;
    std::string_view rest(value);
    while (true) {
        const std::size_t comma = rest.find(',');
        if (rest.substr(0, comma) == "window") return true;
        if (comma == std::string_view::npos) return false;
        rest.remove_prefix(comma + 1);
    }
}

// Reads the variable once. Callers must test the result before calling it, because it is empty
// when the trace is off.
WindowTraceSink window_trace_sink_from_environment() {
    if (!window_trace_requested(std::getenv("TESSALY_TRACE"))) return {};
    return [](std::string_view line) {
        // One write per line, flushed, so a reader sees whole lines while the program runs.
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
        std::fflush(stderr);
    };
}

}  // namespace player_kit
