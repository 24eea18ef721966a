/*
 * Drives the audio renderer from the publishing side and checks what comes out in blocks, events
 * and meter wakes. new_stream_render_state yields two halves: a bundle through which values are
 * published and a context that the renderer reads. The Stream fixture adds an insert mailbox and a
 * device state, so a test publishes a score, a set or an insert, then calls render and inspects
 * the buffers or the FakeInsert's records. Offline, reset and sub-block tests work on the context
 * directly. The last two tests run long mixes of publishing and rendering, one counting
 * allocations and one with a second thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "player/stream/stream_render.hpp"
#include "player/testing/default_takes.hpp"
#include "stream_fixtures.hpp"
#include "support/testing/allocation_counter.hpp"

namespace player::stream {
namespace {

using session::PartRole;
using testing::RecordingSink;
using testing::score_of;

// An insert that records what it was given; it may publish a successor while it runs.
struct FakeInsert final : hosting::InsertProcessor {
    // The record pointers belong to the test and may be null, in which case nothing is recorded.
    // The test's vectors must stay alive for as long as the insert can be processed.
    std::vector<std::size_t>* lengths = nullptr;
    std::vector<PlaybackTransport>* transports = nullptr;
    std::vector<std::uint64_t>* event_counts = nullptr;
    std::function<void()> during_process;
    int id = 0;
    std::vector<int>* calls = nullptr;

    std::uint32_t latency_samples() override { return 0; }
    std::optional<std::string_view> process(const InsertEventList& events, const PlaybackTransport& transport,
                                            std::span<float> left, std::span<float> right) override {
        const std::size_t n = std::min(left.size(), right.size());
        // The length is checked before anything is recorded, so the lists hold only blocks of 1 to
        // kMaxInsertBlock frames.
        if (n < 1 || n > hosting::kMaxInsertBlock) return hosting::kUnexpectedInsertBlockLength;
        if (lengths) lengths->push_back(n);
        if (transports) transports->push_back(transport);
        if (event_counts) event_counts->push_back(events.count);
        if (calls) calls->push_back(id);
        // The exchange empties the member before the callback runs, so the callback fires once, on
        // the first block, however many blocks follow.
        if (during_process) std::exchange(during_process, nullptr)();
        return std::nullopt;
    }
};

// Holds both ends of one stream so that a test can publish and render from a single object.
struct Stream {
    EngineBundle bundle;
    std::shared_ptr<OutputLevelState> level = std::make_shared<OutputLevelState>();
    std::shared_ptr<sync_core::MailboxProducer<InsertSlotValue>> inserts;
    std::unique_ptr<StreamRenderState> state;
    int wakes = 0;

    explicit Stream(PartRole role, std::uint64_t max_frames = 2048) {
        auto engine = new_stream_render_state(role, 48000);
        // A constructor cannot use the ASSERT macros, so a failed build is only recorded here.
        EXPECT_TRUE(engine);
        bundle = std::move(engine->bundle);
        auto insert_mailbox = sync_core::new_owned_mailbox<InsertSlotValue>(4);
        inserts = std::make_shared<sync_core::MailboxProducer<InsertSlotValue>>(std::move(insert_mailbox.producer));
        // The wake callback captures `this`, so a Stream has to stay at the address where it was
        // built.
        state = std::make_unique<StreamRenderState>(new_device_render_state(
            std::move(engine->context), std::move(insert_mailbox.consumer), level, [this] { ++wakes; }, 48000, max_frames, 2));
    }
    // Sends a performance and, with `with_set`, a newly built instrument set ahead of it. Without
    // a set the renderer goes on with the one it has leased, if any. A failed ASSERT in here
    // returns from publish only, not from the calling test.
    void publish(const parts::PreparedScore& score, std::uint64_t revision, bool with_set = true,
                 const session::Sound& sound = {}) {
        // Values the renderer has finished with are taken back here, on the publishing side, so
        // that their memory is not freed during a render.
        bundle.instruments->reclaim_returned_values();
        bundle.performance->reclaim_returned_values();
        if (with_set) {
            auto set = build_instrument_set(bundle.role, 48000, sound);
            ASSERT_TRUE(set);
            ASSERT_TRUE(bundle.instruments->publish_value(std::make_unique<InstrumentSet>(*std::move(set))));
        }
        ASSERT_TRUE(bundle.performance->publish_value(std::make_unique<PerformanceUpdate>(
            PerformanceUpdate{sound.kit, std::make_shared<const parts::PreparedScore>(score), revision})));
    }
    void publish_insert(std::unique_ptr<hosting::InsertProcessor> insert) {
        inserts->reclaim_returned_values();
        ASSERT_TRUE(inserts->publish_value(std::make_unique<InsertSlotValue>(InsertSlotValue{std::move(insert)})));
    }
    // `frames` must not exceed the size of the state's own buffers, since first() does not check
    // it.
    void render(std::size_t frames) {
        render_device_block(*state, std::span(state->left).first(frames), std::span(state->right).first(frames));
    }
};

TEST(EngineBundle, NewBundleStartsEmptyAndFollowsTheTakesSound) {
    auto engine = new_stream_render_state(PartRole::Bass, 44100);
    ASSERT_TRUE(engine);
    EXPECT_FALSE(engine->bundle.instrument_key->key.has_value());
    EXPECT_EQ(engine->bundle.neutral_sound, 0);
    EXPECT_EQ(engine->bundle.sample_rate, 44100u);
    EXPECT_EQ(engine->bundle.role, PartRole::Bass);
    EXPECT_EQ(engine->bundle.audition->ring.capacity(), 32u);
    EXPECT_FALSE(engine->context.render.synced);
    EXPECT_FALSE(engine->context.instrument_lease);
    // 15'999 and 192'001 fall just outside the accepted rates, and 0 must be refused as well,
    // before it can be used as a divisor.
    for (std::uint32_t rate : {15'999u, 192'001u, 0u}) {
        auto refused = new_stream_render_state(PartRole::Keys, rate);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, "Unsupported audio clock");
    }
}

TEST(EngineBundle, DroppingTheContextClosesTheMailboxes) {
    auto engine = new_stream_render_state(PartRole::Keys, 48000);
    ASSERT_TRUE(engine);
    // The copy keeps the publishing ends reachable after the context is gone, as the bundle holds
    // them through shared handles.
    EngineBundle bundle = engine->bundle;
    { RenderContext gone = std::move(engine->context); }
    EXPECT_TRUE(bundle.performance->is_closed());
    // Publishing to a closed mailbox reports failure to the caller, so a worker can notice that
    // the renderer has gone.
    EXPECT_FALSE(bundle.performance->publish_value(std::make_unique<PerformanceUpdate>()));
}

TEST(DeviceRender, SplitsA1100FrameBufferAt512AndSwapsInsertsOnlyAtBoundaries) {
    Stream s(PartRole::Bass);
    s.publish(score_of(PartRole::Bass, {{0, 960, 40}}), 1);
    std::vector<std::size_t> lengths;
    std::vector<int> calls;
    auto second = std::make_unique<FakeInsert>();
    second->lengths = &lengths;
    second->calls = &calls;
    second->id = 2;
    auto first = std::make_unique<FakeInsert>();
    first->lengths = &lengths;
    first->calls = &calls;
    first->id = 1;
    // Publishing from inside the first block places the successor in the mailbox halfway through
    // one render call. The callback is set before `first` is moved away, and it holds `second` by
    // reference until it runs.
    first->during_process = [&s, &second] { s.publish_insert(std::move(second)); };
    s.publish_insert(std::move(first));
    s.render(1100);
    // 1100 = 512 + 512 + 76. The calls 1, 2, 2 show that the mailbox is looked at before each
    // sub-block and not just once per device buffer, and that the running insert finishes its own
    // block.
    EXPECT_EQ(lengths, (std::vector<std::size_t>{512, 512, 76}));
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 2}));
}

TEST(DeviceRender, InsertSeesTheTransportAndTheHeldNotesOfItsFirstBlock) {
    Stream s(PartRole::Keys);
    s.level->live = 1;
    // 3000 ticks at 100 bpm last 3000 / 960 × 28800 = 90000 frames, so the note is still held when
    // the insert arrives after 1024 frames.
    s.publish(score_of(PartRole::Keys, {{0, 3000, 60}}, 4 * 960, 100.0f), 1);
    s.render(1024);  // the note sounds before any insert
    std::vector<PlaybackTransport> transports;
    std::vector<std::uint64_t> counts;
    auto insert = std::make_unique<FakeInsert>();
    insert->transports = &transports;
    insert->event_counts = &counts;
    s.publish_insert(std::move(insert));
    s.render(1024);
    ASSERT_EQ(transports.size(), 2u);
    EXPECT_EQ(transports[0].tempo, std::optional<double>(100.0));
    EXPECT_TRUE(transports[0].playing);
    // A quarter note at 100 bpm is 48000 × 60 / 100 = 28800 frames, so the first render of 1024
    // frames puts the position at about 0.0356.
    EXPECT_NEAR(*transports[0].position, 1024.0 / 28800.0, 1e-12);
    EXPECT_EQ(counts, (std::vector<std::uint64_t>{1, 0}));  // the replayed note-on, then nothing
}

TEST(DeviceRender, MeterWakesOnlyWhilePlayingOrLoudAndAtMost45TimesASecond) {
    Stream s(PartRole::Bass, 256);
    s.render(256);
    EXPECT_EQ(s.wakes, 0);  // stopped and silent
    // Nothing has been published, so the output stays silent and the wakes below come from `live`
    // alone.
    s.level->live = 1;
    for (int i = 0; i < 375; ++i) s.render(256);  // two seconds
    // 48000 / 45 = 1066 frames apart at least: every fifth 256-frame buffer.
    EXPECT_EQ(s.wakes, 75);
}

TEST(DeviceRender, SilentWithoutAPerformanceOrInstrumentSet) {
    Stream s(PartRole::Guitar);
    s.level->live = 1;
    // Filling the buffer with ones first means that zeros afterwards prove the renderer wrote
    // silence instead of leaving the buffer alone.
    std::fill(s.state->left.begin(), s.state->left.end(), 1.0f);
    s.render(700);
    EXPECT_TRUE(testing::all_zero(std::span(s.state->left).first(700)));
    // A performance alone is not enough either.
    s.publish(score_of(PartRole::Guitar, {{0, 960, 52, 1}}), 1, false);
    s.render(700);
    EXPECT_TRUE(testing::all_zero(std::span(s.state->left).first(700)));
}

TEST(DeviceRender, NewKitMixRampsTheLeasedKit) {
    Stream s(PartRole::Drums);
    const auto score = score_of(PartRole::Drums, {{0, 480, 38}});
    s.publish(score, 1);
    // This render leases the set, so that the second publish finds a kit to adjust.
    s.render(512);
    session::Sound louder;
    louder.kit.channels[1].db = -6;
    // No new set is sent, so the changed mix has to reach the kit already in use, and a ramp
    // avoids a sudden jump in level.
    s.publish(score, 2, false, louder);
    s.render(16);
    const auto& kit = std::get<KitSource>(s.state->context.instrument_lease->lease_value().part.source);
    // The new mix is stored at once as the target, while the gain moves over 240 frames, 5 ms at
    // 48000; after 16 frames 224 remain.
    EXPECT_EQ(kit.mix, louder.kit);
    EXPECT_EQ(kit.voices[1].remaining, 240u - 16u);
}

TEST(OfflineRender, PlaysWithoutATransportAndSilencesAuditions) {
    auto engine = new_stream_render_state(PartRole::Keys, 48000);
    ASSERT_TRUE(engine);
    auto set = build_instrument_set(PartRole::Keys, 48000, {});
    ASSERT_TRUE(set);
    ASSERT_TRUE(engine->bundle.instruments->publish_value(std::make_unique<InstrumentSet>(*std::move(set))));
    ASSERT_TRUE(engine->bundle.performance->publish_value(std::make_unique<PerformanceUpdate>(
        PerformanceUpdate{{}, std::make_shared<const parts::PreparedScore>(player::testing::default_take(PartRole::Keys)), 1})));
    const auto event = sync_core::split_audition_note(pack_audition_note({500, 60, 0, 100}));
    ASSERT_EQ(sync_core::push_audition_events(engine->bundle.audition->ring, {&event, 1}), 1u);
    std::vector<float> left(256), right(256);
    render_offline_block(engine->context, left, right);
    EXPECT_FALSE(testing::all_zero(left));
    EXPECT_TRUE(engine->context.render.synced);
    // The queued audition is taken out of the ring but not started, so it can neither sound in the
    // rendered audio nor wait there for later.
    EXPECT_EQ(engine->bundle.audition->ring.waiting(), 0u);
    EXPECT_EQ(engine->context.instrument_lease->lease_value().audition.started, 0u);
    EXPECT_EQ(engine->bundle.audition->revision.load(), 1u);
    // The take runs at 112 bpm, so 256 frames are 256 / 25714.3, about 0.00996 of a beat. The
    // position advances although no transport is given.
    EXPECT_NEAR(engine->bundle.audition->position_beats.load(), 256.0 / (48000.0 * 60.0 / 112.0), 1e-12);
}

TEST(ResetRenderState, HardReleasesIntoTheSinkAndRewinds) {
    auto engine = new_stream_render_state(PartRole::Bass, 48000);
    ASSERT_TRUE(engine);
    RecordingSink sink;
    reset_render_state(engine->context, &sink);  // nothing leased: nothing happens
    EXPECT_TRUE(sink.events.empty());
    auto set = build_instrument_set(PartRole::Bass, 48000, {});
    ASSERT_TRUE(engine->bundle.instruments->publish_value(std::make_unique<InstrumentSet>(*std::move(set))));
    ASSERT_TRUE(engine->bundle.performance->publish_value(std::make_unique<PerformanceUpdate>(
        PerformanceUpdate{{}, std::make_shared<const parts::PreparedScore>(score_of(PartRole::Bass, {{0, 3000, 40}})), 1})));
    std::vector<float> left(512), right(512);
    render_engine_subblock(engine->context, {std::nullopt, std::nullopt, true}, left, right, true, &sink);
    // Clearing removes the events of the render itself, so what the sink holds afterwards comes
    // from the reset.
    sink.events.clear();
    reset_render_state(engine->context, &sink);
    // The note lasts 3000 / 960 × 24000 = 75000 frames at 120 bpm, so it is still held after 512
    // and needs a note-off. Without it an insert would keep sounding the note after the rewind.
    EXPECT_EQ(sink.events, (std::vector<InsertEvent>{{0, 0, kInsertNoteOff, 40, 0}}));
    EXPECT_FALSE(engine->context.render.synced);
    EXPECT_EQ(engine->context.render.cursor, 0u);
}

// The audio thread's whole road, through set swaps, auditions, seeks, inserts and resets: not one
// allocation or free.
TEST(DeviceRender, TenThousandSubBlocksNeitherAllocateNorFree) {
    Stream s(PartRole::Guitar, 512);
    s.level->live = 1;
    const auto take = player::testing::default_take(PartRole::Guitar);
    s.publish(take, 1);
    // A FakeInsert with null record pointers does not grow a vector, so it adds no allocations of
    // its own to the count.
    s.publish_insert(std::make_unique<FakeInsert>());
    std::size_t allocations = 0, frees = 0;
    for (int block = 0; block < 10'000; ++block) {
        // The remainders 500 and 100 keep these two publishes on different blocks, and the block
        // number gives each one a higher revision than the last.
        if (block % 1000 == 500) s.publish(take, static_cast<std::uint64_t>(block), true);  // a new set
        if (block % 250 == 100) s.publish(take, static_cast<std::uint64_t>(block), false);  // a new revision
        if (block % 50 == 0) {
            // Blocks here are multiples of 50, so block % 30 is 0, 20 or 10 and the second value
            // is 45, 65 or 55, while block % 6 is 0, 2 or 4.
            const auto event = sync_core::split_audition_note(pack_audition_note({300, static_cast<std::uint8_t>(45 + block % 30), static_cast<std::uint8_t>(block % 6), 90}));
            sync_core::push_audition_events(s.bundle.audition->ring, {&event, 1});
        }
        if (block % 2000 == 1999) s.publish_insert(std::make_unique<FakeInsert>());
        s.level->live = block % 3000 < 2900 ? 1 : 0;  // stops and restarts
        // The scope opens after the publishing above, which does allocate, so the counts cover
        // only the rendering or reset below.
        support::testing::AllocationScope scope;
        // Every 777th block jumps to a new position at 130 bpm. It calls the sub-block renderer
        // directly, so the event list that a device render would pass has to be given by hand.
        if (block % 777 == 0) {
            PlaybackTransport seek{static_cast<double>(block % 16) + 0.25, 130.0, true};
            render_engine_subblock(s.state->context, seek, std::span(s.state->left).first(512),
                                   std::span(s.state->right).first(512), true, s.state->insert_events.get());
        } else if (block % 1333 == 0) {
            reset_render_state(s.state->context, s.state->insert_events.get());
        } else {
            // Every seventh block is 333 frames long, so event offsets and ramps do not always
            // line up with 512.
            s.render(block % 7 == 0 ? 333 : 512);
        }
        allocations += scope.allocations();
        frees += scope.frees();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(frees, 0u);
}

// A worker publishing new sets and performances every few milliseconds against the audio side.
// Run under the thread and address sanitizers by `make sanitize`.
TEST(DeviceRender, SurvivesAPublisherSwappingSetsFor30Seconds) {
    const char* env = std::getenv("TESSALY_STREAM_SOAK_SECONDS");
    // The variable shortens or lengthens the run; atof turns text it cannot read into 0, which
    // ends the publisher's loop at once.
    const double seconds = env != nullptr ? std::atof(env) : 30.0;
    Stream s(PartRole::Drums, 512);
    s.level->live = 1;
    const auto take = player::testing::default_take(PartRole::Drums);
    s.publish(take, 1);
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> published{0};
    // Once the thread has started, only it publishes and pushes auditions, while the test thread
    // only renders, so each mailbox and the ring keep one writer and one reader.
    std::thread publisher([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        std::uint64_t revision = 2;
        while (std::chrono::steady_clock::now() < end) {
            session::Sound sound;
            // Levels run from 0 down to -29 and move through the six channels, so they stay within
            // the valid range and each publish differs from the one before.
            sound.kit.channels[revision % 6].db = static_cast<std::int8_t>(-static_cast<int>(revision % 30));
            s.publish(take, revision, revision % 4 == 0, sound);
            const auto event = sync_core::split_audition_note(pack_audition_note({100, 38, 0, 90}));
            sync_core::push_audition_events(s.bundle.audition->ring, {&event, 1});
            ++revision;
            // The stored number is the next revision, so one publish already gives 3, which is
            // what the final check for more than 2 asks for.
            published.store(revision, std::memory_order_relaxed);
            // Pacing the publisher, not waiting for the renderer.
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        done.store(true);
    });
    std::uint64_t blocks = 0;
    bool finite = true;
    while (!done.load()) {
        s.render(512);
        ++blocks;
        // `finite` stays false after the first NaN or infinity, so a single bad sample in the left
        // channel fails the test however long the run.
        for (std::size_t i = 0; i < 512; ++i) finite = finite && std::isfinite(s.state->left[i]);
    }
    // The thread uses locals by reference and must be joined before they go. An ASSERT between its
    // start and this line could return early and destroy a joinable thread, which ends the
    // program.
    publisher.join();
    EXPECT_TRUE(finite);
    EXPECT_GT(blocks, 0u);
    EXPECT_GT(published.load(), 2u);
}

}  // namespace
}  // namespace player::stream
