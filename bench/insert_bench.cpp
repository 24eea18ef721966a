// The hosted insert's costs outside the plug-in. Goals: the processor's overhead around a port
// that passes the block through (gates, scratch copies, crossfade) under 5 µs per 512-frame block,
// as an effect and as an instrument with notes; the companion candidate list over 1,000 folder
// entries (here 1,000 plug-in roots, a tenth holding the maker's bundle) under 50 ms, probing
// excluded. Counters: seconds of audio per CPU second, and folder entries looked at per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <vector>

#include "audio_out/hosting/hosted_insert_processor.hpp"
#include "audio_out/insert/companion_discovery.hpp"

namespace {

using namespace audio_out;
namespace fs = std::filesystem;

constexpr std::size_t kFrames = 512;
constexpr double kRate = 48000.0;

class PassThroughPort final : public InsertPort {
public:
    explicit PassThroughPort(bool instrument) : instrument_(instrument) {}
    std::expected<InsertOutcome, std::string> process(std::span<float>, std::span<float>, std::span<float>,
                                                      std::span<float>, std::span<const InsertNote> notes,
                                                      const player::PlaybackTransport&, bool,
                                                      std::span<std::uint8_t>) override {
        benchmark::DoNotOptimize(notes.data());
        return InsertOutcome::Processed;
    }
    std::expected<std::uint32_t, std::string> latency_samples() override { return 0u; }
    bool is_instrument() const override { return instrument_; }

private:
    bool instrument_;
};

void BM_ProcessorOverhead(benchmark::State& state) {
    const bool instrument = state.range(0) != 0;
    auto flags = std::make_shared<InsertFlags>();
    auto processor = new_hosted_insert_processor(std::make_unique<PassThroughPort>(instrument), flags, kRate, false);
    player::stream::InsertEventList events;
    if (instrument) {
        for (std::uint8_t i = 0; i < 16; ++i) {
            push_insert_event(events, {static_cast<std::uint64_t>(i) * 30, 7,
                                       static_cast<std::uint8_t>(i % 2 ? player::stream::kInsertNoteOff
                                                                       : player::stream::kInsertNoteOn),
                                       static_cast<std::uint8_t>(48 + i / 2), 100});
        }
    }
    std::vector<float> left(kFrames, 0.25f), right(kFrames, -0.25f);
    const player::PlaybackTransport transport{.position = 4.0, .tempo = 100.0, .playing = true};
    for (auto _ : state) {
        auto failure = processor->process(events, transport, left, right);
        benchmark::DoNotOptimize(failure);
        benchmark::ClobberMemory();
    }
    // Seconds of audio passed through per second of CPU.
    state.counters["realtime_ratio"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFrames / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProcessorOverhead)->Arg(0)->Arg(1)->ArgNames({"instrument"})->Unit(benchmark::kMicrosecond);

void BM_CandidateList(benchmark::State& state) {
    const fs::path base = fs::temp_directory_path() / ("insert-bench-" + std::to_string(::getpid()));
    std::vector<fs::path> roots;
    for (int i = 0; i < 1000; ++i) {
        roots.push_back(base / ("root-" + std::to_string(i)));
        fs::create_directories(roots.back());
        if (i % 10 == 0) fs::create_directories(roots.back() / "Morvek Software" / "Pelmora.vst3");
    }
    fs::create_directories(base / "plugins" / "Pelmora.vst3");
    const auto& row = companion_product_row(CompanionProduct::Pelmora);
    std::size_t found = 0;
    for (auto _ : state) {
        auto candidates = companion_candidates(row, base / "plugins", roots);
        found = candidates.size();
        benchmark::DoNotOptimize(candidates);
    }
    state.counters["candidates"] = static_cast<double>(found);
    state.counters["entries_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1000,
                                                         benchmark::Counter::kIsRate);
    std::error_code ignored;
    fs::remove_all(base, ignored);
}
BENCHMARK(BM_CandidateList)->Unit(benchmark::kMillisecond);

}  // namespace
