// Cost of the real-time hand-over channels on the audio thread's side: taking the newest value
// of an owned mailbox plus returning the previous lease, a take with nothing pending, and
// audition ring push/pop.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "sync/channel/audition_ring.hpp"
#include "sync/channel/owned_mailbox.hpp"

namespace {

struct Update {
    std::array<std::uint64_t, 8> payload{};
};

// The audio thread's work per mailbox and sub-block: take the newest value and hand the previous
// lease back. Timed by hand over a batch of 64 mailboxes, each given a fresh value (untimed) before
// the batch, so that neither the allocator nor the producer is in the figure.
void take_newest_and_return(benchmark::State& state) {
    constexpr std::size_t kMailboxes = 64;
    std::vector<sync_core::OwnedMailboxEnds<Update>> boxes;
    for (std::size_t i = 0; i < kMailboxes; ++i) boxes.push_back(sync_core::new_owned_mailbox<Update>(4));
    std::vector<std::optional<sync_core::MailboxLease<Update>>> current(kMailboxes);
    std::uint64_t taken = 0;
    for (auto _ : state) {
        for (auto& box : boxes) {
            box.producer.reclaim_returned_values();
            if (!box.producer.publish_value(std::make_unique<Update>())) state.SkipWithError("mailbox closed");
        }
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < kMailboxes; ++i) {
            if (auto lease = boxes[i].consumer.take_newest_value()) {
                current[i] = std::move(lease);  // hands the previous value back to its slot
                ++taken;
            }
        }
        const auto stop = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
    if (taken != static_cast<std::uint64_t>(state.iterations()) * kMailboxes) state.SkipWithError("a take found nothing");
    state.SetItemsProcessed(static_cast<std::int64_t>(taken));  // the time column covers 64 pairs
}
BENCHMARK(take_newest_and_return)->Name("Mailbox/take_newest_and_return_lease")->UseManualTime();

// Same pair, timed together with the producer's reclaim and publish of pre-made values: an upper
// bound for the consumer's share that does not depend on the timer pause.
void full_cycle(benchmark::State& state) {
    auto [producer, consumer] = sync_core::new_owned_mailbox<Update>(4);
    std::optional<sync_core::MailboxLease<Update>> current;
    constexpr std::size_t kBatch = 1024;
    std::vector<std::unique_ptr<Update>> ready(kBatch);
    std::size_t next = kBatch;
    for (auto _ : state) {
        if (next == kBatch) {
            state.PauseTiming();
            for (auto& value : ready) value = std::make_unique<Update>();
            next = 0;
            state.ResumeTiming();
        }
        producer.reclaim_returned_values();  // frees one value: the allocator's free is in here
        benchmark::DoNotOptimize(producer.publish_value(std::move(ready[next++])));
        if (auto lease = consumer.take_newest_value()) current = std::move(lease);
        benchmark::DoNotOptimize(current);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(full_cycle)->Name("Mailbox/publish_take_return_reclaim");

void take_nothing_pending(benchmark::State& state) {
    auto [producer, consumer] = sync_core::new_owned_mailbox<Update>(4);
    for (auto _ : state) benchmark::DoNotOptimize(consumer.take_newest_value());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(take_nothing_pending)->Name("Mailbox/take_with_nothing_pending");

void ring_push_pop(benchmark::State& state) {
    auto record = sync_core::new_audition_record(32).value();
    const sync_core::AuditionEvent event = sync_core::split_audition_note(0x0000'6403'4001'90ull);
    std::array<sync_core::AuditionEvent, 16> out{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(sync_core::push_audition_events(record->ring, {&event, 1}));
        benchmark::DoNotOptimize(sync_core::pop_audition_events(record->ring, out));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ring_push_pop)->Name("AuditionRing/push_one_pop_up_to_16");

}  // namespace
