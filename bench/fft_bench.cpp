// Prepared FFT against FFTW (single precision, split-free interleaved plan, FFTW_MEASURE) on the
// same sizes. BM_ForwardFft/n and BM_FftwForward/n give each side; BM_RatioToFftw/n times both on
// the same buffers and reports ratio = our time / FFTW's time. Goal: 256-point forward <= 2 us.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <complex>
#include <random>
#include <vector>

#include <fftw3.h>

#include "fft/prepared_fft.hpp"

namespace {

struct Input {
    std::vector<float> re, im;
    explicit Input(std::size_t n) : re(n), im(n) {
        std::mt19937_64 rng(n);
        std::uniform_real_distribution<float> d(-1.f, 1.f);
        for (std::size_t i = 0; i < n; ++i) {
            re[i] = d(rng);
            im[i] = d(rng);
        }
    }
};

struct Fftw {
    fftwf_complex* buffer;
    fftwf_plan plan;
    std::vector<std::complex<float>> source;
    explicit Fftw(int n) : source(n) {
        buffer = fftwf_alloc_complex(n);
        plan = fftwf_plan_dft_1d(n, buffer, buffer, FFTW_FORWARD, FFTW_MEASURE);
        const Input in(n);
        for (int i = 0; i < n; ++i) source[i] = {in.re[i], in.im[i]};
    }
    void refill() { std::copy(source.begin(), source.end(), reinterpret_cast<std::complex<float>*>(buffer)); }
    ~Fftw() {
        fftwf_destroy_plan(plan);
        fftwf_free(buffer);
    }
};

// Each round transforms fresh data (repeated transforms would overflow); the copy of 2n floats is
// a small part of the time and FFTW's rounds do the same.
template <void (*Transform)(const fft::PreparedFft&, std::span<float>, std::span<float>)>
void run_our_fft(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto fft = fft::new_prepared_fft(n);
    const Input source(n);
    Input in(n);
    for (auto _ : state) {
        std::copy(source.re.begin(), source.re.end(), in.re.begin());
        std::copy(source.im.begin(), source.im.end(), in.im.begin());
        Transform(fft, in.re, in.im);
        benchmark::DoNotOptimize(in.re.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ForwardFft(benchmark::State& state) { run_our_fft<fft::fft_forward>(state); }
void BM_InverseFft(benchmark::State& state) { run_our_fft<fft::fft_inverse>(state); }

void BM_FftwForward(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Fftw f(n);
    for (auto _ : state) {
        f.refill();
        fftwf_execute(f.plan);
        benchmark::DoNotOptimize(f.buffer);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RatioToFftw(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto fft = fft::new_prepared_fft(n);
    const Input source(n);
    Input in(n);
    Fftw f(static_cast<int>(n));
    using Clock = std::chrono::steady_clock;
    double ours = 0.0, theirs = 0.0;
    constexpr int kRounds = 64;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int r = 0; r < kRounds; ++r) {
            std::copy(source.re.begin(), source.re.end(), in.re.begin());
            std::copy(source.im.begin(), source.im.end(), in.im.begin());
            fft::fft_forward(fft, in.re, in.im);
            benchmark::DoNotOptimize(in.re.data());
        }
        auto t1 = Clock::now();
        for (int r = 0; r < kRounds; ++r) {
            f.refill();
            fftwf_execute(f.plan);
            benchmark::DoNotOptimize(f.buffer);
        }
        auto t2 = Clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        theirs += std::chrono::duration<double>(t2 - t1).count();
    }
    const double calls = static_cast<double>(state.iterations()) * kRounds;
    state.counters["ours_ns"] = ours / calls * 1e9;
    state.counters["fftw_ns"] = theirs / calls * 1e9;
    state.counters["ratio"] = ours / theirs;
}

void BM_SlicedForwardFft(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto fft = fft::new_prepared_fft(n);
    const Input source(n);
    Input in(n);
    for (auto _ : state) {
        std::copy(source.re.begin(), source.re.end(), in.re.begin());
        std::copy(source.im.begin(), source.im.end(), in.im.begin());
        fft::FftCursor cursor;
        while (!fft::fft_forward_slice(fft, in.re, in.im, cursor, 256)) {
        }
        benchmark::DoNotOptimize(in.re.data());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ForwardFft)->RangeMultiplier(4)->Range(64, 4096);
BENCHMARK(BM_InverseFft)->Arg(256)->Arg(4096);
BENCHMARK(BM_FftwForward)->RangeMultiplier(4)->Range(64, 4096);
BENCHMARK(BM_RatioToFftw)->RangeMultiplier(4)->Range(64, 4096);
BENCHMARK(BM_SlicedForwardFft)->Arg(4096);

}  // namespace
