// Partitioned convolver throughput at 48 kHz: x_realtime = seconds of audio per CPU second.
// The cabinet case is a 2016-sample response (a built-in cabinet at 48 kHz) with the rack's
// 128-sample partitions, mono as the cabinet module runs it; goal >= 150x real time.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "fx/convolution/partitioned_convolver.hpp"

namespace {

std::vector<float> noise(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> v(n);
    for (auto& x : v) x = d(rng);
    return v;
}

void BM_ConvolverMono(benchmark::State& state) {
    const auto ir_length = static_cast<std::size_t>(state.range(0));
    const auto partition = static_cast<std::uint64_t>(state.range(1));
    const std::size_t block = 256;
    auto conv = fx::build_partitioned_convolver(noise(ir_length, 1), partition);
    const auto input = noise(block, 2);
    std::vector<float> work(block);
    for (auto _ : state) {
        work = input;
        fx::process_convolver_block(conv, work);
        benchmark::DoNotOptimize(work.data());
    }
    const double frames = static_cast<double>(state.iterations()) * block;
    state.SetItemsProcessed(static_cast<std::int64_t>(frames));
    state.counters["x_realtime"] = benchmark::Counter(frames / 48000.0, benchmark::Counter::kIsRate);
}

void BM_BuildConvolver(benchmark::State& state) {
    const auto ir = noise(static_cast<std::size_t>(state.range(0)), 3);
    for (auto _ : state) benchmark::DoNotOptimize(fx::build_partitioned_convolver(ir, 128));
}

BENCHMARK(BM_ConvolverMono)->Args({2016, 128})->Args({4096, 128})->Args({4096, 512})->Args({512, 16});
BENCHMARK(BM_BuildConvolver)->Arg(2016)->Arg(4096);

}  // namespace
