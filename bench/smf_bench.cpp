// Standard MIDI File writing throughput and memory. Goal: a file of 262,144 notes over 128
// parts written in under 100 ms, with the writer's peak heap use (output included) under three
// times the file size.
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

#include <benchmark/benchmark.h>

#include "midi/smf_encode.hpp"

// Live heap bytes through operator new, to measure the writer's peak.
namespace {
std::atomic<std::int64_t> g_live_bytes{0};
std::atomic<std::int64_t> g_peak_bytes{0};

void note_allocation(void* p) {
    if (!p) throw std::bad_alloc();
    const auto live = g_live_bytes.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                      static_cast<std::int64_t>(malloc_usable_size(p));
    auto peak = g_peak_bytes.load();
    while (live > peak && !g_peak_bytes.compare_exchange_weak(peak, live)) {}
}
}  // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    note_allocation(p);
    return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept {
    if (!p) return;
    g_live_bytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

struct Take {
    midi::MidiFileHeader header;
    std::vector<midi::MidiPart> parts;
    std::vector<midi::MidiControl> controls;
};

// 128 parts of 2048 notes: eighth notes at 960 ticks per quarter, lengths that overlap the next
// onset now and then, pitches and velocities from a fixed seed.
Take make_take() {
    constexpr std::size_t kParts = 128, kNotesPerPart = 2048;
    constexpr std::uint64_t kStep = 480;
    std::mt19937_64 rng(262144);
    Take take;
    take.header = {kNotesPerPart * kStep + 960, 500000, 960};
    for (std::size_t p = 0; p < kParts; ++p) {
        midi::MidiPart part;
        part.name = "Part " + std::to_string(p + 1);
        part.channel = static_cast<std::uint8_t>(p % 16);
        part.program = static_cast<std::uint8_t>(p % 128);
        part.notes.reserve(kNotesPerPart);
        for (std::uint64_t n = 0; n < kNotesPerPart; ++n) {
            const std::uint64_t start = n * kStep;
            part.notes.push_back({start, start + 240 + rng() % 720,
                                  static_cast<std::uint8_t>(36 + rng() % 48),
                                  static_cast<std::uint8_t>(40 + rng() % 80)});
        }
        take.parts.push_back(std::move(part));
    }
    return take;
}

void BM_WriteSmf(benchmark::State& state) {
    static const Take take = make_take();
    const auto encoding = static_cast<midi::TrackEncoding>(state.range(0));
    std::size_t file_bytes = 0;
    std::int64_t peak = 0;
    for (auto _ : state) {
        const std::int64_t before = g_live_bytes.load();
        g_peak_bytes.store(before);
        auto file = midi::write_standard_midi_file(take.header, take.parts, take.controls, {}, {},
                                                   encoding);
        peak = std::max(peak, g_peak_bytes.load() - before);
        if (!file) {
            state.SkipWithError(file.error().message.c_str());
            return;
        }
        file_bytes = file->size();
        benchmark::DoNotOptimize(file);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 262144));
    state.counters["file_bytes"] = static_cast<double>(file_bytes);
    state.counters["peak_bytes"] = static_cast<double>(peak);
    state.counters["peak_per_file_byte"] = static_cast<double>(peak) / static_cast<double>(file_bytes);
}

BENCHMARK(BM_WriteSmf)
    ->ArgName("encoding")  // 0 automatic (the pool here), 1 sequential, 2 pooled
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
