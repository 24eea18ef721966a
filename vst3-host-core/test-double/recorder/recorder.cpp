/*
 * Keeps one process-wide set of switches and one transcript, shared by whoever configures the
 * double and the double itself. The switch and transcript functions copy values in or out under
 * one mutex, so no caller holds a reference into the shared state. Switches arrive whole through
 * set_switches, or from a JSON file that ends in the same call.
 */
#include "vst3_host/test_double/recorder.hpp"

#include <atomic>
#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

namespace vst3_host::test_double {
namespace {

struct State {
    std::mutex mutex;
    Switches switches;
    bool switches_set = false;
    std::vector<std::string> transcript;
    std::atomic<int> live_objects{0};
};

// Never destroyed: the double's ELF destructor records its unload even while the process exits.
State& state() {
    static State* instance = new State;
    return *instance;
}

}  // namespace

// The live object count stays as it is: objects still alive will decrement it later, and zeroing
// it here would drive it negative.
void reset() {
    std::lock_guard lock(state().mutex);
    state().switches = {};
    state().switches_set = false;
    state().transcript.clear();
}

void set_switches(const Switches& switches) {
    std::lock_guard lock(state().mutex);
    state().switches = switches;
    state().switches_set = true;
}

Switches switches() {
    std::lock_guard lock(state().mutex);
    return state().switches;
}

bool switches_were_set() {
    std::lock_guard lock(state().mutex);
    return state().switches_set;
}

std::string load_switches(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return "cannot open " + path;
    const auto json = nlohmann::json::parse(file, nullptr, /*allow_exceptions=*/false);
    // With exceptions off, malformed or empty input parses to a discarded value, which is not an
    // object and so is refused here too.
    if (!json.is_object()) return path + " is not a JSON object";
    // Starts from the defaults, so a key the file omits gets its default, not its current value.
    Switches loaded;
    for (const auto& [key, value] : json.items()) {
        bool* field = key == "module_entry_result"    ? &loaded.module_entry_result
                      : key == "module_exit_result"   ? &loaded.module_exit_result
                      : key == "null_factory"         ? &loaded.null_factory
                      : key == "factory_info_answers" ? &loaded.factory_info_answers
                      : key == "answers_factory2"     ? &loaded.answers_factory2
                      : key == "answers_factory3"     ? &loaded.answers_factory3
                                                      : nullptr;
        if (field == nullptr) return "unknown switch \"" + key + "\" in " + path;
        if (!value.is_boolean()) return "switch \"" + key + "\" must be true or false";
        *field = value.get<bool>();
    }
    // The mutex is not recursive, so it must not be held here. Even {} marks the switches as set.
    set_switches(loaded);
    return {};
}

void record(std::string_view event) {
    std::lock_guard lock(state().mutex);
    state().transcript.emplace_back(event);
}

std::vector<std::string> transcript() {
    std::lock_guard lock(state().mutex);
    return state().transcript;
}

void object_created() { ++state().live_objects; }
void object_destroyed() { --state().live_objects; }
int live_objects() { return state().live_objects.load(); }

}  // namespace vst3_host::test_double
