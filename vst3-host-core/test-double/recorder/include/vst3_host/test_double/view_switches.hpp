// The double's editor view: how it answers and what it saw. Beside the component switches so the
// tests set them before the double makes its view and read them after it is gone.
//
//   test_double::set_view_switches({.size = {{100, 5000}}});
//   ... open an editor window on the double ...
//   test_double::cue_view_resize(500, 400);        // the view asks its frame for 500 x 400
//   auto seen = test_double::view_observations();  // onSize rects, timer and descriptor threads
//
// Calls are recorded in the transcript as "view isPlatformTypeSupported(X11EmbedWindowID)",
// "view attached(X11EmbedWindowID)", "view setContentScaleFactor(4)", "view onSize(0, 0, 500,
// 400)", "view onFocus(1)", "view checkSizeConstraint(0, 0, 320, 220)", "view removed",
// "view setFrame" and "view setFrame(null)". The component switches' `results` override
// "isPlatformTypeSupported", "attached", "getSize" and "removed".
//
// On the X11 road the view makes a child window of the parent on its own X connection, filled
// with `colour`, and registers a 16 ms timer and a descriptor handler (a pipe it writes on each
// timer) with the frame's run loop. On the frame-surface road a thread of its own presents
// `width` x `height` frames of `colour`, records every input event it reads as "view read <kind>
// <arg> <modifiers> <value> <x> <y>" and sets the hint `hint`; it stops in removed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vst3_host::test_double {

struct ViewSwitches {
    bool x11 = true;               // answers "X11EmbedWindowID"
    bool frame_surface = true;     // answers "MorvekFrameSurface"
    bool content_scale = true;     // answers IPlugViewContentScaleSupport
    bool run_loop_users = true;    // X11 road: registers a timer and a descriptor handler
    // getSize's (width, height); getSize answers kResultFalse without one.
    std::optional<std::pair<std::int32_t, std::int32_t>> size = std::pair{640, 400};
    std::uint32_t colour = 0x00336699;  // 0x00RRGGBB
    std::int32_t hint = 0;
    bool presents = true;         // frame surface: presents frames
    bool reads_input = true;      // frame surface: reads and records the queued input
    bool surface_timer = false;   // frame surface: registers a 10 ms timer with the frame
    bool operator==(const ViewSwitches&) const = default;
};

struct ViewObservations {
    int timer_calls = 0;
    int descriptor_calls = 0;
    // Names of the threads onTimer and onFDIsSet ran on, each name once.
    std::vector<std::string> timer_threads;
    std::vector<std::string> descriptor_threads;
    int frames_presented = 0;
    bool attached_without_run_loop = false;  // X11 road: the frame offered no IRunLoop
    std::string child_window_error;          // X11 road: what went wrong making the child
};

void set_view_switches(const ViewSwitches& switches);
ViewSwitches view_switches();

// The next run of the view's timer (X11) or presenting thread (frame surface) calls
// resizeView with (0, 0, width, height).
void cue_view_resize(std::int32_t width, std::int32_t height);
std::optional<std::pair<std::int32_t, std::int32_t>> take_view_resize_cue();

ViewObservations view_observations();
void observe_view(void (*change)(ViewObservations&));
void observe_view_thread(bool timer, const std::string& thread_name);
void reset_view();

}  // namespace vst3_host::test_double
