// Out-of-process probing: the normal test double probed from spawn to descriptors (goal: at most
// 150 ms), a scan of 20 good bundles (goal: at most 3 s), and how late the scanner sees a
// child's exit (goal: at most 5 ms, reported as the iteration time).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "vst3_host/discovery/plugin_scan.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const vst3_host::ScanOptions kOptions{TESSALY_PROBE_HELPER, 8s};

void BM_ProbeTestDouble(benchmark::State& state) {
    for (auto _ : state) {
        auto probed = vst3_host::probe_bundle(kOptions, TESSALY_TEST_DOUBLE_BUNDLE);
        if (!probed) state.SkipWithError(probed.error().message.c_str());
        benchmark::DoNotOptimize(probed);
    }
}
BENCHMARK(BM_ProbeTestDouble)->Unit(benchmark::kMillisecond)->UseRealTime();

// 20 copies of ProbeDouble, each with a class of its own.
fs::path twenty_bundles() {
    const fs::path root = fs::temp_directory_path() /
                          ("tessaly-scan-bench-" + std::to_string(::getpid()));
    const fs::path module = fs::path(TESSALY_PROBE_DOUBLE_BUNDLE) / "Contents" / "x86_64-linux" /
                            "ProbeDouble.so";
    for (int i = 0; i < 20; ++i) {
        const std::string name = "Bench" + std::to_string(i);
        const fs::path bundle = root / (name + ".vst3");
        fs::create_directories(bundle / "Contents" / "x86_64-linux");
        fs::create_directories(bundle / "Contents" / "Resources");
        fs::copy_file(module, bundle / "Contents" / "x86_64-linux" / (name + ".so"),
                      fs::copy_options::overwrite_existing);
        char uid[33];
        std::snprintf(uid, sizeof uid, "%032x", i + 1);
        std::ofstream(bundle / "Contents" / "Resources" / "probe-double.json")
            << "{\"classes\":[{\"uid\":\"" << uid << "\",\"name\":\"" << name << "\"}]}";
    }
    return root;
}

void BM_ScanTwentyBundles(benchmark::State& state) {
    const fs::path root = twenty_bundles();
    for (auto _ : state) {
        auto report = vst3_host::scan_bundles({root}, kOptions);
        if (report.descriptors.size() != 20 || !report.errors.empty())
            state.SkipWithError("the scan lost a bundle");
        benchmark::DoNotOptimize(report);
    }
    fs::remove_all(root);
}
BENCHMARK(BM_ScanTwentyBundles)->Unit(benchmark::kMillisecond)->UseRealTime();

// The child writes the steady clock just before it exits; the time from there to the scanner's
// return is how late the exit was seen.
void BM_ChildExitSeen(benchmark::State& state) {
    ::setenv("TESSALY_PROBE_HELPER_MODE", "*=stamp", 1);
    for (auto _ : state) {
        auto reply = vst3_host::run_probe_child_process(kOptions, {"--vst3-probe", "/x", "/y"});
        const auto seen = std::chrono::steady_clock::now().time_since_epoch().count();
        if (!reply) {
            state.SkipWithError(reply.error().message.c_str());
            break;
        }
        state.SetIterationTime(static_cast<double>(seen - std::stoll(*reply)) * 1e-9);
    }
    ::unsetenv("TESSALY_PROBE_HELPER_MODE");
}
BENCHMARK(BM_ChildExitSeen)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
