// The plug-in's processing goals: process of 64 frames at 48 kHz with the instance's whole part
// sounding (the default chart's composed guitar take, default sound, 16 auditions queued) within
// 5 % of the 1.333 ms period (66.7 us) and without allocating, 512 frames within 0.2 ms (p99
// and median reported); setupProcessing of an instance whose take is prepared and setActive within 50 ms.
// A fresh instance's first setupProcessing, getState and setState are reported.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "player/session/session.hpp"
#include "player/stream/audition_stream.hpp"
#include "player_kit/vst/plugin_factory.hpp"
#include "player_kit/vst/plugin_instance.hpp"
#include "support/testing/allocation_counter.hpp"
#include "vst3_abi/process_data.hpp"

namespace {

using namespace player_kit;
using namespace player_kit::vst;
using namespace vst3_abi;
using Clock = std::chrono::steady_clock;

const ProductIdentity kIdentity{"Tessaly", "TS\u201301", 0x4AA9FD};
// Used both for the ProcessSetup and for the period the results are held against: 64 frames give
// 64 * 1e6 / 48000 = 1333.3 us.
constexpr double kRate = 48000.0;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A host's memory stream, enough for a state round trip.
class Stream final : public IBStream {
public:
    tresult queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    // The counts are constants because the stream lives on the benchmark's stack; a release never
    // destroys it.
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }
    // Copies what is left from the read position, at most n bytes, and reports the count: with 10
    // bytes stored and the position at 8, a request for 4 yields 2. At the end it still returns
    // kResultOk, with a count of 0.
    tresult read(void* buffer, std::int32_t n, std::int32_t* got) override {
        const auto take = std::min(static_cast<std::size_t>(n), bytes.size() - at);
        std::memcpy(buffer, bytes.data() + at, take);
        at += take;
        *got = static_cast<std::int32_t>(take);
        return kResultOk;
    }
    // Appends at the end and leaves the read position alone, so a stream just filled by getState
    // can go straight to setState and is read from its first byte without a seek.
    tresult write(void* buffer, std::int32_t n, std::int32_t* written) override {
        const auto* p = static_cast<const std::uint8_t*>(buffer);
        bytes.insert(bytes.end(), p, p + n);
        *written = n;
        return kResultOk;
    }
    tresult seek(std::int64_t, std::int32_t, std::int64_t*) override { return kNotImplemented; }
    tresult tell(std::int64_t*) override { return kNotImplemented; }
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;
};

class Events final : public IEventList {
public:
    // Reserved up front, since the plug-in may add events inside the counted region, where growth
    // would show up as an allocation.
    Events() { events.reserve(4096); }
    tresult queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }
    std::int32_t getEventCount() override { return static_cast<std::int32_t>(events.size()); }
    tresult getEvent(std::int32_t, Event*) override { return kNotImplemented; }
    tresult addEvent(Event* e) override {
        // A full list refuses the event instead of growing, which keeps the vector's storage fixed
        // for the whole run.
        if (events.size() == events.capacity()) return kResultFalse;
        events.push_back(*e);
        return kResultOk;
    }
    std::vector<Event> events;
};

// Holds one reference to the factory and one to the component; the destructor gives the component
// back first. A failed creation that leaves the pointer null shows as a null plugin, which callers
// test before start().
struct Instance {
    IPluginFactory* factory = get_plugin_factory(kIdentity);
    PluginInstance* plugin = nullptr;
    double first_setup_seconds = 0.0;

    Instance() {
        void* out = nullptr;
        factory->createInstance(kPluginClassId, IComponent::iid, &out);
        // The void pointer holds an IComponent address, so it is cast back to that type first;
        // only then can the downcast adjust it to the start of the PluginInstance.
        plugin = static_cast<PluginInstance*>(static_cast<IComponent*>(out));
    }
    ~Instance() {
        if (plugin) static_cast<IComponent*>(plugin)->release();
        factory->release();
    }
    tresult setup(std::int32_t max_block) {
        ProcessSetup setup{kRealtime, kSample32, max_block, kRate};
        return static_cast<IAudioProcessor*>(plugin)->setupProcessing(&setup);
    }
    // Follows the host's order: setup, activation, then processing, stopping at the first refusal.
    // Only the setup is timed, as this is the instance's first.
    bool start(std::int32_t max_block) {
        const auto start = Clock::now();
        if (setup(max_block) != kResultOk) return false;
        first_setup_seconds = seconds_since(start);
        return static_cast<IComponent*>(plugin)->setActive(1) == kResultOk &&
               static_cast<IAudioProcessor*>(plugin)->setProcessing(1) == kResultOk;
    }
    // Sixteen auditions over the guitar's strings, as a hand on the stage would play them.
    void queue_auditions(std::uint64_t round) {
        const auto& engine = plugin_app_model(*plugin->app_handle().app)->session.engine;
        if (!engine) return;
        // The second field stays within 48 to 71, and steps of 5 modulo 24 make all sixteen values
        // of a round differ: round 32 starts 56, 61, 66. The fourth-from-last digit of variety
        // comes from i % 6, which cycles the third field through 0 to 5.
        for (std::uint64_t i = 0; i < 16; ++i)
            player::session::queue_audition_note(
                *engine, player::stream::pack_audition_note({800, static_cast<std::uint8_t>(48 + (round + i * 5) % 24),
                                                             static_cast<std::uint8_t>(i % 6), 100}));
    }
};

// Runs one instance block after block and keeps its own time for each, because percentiles need
// single samples and the library's figure also covers queueing and bookkeeping.
void process_blocks(benchmark::State& state, std::int32_t frames) {
    Instance instance;
    if (!instance.plugin || !instance.start(frames)) {
        state.SkipWithError("the instance does not start");
        return;
    }
    std::vector<float> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
    float* channels[2] = {left.data(), right.data()};
    AudioBusBuffers bus{2, 0, channels};
    ProcessContext context{};
    Events events;
    // Holds raw pointers to the bus, events and context above, so those locals and the two sample
    // vectors must stay in place while step() runs.
    ProcessData data{};
    data.process_mode = kRealtime;
    data.symbolic_sample_size = kSample32;
    data.num_samples = frames;
    data.num_outputs = 1;
    data.outputs = &bus;
    data.output_events = &events;
    data.process_context = &context;
    context.state = kPlaying | kProjectTimeMusicValid | kTempoValid;
    context.tempo = 120.0;
    auto* processor = static_cast<IAudioProcessor*>(instance.plugin);
    std::uint64_t block = 0;
    auto step = [&] {
        // Position in quarter notes: at 120 bpm and 48 kHz a quarter lasts 24000 frames, so block
        // 375 of 64 frames lands on 1.0. The constant has to follow any change of tempo or rate.
        context.project_time_music = static_cast<double>(block) * frames / 24000.0;
        // clear() keeps the reserved capacity, so each block starts with an empty list and no new
        // memory.
        events.events.clear();
        processor->process(&data);
        ++block;
    };
    for (int i = 0; i < 200; ++i) step();  // leases the engine's first performance and instruments
    std::vector<double> us;
    // Room for 1048576 samples; later ones are dropped by the size check below, so the vector
    // never reallocates.
    us.reserve(1 << 20);
    std::size_t allocations = 0;
    std::size_t sounding = 0;
    for (auto _ : state) {
        // Queued before the scope and the clock start, so its cost is in neither. The warm-up
        // leaves block at 200, which puts the first round at block 224.
        if (block % 32 == 0) instance.queue_auditions(block);
        support::testing::AllocationScope scope;
        const auto start = Clock::now();
        step();
        const double took = seconds_since(start) * 1e6;
        // Frees count too, since returning memory on the audio thread can stall it as an
        // allocation can.
        allocations += scope.allocations() + scope.frees();
        if (us.size() < us.capacity()) us.push_back(took);
        sounding += std::any_of(left.begin(), left.end(), [](float v) { return v != 0.0f; }) ? 1 : 0;
    }
    // The percentile and median below index into sorted samples: of 1000, p99 is element 990 and
    // the median element 500.
    std::sort(us.begin(), us.end());
    const double period_us = frames * 1e6 / kRate;
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    // The median block: on a shared machine, disturbed blocks move it far less than the mean.
    state.counters["median_us"] = us[us.size() / 2];
    double mean = 0.0;
    for (double v : us) mean += v;
    mean /= static_cast<double>(us.size());
    state.counters["mean_us"] = mean;
    // A mean of 40 us against 1333.3 us is 3 % of the period, or 33.3 times real time.
    state.counters["mean_period_pct"] = 100.0 * mean / period_us;
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["realtime_x"] = period_us / mean;
    state.counters["sounding_pct"] = 100.0 * static_cast<double>(sounding) / static_cast<double>(us.size());
}

void BM_Process64(benchmark::State& state) { process_blocks(state, 64); }
BENCHMARK(BM_Process64)->Unit(benchmark::kMicrosecond);

void BM_Process512(benchmark::State& state) { process_blocks(state, 512); }
BENCHMARK(BM_Process512)->Unit(benchmark::kMicrosecond);

// setupProcessing again on an instance whose take is prepared, and a setActive toggle; the
// fresh instance's first setupProcessing, getState and setState are reported beside them.
void BM_SetupProcessingPrepared(benchmark::State& state) {
    Instance instance;
    if (!instance.plugin || !instance.start(512)) {
        state.SkipWithError("the instance does not start");
        return;
    }
    auto* component = static_cast<IComponent*>(instance.plugin);
    // start() left the instance active, and VST3 expects setupProcessing while the component is
    // inactive.
    component->setActive(0);
    for (auto _ : state) {
        if (instance.setup(512) != kResultOk) state.SkipWithError("setupProcessing refused");
    }
    // From here each call is timed once, after the loop, and reported as a counter outside the
    // benchmark's own time.
    Stream saved;
    auto start = Clock::now();
    component->getState(&saved);
    state.counters["get_state_ms"] = seconds_since(start) * 1e3;
    Instance fresh;
    start = Clock::now();
    static_cast<IComponent*>(fresh.plugin)->setState(&saved);
    state.counters["fresh_set_state_ms"] = seconds_since(start) * 1e3;
    state.counters["first_setup_ms"] = instance.first_setup_seconds * 1e3;
    // A third instance, because the previous one has already taken a state and its getState would
    // no longer be that of a fresh one.
    Instance other;
    Stream fresh_state;
    start = Clock::now();
    static_cast<IComponent*>(other.plugin)->getState(&fresh_state);
    state.counters["fresh_get_state_ms"] = seconds_since(start) * 1e3;
}
BENCHMARK(BM_SetupProcessingPrepared)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_SetActive(benchmark::State& state) {
    Instance instance;
    if (!instance.plugin || !instance.start(512)) {
        state.SkipWithError("the instance does not start");
        return;
    }
    auto* component = static_cast<IComponent*>(instance.plugin);
    // One iteration is an off and on pair, so the reported time covers both calls and the instance
    // ends each pass active, as it began.
    for (auto _ : state) {
        component->setActive(0);
        component->setActive(1);
    }
}
BENCHMARK(BM_SetActive)->Unit(benchmark::kMicrosecond);

}  // namespace
