// The rack's 21 modules one at a time at 48 kHz with their catalogue defaults, in 512-frame
// blocks of noise: each module's cost per sample and its speed as a multiple of real time.
// Goals: every module >= 250x real time (the compressor, capture, studio reverb and the six
// graph-backed modules included), stereo delay and drop pitch >= 200x, peak guard >= 2000x, the
// chorus reported; the amp head at model 0 (the default rig's) >= 400x, with four preamp stages
// >= 150x; for the default rig's share of the whole rack's budget, the gate >= 2000x.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "rack/catalogue.hpp"
#include "rack/module.hpp"

namespace {

constexpr float kRate = 48000.0f;
constexpr std::size_t kBlock = 512;

std::vector<float> noise(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> v(kBlock);
    for (float& x : v) x = d(rng);
    return v;
}

// Runs one module built with its catalogue defaults, `edit` changing the values first.
template <typename Edit>
void run_module(benchmark::State& state, rack::RackModuleKind kind, Edit edit) {
    const rack::RackModuleSpec& row = rack::rack_module(kind);
    rack::ModuleValues values{};
    for (std::size_t i = 0; i < row.controls.size(); ++i) values[i] = row.controls[i].default_value;
    edit(values, row);
    auto module = rack::create_rack_module_processor(kind, kRate, 1024);
    module->apply_controls(values, row);
    const std::vector<float> input_left = noise(1), input_right = noise(2);
    std::vector<float> left(kBlock), right(kBlock);
    const bool stereo = module->channel_mode() == rack::ChannelMode::Stereo;
    for (auto _ : state) {
        // Copying a block costs well under 0.1 ns per sample, less than pausing the timer.
        std::copy(input_left.begin(), input_left.end(), left.begin());
        std::copy(input_right.begin(), input_right.end(), right.begin());
        if (stereo) {
            module->process_stereo(left, right);
        } else {
            module->process_mono(left);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    const double frames = static_cast<double>(state.iterations()) * kBlock;
    state.counters["ns_per_sample"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    state.counters["x_realtime"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
}

void set(rack::ModuleValues& values, const rack::RackModuleSpec& row, std::string_view id, float v) {
    values[rack::control_index(row, id).index] = v;
}

void BM_Module(benchmark::State& state) {
    run_module(state, static_cast<rack::RackModuleKind>(state.range(0)), [](auto&, const auto&) {});
    state.SetLabel(std::string(rack::rack_module(static_cast<rack::RackModuleKind>(state.range(0))).id));
}

void BM_AmpModel(benchmark::State& state) {
    const auto model = static_cast<float>(state.range(0));
    run_module(state, rack::RackModuleKind::Amp, [model](auto& values, const auto& row) { set(values, row, "model", model); });
}

}  // namespace

BENCHMARK(BM_Module)->DenseRange(0, static_cast<int>(rack::kRackModuleCount) - 1);
BENCHMARK(BM_AmpModel)->DenseRange(0, 7);
