// The window's opt-in per-frame trace of what the panels drew from: with TESSALY_TRACE naming
// "view" (a comma-separated list), every frame writes one line to the standard error, so a test
// driving the real program can read the picture's state without reading pixels.
//
//   view position=5.4000 bar="03  /  04" playing=1 status=live chart="Am | F | C | G"
//        edit="Am | F | C | G" style=hard_rock panels=menu,sound focus=chart language=de
//        theme=light bpm=112
//
// Fields are `key=value`, in a fixed order; a text is quoted (a quote or a backslash in it is
// escaped); a list is comma-separated, "none" when empty. A new field goes into `ViewTrace`,
// `build_view_trace` and `format_view_trace` and at the end of the line, so readers that look
// fields up by key keep working. The window's state after `playing` is there when the trace was
// built from the window (`build_window_trace`), not from a view alone.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/context.hpp"
#include "player_kit/app/app_model.hpp"
#include "player_kit/app/player_view.hpp"

namespace player_kit {

// What a person sees of the window beyond the view: the texts, the choices and what is open.
struct WindowState {
    std::string status_key;
    std::string chart;       // the take's chart
    std::string chart_edit;  // what the chart editor holds
    std::string style;       // the style's serialised name; "none" for the chart's own
    std::vector<std::string> panels;  // open: "menu", "sound", "guide", "file" (a file job)
    std::string focus;                // "none", "chart" (the chart editor) or the widget id in hex
    std::string language;             // the language code
    bool dark_theme = true;
    std::uint16_t bpm = 0;  // the tempo the panel shows
    bool operator==(const WindowState&) const = default;
};

struct ViewTrace {
    double position_beats = 0.0;
    std::optional<std::string> bar;  // the status strip's bar counter; none without a score
    bool playing = false;
    std::optional<WindowState> window;
    bool operator==(const ViewTrace&) const = default;
};

ViewTrace build_view_trace(const PlayerView& view);
// The view's fields and the window's state, from the model and the toolkit's focus and popups.
ViewTrace build_window_trace(gui::Context& ctx, const AppModel& model, const PlayerView& view);
std::string format_view_trace(const ViewTrace& trace);

// Where the lines go; empty: no trace.
using ViewTraceSink = std::function<void(std::string_view line)>;

// True when `value` (TESSALY_TRACE's, or null) lists "view".
bool view_trace_requested(const char* value);
// A sink writing to the standard error when the environment asks for the trace, else empty.
ViewTraceSink view_trace_sink_from_environment();

}  // namespace player_kit
