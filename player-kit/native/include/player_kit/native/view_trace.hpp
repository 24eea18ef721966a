// The window's opt-in per-frame trace of what the panels drew from: with TESSALY_TRACE naming
// "view" (a comma-separated list), every frame writes one line to the standard error, so a test
// driving the real program can read the picture's state without reading pixels.
//
//   view position=5.4000 bar="03  /  04" playing=1
//
// Fields are `key=value`, in a fixed order; a text is quoted (a quote or a backslash in it is
// escaped). A new field goes into `ViewTrace`, `build_view_trace` and `format_view_trace` and
// at the end of the line, so readers that look fields up by key keep working.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "player_kit/app/player_view.hpp"

namespace player_kit {

struct ViewTrace {
    double position_beats = 0.0;
    std::optional<std::string> bar;  // the status strip's bar counter; none without a score
    bool playing = false;
    bool operator==(const ViewTrace&) const = default;
};

ViewTrace build_view_trace(const PlayerView& view);
std::string format_view_trace(const ViewTrace& trace);

// Where the lines go; empty: no trace.
using ViewTraceSink = std::function<void(std::string_view line)>;

// True when `value` (TESSALY_TRACE's, or null) lists "view".
bool view_trace_requested(const char* value);
// A sink writing to the standard error when the environment asks for the trace, else empty.
ViewTraceSink view_trace_sink_from_environment();

}  // namespace player_kit
