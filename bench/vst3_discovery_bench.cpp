// Discovery costs: a 4096-class probe reply written and read (goal: at most 20 ms), sharing a
// live module through the owner's registry (goal: at most 2 us), and walking 1,000 folders
// (goal: at most 20 ms).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "vst3_host/bundle/bundle_paths.hpp"
#include "vst3_host/bundle/shared_module.hpp"
#include "vst3_host/discovery/probe_reply.hpp"

namespace {

namespace fs = std::filesystem;

void BM_ProbeReply4096Classes(benchmark::State& state) {
    std::vector<vst3_host::FactoryClass> classes(4096);
    for (std::size_t i = 0; i < classes.size(); ++i)
        classes[i] = {"4d72766b54736c79417564696f303031", "Class \"" + std::to_string(i) + "\"",
                      "Morvek Caf\u00e9", "1.0.0", "Instrument|Synth", "tessaly"};
    const vst3_host::ProbeReply reply{1, classes};
    for (auto _ : state) {
        std::string text;
        if (!vst3_host::write_probe_reply(reply, text)) state.SkipWithError("write failed");
        auto back = vst3_host::read_probe_reply(text);
        if (!back) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(back);
    }
}
BENCHMARK(BM_ProbeReply4096Classes)->Unit(benchmark::kMillisecond);

// A live handle is shared only after one stat of the module file shows the bundle still resolves
// to it, so this figure cannot fall below the cost of that system call (BM_StatModuleFile).
void BM_OpenSharedModuleLive(benchmark::State& state) {
    vst3_host::ModuleRegistry registry;
    const fs::path bundle = TESSALY_TEST_DOUBLE_BUNDLE;
    auto held = vst3_host::open_shared_module(registry, bundle);
    if (!held) {
        state.SkipWithError(held.error().message.c_str());
        return;
    }
    for (auto _ : state) {
        auto handle = vst3_host::open_shared_module(registry, bundle);
        benchmark::DoNotOptimize(handle);
    }
}
BENCHMARK(BM_OpenSharedModuleLive)->Unit(benchmark::kMicrosecond);

// The floor of the figure above: the one stat it makes, of the same module path.
void BM_StatModuleFile(benchmark::State& state) {
    const auto module = vst3_host::resolve_module_path(TESSALY_TEST_DOUBLE_BUNDLE);
    if (!module) {
        state.SkipWithError(module.error().message.c_str());
        return;
    }
    struct stat info {};
    for (auto _ : state) {
        benchmark::DoNotOptimize(::stat(module->c_str(), &info));
    }
}
BENCHMARK(BM_StatModuleFile)->Unit(benchmark::kMicrosecond);

// 1,000 folders: 10 vendors x 10 families x 10 products, each product holding a bundle.
void BM_Walk1000Folders(benchmark::State& state) {
    const fs::path root = fs::temp_directory_path() /
                          ("tessaly-walk-bench-" + std::to_string(::getpid()));
    fs::remove_all(root);
    for (int v = 0; v < 10; ++v)
        for (int f = 0; f < 10; ++f)
            for (int p = 0; p < 10; ++p)
                fs::create_directories(root / std::to_string(v) / std::to_string(f) /
                                       std::to_string(p) / "Plug.vst3");
    std::size_t found = 0;
    for (auto _ : state) {
        std::vector<fs::path> candidates;
        vst3_host::walk_bundle_folder(root, 0, candidates);
        found = candidates.size();
        benchmark::DoNotOptimize(candidates);
    }
    state.counters["bundles"] = static_cast<double>(found);
    fs::remove_all(root);
}
BENCHMARK(BM_Walk1000Folders)->Unit(benchmark::kMillisecond);

}  // namespace
