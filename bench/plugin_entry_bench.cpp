// The plug-in's entry goals: queryInterface + release within 20 ns, a factory with its class
// description and release within 2 us, createInstance within 20 ms (the first take prepares in
// the background). The release of an instance whose first take is still composing is reported:
// it waits for that composition to end.
#include <benchmark/benchmark.h>

#include <chrono>

#include "player_kit/vst/plugin_factory.hpp"
#include "vst3_abi/component.hpp"
#include "vst3_abi/edit_controller.hpp"

namespace {

using namespace player_kit;
using namespace player_kit::vst;
using Clock = std::chrono::steady_clock;

const ProductIdentity kIdentity{"Tessaly", "TS\u201301", 0x4AA9FD};

vst3_abi::IComponent* new_component(vst3_abi::IPluginFactory& factory) {
    void* out = nullptr;
    if (factory.createInstance(kPluginClassId, vst3_abi::IComponent::iid, &out) != vst3_abi::kResultOk) return nullptr;
    return static_cast<vst3_abi::IComponent*>(out);
}

void BM_QueryInterfaceAndRelease(benchmark::State& state) {
    vst3_abi::IPluginFactory* factory = get_plugin_factory(kIdentity);
    vst3_abi::IComponent* component = new_component(*factory);
    if (component == nullptr) {
        state.SkipWithError("no instance");
        return;
    }
    for (auto _ : state) {
        void* out = nullptr;
        component->queryInterface(vst3_abi::IEditController::iid, &out);
        benchmark::DoNotOptimize(out);
        static_cast<vst3_abi::IEditController*>(out)->release();
    }
    component->release();
    factory->release();
}
BENCHMARK(BM_QueryInterfaceAndRelease);

void BM_FactoryClassInfoAndRelease(benchmark::State& state) {
    for (auto _ : state) {
        vst3_abi::IPluginFactory* factory = get_plugin_factory(kIdentity);
        void* second = nullptr;
        factory->queryInterface(vst3_abi::IPluginFactory2::iid, &second);
        auto* factory2 = static_cast<vst3_abi::IPluginFactory2*>(second);
        vst3_abi::PClassInfo2 info{};
        factory2->getClassInfo2(0, &info);
        benchmark::DoNotOptimize(info);
        factory2->release();
        factory->release();
    }
}
BENCHMARK(BM_FactoryClassInfoAndRelease);

// createInstance alone is timed; each instance is then released mid-take, timed apart.
void BM_CreateInstance(benchmark::State& state) {
    vst3_abi::IPluginFactory* factory = get_plugin_factory(kIdentity);
    double release_seconds = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        vst3_abi::IComponent* component = new_component(*factory);
        const auto created = Clock::now();
        if (component == nullptr) {
            state.SkipWithError("no instance");
            break;
        }
        component->release();
        const auto released = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(created - start).count());
        release_seconds += std::chrono::duration<double>(released - created).count();
    }
    factory->release();
    state.counters["release_mid_take_ms"] =
        benchmark::Counter(release_seconds * 1e3 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_CreateInstance)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
