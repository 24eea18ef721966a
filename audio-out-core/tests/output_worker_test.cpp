/*
 * Follows an output worker from the side of the thread that owns it, with a fake device
 * underneath. start_output_worker returns while the stream is still being opened; the reply is
 * announced by a repaint request, and poll_output_worker then takes it, installs the engine in the
 * session and later passes on a lost device. The tests keep to that order: start, wait for the
 * repaint, poll, wait until the session has prepared its take, and only then play buffers and
 * measure them. Several also check when streams and inserts are freed.
 */
#include "audio_out/worker/output_worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "audio_out/device/fake_backend.hpp"
#include "session_fixture.hpp"

namespace {

using namespace audio_out;
using namespace std::chrono_literals;
using player::session::PartRole;

constexpr auto kGenerous = 60s;  // a deadline, never a pause

// Counts its blocks; tells the test when it is freed.
class CountingInsert final : public player::hosting::InsertProcessor {
public:
    CountingInsert(std::shared_ptr<std::atomic<int>> blocks, std::shared_ptr<std::atomic<bool>> freed)
        : blocks_(std::move(blocks)), freed_(std::move(freed)) {}
    ~CountingInsert() override { *freed_ = true; }
    std::uint32_t latency_samples() override { return 0; }
    // Leaves both sample spans as they are, so the insert counts calls without changing the sound.
    std::optional<std::string_view> process(const player::stream::InsertEventList&, const player::PlaybackTransport&,
                                            std::span<float>, std::span<float>) override {
        ++*blocks_;
        return std::nullopt;
    }

private:
    // Shared with the test, which goes on reading both values after the insert is gone.
    std::shared_ptr<std::atomic<int>> blocks_;
    std::shared_ptr<std::atomic<bool>> freed_;
};

// Tests declare the worker after the rig, so it is destroyed first, while the session and repaint
// counter it was used with still exist.
struct Rig {
    explicit Rig(FakeBackendScript script = {}) : fake(std::make_shared<FakeBackend>(std::move(script))) {
        // Member initializers run before the constructor's body, so level already exists here.
        level->live.store(1);
    }

    OutputWorker start() {
        auto worker = start_output_worker(fake, PartRole::Guitar, level, repaint.slot);
        // Throws because the ASSERT macros return without a value and cannot be used in a function
        // that has a result.
        if (!worker) throw std::runtime_error(worker.error());
        return *std::move(worker);
    }

    // Polls after the worker's reply has been announced by its repaint request.
    std::optional<std::string> poll_after_reply(OutputWorker& worker, std::uint32_t repaints_before) {
        // The count must be taken before the worker starts. Otherwise a repaint from earlier
        // activity could pass for the announcement of the reply.
        EXPECT_TRUE(repaint.wait_for(repaints_before + 1, kGenerous));
        return poll_output_worker(worker, session);
    }

    // Plays `buffers` device buffers of the newest stream; the peak of what came out.
    float play(std::size_t buffers) {
        // The callback runs on the test's own thread, so its effects are complete when this
        // returns and can be compared exactly.
        auto stream = fake->streams().back();
        // 256 frames of two interleaved channels, the stream's buffer size.
        std::vector<float> samples(256 * 2);
        float peak = 0.0f;
        for (std::size_t i = 0; i < buffers; ++i) {
            // A peak cannot be negative, so -1 makes the checks for audible sound fail when the
            // callback does not run.
            if (!stream->run_callback(samples.data(), samples.size())) return -1.0f;
            for (float s : samples) peak = std::max(peak, std::abs(s));
        }
        return peak;
    }

    std::shared_ptr<FakeBackend> fake;
    std::shared_ptr<player::stream::OutputLevelState> level = std::make_shared<player::stream::OutputLevelState>();
    audio_out::testing::CountingRepaint repaint;
    player::session::Session session = audio_out::testing::open_default_take_session(PartRole::Guitar);
};

FakeBackendScript silent_device() {
    FakeBackendScript script;
    script.devices[0].silent_start = true;
    return script;
}

void wait_for_prepared(player::session::Session& session) {
    // A failed ASSERT leaves only this helper; the calling test carries on with the failure
    // recorded.
    ASSERT_TRUE(player::session::wait_for_session_result(session, kGenerous));
    const auto outcome = player::session::poll_session_result(session);
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(std::holds_alternative<player::session::Prepared>(*outcome));
}

TEST(OutputWorker, InstallsTheBundleAndPlaysTheSessionsTake) {
    Rig rig;
    wait_for_prepared(rig.session);  // the first edit, prepared before any engine exists
    auto worker = rig.start();
    EXPECT_EQ(rig.poll_after_reply(worker, 0), std::nullopt);
    ASSERT_TRUE(worker.stream);
    // Once the reply has been taken its channel is dropped, which tells a finished start from a
    // pending one.
    EXPECT_FALSE(worker.reply);
    ASSERT_TRUE(rig.session.engine);
    EXPECT_EQ(rig.session.engine->neutral_sound, 1);
    EXPECT_EQ(worker.stream->info().buffer_frames, 256u);
    wait_for_prepared(rig.session);  // resubmitted for the new mailboxes
    // 200 buffers of 256 frames are 51200 frames, a little over one second at 48000, which gives
    // the take time to sound.
    EXPECT_GT(rig.play(200), 0.01f);
}

TEST(OutputWorker, APollBeforeTheReplyReturnsNothing) {
    Rig rig(silent_device());
    auto worker = rig.start();
    // Makes sure that the worker has reached the silent device, so the next poll really falls in
    // the middle of opening.
    ASSERT_TRUE(rig.fake->wait_for_streams(1, false, kGenerous));
    EXPECT_EQ(poll_output_worker(worker, rig.session), std::nullopt);
    EXPECT_TRUE(worker.reply);
    EXPECT_FALSE(worker.stream);
    rig.fake->release_silent_starts();
    EXPECT_EQ(rig.poll_after_reply(worker, 0), std::nullopt);
    EXPECT_TRUE(worker.stream);
}

TEST(OutputWorker, ALostDeviceIsReportedOnceAndANewWorkerPlaysAgain) {
    Rig rig;
    auto worker = rig.start();
    ASSERT_EQ(rig.poll_after_reply(worker, 0), std::nullopt);
    wait_for_prepared(rig.session);
    // Keeps the fake stream alive, so its released state can be read after the worker has let go
    // of it.
    auto lost = rig.fake->streams().back();
    lost->disconnect();
    worker.stream->error_state()->kind.wait(StreamErrorState::kNone);
    // The same poll that returns the message also drops the stream, which is why the next one has
    // nothing to report.
    EXPECT_EQ(poll_output_worker(worker, rig.session), "audio output device is no longer available");
    EXPECT_FALSE(worker.stream);
    EXPECT_TRUE(lost->released());
    EXPECT_EQ(poll_output_worker(worker, rig.session), std::nullopt) << "reported once";

    // The insert mailbox closed with the stream's render state.
    auto blocks = std::make_shared<std::atomic<int>>(0);
    auto freed = std::make_shared<std::atomic<bool>>(false);
    const auto offline = set_output_insert(worker, std::make_unique<CountingInsert>(blocks, freed));
    ASSERT_FALSE(offline);
    EXPECT_EQ(offline.error(), "Device offline");
    // The insert was handed over by move, so a refused one is freed in the call and does not
    // linger in the closed mailbox.
    EXPECT_TRUE(*freed);

    // The shell's restart: a new worker, a new stream, a new bundle.
    const auto repaints = rig.repaint.seen();
    auto restarted = rig.start();
    ASSERT_EQ(rig.poll_after_reply(restarted, repaints), std::nullopt);
    wait_for_prepared(rig.session);
    // The fake keeps the lost stream in its list; play() takes the newest one.
    EXPECT_EQ(rig.fake->streams().size(), 2u);
    EXPECT_GT(rig.play(200), 0.01f);
}

TEST(OutputWorker, PublishesAnInsertThatTheCallbackRunsAndFreesTheReplacedOne) {
    Rig rig;
    auto worker = rig.start();
    ASSERT_EQ(rig.poll_after_reply(worker, 0), std::nullopt);
    wait_for_prepared(rig.session);
    auto blocks = std::make_shared<std::atomic<int>>(0);
    auto freed = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(set_output_insert(worker, std::make_unique<CountingInsert>(blocks, freed)));
    // Four buffers mean four calls to the insert, which the callback picks up from the mailbox on
    // its own.
    rig.play(4);
    EXPECT_EQ(*blocks, 4);
    ASSERT_TRUE(set_output_insert(worker, nullptr));  // removes the insert
    // The removal takes effect in this callback, before the insert would run again, so the count
    // stays at 4.
    rig.play(1);
    EXPECT_EQ(*blocks, 4);
    EXPECT_FALSE(*freed) << "the producer frees a returned value, never the audio thread";
    // Besides looking for faults, the poll collects what the callback has handed back, and the old
    // insert is freed there.
    EXPECT_EQ(poll_output_worker(worker, rig.session), std::nullopt);
    EXPECT_TRUE(*freed);
}

TEST(OutputWorker, WithoutAUsableDeviceThePollReportsTheDeviceError) {
    FakeBackendScript script;
    script.default_device.reset();
    Rig rig(script);
    auto worker = rig.start();
    // A failed start is announced by a repaint request too, so waiting for one works in both
    // cases.
    const auto message = rig.poll_after_reply(worker, 0);
    EXPECT_EQ(message, "audio device error: no default output device available");
    EXPECT_FALSE(worker.reply);
    EXPECT_FALSE(worker.stream);
    EXPECT_EQ(poll_output_worker(worker, rig.session), std::nullopt) << "reported once";
}

TEST(OutputWorker, AWorkerThatEndsWithoutReplyingIsUnavailable) {
    // Builds the worker by hand without a thread; holding the sending end lets the test decide
    // when the reply channel closes.
    auto [reply, replies] = support::make_channel<OutputReply>(1);
    auto [inserts, consumer] = sync_core::new_owned_mailbox<player::stream::InsertSlotValue>(4);
    OutputWorker worker(std::move(replies), std::move(inserts));
    auto session = audio_out::testing::open_default_take_session(PartRole::Guitar);
    EXPECT_EQ(poll_output_worker(worker, session), std::nullopt) << "still starting";
    reply.reset();  // the thread ended without a word
    // An empty channel means still starting, while a closed one without a message means that no
    // reply can come any more.
    EXPECT_EQ(poll_output_worker(worker, session), "Audio worker unavailable");
    EXPECT_FALSE(worker.reply);
    EXPECT_EQ(poll_output_worker(worker, session), std::nullopt);
}

TEST(OutputWorker, ReleasingAStartingWorkerStopsTheStreamItWasOpening) {
    Rig rig(silent_device());
    {
        // The worker is destroyed while the device is still silent. Its destructor must not wait
        // for the opening thread, because the device is released only after this scope.
        auto worker = rig.start();
        ASSERT_TRUE(rig.fake->wait_for_streams(1, false, kGenerous));
    }
    rig.fake->release_silent_starts();
    EXPECT_TRUE(rig.fake->streams()[0]->wait_released(kGenerous));
}

}  // namespace
