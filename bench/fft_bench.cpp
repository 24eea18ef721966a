// Prepared FFT against FFTW (single precision) at every power of two from 64 to 16384.
// FFTW is planned once per size and layout with FFTW_MEASURE and the plan is kept for the whole
// run, so a loaded machine cannot make it pick another plan between rows. Two comparisons per
// size: BM_RatioToFftwInterleaved against FFTW's interleaved complex plan (its fastest layout)
// and BM_RatioToFftwSplit against its split-array plan (our layout). Each reports the minimum
// time per transform over its rounds for both sides and ratio = ours / FFTW's.
// Goals: ratio <= 1.5 against the interleaved plan and <= 1 against the split plan.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <complex>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include <fftw3.h>

#include "fft/prepared_fft.hpp"

namespace {

constexpr std::int64_t kSmallest = 64;
constexpr std::int64_t kLargest = 16384;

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

// One size's FFTW plans over their own buffers, made on first use and kept until exit.
struct FftwPlans {
    Input source;
    fftwf_complex* interleaved = nullptr;
    float* split_re = nullptr;
    float* split_im = nullptr;
    fftwf_plan interleaved_plan = nullptr;
    fftwf_plan split_plan = nullptr;

    explicit FftwPlans(int n) : source(static_cast<std::size_t>(n)) {
        interleaved = fftwf_alloc_complex(static_cast<std::size_t>(n));
        split_re = fftwf_alloc_real(static_cast<std::size_t>(n));
        split_im = fftwf_alloc_real(static_cast<std::size_t>(n));
        interleaved_plan = fftwf_plan_dft_1d(n, interleaved, interleaved, FFTW_FORWARD, FFTW_MEASURE);
        const fftwf_iodim dim{n, 1, 1};
        split_plan = fftwf_plan_guru_split_dft(1, &dim, 0, nullptr, split_re, split_im, split_re, split_im,
                                               FFTW_MEASURE);
    }
    FftwPlans(const FftwPlans&) = delete;
    FftwPlans& operator=(const FftwPlans&) = delete;
    ~FftwPlans() {
        if (interleaved_plan) fftwf_destroy_plan(interleaved_plan);
        if (split_plan) fftwf_destroy_plan(split_plan);
        fftwf_free(interleaved);
        fftwf_free(split_re);
        fftwf_free(split_im);
    }

    void run_interleaved() {
        auto* z = reinterpret_cast<std::complex<float>*>(interleaved);
        for (std::size_t i = 0; i < source.re.size(); ++i) z[i] = {source.re[i], source.im[i]};
        fftwf_execute(interleaved_plan);
        benchmark::DoNotOptimize(interleaved);
    }
    void run_split() {
        std::copy(source.re.begin(), source.re.end(), split_re);
        std::copy(source.im.begin(), source.im.end(), split_im);
        fftwf_execute_split_dft(split_plan, split_re, split_im, split_re, split_im);
        benchmark::DoNotOptimize(split_re);
    }
};

FftwPlans& plans_for(int n) {
    static std::map<int, std::unique_ptr<FftwPlans>> cache;
    auto& slot = cache[n];
    if (!slot) slot = std::make_unique<FftwPlans>(n);
    return *slot;
}

struct Ours {
    fft::PreparedFft fft;
    Input source;
    Input work;
    explicit Ours(std::size_t n) : fft(fft::new_prepared_fft(n)), source(n), work(n) {}
    void run_forward() {
        std::copy(source.re.begin(), source.re.end(), work.re.begin());
        std::copy(source.im.begin(), source.im.end(), work.im.begin());
        fft::fft_forward(fft, work.re, work.im);
        benchmark::DoNotOptimize(work.re.data());
    }
};

// Each round transforms fresh data (repeated transforms would overflow); both sides copy their
// input in the same way, a small part of the time.
template <void (*Transform)(const fft::PreparedFft&, std::span<float>, std::span<float>)>
void run_our_fft(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    Ours ours(n);
    for (auto _ : state) {
        std::copy(ours.source.re.begin(), ours.source.re.end(), ours.work.re.begin());
        std::copy(ours.source.im.begin(), ours.source.im.end(), ours.work.im.begin());
        Transform(ours.fft, ours.work.re, ours.work.im);
        benchmark::DoNotOptimize(ours.work.re.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ForwardFft(benchmark::State& state) { run_our_fft<fft::fft_forward>(state); }
void BM_InverseFft(benchmark::State& state) { run_our_fft<fft::fft_inverse>(state); }

void BM_FftwInterleaved(benchmark::State& state) {
    auto& plans = plans_for(static_cast<int>(state.range(0)));
    for (auto _ : state) plans.run_interleaved();
    state.SetItemsProcessed(state.iterations());
}

void BM_FftwSplit(benchmark::State& state) {
    auto& plans = plans_for(static_cast<int>(state.range(0)));
    for (auto _ : state) plans.run_split();
    state.SetItemsProcessed(state.iterations());
}

// Times rounds of both sides alternately and keeps each side's fastest round, so a burst of load
// on a shared machine lengthens a round rather than the figure.
template <void (FftwPlans::*Theirs)()>
void run_ratio(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    Ours ours(n);
    auto& plans = plans_for(static_cast<int>(n));
    using Clock = std::chrono::steady_clock;
    // About 50 us a round at every size keeps the clock's own cost out of the figure.
    const int rounds = std::max<int>(4, static_cast<int>(65536 / n));
    double best_ours = std::numeric_limits<double>::infinity();
    double best_theirs = std::numeric_limits<double>::infinity();
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int r = 0; r < rounds; ++r) ours.run_forward();
        const auto t1 = Clock::now();
        for (int r = 0; r < rounds; ++r) (plans.*Theirs)();
        const auto t2 = Clock::now();
        best_ours = std::min(best_ours, std::chrono::duration<double>(t1 - t0).count() / rounds);
        best_theirs = std::min(best_theirs, std::chrono::duration<double>(t2 - t1).count() / rounds);
    }
    if (!(best_theirs > 0.0)) {
        state.SkipWithError("FFTW's transform took no measurable time");
        return;
    }
    state.counters["ours_ns"] = best_ours * 1e9;
    state.counters["fftw_ns"] = best_theirs * 1e9;
    state.counters["ratio"] = best_ours / best_theirs;
}

void BM_RatioToFftwInterleaved(benchmark::State& state) { run_ratio<&FftwPlans::run_interleaved>(state); }
void BM_RatioToFftwSplit(benchmark::State& state) { run_ratio<&FftwPlans::run_split>(state); }

void BM_SlicedForwardFft(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    Ours ours(n);
    for (auto _ : state) {
        std::copy(ours.source.re.begin(), ours.source.re.end(), ours.work.re.begin());
        std::copy(ours.source.im.begin(), ours.source.im.end(), ours.work.im.begin());
        fft::FftCursor cursor;
        while (!fft::fft_forward_slice(ours.fft, ours.work.re, ours.work.im, cursor, 256)) {
        }
        benchmark::DoNotOptimize(ours.work.re.data());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ForwardFft)->RangeMultiplier(2)->Range(kSmallest, kLargest);
BENCHMARK(BM_InverseFft)->Arg(256)->Arg(4096);
BENCHMARK(BM_FftwInterleaved)->RangeMultiplier(2)->Range(kSmallest, kLargest);
BENCHMARK(BM_FftwSplit)->RangeMultiplier(2)->Range(kSmallest, kLargest);
BENCHMARK(BM_RatioToFftwInterleaved)->RangeMultiplier(2)->Range(kSmallest, kLargest)->MinTime(0.2);
BENCHMARK(BM_RatioToFftwSplit)->RangeMultiplier(2)->Range(kSmallest, kLargest)->MinTime(0.2);
BENCHMARK(BM_SlicedForwardFft)->Arg(4096);

}  // namespace
