// Performance documents and files: reading the largest file a user can save, writing and reading
// the default document, and the raw speed of the strict JSON reader.
// Goals: an 8 MiB envelope read and checked in < 100 ms with peak memory < 4x the file; the
// default document written and read in < 50 us; tokenizing at >= 200 MB/s.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "player/chart/chart_preset.hpp"
#include "player/session/performance_file.hpp"
#include "support/base64.hpp"
#include "support/json/reader.hpp"

// Live heap bytes and their peak, counted through global operator new/delete.
namespace {
std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void* counted_allocation(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    const std::size_t now = live_bytes += malloc_usable_size(p);
    std::size_t peak = peak_bytes.load();
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {}
    return p;
}

void counted_free(void* p) {
    if (!p) return;
    live_bytes -= malloc_usable_size(p);
    std::free(p);
}
}  // namespace

void* operator new(std::size_t size) { return counted_allocation(size); }
void* operator new[](std::size_t size) { return counted_allocation(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace {

using namespace player::session;
using player::chart::kChartPreset;

// The largest file: the default document and an insert whose component state fills the
// 8,388,608-byte limit but for the room the rest of the envelope needs.
const std::string& largest_file() {
    static const std::string file = [] {
        const Document document = new_document_from_preset(kChartPreset);
        std::vector<std::uint8_t> state((kMaxPerformanceFileBytes - 4096) / 4 * 3);
        for (std::size_t i = 0; i < state.size(); ++i) state[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
        InsertState insert{"0123456789abcdef0123456789abcdef", "Velvet Amp", "Morvek", false,
                           support::encode_base64(state), "AAAA"};
        return *write_performance_file(document, insert, kChartPreset);
    }();
    return file;
}

void BM_ReadLargestEnvelope(benchmark::State& state) {
    const std::string& file = largest_file();
    std::size_t peak_over_file = 0;
    for (auto _ : state) {
        const std::size_t before = live_bytes.load();
        peak_bytes = before;
        auto read = read_performance_file(file, kChartPreset);
        if (!read) state.SkipWithError(read.error().message.c_str());
        peak_over_file = std::max(peak_over_file, peak_bytes.load() - before);
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
    state.counters["file_MiB"] = static_cast<double>(file.size()) / (1 << 20);
    // Heap the read adds on top of the caller's copy of the file, as a multiple of the file.
    state.counters["peak_x_file"] = static_cast<double>(peak_over_file) / static_cast<double>(file.size());
    state.counters["peak_x_file_with_file"] = 1.0 + state.counters["peak_x_file"];
}
BENCHMARK(BM_ReadLargestEnvelope)->Unit(benchmark::kMillisecond);

void BM_DefaultDocumentWriteAndRead(benchmark::State& state) {
    const Document document = new_document_from_preset(kChartPreset);
    for (auto _ : state) {
        auto text = serialize_document(document, kChartPreset);
        auto back = parse_document(*text, kChartPreset);
        benchmark::DoNotOptimize(back);
    }
}
BENCHMARK(BM_DefaultDocumentWriteAndRead)->Unit(benchmark::kMicrosecond);

// Tokenizing alone: one pass of the reader over a large text, skipping every value.
void tokenize(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        support::json::Reader reader(text);
        if (!reader.skip_value() || !reader.finish()) state.SkipWithError(reader.error().message.c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_TokenizeDocuments(benchmark::State& state) {
    // 4,096 documents in one array: short keys, small numbers, nested records.
    static const std::string text = [] {
        Document document = new_document_from_preset(kChartPreset);
        document.takes[0].variations = {{{0, 4}, 1}, {{4, 8}, 2}, {{8, 16}, 3}};
        document.takes[1].style = arranger::style::BuiltinStyle::BluesRock;
        const std::string one = *serialize_document(document, kChartPreset);
        std::string all = "[";
        for (int i = 0; i < 4096; ++i) all += (i ? "," : "") + one;
        return all + "]";
    }();
    tokenize(state, text);
}
BENCHMARK(BM_TokenizeDocuments);

void BM_TokenizeLargestEnvelope(benchmark::State& state) { tokenize(state, largest_file()); }
BENCHMARK(BM_TokenizeLargestEnvelope);

}  // namespace
