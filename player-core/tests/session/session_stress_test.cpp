// A UI thread sends random commands every millisecond while the worker prepares and an audio
// thread renders. Run under the thread and address sanitizers; the counting allocator shows that
// the audio thread never allocates or frees a score or an instrument set.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "player/stream/audition_stream.hpp"
#include "player/stream/stream_render.hpp"
#include "session_fixtures.hpp"
#include "support/testing/allocation_counter.hpp"

namespace player::session {
namespace {

using namespace testing;

SessionCommand random_command(std::mt19937& random, const Settings& current) {
    std::uniform_int_distribution<int> pick(0, 9);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_int_distribution<int> beat(0, 20);
    switch (pick(random)) {
        case 0: return ClearSelection{};
        case 1: return ResetSettings{};
        case 2:
        case 3: {
            const auto first = static_cast<std::uint16_t>(beat(random));
            return SelectBeats{first, static_cast<std::uint16_t>(first + 1 + beat(random) % 4)};
        }
        default: {
            Settings next = current;
            next.density = unit(random);
            next.effort = unit(random);
            next.scene = static_cast<std::uint8_t>(pick(random) % 3);
            next.shaping = pick(random) < 5 ? Shaping{} : Shaping{unit(random), unit(random)};
            next.sound.bypass = pick(random) == 0;
            if (pick(random) == 0) next.density = std::nanf("");  // refused before the worker
            return ApplySettings{next};
        }
    }
}

TEST(SessionStress, RandomCommandsWhileTheWorkerPreparesAndTheAudioThreadRenders) {
    Harness harness;
    harness.takes->effect = TakeEffect::MovesKeys;
    auto opened = open_session(preset_for(PartRole::Keys), nullptr, harness.seams());
    ASSERT_TRUE(opened.has_value());
    auto session = std::make_unique<Session>(*std::move(opened));
    auto context = open_audio_engine(*session, 48000);
    ASSERT_TRUE(context.has_value());

    std::atomic<bool> rendering{true};
    std::atomic<std::size_t> audio_allocations{0}, audio_frees{0}, blocks{0};
    std::thread audio([&] {
        std::vector<float> left(256), right(256);
        support::testing::AllocationScope scope;
        while (rendering.load(std::memory_order_relaxed)) {
            stream::render_offline_block(*context, left, right);
            blocks.fetch_add(1, std::memory_order_relaxed);
        }
        audio_allocations = scope.allocations();
        audio_frees = scope.frees();
    });

    std::mt19937 random(0x5E5510);
    std::uint64_t outcomes = 0, refusals = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        if (!apply_session_command(*session, random_command(random, session->current))) ++refusals;
        if (poll_session_result(*session)) ++outcomes;
        (void)queue_audition_note(*session->engine, stream::pack_audition_note({200, 60, 0, 90}));
        std::this_thread::sleep_for(1ms);  // the UI's pace, not a wait for another thread
    }
    session.reset();  // stops the worker in the middle of whatever it is doing
    rendering = false;
    audio.join();

    EXPECT_GT(outcomes, 0u);
    EXPECT_GT(refusals, 0u);
    EXPECT_GT(blocks.load(), 0u);
    EXPECT_EQ(audio_allocations.load(), 0u);
    EXPECT_EQ(audio_frees.load(), 0u);
}

}  // namespace
}  // namespace player::session
