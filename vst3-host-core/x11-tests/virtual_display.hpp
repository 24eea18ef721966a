// A private Xvfb for the window tests: started once on first use with -displayfd (it picks a
// free display) and -nolisten tcp, and ended when the program exits. $DISPLAY points at it.
// -noreset: the server would otherwise reset, refusing connections for a moment, each time the
// last client between two tests leaves.
//
//   if (!virtual_display_ready()) GTEST_SKIP() << "no Xvfb";   // a failure under CI instead
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace x11_tests {

class VirtualDisplay {
public:
    VirtualDisplay() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset",
                     "-screen", "0", "1920x1080x24", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        pollfd readable{fds[0], POLLIN, 0};
        char c = 0;
        while (::poll(&readable, 1, 20000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (!number.empty()) {
            display_ = ":" + number;
            ::setenv("DISPLAY", display_.c_str(), 1);
        }
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool ready() const { return !display_.empty(); }

private:
    pid_t pid_ = -1;
    std::string display_;
};

inline bool virtual_display_ready() {
    static VirtualDisplay display;
    return display.ready();
}

inline bool under_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

}  // namespace x11_tests

// Skips the test without Xvfb on a developer's machine; under CI a missing Xvfb fails it.
#define REQUIRE_VIRTUAL_DISPLAY()                                                        \
    do {                                                                                 \
        if (!x11_tests::virtual_display_ready()) {                                       \
            if (x11_tests::under_ci()) FAIL() << "Xvfb is missing (scripts/install-deps)"; \
            GTEST_SKIP() << "Xvfb is missing";                                           \
        }                                                                                \
    } while (false)
