// A hosted VST3 instance. Goals: instantiating the test double (its module already loaded) takes
// at most 5 ms; preparing it again at a new rate at most 1 ms; the zero-sample process call that
// flushes a restored instance at most 50 us; saving a 16 MiB component state
// and decoding the saved text again at most 100 ms, with the heap's peak above the plug-in's own
// bytes at most 4x the state. The bench counts live heap bytes itself (operator new below), so
// the figure is the host's working set, not the process's.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "vst3_host/runtime/block_processing.hpp"
#include "vst3_host/runtime/plugin_runtime.hpp"
#include "vst3_host/runtime/plugin_state.hpp"
#include "vst3_host/runtime/processing_preparation.hpp"
#include "vst3_host/test_double/recorder.hpp"

namespace {

std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

// Out of line, so the compiler never pairs an inlined operator new with this free.
[[gnu::noinline]] void* counted_alloc(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    const auto bytes = static_cast<std::int64_t>(malloc_usable_size(p));
    const auto now = g_live.fetch_add(bytes) + bytes;
    std::int64_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
    return p;
}

[[gnu::noinline]] void counted_free(void* p) noexcept {
    if (p == nullptr) return;
    g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace {

using namespace vst3_abi;

// A component whose state is one block of bytes, written in one call as plug-ins usually do.
class StateComponent final : public IComponent {
public:
    explicit StateComponent(std::size_t size) : bytes_(size) {
        for (std::size_t i = 0; i < size; ++i) bytes_[i] = static_cast<std::uint8_t>(i * 131);
    }
    tresult queryInterface(const TUID, void**) override { return kNoInterface; }
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }
    tresult initialize(FUnknown*) override { return kResultOk; }
    tresult terminate() override { return kResultOk; }
    tresult getControllerClassId(TUID) override { return kNotImplemented; }
    tresult setIoMode(std::int32_t) override { return kNotImplemented; }
    std::int32_t getBusCount(std::int32_t, std::int32_t) override { return 0; }
    tresult getBusInfo(std::int32_t, std::int32_t, std::int32_t, BusInfo*) override {
        return kInvalidArgument;
    }
    tresult getRoutingInfo(RoutingInfo*, RoutingInfo*) override { return kNotImplemented; }
    tresult activateBus(std::int32_t, std::int32_t, std::int32_t, TBool) override {
        return kResultOk;
    }
    tresult setActive(TBool) override { return kResultOk; }
    tresult setState(IBStream*) override { return kResultOk; }
    tresult getState(IBStream* stream) override {
        std::int32_t written = 0;
        return stream->write(bytes_.data(), static_cast<std::int32_t>(bytes_.size()), &written);
    }

private:
    std::vector<std::uint8_t> bytes_;
};

constexpr const char* kUid = "0123456789abcdef0123456789abcdef";

void BM_SaveAndDecodeState(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    StateComponent component(size);
    std::int64_t worst_peak = 0;
    for (auto _ : state) {
        const std::int64_t base = g_live.load();
        g_peak.store(base);
        auto saved = vst3_host::read_runtime_state(kUid, component, nullptr);
        auto record = vst3_host::decode_saved_state(kUid, *saved);
        benchmark::DoNotOptimize(record->component_bytes->data());
        worst_peak = std::max(worst_peak, g_peak.load() - base);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["peak_to_state"] = static_cast<double>(worst_peak) / static_cast<double>(size);
}
BENCHMARK(BM_SaveAndDecodeState)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

// The double records every call; its transcript is emptied outside the timed part.
void clear_transcript() {
    const auto switches = vst3_host::test_double::switches();
    vst3_host::test_double::reset();
    vst3_host::test_double::set_switches(switches);
}

vst3_host::ModuleHandle load_double() {
    namespace recorder = vst3_host::test_double;
    recorder::reset();
    recorder::ComponentSwitches component;
    component.controller = recorder::ControllerKind::Separate;
    component.component_state = std::vector<std::uint8_t>(256, 7);
    recorder::set_switches({.component = component});
    auto handle = vst3_host::load_module_handle(
        std::string(TESSALY_TEST_DOUBLE_BUNDLE) + "/Contents/x86_64-linux/TestDouble.so");
    return handle ? *handle : nullptr;
}

vst3_host::PluginDescriptor double_descriptor() {
    vst3_host::PluginDescriptor descriptor;
    descriptor.uid = "4d72766b54736c79417564696f303031";
    descriptor.name = "Test Double";
    return descriptor;
}

// Creation with a separate, connected controller that is told the component's state, and its
// teardown, which the goal includes: a runtime is never made without being dropped.
void BM_InstantiateDouble(benchmark::State& state) {
    const auto module = load_double();
    if (!module) {
        state.SkipWithError("the test double does not load");
        return;
    }
    for (auto _ : state) {
        {
            const auto runtime = vst3_host::instantiate_plugin(module, double_descriptor(),
                                                               "Tessaly", 48000, 512);
            if (!runtime) {
                state.SkipWithError(runtime.error().message.c_str());
                return;
            }
        }
        state.PauseTiming();
        clear_transcript();
        state.ResumeTiming();
    }
    state.counters["per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InstantiateDouble)->Unit(benchmark::kMicrosecond);

void BM_PrepareAtANewRate(benchmark::State& state) {
    const auto module = load_double();
    auto runtime = module ? vst3_host::instantiate_plugin(module, double_descriptor(), "Tessaly",
                                                          48000, 512)
                          : std::unexpected(vst3_host::HostError::processor_unavailable());
    if (!runtime) {
        state.SkipWithError(runtime.error().message.c_str());
        return;
    }
    bool high = false;
    for (auto _ : state) {
        high = !high;
        if (!vst3_host::prepare_processing(*runtime, high ? 96000 : 44100, 512)) {
            state.SkipWithError("preparation failed");
            return;
        }
        state.PauseTiming();
        clear_transcript();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PrepareAtANewRate)->Unit(benchmark::kMicrosecond);

// The flush alone, over a double restored with a state it applies at its next process call and
// recording nothing, so the transcript does not grow with the run.
void BM_FlushRestoredDouble(benchmark::State& state) {
    namespace recorder = vst3_host::test_double;
    const auto module = load_double();
    auto switches = recorder::switches();
    switches.component.state_at_process = true;
    switches.component.record_process = false;
    recorder::set_switches(switches);
    const vst3_host::SavedPluginState saved{double_descriptor().uid, "AQID", ""};
    auto runtime = module ? vst3_host::instantiate_with_state(
                                module, double_descriptor(), "Tessaly", vst3_host::StereoLayoutRequest{},
                                vst3_host::ProcessConfig{}, vst3_host::EventConfig{}, saved)
                          : std::unexpected(vst3_host::HostError::processor_unavailable());
    if (!runtime) {
        state.SkipWithError(runtime.error().message.c_str());
        return;
    }
    for (auto _ : state) {
        if (auto flushed = vst3_host::flush_runtime(*runtime); !flushed) {
            state.SkipWithError(flushed.error().message.c_str());
            return;
        }
    }
    state.counters["per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FlushRestoredDouble)->Unit(benchmark::kMicrosecond);

}  // namespace
