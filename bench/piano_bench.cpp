// Piano render cost: all 24 voices sounding (keys with the full 20 partials, the worst case), a
// single voice, and an idle piano whose block cost must not grow with the block length.
// The "audio_s_per_cpu_s" counter is seconds of 48 kHz audio rendered per CPU second.
#include <benchmark/benchmark.h>

#include <vector>

#include "synth/piano_synth.hpp"

namespace {

constexpr float kRate = 48000.0f;
constexpr std::size_t kBlock = 256;

void strike_all(synth::PianoSynth& piano, int voices) {
    for (int i = 0; i < voices; ++i) piano.play_piano_note(static_cast<std::uint8_t>(36 + i), 0.0f, 0.8f);
}

void render_voices(benchmark::State& state) {
    const int voices = static_cast<int>(state.range(0));
    auto piano = synth::new_piano_synth(kRate);
    std::vector<float> left(kBlock), right(kBlock);
    strike_all(piano, voices);
    std::size_t blocks = 0;
    for (auto _ : state) {
        // Strike again every second so that every voice keeps sounding at full partial count.
        if (++blocks % 188 == 0) strike_all(piano, voices);
        piano.render_piano_block(left, right);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    const double frames = static_cast<double>(state.iterations()) * kBlock;
    state.SetItemsProcessed(static_cast<std::int64_t>(frames));
    state.counters["audio_s_per_cpu_s"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
    state.counters["sounding"] = static_cast<double>(voices);
}
BENCHMARK(render_voices)->Name("PianoRender/voices")->Arg(1)->Arg(24);

void render_idle(benchmark::State& state) {
    auto piano = synth::new_piano_synth(kRate);
    const auto frames = static_cast<std::size_t>(state.range(0));
    std::vector<float> left(frames), right(frames);
    for (auto _ : state) {
        piano.render_piano_block(left, right);
        benchmark::DoNotOptimize(piano);
    }
    state.counters["audio_s_per_cpu_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * frames / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK(render_idle)->Name("PianoRender/idle_block_frames")->Arg(64)->Arg(4096)->Arg(1 << 20);

}  // namespace
