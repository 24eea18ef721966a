// The test double as a hosted insert with an editor view, for the editor tests.
//
//   auto insert = insert_with_view({.size = std::nullopt});   // getSize fails
//   ... open an editor on it ...
//   EXPECT_TRUE(eventually([&] { return view_observations().timer_calls > 0; }));
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>

#include "runtime_double.hpp"
#include "vst3_host/runtime/hosted_insert.hpp"
#include "vst3_host/test_double/view_switches.hpp"

namespace editor_double {

using namespace runtime_double;

// A prepared instance of the double with a controller, its view switched as given, and an empty
// transcript.
inline vst3_host::HostedInsert insert_with_view(const recorder::ViewSwitches& view = {},
                                                recorder::ComponentSwitches component = {}) {
    component.controller = recorder::ControllerKind::SingleObject;
    recorder::reset_view();
    recorder::set_view_switches(view);
    auto runtime = vst3_host::instantiate_plugin(load_double(component), double_descriptor(),
                                                 "Tessaly", 48000, 512);
    EXPECT_TRUE(runtime) << runtime.error().message;
    clear_calls();
    return vst3_host::new_hosted_insert(std::move(*runtime));
}

// The transcript lines of the view (and createView) only.
inline Calls view_calls() {
    Calls calls;
    for (const auto& call : recorder::transcript())
        if (call.starts_with("view ") || call.starts_with("createView")) calls.push_back(call);
    return calls;
}

// Polls `done` for up to ten seconds: threads signal through what they leave behind.
template <typename Done>
bool eventually(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// How many threads of this process carry `name`.
inline int threads_named(const std::string& name) {
    int count = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    while (dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string seen;
        std::getline(comm, seen);
        if (seen == name) ++count;
    }
    ::closedir(tasks);
    return count;
}

// The count of threads named `name` once it reaches `want`, or after two seconds whatever it is: a
// joined thread can stay listed for a moment, since the kernel wakes the joiner before the task
// has finished exiting.
inline int threads_named_once(const std::string& name, int want) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int count = threads_named(name);
    while (count != want && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        count = threads_named(name);
    }
    return count;
}

inline std::string this_thread_name() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

}  // namespace editor_double
