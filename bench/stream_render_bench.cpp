// One 512-frame sub-block of the device-side engine step per role, with 16 auditions queued for
// every sub-block, the take playing. Goal: the guitar ≤ 0.5 ms per sub-block (budget 10.7 ms).
// Counter ms_per_subblock; the audition instruments stay busy (each note rings 2 s on).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "player/stream/stream_render.hpp"
#include "player/testing/default_takes.hpp"

namespace {

using player::session::PartRole;
using namespace player::stream;
using player::PlaybackTransport;

void BM_EngineSubblock(benchmark::State& state) {
    const auto role = static_cast<PartRole>(state.range(0));
    // The rate fixes the budget: 512 frames at 48,000 per second last 10.7 ms.
    auto engine = new_stream_render_state(role, 48000);
    if (!engine) std::abort();
    auto set = build_instrument_set(role, 48000, {});
    // Instruments and take are both published before the first render; a failure aborts, since
    // timing an engine without them would give a meaningless figure.
    if (!set || !engine->bundle.instruments->publish_value(std::make_unique<InstrumentSet>(*std::move(set)))) std::abort();
    const auto score = std::make_shared<const player::parts::PreparedScore>(player::testing::default_take(role));
    if (!engine->bundle.performance->publish_value(std::make_unique<PerformanceUpdate>(PerformanceUpdate{{}, score, 1}))) {
        std::abort();
    }
    std::vector<float> left(512), right(512);
    const PlaybackTransport playing{std::nullopt, std::nullopt, true};
    InsertEventList events;
    std::uint64_t block = 0;
    for (auto _ : state) {
        // Building and queueing the notes happens with the clock stopped, which leaves the render
        // call as the timed part.
        state.PauseTiming();
        std::array<sync_core::AuditionEvent, 16> notes;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            // Drums get 16 neighbouring keys from 35 to 59, moving up by one per block. Other
            // roles get four keys a fifth of the cycle of 20 apart in steps of 5: block 0 plays
            // 45, 50, 55 and 60 four times each, block 1 plays 48, 53, 58 and 63.
            const std::uint8_t key = role == PartRole::Drums ? static_cast<std::uint8_t>(35 + (block + i) % 25)
                                                            : static_cast<std::uint8_t>(45 + (block * 3 + i * 5) % 20);
            notes[i] = sync_core::split_audition_note(pack_audition_note({400, key, static_cast<std::uint8_t>(i % 4), 100}));
        }
        sync_core::push_audition_events(engine->bundle.audition->ring, notes);
        // The list is reused across blocks, so it is emptied before each render.
        clear_insert_events(events);
        ++block;
        state.ResumeTiming();
        render_engine_subblock(engine->context, playing, left, right, true, &events);
        benchmark::DoNotOptimize(left.data());
    }
    state.SetLabel(std::string(player::session::part_role_name(role)));
}
// Two seconds of timed work give the ringing notes time to pile up: at 0.5 ms a call that is about
// 4,000 sub-blocks, or 43 s of audio.
BENCHMARK(BM_EngineSubblock)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
