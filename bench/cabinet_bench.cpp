// Built-in cabinets: building the seven responses and their convolvers (what a cabinet module
// does when it is created; goals <= 20 ms at 48 kHz and <= 80 ms at 192 kHz), synthesising one
// response, and playing one cabinet at 48 kHz (goal >= 150x real time).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "fx/convolution/partitioned_convolver.hpp"
#include "rack/cabinet_ir.hpp"

namespace {

void BM_BuildCabinetSet(benchmark::State& state) {
    const auto rate = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) {
        std::vector<fx::PartitionedConvolver> convolvers;
        for (std::uint8_t model = 0; model < rack::kBuiltinCabinetCount; ++model) {
            convolvers.push_back(fx::build_partitioned_convolver(rack::synthesize_cabinet_ir(model, rate), 128));
        }
        benchmark::DoNotOptimize(convolvers.data());
    }
    state.SetLabel("7 models");
}

void BM_SynthesizeCabinetIr(benchmark::State& state) {
    const auto rate = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(rack::synthesize_cabinet_ir(0, rate));
}

void BM_PlayCabinet(benchmark::State& state) {
    const auto rate = static_cast<std::uint32_t>(state.range(0));
    auto conv = fx::build_partitioned_convolver(rack::synthesize_cabinet_ir(0, rate), 128);
    std::mt19937_64 rng(4);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> input(512), work(512);
    for (auto& x : input) x = d(rng);
    for (auto _ : state) {
        work = input;
        fx::process_convolver_block(conv, work);
        benchmark::DoNotOptimize(work.data());
    }
    const double frames = static_cast<double>(state.iterations()) * 512;
    state.counters["x_realtime"] = benchmark::Counter(frames / rate, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_BuildCabinetSet)->Arg(48000)->Arg(192000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SynthesizeCabinetIr)->Arg(48000)->Arg(192000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayCabinet)->Arg(48000)->Arg(192000);

}  // namespace
