/*
 * Keeps the view switches, one pending resize and the observations about the view in a single
 * process-wide state, each access made under its mutex. Switches and observations come out as
 * copies, so a caller can read them without the lock. A resize cue is handed out once: taking it
 * empties the slot, and a second cue set before that replaces the first.
 */
#include "vst3_host/test_double/view_switches.hpp"

#include <algorithm>
#include <mutex>

namespace vst3_host::test_double {

namespace {

struct ViewState {
    std::mutex mutex;
    ViewSwitches switches;
    std::optional<std::pair<std::int32_t, std::int32_t>> resize_cue;
    ViewObservations observations;
};

ViewState& view_state() {
    // Allocated once and not deleted, so a thread or static destructor running late in the process
    // can still lock the mutex.
    static ViewState* instance = new ViewState;
    return *instance;
}

}  // namespace

void set_view_switches(const ViewSwitches& switches) {
    std::lock_guard lock(view_state().mutex);
    view_state().switches = switches;
}

ViewSwitches view_switches() {
    std::lock_guard lock(view_state().mutex);
    return view_state().switches;
}

void cue_view_resize(std::int32_t width, std::int32_t height) {
    std::lock_guard lock(view_state().mutex);
    view_state().resize_cue = std::pair{width, height};
}

std::optional<std::pair<std::int32_t, std::int32_t>> take_view_resize_cue() {
    std::lock_guard lock(view_state().mutex);
    return std::exchange(view_state().resize_cue, std::nullopt);
}

ViewObservations view_observations() {
    std::lock_guard lock(view_state().mutex);
    return view_state().observations;
}

// The callback runs with the mutex held, and std::mutex is not recursive, so a change that calls
// another function here would deadlock.
void observe_view(void (*change)(ViewObservations&)) {
    std::lock_guard lock(view_state().mutex);
    change(view_state().observations);
}

void observe_view_thread(bool timer, const std::string& thread_name) {
    std::lock_guard lock(view_state().mutex);
    auto& seen = view_state().observations;
    auto& names = timer ? seen.timer_threads : seen.descriptor_threads;
    (timer ? seen.timer_calls : seen.descriptor_calls) += 1;
    if (std::find(names.begin(), names.end(), thread_name) == names.end())
        names.push_back(thread_name);
}

void reset_view() {
    std::lock_guard lock(view_state().mutex);
    view_state().switches = {};
    view_state().resize_cue.reset();
    view_state().observations = {};
}

}  // namespace vst3_host::test_double
