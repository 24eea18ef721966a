// Throughput of the effect engines the guitar rack calls directly, at 48 kHz stereo in blocks of
// 512 frames. Counters: x_realtime = seconds of audio per CPU second (goal >= 100 each),
// time_per_frame = CPU time per stereo frame.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "fx/dynamics/compressor.hpp"
#include "fx/loudness/limiter.hpp"
#include "fx/modulation/chorus_voices.hpp"
#include "fx/outputdynamics/rack.hpp"
#include "fx/reverb/dattorro.hpp"
#include "fx/spatial/stereo_chorus.hpp"
#include "fx/spatial/wet_tone.hpp"
#include "fx/stretch/pitch_shifter.hpp"

namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kBlock = 512;

struct Buffers {
    std::vector<float> left, right;
    explicit Buffers(float peak = 0.9f) : left(kBlock), right(kBlock) {
        std::mt19937_64 rng(1);
        std::uniform_real_distribution<float> d(-peak, peak);
        for (std::size_t i = 0; i < kBlock; ++i) {
            left[i] = d(rng);
            right[i] = d(rng);
        }
    }
};

void report(benchmark::State& state) {
    const double frames = static_cast<double>(state.iterations()) * kBlock;
    state.SetItemsProcessed(static_cast<std::int64_t>(frames));
    state.counters["x_realtime"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
    // Seconds of CPU per stereo frame (printed with an SI prefix, e.g. "180n" = 180 ns).
    state.counters["time_per_frame"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Noise peaking at `peak`: 0.9 keeps the limiters working on every block (their worst case);
// 0.25 stays under their ceilings, the common case of a mixed guitar signal.
template <typename Step>
void run(benchmark::State& state, Step step, float peak = 0.9f) {
    Buffers in(peak);
    Buffers work;
    for (auto _ : state) {
        work.left = in.left;
        work.right = in.right;
        step(std::span(work.left), std::span(work.right));
        benchmark::DoNotOptimize(work.left.data());
        benchmark::ClobberMemory();
    }
    report(state);
}

template <typename Frame>
auto per_frame(Frame frame) {
    return [frame](std::span<float> l, std::span<float> r) mutable {
        for (std::size_t i = 0; i < l.size(); ++i) std::tie(l[i], r[i]) = frame(l[i], r[i]);
    };
}

void BM_OutputStageLive(benchmark::State& state) {
    auto stage = fx::new_rack_output_stage(kRate);
    run(state, [&](std::span<float> l, std::span<float> r) {
        fx::apply_rack_output_level(stage, l, r);
        fx::process_rack_output_stage(stage, l, r, false);
    });
}

void BM_OutputStageTruePeak(benchmark::State& state) {
    auto stage = fx::new_rack_output_stage(kRate);
    fx::PeakGuardSettings s;
    s.mode = fx::PeakGuardMode::TruePeak;
    fx::configure_rack_output_stage(stage, 1.0f, 1, s);
    run(state, [&](std::span<float> l, std::span<float> r) { fx::process_rack_output_stage(stage, l, r, false); },
        static_cast<float>(state.range(0)) / 100.0f);
}

void BM_TruePeakLimiter(benchmark::State& state) {
    auto limiter = fx::new_true_peak_limiter(kRate, {});
    run(state, per_frame([&](float a, float b) { return fx::process_true_peak_limiter_frame(*limiter, a, b); }),
        static_cast<float>(state.range(0)) / 100.0f);
}

void BM_Compressor(benchmark::State& state) {
    auto c = fx::new_compressor(kRate, {});
    fx::CompressorParameters p;
    p.high_pass_hz = 80.0f;
    p.low_pass_hz = 9000.0f;
    p.rms_blend = 0.5f;
    p.link = 0.5f;
    fx::set_compressor_parameters(c, p);
    run(state, per_frame([&](float a, float b) {
        return fx::compose_compressor_output(a, b, fx::process_compressor_frame(c, a, b), 0.8f);
    }));
}

void BM_PeakGuardedCompressor(benchmark::State& state) {
    auto node = fx::new_peak_guarded_compressor(kRate, {});
    run(state, per_frame([&](float a, float b) { return fx::process_peak_guarded_compressor_frame(node, a, b); }));
}

void BM_PlateReverb(benchmark::State& state) {
    auto reverb = fx::new_dattorro_reverb(kRate);
    fx::set_wet_tone_stage(reverb.post, 120.0, 8000.0, 1.2);
    run(state, per_frame([&](float a, float b) { return fx::process_dattorro_frame(reverb, a, b); }));
}

void BM_PitchShifterStereo(benchmark::State& state) {
    auto left = fx::new_pitch_shifter(kRate), right = fx::new_pitch_shifter(kRate);
    fx::set_pitch_shift_semitones(left, 12.0f);
    fx::set_pitch_shift_semitones(right, -5.0f);
    run(state, [&](std::span<float> l, std::span<float> r) {
        for (float& x : l) x = fx::process_pitch_shifter_sample(left, x);
        for (float& x : r) x = fx::process_pitch_shifter_sample(right, x);
    });
}

void BM_ChorusVoiceBankStereo(benchmark::State& state) {
    const fx::ChorusVoiceSettings s{.voices = 4, .rate = 0.9f, .depth = 0.7f};
    auto left = fx::new_chorus_channel_voices(kRate, s), right = fx::new_chorus_channel_voices(kRate, s);
    run(state, [&](std::span<float> l, std::span<float> r) {
        fx::process_chorus_channel_voices(left, l);
        fx::process_chorus_channel_voices(right, r);
    });
}

void BM_StereoChorus(benchmark::State& state) {
    auto chorus = fx::build_standalone_stereo_chorus(kRate, {.triangle_blend = 0.3, .voices = 4});
    run(state, per_frame([&](float a, float b) { return fx::run_stereo_chorus_frame(chorus, a, b, true); }));
}

void BM_RackStereoChorus(benchmark::State& state) {
    auto wrapper = fx::new_stereo_chorus(kRate);
    wrapper.mix.target = 1.0;
    run(state, per_frame([&](float a, float b) { return fx::process_stereo_chorus_frame(wrapper, a, b, a, b); }));
}

void BM_WetToneStage(benchmark::State& state) {
    auto stage = fx::new_wet_tone_stage(kRate);
    fx::set_wet_tone_stage(stage, 150.0, 7000.0, 1.4);
    run(state, per_frame([&](float a, float b) { return fx::process_wet_tone_frame(stage, a, b); }));
}

BENCHMARK(BM_OutputStageLive);
BENCHMARK(BM_OutputStageTruePeak)->Arg(90)->Arg(25);  // noise peak in percent of full scale
BENCHMARK(BM_TruePeakLimiter)->Arg(90)->Arg(25);
BENCHMARK(BM_Compressor);
BENCHMARK(BM_PeakGuardedCompressor);
BENCHMARK(BM_PlateReverb);
BENCHMARK(BM_PitchShifterStereo);
BENCHMARK(BM_ChorusVoiceBankStereo);
BENCHMARK(BM_StereoChorus);
BENCHMARK(BM_RackStereoChorus);
BENCHMARK(BM_WetToneStage);

}  // namespace
