// Host objects a plug-in calls in its hot paths: state streaming through MemoryStream (goal at
// least 2 GB/s for 1 MiB in 4 KiB pieces) and queryInterface plus release (goal at most 20 ns).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "vst3_host/com/host_application.hpp"
#include "vst3_host/com/memory_stream.hpp"

namespace {

using namespace vst3_abi;

constexpr std::int32_t kPiece = 4096;
// A whole multiple of kPiece: 1048576 / 4096 = 256 calls per pass, so both loops move exactly the
// bytes that SetBytesProcessed reports.
constexpr std::int64_t kTotal = 1 << 20;

void BM_MemoryStreamWrite1MiB(benchmark::State& state) {
    std::vector<std::uint8_t> piece(kPiece, 0x5A);
    for (auto _ : state) {
        // A new stream per iteration makes each pass write from the start, so its creation and
        // destruction are timed too.
        auto stream = vst3_host::new_memory_stream();
        for (std::int64_t done = 0; done < kTotal; done += kPiece)
            stream->write(piece.data(), kPiece, nullptr);
        benchmark::DoNotOptimize(stream.get());
    }
    state.SetBytesProcessed(state.iterations() * kTotal);
}
BENCHMARK(BM_MemoryStreamWrite1MiB);

void BM_MemoryStreamRead1MiB(benchmark::State& state) {
    // Filled once, ahead of the timed loop, so only the seek and the reads are measured.
    auto stream = vst3_host::memory_stream_from_bytes(std::vector<std::uint8_t>(kTotal, 0x5A));
    std::vector<std::uint8_t> piece(kPiece);
    for (auto _ : state) {
        // The previous pass left the position at the end; without this rewind, later passes would
        // find no bytes left to read.
        stream->seek(0, kIBSeekSet, nullptr);
        for (std::int64_t done = 0; done < kTotal; done += kPiece)
            stream->read(piece.data(), kPiece, nullptr);
        benchmark::DoNotOptimize(piece.data());
    }
    state.SetBytesProcessed(state.iterations() * kTotal);
}
BENCHMARK(BM_MemoryStreamRead1MiB);

void BM_QueryInterfaceAndRelease(benchmark::State& state) {
    auto host = vst3_host::new_host_application("Tessaly");
    FUnknown* unknown = static_cast<IHostApplication*>(host.get());
    for (auto _ : state) {
        void* obj = nullptr;
        unknown->queryInterface(IPlugInterfaceSupport::iid, &obj);
        // Gives back the reference that queryInterface added, so the count does not climb with the
        // iterations; `host` keeps the object alive.
        static_cast<IPlugInterfaceSupport*>(obj)->release();
        benchmark::DoNotOptimize(obj);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueryInterfaceAndRelease);

}  // namespace
