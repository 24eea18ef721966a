// The prepared rack chain at 48 kHz in 512-frame stereo blocks: preparation time, the default rig
// ("Crystal Studio Clean"), all 21 modules, the empty chain (level ramp and output stage only),
// each module alone in the chain, for the per-module split of the default rig's budget, each of
// the 48 factory rigs by name, and the default rig on silence after a note. Goals: preparation <= 50 ms; default rig >= 60x real time
// (<= 347 ns per frame); all 21 modules >= 15x; every factory rig, the heaviest ("Bell Rotor
// Clean", "Gospel Rotary") included, >= 30x.
#include <benchmark/benchmark.h>

#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "rack/chain.hpp"
#include "rack/factory_rigs.hpp"

namespace {

constexpr unsigned kRate = 48000;
constexpr std::size_t kBlock = 512;
constexpr std::size_t kLoop = 48 * kBlock;  // half a second of input, replayed

// A decaying plucked tone with a little noise, so dynamics modules see transients.
std::vector<float> guitar_like(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<float> d(-0.02f, 0.02f);
    std::vector<float> v(kLoop);
    for (std::size_t i = 0; i < kLoop; ++i) {
        const double t = static_cast<double>(i % 12000) / kRate;
        v[i] = static_cast<float>(0.4 * std::exp(-4.0 * t) * (std::sin(2.0 * M_PI * 110.0 * t) + 0.5 * std::sin(2.0 * M_PI * 220.0 * t))) + d(rng);
    }
    return v;
}

// Cost per frame and speed as a multiple of real time, for runs of one block per iteration.
void report_frames(benchmark::State& state) {
    const double frames = static_cast<double>(state.iterations()) * kBlock;
    state.counters["ns_per_frame"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    state.counters["x_realtime"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
}

void run_chain(benchmark::State& state, const rack::RackState& rack_state) {
    rack::PreparedChain chain = rack::prepare_rack_chain(rack_state, kRate);
    const std::vector<float> input = guitar_like(7);
    std::vector<float> left(kBlock), right(kBlock);
    std::size_t at = 0;
    for (auto _ : state) {
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(at), kBlock, left.begin());
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(at), kBlock, right.begin());
        at = (at + kBlock) % kLoop;
        rack::process_rack_chain(chain, left, right);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    report_frames(state);
}

rack::RackState only(std::initializer_list<std::uint8_t> kinds) {
    rack::RackState s = rack::default_rack_state();
    for (auto& block : s.modules) block.enabled = false;
    for (std::uint8_t k : kinds) s.modules[k].enabled = true;
    s.chain = rack::chain_from_kinds(std::vector<std::uint8_t>(kinds));
    return s;
}

void BM_PrepareRackChain(benchmark::State& state) {
    const rack::RackState s = rack::default_rack_state();
    for (auto _ : state) {
        rack::PreparedChain chain = rack::prepare_rack_chain(s, kRate);
        benchmark::DoNotOptimize(chain.slots.data());
    }
}
BENCHMARK(BM_PrepareRackChain)->Unit(benchmark::kMillisecond);

void BM_DefaultRig(benchmark::State& state) { run_chain(state, rack::default_rack_state()); }
BENCHMARK(BM_DefaultRig);

// The default rig on silence after a note has died away (24 s of silence played before the
// timing), when the filters' states have decayed far below the smallest normal float. Goal: the
// default rig's speed while it plays.
void BM_DefaultRigInSilence(benchmark::State& state) {
    rack::PreparedChain chain = rack::prepare_rack_chain(rack::default_rack_state(), kRate);
    const std::vector<float> note = guitar_like(7);
    std::vector<float> left(kBlock), right(kBlock);
    for (std::size_t at = 0; at < kLoop; at += kBlock) {
        std::copy_n(note.begin() + static_cast<std::ptrdiff_t>(at), kBlock, left.begin());
        std::copy_n(note.begin() + static_cast<std::ptrdiff_t>(at), kBlock, right.begin());
        rack::process_rack_chain(chain, left, right);
    }
    const auto silence = [&] {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        rack::process_rack_chain(chain, left, right);
    };
    for (std::size_t frames = 0; frames < 24 * kRate; frames += kBlock) silence();
    for (auto _ : state) {
        silence();
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    report_frames(state);
}
BENCHMARK(BM_DefaultRigInSilence);

void BM_AllModules(benchmark::State& state) {
    rack::RackState s = rack::default_rack_state();
    std::vector<std::uint8_t> kinds;
    for (std::uint8_t k = 0; k < rack::kRackModuleCount; ++k) {
        kinds.push_back(k);
        s.modules[k].enabled = true;
    }
    s.chain = rack::chain_from_kinds(kinds);
    run_chain(state, s);
}
BENCHMARK(BM_AllModules);

void BM_EmptyChain(benchmark::State& state) { run_chain(state, only({})); }
BENCHMARK(BM_EmptyChain);

// One module alone in the chain with the default rig's settings; subtract the empty chain for
// the module's own share.
void BM_ModuleAlone(benchmark::State& state) {
    const auto kind = static_cast<std::uint8_t>(state.range(0));
    state.SetLabel(std::string(rack::rack_catalogue()[kind].id));
    run_chain(state, only({kind}));
}
BENCHMARK(BM_ModuleAlone)->DenseRange(0, static_cast<int>(rack::kRackModuleCount) - 1);

// One row per factory rig, named after it: the default rig, then tables A to D in order.
void BM_FactoryRig(benchmark::State& state, std::string name) {
    const std::optional<rack::RackState> rig = rack::factory_rig_state(name);
    if (!rig) {
        state.SkipWithError(("no factory rig is named " + name).c_str());
        return;
    }
    run_chain(state, *rig);
}

[[maybe_unused]] const bool kFactoryRigsRegistered = [] {
    std::vector<std::string> names{std::string(rack::kDefaultRigName)};
    for (const rack::FactoryRig& rig : rack::factory_rig_table()) names.emplace_back(rig.name);
    for (const std::string& name : names) benchmark::RegisterBenchmark(("BM_FactoryRig/" + name).c_str(), BM_FactoryRig, name);
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
