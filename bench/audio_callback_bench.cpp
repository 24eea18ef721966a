// The output callback as the device calls it: 256-frame buffers at 48 kHz into the device's
// format. Goals: the callback frame (sub-blocks, conversion, interleaving; nothing leased, so the
// engine writes silence) under 20 µs with no allocation; the full band live (four render states,
// default takes, auditions sounding, the guitar through the default rig) within 25 % of the
// 5.33 ms period. Counters: allocations and frees per callback, p50 and p99 in µs, and the
// band's share of the period.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "audio_out/device/device_buffer.hpp"
#include "player/testing/default_takes.hpp"
#include "rack/factory_rigs.hpp"
#include "support/testing/allocation_counter.hpp"

namespace {

using namespace audio_out;
using player::session::PartRole;
using namespace player::stream;

// Calls the device-format writers directly on the benchmark thread, with no device or output
// worker behind them. make_stream builds the render state and, on request, publishes instruments
// and a take to it. run_frame times such a stream without a take, for one sample format and
// channel count; run_live times one or more streams with takes, queueing new audition notes before
// each round. Both count heap activity around the writer calls.
constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kFrames = 256;
constexpr double kPeriodUs = 1e6 * kFrames / kRate;  // 5333 µs

// Keeps the control side next to the audio side: auditions are pushed through the bundle, while
// the writers render from the storage. The insert producer is held so that it lives as long as the
// stream.
struct Stream {
    EngineBundle bundle;
    sync_core::MailboxProducer<InsertSlotValue> inserts;
    CallbackStorage storage;
    PartRole role;
};

// A stream's callback storage; with a take, its default take and instruments are published.
Stream make_stream(PartRole role, bool with_take, const player::session::Sound& sound = {}) {
    auto engine = new_stream_render_state(role, kRate);
    if (!engine) std::abort();
    if (with_take) {
        auto set = build_instrument_set(role, kRate, sound);
        // A failed build or publish aborts, because carrying on would time a stream with less to
        // render and report it as the full load.
        if (!set || !engine->bundle.instruments->publish_value(std::make_unique<InstrumentSet>(*std::move(set)))) {
            std::abort();
        }
        auto score = std::make_shared<const player::parts::PreparedScore>(player::testing::default_take(role, 32));
        if (!engine->bundle.performance->publish_value(std::make_unique<PerformanceUpdate>(PerformanceUpdate{{}, score, 1}))) {
            std::abort();
        }
    }
    auto level = std::make_shared<OutputLevelState>();
    level->live.store(1);
    auto [inserts, consumer] = sync_core::new_owned_mailbox<InsertSlotValue>(4);
    auto state = std::make_unique<StreamRenderState>(
        new_device_render_state(std::move(engine->context), std::move(consumer), level, [] {}, kRate, kFrames, 2));
    state->promote_pending = 0;  // a benchmark thread stays ordinary
    // The engine's context was moved into the state above; its bundle was not, so it can still be
    // copied here.
    return Stream{engine->bundle, std::move(inserts), CallbackStorage{std::move(state), nullptr, kRate}, role};
}

// Two audition notes per callback keep the audition instruments sounding.
void queue_auditions(Stream& stream, std::uint64_t callback) {
    std::array<sync_core::AuditionEvent, 2> notes;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        // Keys move with the callback number so that successive rounds differ. Drums stay within
        // 35 to 59 and other roles within 45 to 64: callback 1 queues 36 and 37 for drums, 48 and
        // 53 for the rest.
        const auto key = stream.role == PartRole::Drums ? static_cast<std::uint8_t>(35 + (callback + i) % 25)
                                                        : static_cast<std::uint8_t>(45 + (callback * 3 + i * 5) % 20);
        notes[i] = sync_core::split_audition_note(pack_audition_note({400, key, static_cast<std::uint8_t>(i % 4), 100}));
    }
    sync_core::push_audition_events(stream.bundle.audition->ring, notes);
}

// Sorts the caller's samples in place, so their time order is lost. With 200 samples p50 is index
// 100 and p99 is index 198. A p99 of about 1333 µs reads as 25 % of the period.
void report_percentiles(benchmark::State& state, std::vector<double>& us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    state.counters["p99_period_pct"] = 100.0 * us[std::min(us.size() - 1, us.size() * 99 / 100)] / kPeriodUs;
}

template <typename T, typename Write>
void run_frame(benchmark::State& state, Write write, std::size_t channels) {
    Stream stream = make_stream(PartRole::Guitar, false);
    // make_stream sets up two channels; this must change before the first write so that the state
    // agrees with the buffer's length, which is 256 * 6 = 1536 samples for six channels.
    stream.storage.state->channels = channels;
    std::vector<T> buffer(kFrames * channels);
    std::size_t allocations = 0, frees = 0, calls = 0;
    for (auto _ : state) {
        // Opened anew in each iteration so that only the writer call is counted, not the buffer or
        // stream set up before the loop.
        support::testing::AllocationScope scope;
        write(stream.storage, std::span<T>(buffer), CallbackInfo{});
        allocations += scope.allocations();
        frees += scope.frees();
        ++calls;
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["allocs_per_callback"] = static_cast<double>(allocations) / static_cast<double>(calls);
    state.counters["frees_per_callback"] = static_cast<double>(frees) / static_cast<double>(calls);
}

void BM_CallbackFrameF32Stereo(benchmark::State& state) { run_frame<float>(state, write_device_buffer_f32, 2); }
void BM_CallbackFrameI16Stereo(benchmark::State& state) { run_frame<std::int16_t>(state, write_device_buffer_i16, 2); }
void BM_CallbackFrameI32SixChannels(benchmark::State& state) {
    run_frame<std::int32_t>(state, write_device_buffer_i32, 6);
}
BENCHMARK(BM_CallbackFrameF32Stereo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CallbackFrameI16Stereo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CallbackFrameI32SixChannels)->Unit(benchmark::kMicrosecond);

player::session::Sound default_rig() {
    player::session::Sound sound;
    sound.patch = companion_programs::FactoryProgram{std::string(rack::kDefaultRigName)};
    return sound;
}

// Times the callbacks of `streams` together, one f32 stereo buffer each, per iteration.
void run_live(benchmark::State& state, std::vector<Stream>& streams) {
    std::vector<float> buffer(kFrames * 2);
    std::vector<double> us;
    // Reserved up front, and the push below stops at capacity, so recording never reallocates in
    // the middle of a run. Percentiles of a longer run therefore describe its earliest rounds
    // only.
    us.reserve(1 << 16);
    std::size_t allocations = 0;
    std::uint64_t callback = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Queued while timing is paused and before the allocation scope opens, so the cost of
        // pushing notes is in neither the time nor the counts.
        for (auto& s : streams) queue_auditions(s, callback);
        ++callback;
        state.ResumeTiming();
        support::testing::AllocationScope scope;
        const auto start = std::chrono::steady_clock::now();
        // The streams run one after another on this thread and overwrite the same buffer; nothing
        // is mixed. One sample is thus the sum of their callbacks, which makes the period
        // percentage the share of the whole set.
        for (auto& s : streams) write_device_buffer_f32(s.storage, buffer, {});
        const auto end = std::chrono::steady_clock::now();
        allocations += scope.allocations() + scope.frees();
        benchmark::DoNotOptimize(buffer.data());
        if (us.size() < us.capacity()) us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    report_percentiles(state, us);
    // A total over the whole run, unlike the per-callback averages of run_frame.
    state.counters["allocs_and_frees"] = static_cast<double>(allocations);
}

void BM_LiveRole(benchmark::State& state) {
    const auto role = static_cast<PartRole>(state.range(0));
    const bool rig = state.range(1) != 0;
    std::vector<Stream> streams;
    streams.push_back(make_stream(role, true, rig ? default_rig() : player::session::Sound{}));
    run_live(state, streams);
    state.SetLabel(std::string(player::session::part_role_name(role)) + (rig ? " + default rig" : ""));
}
// The first argument is the PartRole value and the second turns the default rig on. Role 3 runs
// both ways, so the difference between its two results is the cost of the rig.
BENCHMARK(BM_LiveRole)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({3, 0})
    ->Args({3, 1})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0);

void BM_LiveFullBand(benchmark::State& state) {
    std::vector<Stream> streams;
    streams.push_back(make_stream(PartRole::Keys, true));
    streams.push_back(make_stream(PartRole::Bass, true));
    streams.push_back(make_stream(PartRole::Drums, true));
    // The rig is given to the guitar alone; the other three streams keep the default sound.
    streams.push_back(make_stream(PartRole::Guitar, true, default_rig()));
    run_live(state, streams);
    state.SetLabel("keys, bass, drums, guitar + default rig");
}
BENCHMARK(BM_LiveFullBand)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

}  // namespace
