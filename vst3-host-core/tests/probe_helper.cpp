// vst3-probe-helper: the probe child the scanner's tests start. It is run_scanner_child, like
// the program's own entry, plus misbehaviours the parent must survive. They are chosen by
// TESSALY_PROBE_HELPER_MODE, a ";"-separated list of "<bundle file name>=<mode>" ("*" matches
// every bundle):
//
//   sleep          never ends             exit:K        exits with K, writes nothing
//   write:N        writes N bytes, exit 0  segv          dies of SIGSEGV
//   file:K:PATH    writes PATH's bytes, then exits with K
//   close          closes its standard input, waits a little, exits 0
//   grandchild     leaves a grandchild holding the pipe for a second, then probes as usual
//   stamp          writes the steady clock's nanoseconds just before exiting with 0, so the
//                  parent can measure how late it sees the exit
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "vst3_host/discovery/scanner_child.hpp"

namespace {

void write_fully(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(0, bytes.data(), bytes.size());
        if (written <= 0) std::_Exit(1);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// The mode for this bundle, when the environment names one.
std::optional<std::string> mode_for(const std::vector<std::string>& args) {
    const char* modes = std::getenv("TESSALY_PROBE_HELPER_MODE");
    if (modes == nullptr || args.size() < 2) return std::nullopt;
    const std::string bundle = std::filesystem::path(args[1]).filename().string();
    std::string_view rest = modes;
    while (!rest.empty()) {
        const auto end = std::min(rest.find(';'), rest.size());
        const std::string_view entry = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        const auto equals = entry.find('=');
        if (equals == std::string_view::npos) continue;
        const auto key = entry.substr(0, equals);
        if (key == "*" || key == bundle) return std::string(entry.substr(equals + 1));
    }
    return std::nullopt;
}

[[noreturn]] void misbehave(const std::string& mode) {
    if (mode == "sleep")
        for (;;) ::pause();
    if (mode == "segv") {
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        ::signal(SIGSEGV, SIG_DFL);
        ::raise(SIGSEGV);
    }
    if (mode == "close") {
        ::close(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::_Exit(0);
    }
    if (mode == "stamp") {
        write_fully(std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::_Exit(0);
    }
    if (mode.starts_with("exit:")) std::_Exit(std::stoi(mode.substr(5)));
    if (mode.starts_with("write:")) {
        const std::string block(65536, ' ');
        for (std::size_t left = std::stoull(mode.substr(6)); left > 0;) {
            const std::size_t now = std::min(left, block.size());
            write_fully(std::string_view(block).substr(0, now));
            left -= now;
        }
        std::_Exit(0);
    }
    if (mode.starts_with("file:")) {
        const auto colon = mode.find(':', 5);
        std::ifstream in(mode.substr(colon + 1), std::ios::binary);
        write_fully(std::string(std::istreambuf_iterator<char>(in), {}));
        std::_Exit(std::stoi(mode.substr(5, colon - 5)));
    }
    std::_Exit(99);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (const auto mode = mode_for(args)) {
        if (*mode != "grandchild") misbehave(*mode);
        if (::fork() == 0) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            std::_Exit(0);
        }
    }
    return vst3_host::run_scanner_child(args).value_or(64);
}
