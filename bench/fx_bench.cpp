// Throughput of the effect engines the guitar rack calls directly, and of the studio engines
// behind its graph-backed modules, at 48 kHz stereo in blocks of 512 frames. Counters:
// x_realtime = seconds of audio per CPU second (goal >= 100 each), time_per_frame = CPU time per
// stereo frame. The studio engines run at rest and with every parameter gliding (a fresh value
// block each frame, as the graph hands them over).
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "fx/dynamics/compressor.hpp"
#include "fx/dynamics/dynamic_eq.hpp"
#include "fx/gate/expander.hpp"
#include "fx/graph/descriptors.hpp"
#include "fx/modulation/stereo_motion.hpp"
#include "fx/loudness/limiter.hpp"
#include "fx/modulation/chorus_voices.hpp"
#include "fx/outputdynamics/rack.hpp"
#include "fx/reverb/dattorro.hpp"
#include "fx/spatial/pattern.hpp"
#include "fx/spatial/phaser.hpp"
#include "fx/spatial/rotary.hpp"
#include "fx/spatial/stereo_chorus.hpp"
#include "fx/spatial/wet_tone.hpp"
#include "fx/stretch/pitch_shifter.hpp"
#include "fx/tremolo/harmonic.hpp"
#include "fx/graph/runtime.hpp"
#include "fx/resonance/suppressor.hpp"

namespace {

// Each throughput benchmark builds one engine, wraps its call in a step over a 512-frame stereo
// block and hands it to run, which refills the block with the same noise, times the step and
// reports the speed. Engines that work frame by frame pass through per_frame, which turns a frame
// call into a block step. Those driven by a value block also pass through run_studio, which
// configures the engine before each frame. Engine state lives outside the step and carries on from
// block to block. The resonance worst-frame benchmark instead reads the clock around each single
// frame.
constexpr double kRate = 48000.0;
constexpr std::size_t kBlock = 512;

// One block of stereo noise. The fixed seed makes the samples the same on every run, so results
// can be compared, and drawing left and right in turn from one generator gives the two channels
// different signals.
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

// Must be called after the timed loop, when the iteration count is final. For example, 9375
// iterations are 4,800,000 frames or 100 seconds of audio; if they took 0.5 s of CPU, x_realtime
// is 200 and the inverted rate gives about 104 ns per frame.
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
    // Only the size of this buffer matters, since its noise is overwritten before the first step;
    // being as large as the input, it takes the copies without allocating.
    Buffers work;
    for (auto _ : state) {
        // The steps write their output over their input, so without this copy each round would
        // process the result of the last one. The copy is inside the timed region and adds a
        // little to every figure.
        work.left = in.left;
        work.right = in.right;
        step(std::span(work.left), std::span(work.right));
        benchmark::DoNotOptimize(work.left.data());
        // Makes the compiler treat the samples as read by someone else, so the step's writes to
        // the block cannot be dropped.
        benchmark::ClobberMemory();
    }
    report(state);
}

template <typename Frame>
auto per_frame(Frame frame) {
    // The frame call finishes before std::tie assigns, so both inputs are read before either is
    // overwritten. The callable is copied into the step, but the lambdas passed in capture their
    // engine by reference and so keep working on the caller's state. The right span must be at
    // least as long as the left, which sets the loop count.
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

// Configures the true-peak mode before the loop, so the setup is not timed. The argument becomes
// the noise peak, 25 turning into 0.25.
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
    // A frame takes two calls: the result of the compressor is handed, with the unprocessed pair,
    // to the function that forms the output. The figure covers both.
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
    run(state, [&](std::span<float> l, std::span<float> r) { fx::process_dattorro_block(reverb, l, r); });
}

// Each channel has its own shifter, because a shifter keeps state for one signal. Left goes up an
// octave, doubling the frequency, and right goes down five semitones, to about 0.75 of it, so both
// directions are timed.
void BM_PitchShifterStereo(benchmark::State& state) {
    auto left = fx::new_pitch_shifter(kRate), right = fx::new_pitch_shifter(kRate);
    fx::set_pitch_shift_semitones(left, 12.0f);
    fx::set_pitch_shift_semitones(right, -5.0f);
    run(state, [&](std::span<float> l, std::span<float> r) {
        for (float& x : l) x = fx::process_pitch_shifter_sample(left, x);
        for (float& x : r) x = fx::process_pitch_shifter_sample(right, x);
    });
}

// Four voices are set for each channel's own bank, and each bank takes its whole channel as one
// block instead of going through per_frame.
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
    // The frame call takes two stereo pairs, and both are given the same input here.
    run(state, per_frame([&](float a, float b) { return fx::process_stereo_chorus_frame(wrapper, a, b, a, b); }));
}

void BM_WetToneStage(benchmark::State& state) {
    auto stage = fx::new_wet_tone_stage(kRate);
    fx::set_wet_tone_stage(stage, 150.0, 7000.0, 1.4);
    run(state, per_frame([&](float a, float b) { return fx::process_wet_tone_frame(stage, a, b); }));
}

// A studio engine's value block, handed over every frame as the graph does: the kind's defaults
// at rest; gliding, every value moves on a one-second triangle between the default and 30 % of
// the way to its maximum.
template <std::size_t N>
struct ValueGlide {
    std::array<double, N> from{}, to{};
    std::size_t frame = 0;
    // Reads the first N catalogue rows of the kind, so N must not exceed the number of rows. A
    // value with default 2 and maximum 12 glides towards 2 + 0.3 * 10 = 5.
    explicit ValueGlide(fx::NodeKindCode code) {
        const auto rows = fx::catalogue_rows(static_cast<std::uint8_t>(code));
        for (std::size_t i = 0; i < N; ++i) {
            from[i] = rows[i].default_value;
            to[i] = rows[i].default_value + 0.3 * (rows[i].max - rows[i].default_value);
        }
    }
    std::array<double, N> next(bool glide) {
        if (!glide) return from;
        // t runs from 0 up to 2 in 48,000 calls and w folds it into a triangle: frame 12,000 gives
        // 0.5, frame 24,000 gives 1 and frame 36,000 gives 0.5 again. w is almost back at 0 when
        // the count wraps, so the values do not jump there. At rest the counter stays put.
        const double t = static_cast<double>(frame++ % 48000) / 24000.0;
        const double w = t < 1.0 ? t : 2.0 - t;
        std::array<double, N> v;
        for (std::size_t i = 0; i < N; ++i) v[i] = from[i] + (to[i] - from[i]) * w;
        return v;
    }
};

// Runs `configure` and `process` per frame.
template <std::size_t N, typename Node, typename Process, typename Configure>
void run_studio(benchmark::State& state, fx::NodeKindCode code, Node& node, Process process, Configure configure) {
    // The benchmark's argument picks the mode. At rest configure is still called for every frame,
    // with unchanged values, so both rows include the cost of handing over a value block.
    const bool glide = state.range(0) != 0;
    // Lives outside the block step, so a glide runs on across block boundaries; one full triangle
    // spans 93.75 blocks.
    ValueGlide<N> values(code);
    run(state, per_frame([&](float a, float b) {
            // Configuring comes first so that the frame is processed with the values just handed
            // over.
            configure(node, values.next(glide));
            return process(node, a, b);
        }),
        0.5f);
}

template <std::size_t N>
std::array<double, N> defaults_of(fx::NodeKindCode code) {
    // Engines are built from the same defaults that run_studio hands over at rest, so the first
    // configure call brings no new values.
    return ValueGlide<N>(code).from;
}

void BM_StereoMotion(benchmark::State& state) {
    constexpr auto code = fx::NodeKindCode::StereoMotionTremolo;
    auto node = fx::new_stereo_motion(kRate, fx::kMotionTremolo, defaults_of<fx::kStereoMotionParameters>(code));
    // The lambda supplies the fixed last argument, since run_studio calls process with just the
    // node and two samples. The other engines whose frame call takes 120.0 are wrapped for the
    // same reason.
    run_studio<fx::kStereoMotionParameters>(
        state, code, node, [](auto& n, float a, float b) { return fx::process_stereo_motion_frame(n, a, b, 120.0); },
        fx::configure_stereo_motion);
}

void BM_HarmonicTremolo(benchmark::State& state) {
    constexpr auto code = fx::NodeKindCode::HarmonicTremolo;
    auto node = fx::new_harmonic_tremolo(kRate, defaults_of<fx::kHarmonicTremoloParameters>(code));
    run_studio<fx::kHarmonicTremoloParameters>(
        state, code, node, [](auto& n, float a, float b) { return fx::process_harmonic_tremolo_frame(n, a, b, 120.0); },
        fx::configure_harmonic_tremolo);
}

void BM_StereoPhaser(benchmark::State& state) {
    constexpr auto code = fx::NodeKindCode::StereoPhaser;
    auto node = fx::new_stereo_phaser(kRate, defaults_of<fx::kStereoPhaserParameters>(code));
    run_studio<fx::kStereoPhaserParameters>(
        state, code, node, [](auto& n, float a, float b) { return fx::process_stereo_phaser_frame(n, a, b, 120.0); },
        fx::configure_stereo_phaser);
}

void BM_RotarySpeaker(benchmark::State& state) {
    constexpr auto code = fx::NodeKindCode::RotarySpeaker;
    // The storage is planned for the same rate the speaker runs at. The frame function already
    // takes just a node and two samples, so it is passed without a wrapper.
    auto node = fx::new_rotary_speaker(kRate, *fx::plan_rotary_storage(kRate), defaults_of<fx::kRotaryParameters>(code));
    run_studio<fx::kRotaryParameters>(state, code, node, fx::process_rotary_frame, fx::configure_rotary_speaker);
}

void BM_StereoExpander(benchmark::State& state) {
    constexpr auto code = fx::NodeKindCode::Expander;
    auto node = fx::new_stereo_expander(kRate, 2, defaults_of<fx::kStereoExpanderParameters>(code));
    run_studio<fx::kStereoExpanderParameters>(state, code, node, fx::process_stereo_expander_frame,
                                              fx::configure_stereo_expander);
}

void BM_DynamicEq(benchmark::State& state) {
    constexpr auto code = fx::NodeKindCode::DynamicEq;
    auto node = fx::new_dynamic_eq(kRate, defaults_of<fx::kDynamicEqParameters>(code));
    run_studio<fx::kDynamicEqParameters>(state, code, node, fx::process_dynamic_eq_frame, fx::configure_dynamic_eq);
}

void BM_PatternDelay(benchmark::State& state) {
    constexpr auto code = fx::NodeKindCode::PatternDelay;
    auto node = fx::new_pattern_delay(*fx::pattern_delay_storage(kRate), defaults_of<fx::kPatternDelayParameters>(code));
    run_studio<fx::kPatternDelayParameters>(
        state, code, node,
        [](auto& n, float a, float b) {
            // This engine's pair is narrowed to float explicitly before per_frame writes it into
            // the float buffers.
            const auto [l, r] = fx::process_pattern_delay_frame(n, a, b, 120.0);
            return std::pair{static_cast<float>(l), static_cast<float>(r)};
        },
        fx::configure_pattern_delay);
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
// Argument: 0 at rest, 1 with every parameter gliding.
BENCHMARK(BM_StereoMotion)->Arg(0)->Arg(1);
// run_studio reads range(0), so a benchmark built on it has to be registered with an argument.
BENCHMARK(BM_HarmonicTremolo)->Arg(0)->Arg(1);
BENCHMARK(BM_StereoPhaser)->Arg(0)->Arg(1);
BENCHMARK(BM_RotarySpeaker)->Arg(0)->Arg(1);
BENCHMARK(BM_StereoExpander)->Arg(0)->Arg(1);
BENCHMARK(BM_DynamicEq)->Arg(0)->Arg(1);
BENCHMARK(BM_PatternDelay)->Arg(0)->Arg(1);

}  // namespace

// Delay and space engines: stereo delay, room, acoustic room, flanger, stereo detune. Goals at
// 48 kHz: room and acoustic room under 400 ns per stereo frame; the others >= 100x real time.
#include "fx/spatial/detune.hpp"
#include "fx/spatial/flanger.hpp"
#include "fx/spatial/room.hpp"
#include "fx/spatial/stereo_delay.hpp"

namespace {

void BM_StereoDelay(benchmark::State& state) {
    constexpr auto code = fx::NodeKindCode::StereoDelay;
    auto node = fx::new_stereo_delay_node(kRate, *fx::plan_stereo_delay_storage(kRate),
                                          defaults_of<fx::kStereoDelayParameters>(code));
    run_studio<fx::kStereoDelayParameters>(
        state, code, node, [](auto& n, float a, float b) { return fx::process_stereo_delay_frame(n, a, b, 120.0); },
        fx::configure_stereo_delay_node);
}

// At rest the graph hands a settled room whole chunks, through its block entry; gliding, a fresh
// value block and one frame at a time.
template <std::size_t N, typename Configure>
void run_room(benchmark::State& state, fx::NodeKindCode code, fx::RoomReverb& node, Configure configure) {
    // The gliding path configures the room before each frame. The path at rest makes no configure
    // call and relies on the values given at construction, so the two rows differ in both value
    // handling and block size. Both use noise peaking at 0.5, which keeps their input the same.
    if (state.range(0) != 0) {
        run_studio<N>(state, code, node, fx::process_room_frame, configure);
        return;
    }
    run(state, [&](std::span<float> l, std::span<float> r) { fx::process_room_block(node, l, r); }, 0.5f);
}

void BM_Room(benchmark::State& state) {
    constexpr auto code = fx::NodeKindCode::Room;
    auto node = fx::new_room_reverb(*fx::plan_room_storage(kRate), defaults_of<fx::kRoomParameters>(code));
    run_room<fx::kRoomParameters>(state, code, node, fx::configure_room_reverb);
}

// Shares the storage plan, the node type and the processing functions with BM_Room; the
// constructor, the value block and the configure function differ.
void BM_AcousticRoom(benchmark::State& state) {
    constexpr auto code = fx::NodeKindCode::AcousticRoom;
    auto node = fx::new_acoustic_room(*fx::plan_room_storage(kRate), defaults_of<fx::kAcousticRoomParameters>(code));
    run_room<fx::kAcousticRoomParameters>(state, code, node, fx::configure_acoustic_room);
}

void BM_Flanger(benchmark::State& state) {
    constexpr auto code = fx::NodeKindCode::Flanger;
    auto node = fx::new_flanger(kRate, *fx::plan_flanger_storage(kRate), defaults_of<fx::kFlangerParameters>(code));
    run_studio<fx::kFlangerParameters>(state, code, node, fx::process_flanger_frame, fx::configure_flanger);
}

void BM_StereoDetune(benchmark::State& state) {
    constexpr auto code = fx::NodeKindCode::StereoDetune;
    auto node = fx::new_stereo_detune(kRate, *fx::plan_stereo_detune_storage(kRate),
                                      defaults_of<fx::kStereoDetuneParameters>(code));
    run_studio<fx::kStereoDetuneParameters>(state, code, node, fx::process_stereo_detune_frame,
                                            fx::configure_stereo_detune);
}

BENCHMARK(BM_StereoDelay)->Arg(0)->Arg(1);
BENCHMARK(BM_Room)->Arg(0)->Arg(1);
BENCHMARK(BM_AcousticRoom)->Arg(0)->Arg(1);
BENCHMARK(BM_Flanger)->Arg(0)->Arg(1);
BENCHMARK(BM_StereoDetune)->Arg(0)->Arg(1);

}  // namespace

// Imager, compressor node, dynamics, saturation and multiband nodes, through their graph
// adapters, at rest and gliding. Goals: multiband drive <= 4 % of a core, saturation <= 1.5 %,
// the others >= 100x real time. core_percent = CPU time per second of audio, in percent.
#include "fx/graph/tone_nodes.hpp"

namespace {

template <typename Engine>
void BM_ToneNode(benchmark::State& state, fx::NodeKindCode code) {
    // The engine type fixes the size of the value block at compile time, while the kind code picks
    // the catalogue rows that fill it. The two must belong together, or the engine would be fed
    // another kind's values.
    constexpr std::size_t n = fx::kToneNodeValues<Engine>;
    const auto values = defaults_of<n>(code);
    auto node = fx::new_tone_node<Engine>(static_cast<float>(kRate), values);
    run_studio<n>(
        state, code, *node, [](Engine& e, float a, float b) { return fx::process_tone_node_frame(e, a, b); },
        [](Engine& e, const std::array<double, n>& v) { fx::apply_tone_node_values(e, v); });
    // Dividing the audio time by 100 before the inverted rate yields a percentage: 100 s of audio
    // processed in 1.5 s of CPU gives 1.5 / (100 / 100) = 1.5. It has to follow run_studio, which
    // runs the timed loop.
    const double audio_seconds = static_cast<double>(state.iterations()) * kBlock / kRate;
    state.counters["core_percent"] = benchmark::Counter(audio_seconds / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <typename Engine>
void register_tone_node(const char* name, fx::NodeKindCode code) {
    // The kind code is stored with the registration and passed to BM_ToneNode after the state, so
    // one template serves all the engines.
    benchmark::RegisterBenchmark(name, BM_ToneNode<Engine>, code)->Arg(0)->Arg(1);
}

// Registered before main runs, like the BENCHMARK() macros above.
const bool kToneNodesRegistered = [] {
    register_tone_node<fx::MultibandDrive>("BM_ToneNode/multiband_drive", fx::NodeKindCode::HarmonicDrive);
    register_tone_node<fx::SaturationNode>("BM_ToneNode/saturation", fx::NodeKindCode::Saturation);
    register_tone_node<fx::MultibandCompressor>("BM_ToneNode/multiband_compressor", fx::NodeKindCode::MultibandCompressor);
    register_tone_node<fx::StereoImager>("BM_ToneNode/stereo_imager", fx::NodeKindCode::StereoImager);
    register_tone_node<fx::CompressorNode>("BM_ToneNode/compressor_node", fx::NodeKindCode::Compressor);
    register_tone_node<fx::DeEsser>("BM_ToneNode/de_esser", fx::NodeKindCode::DeEsser);
    register_tone_node<fx::TransientShaper>("BM_ToneNode/transient_shaper", fx::NodeKindCode::TransientShaper);
    register_tone_node<fx::EnvelopeFilter>("BM_ToneNode/envelope_filter", fx::NodeKindCode::EnvelopeFilter);
    register_tone_node<fx::OctaveNode>("BM_ToneNode/octave", fx::NodeKindCode::Octave);
    register_tone_node<fx::ResonanceSuppressor>("BM_ToneNode/resonance", fx::NodeKindCode::Resonance);
    // The value itself carries no meaning; initialising the constant is what makes the
    // registrations run.
    return true;
}();

// The frames of the resonance suppressor that finish a transform (separating the spectra and
// picking peaks on top of their 128 transform units) are its worst case (goal: < 5 us). Over one
// second of a -20 dBFS 3 kHz sine this reports their mean and the slowest frame of the quietest
// run (the machine's preemptions inflate any single maximum).
void BM_ResonanceWorstFrame(benchmark::State& state) {
    const auto values = defaults_of<fx::kResonanceParameters>(fx::NodeKindCode::Resonance);
    // Starts far above any real frame time, in seconds, so the first run always replaces it.
    double quietest_worst = 1e9, completing = 0.0;
    std::size_t completions = 0;
    for (auto _ : state) {
        // A new node for each run makes every run start from the same state and go through the
        // same frames, which is what makes their slowest frames comparable.
        auto node = fx::new_resonance_node(48000.0f, values);
        double worst = 0.0, total = 0.0;
        for (int i = 0; i < 48000; ++i) {
            // An amplitude of 0.1 is -20 dB relative to full scale, and 3 kHz at 48 kHz repeats
            // every 16 samples. The sine is computed before the clock is read, so it stays out of
            // the timing.
            const float x = static_cast<float>(0.1 * std::sin(2.0 * 3.141592653589793 * 3000.0 * i / 48000.0));
            // Read before the call, because the call itself may change the state. A frame that
            // begins in Transforming and ends in Idle is one that finished a transform.
            const bool transforming = node.analyzer.state == fx::ResonanceAnalyzerState::Transforming;
            const auto t0 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(fx::process_resonance_frame(node, x, x));
            const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (transforming && node.analyzer.state == fx::ResonanceAnalyzerState::Idle) {
                completing += t;
                ++completions;
            }
            worst = std::max(worst, t);
            total += t;
        }
        // Takes the largest time within a run, then the smallest of those over the runs. Runs
        // whose slowest frames took 9, 4 and 6 us report 4 us.
        quietest_worst = std::min(quietest_worst, worst);
        // Reports the sum of the frame times as the run's time, leaving out the sine and the
        // bookkeeping. It works together with UseManualTime in the registration below.
        state.SetIterationTime(total);
    }
    state.counters["worst_frame_us"] = quietest_worst * 1e6;
    // Averaged over the completing frames of all runs, and reported as 0 when there were none,
    // which avoids dividing by zero.
    state.counters["completing_frame_us"] = completions ? completing / static_cast<double>(completions) * 1e6 : 0.0;
}
BENCHMARK(BM_ResonanceWorstFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

// A 64-node graph holding every node kind (the input plus 63 nodes cycling through kinds 1..34),
// each node fed by the one before it and one earlier node.
void BM_RandomGraph64(benchmark::State& state) {
    fx::GraphDocument document = fx::new_graph_document();
    document.format = 18;
    for (std::uint32_t id = 1; id < fx::kMaxGraphNodes; ++id) {
        // 11 shares no factor with 34, so 34 ids in a row visit every kind from 1 to 34 once
        // before repeating: ids 1, 2, 3 and 4 give kinds 12, 23, 34 and 11. Kind 0 does not come
        // up.
        const auto code = static_cast<fx::NodeKindCode>(1 + (id * 11) % (fx::kNodeKindCount - 1));
        fx::NodeKind kind = fx::NodeKind::make(code);
        if (kind.is(fx::NodeKindCode::Phaser)) kind = fx::NodeKind::phaser(12);
        if (kind.is(fx::NodeKindCode::Echo)) kind = fx::NodeKind::echo(1000.0f);
        fx::GraphNode node{{}, kind, {}, id};
        // Linking to id - 1 forms one chain back to node 0 and, as inputs come from lower ids,
        // creates no cycle.
        node = fx::with_graph_input(std::move(node), id - 1, 0.6);
        node = fx::with_graph_input(std::move(node), (id * 7) % id, 0.3);
        document.nodes.push_back(std::move(node));
    }
    // Taking the output from the last node puts the whole chain on the path from input to output.
    document.output = fx::kMaxGraphNodes - 1;
    auto runtime = fx::compile_graph_runtime(document, static_cast<float>(kRate));
    // Compilation can fail, so the error is reported and the function returns before the runtime
    // is dereferenced. Compiling happens once, outside the timed loop.
    if (!runtime) {
        state.SkipWithError(runtime.error().message.c_str());
        return;
    }
    run(state, per_frame([&](float a, float b) {
            const auto out = fx::process_graph_frame(*runtime, a, b);
            // The graph returns an indexed result, which is turned into a pair because per_frame
            // assigns through std::tie.
            return std::pair{out[0], out[1]};
        }),
        0.5f);
}
BENCHMARK(BM_RandomGraph64);

}  // namespace
