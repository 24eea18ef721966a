// The session's playback position over a scripted device: what the audio thread stores after its
// sub-blocks, read on the UI side the way every frame reads it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "audio_out/device/fake_backend.hpp"
#include "audio_out/worker/output_worker.hpp"
#include "player/testing/default_takes.hpp"
#include "session_fixture.hpp"

namespace {

using namespace audio_out;
using namespace std::chrono_literals;
using player::session::PartRole;
using player::session::session_position_beats;

constexpr auto kGenerous = 60s;  // a deadline, never a pause
constexpr double kRate = 48000.0;
constexpr std::size_t kFrames = 256;  // the worker's device buffer
constexpr double kLoopQuarters = 16.0;  // the four-bar default take

// The default take at the tempo the settings ask for, so a tempo edit is a new take.
player::session::Session open_tempo_following_session() {
    player::session::SessionSeams seams;
    seams.preparation.generate = [](const player::session::Settings& settings, const player::chart::ChartPreset& p,
                                    std::uint32_t) -> std::expected<player::parts::PreparedScore, std::string> {
        auto score = player::testing::default_take(p.role, 4);
        if (settings.bpm != 0) score.tempo_bpm = settings.bpm;
        return score;
    };
    auto session = player::session::open_session(player::chart::kChartPreset, nullptr, std::move(seams));
    if (!session) throw std::runtime_error(session.error().message);
    return *std::move(session);
}

// Quarter notes that `blocks` device buffers advance at `bpm`.
double quarters(std::size_t blocks, double bpm) { return double(blocks * kFrames) * bpm / (60.0 * kRate); }
constexpr double kOneBlockAt140 = double(kFrames) * 140.0 / (60.0 * kRate);

struct PlayingSession {
    PlayingSession() {
        level->live.store(1);
        auto started = start_output_worker(fake, PartRole::Guitar, level, repaint.slot);
        if (!started) throw std::runtime_error(started.error());
        worker.emplace(*std::move(started));
        EXPECT_TRUE(repaint.wait_for(1, kGenerous));
        EXPECT_EQ(poll_output_worker(*worker, session), std::nullopt);
        prepared();
    }

    // The newest edit is on the audio side's mailboxes once the worker has answered it.
    void prepared() {
        const auto deadline = std::chrono::steady_clock::now() + kGenerous;
        while (session.pending) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            (void)player::session::wait_for_session_result(session, 1s);
            (void)player::session::poll_session_result(session);
        }
    }

    void play(std::size_t buffers) {
        auto stream = fake->streams().back();
        for (std::size_t i = 0; i < buffers; ++i) ASSERT_TRUE(stream->run_callback(samples.data(), samples.size()));
    }

    void set_tempo(std::uint16_t bpm) {
        player::session::Settings settings = session.current;
        settings.bpm = bpm;
        ASSERT_TRUE(player::session::apply_session_command(session, player::session::ApplySettings{settings}));
        prepared();
    }

    std::shared_ptr<FakeBackend> fake = std::make_shared<FakeBackend>(FakeBackendScript{});
    std::shared_ptr<player::stream::OutputLevelState> level = std::make_shared<player::stream::OutputLevelState>();
    audio_out::testing::CountingRepaint repaint;
    player::session::Session session = open_tempo_following_session();
    std::optional<OutputWorker> worker;
    std::vector<float> samples = std::vector<float>(kFrames * 2);
};

TEST(SessionPosition, IsZeroWithoutAStream) {
    const auto session = audio_out::testing::open_default_take_session(PartRole::Guitar);
    EXPECT_EQ(session_position_beats(session), 0.0);
}

TEST(SessionPosition, FollowsTheRenderedBlocksModuloTheLoop) {
    const double block = quarters(1, 112.0);
    for (const std::size_t blocks : {1u, 100u, 1607u, 1608u, 2000u}) {
        SCOPED_TRACE(blocks);
        PlayingSession p;
        ASSERT_EQ(p.session.current.bpm, 112);
        p.play(blocks);
        EXPECT_NEAR(session_position_beats(p.session), std::fmod(quarters(blocks, 112.0), kLoopQuarters), block);
    }
}

TEST(SessionPosition, ANewTakeCarriesTheBeatOnAtItsOwnTempo) {
    PlayingSession p;
    p.play(700);  // past bar 3 at 112 BPM
    const double before = session_position_beats(p.session);
    ASSERT_NEAR(before, quarters(700, 112.0), quarters(1, 112.0));

    // A new revision re-synchronises to where the cursor stood, in quarter notes, at the new tempo.
    p.set_tempo(140);
    p.play(1);
    EXPECT_NEAR(session_position_beats(p.session), before + kOneBlockAt140, 1e-4);  // one sample
    p.play(600);
    EXPECT_NEAR(session_position_beats(p.session), std::fmod(before + quarters(601, 140.0), kLoopQuarters),
                kOneBlockAt140);
}

TEST(SessionPosition, StopRewindsAndAnEndedStreamReadsZero) {
    PlayingSession p;
    p.play(300);
    ASSERT_GT(session_position_beats(p.session), 1.0);

    p.level->live.store(0);
    p.play(1);
    EXPECT_EQ(session_position_beats(p.session), 0.0);
    p.level->live.store(1);
    p.play(10);
    EXPECT_NEAR(session_position_beats(p.session), quarters(10, 112.0), quarters(1, 112.0));

    // What the gone stream stored last is not shown as a position.
    auto stream = p.fake->streams().back();
    stream->disconnect();
    p.worker->stream->error_state()->kind.wait(StreamErrorState::kNone);
    EXPECT_TRUE(poll_output_worker(*p.worker, p.session));
    ASSERT_TRUE(stream->released());
    ASSERT_TRUE(p.session.engine);
    EXPECT_GT(p.session.engine->audition->position_beats.load(), 0.0);
    EXPECT_EQ(session_position_beats(p.session), 0.0);
}

}  // namespace
