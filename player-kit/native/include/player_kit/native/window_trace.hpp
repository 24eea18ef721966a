// The window's opt-in per-frame trace of the state a person sees: with TESSALY_TRACE naming
// "window" (a comma-separated list), every frame writes one line to the standard error, so a test
// that drives the real program through its menus reads the state without guessing from pixels.
//
//   window status=live chart="Am | F | C | G" edit="Am | F | C | G" style=pop_rock playing=1
//          panels=menu,sound focus=chart language=de theme=light bpm=112
//
// Fields are `key=value` in a fixed order; a text is quoted (a quote or a backslash in it is
// escaped); a list is comma-separated, "none" when empty. New fields go at the end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/context.hpp"
#include "player_kit/app/app_model.hpp"
#include "player_kit/app/player_view.hpp"

namespace player_kit {

struct WindowTrace {
    std::string status_key;
    std::string chart;       // the take's chart
    std::string chart_edit;  // what the chart editor holds
    std::string style;       // the style's serialised name; "none" for the chart's own
    bool playing = false;
    std::vector<std::string> panels;  // open: "menu", "sound", "guide", "file" (a file job)
    std::string focus;                // "none", "chart" (the chart editor) or the widget id in hex
    std::string language;             // the language code
    bool dark_theme = true;
    std::uint16_t bpm = 0;  // the tempo the panel shows
    bool operator==(const WindowTrace&) const = default;
};

WindowTrace build_window_trace(gui::Context& ctx, const AppModel& model, const PlayerView& view);
std::string format_window_trace(const WindowTrace& trace);

using WindowTraceSink = std::function<void(std::string_view line)>;

// True when `value` (TESSALY_TRACE's, or null) lists "window".
bool window_trace_requested(const char* value);
// A sink writing whole lines to the standard error when the environment asks, else empty.
WindowTraceSink window_trace_sink_from_environment();

}  // namespace player_kit
